/*
 * Tests the about box and its link labels: the texts, fonts and colours the box shows, its fixed
 * pixel layout, its closing and modal life, the support details it takes from url.dat, and how a
 * clicked link is opened. TLinkRecorder replaces the three static hooks TShell::OpenUrl,
 * TLinkShell::OpenCommand and TLinkShell::StartProgram while it lives and records each call, so
 * link tests see the URL tried first and the desktop command line used when that fails. Ink and
 * Name let the layout test compare where members really paint and name any two that meet.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <utility>

#include "core/about/support_info.h"
#include "core/platform/version_info.h"
#include "gui/about/about_box.h"
#include "gui/about/ht_label.h"
#include "gui/app/shell.h"

using namespace pellora;

namespace {

// The link colour; the tests compare each link's WindowText palette entry against it.
const QColor kNavy(0, 0, 128);

// Records what the links ask of the desktop, and can make opening a URL fail.
struct TLinkRecorder {
  // The current hooks are saved before the lambdas replace them; the lambdas capture this, so a
  // recorder must stay in scope for as long as anything can call the hooks.
  TLinkRecorder() : Saved{TShell::OpenUrl, TLinkShell::OpenCommand, TLinkShell::StartProgram} {
    TShell::OpenUrl = [this](const QUrl& url, const std::function<void()>& failed) {
      Opened.append(url);
      // The failure callback runs from a zero-delay timer, so it comes only after OpenUrl has
      // returned UrlOpens and the event loop turns; tests that use it wait with QTRY_.
      if (FailsLater) QTimer::singleShot(0, failed);
      return UrlOpens;
    };
    TLinkShell::OpenCommand = [this](TLinkShell::TLinkKind kind) {
      Asked.append(kind);
      // The returned string is the command-line template the fallback parses; both stay empty
      // unless a test sets them.
      return kind == TLinkShell::TLinkKind::Mail ? MailCommand : WebCommand;
    };
    TLinkShell::StartProgram = [this](const QString& program, const QStringList& arguments) {
      Started.append(QStringList{program} + arguments);
      // Always reports a started program, so the tests check only the argument lists.
      return true;
    };
  }
  // Restoring on destruction keeps later tests from calling lambdas bound to a destroyed recorder.
  ~TLinkRecorder() {
    TShell::OpenUrl = std::get<0>(Saved);
    TLinkShell::OpenCommand = std::get<1>(Saved);
    TLinkShell::StartProgram = std::get<2>(Saved);
  }

  bool UrlOpens = true;
  bool FailsLater = false;  // the handler takes the URL, then fails
  QString WebCommand, MailCommand;
  QList<QUrl> Opened;
  QList<TLinkShell::TLinkKind> Asked;
  QList<QStringList> Started;
  std::tuple<TShell::TOpenUrlFn, TLinkShell::TCommandFn, TLinkShell::TStartFn> Saved;
};

// Where a member actually paints: a label's text, or the whole of any other widget.
QRect Ink(QWidget* widget) {
  // Anything other than a non-empty label counts with its whole geometry, in the parent's
  // coordinates.
  const auto* label = qobject_cast<QLabel*>(widget);
  if (!label || label->text().isEmpty()) return widget->geometry();
  const QFontMetrics metrics(label->font());
  const QRect text = metrics.tightBoundingRect(label->text());
  // Right-aligned text starts where its advance ends at the right edge: a 200-wide label with text
  // 150 wide starts at x 50; any other alignment is taken to start at 0.
  const int left = label->alignment() & Qt::AlignRight
                       ? label->width() - metrics.horizontalAdvance(label->text())
                       : 0;
  const int top = (label->height() - metrics.height()) / 2;  // vertically centred
  // tightBoundingRect is measured from the baseline origin, so it is moved to the label's position
  // plus the text's start and baseline; with height 20, font height 16 and ascent 13 the baseline
  // lies 15 below the label's top.
  return text.translated(label->pos() + QPoint(left, top + metrics.ascent()));
}

// Used only in failure messages: a label's text, or the class name for any other widget.
QString Name(QWidget* widget) {
  const auto* label = qobject_cast<QLabel*>(widget);
  return label ? label->text() : QString::fromLatin1(widget->metaObject()->className());
}

void Click(QWidget* widget) {
  // Clicks near the top-left corner, so even a small label receives the press inside its bounds.
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
}

}  // namespace

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void showsVersionNoticeAndLinks() {
    const TSupportInfo support{"http://\x97\xe1\x82\xa6.jp/", "info@example.jp"};
    TAboutBox box(nullptr, support);
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box.ProductName->text(), QStringLiteral("Pellora"));
    QCOMPARE(box.Version->text(), QStringLiteral("Version 1.2.2"));
    QCOMPARE(box.Copyright->text(),
             QString::fromStdString(VersionValue("\\StringFileInfo\\041103A4\\LegalCopyright")));
    QVERIFY(!box.Copyright->text().isEmpty());
    QCOMPARE(box.HTLabel1->text(), QStringLiteral("http://例え.jp/"));  // read as Shift-JIS
    QCOMPARE(box.HTLabel2->text(), QStringLiteral("info@example.jp"));
    QCOMPARE(box.Support->text(), QStringLiteral("Support Page : "));
    QCOMPARE(box.mail->text(), QStringLiteral("E-Mail :"));

    // Inside the box the links are not underlined and use 12-pixel text, unlike a bare THTLabel,
    // which is underlined.
    for (THTLabel* link : {box.HTLabel1, box.HTLabel2}) {
      QCOMPARE(link->palette().color(QPalette::WindowText), kNavy);
      QVERIFY(!link->font().underline());
      QCOMPARE(link->font().pixelSize(), 12);
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(box.ProductName->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(box.ProductName->font().bold());
    QCOMPARE(box.ProductName->font().pixelSize(), 27);
  }

  void layoutKeepsEveryMemberInPlaceAndApart() {
    TAboutBox box(nullptr, TSupportInfo{kDefaultSupportUrl, kDefaultSupportMail});
    box.show();
    // Every size and position here is in pixels and is compared exactly.
    QCOMPARE(box.size(), QSize(312, 263));
    QCOMPARE(box.Panel1->geometry(), QRect(8, 8, 297, 209));
    QCOMPARE(box.ProgramIcon->geometry(), QRect(8, 8, 64, 64));
    QVERIFY(!box.ProgramIcon->pixmap().isNull());
    QCOMPARE(box.OKButton->geometry(), QRect(119, 228, 75, 25));
    QVERIFY(box.OKButton->isDefault());
    // right() is the last pixel column, so adding 1 gives the exclusive edge at 283.
    QCOMPARE(box.Copyright->geometry().right() + 1, 283);
    QCOMPARE(box.Copyright->y(), 184);

    const std::pair<QWidget*, QPoint> placed[] = {
        {box.Version, {88, 45}}, {box.Support, {8, 88}},    {box.HTLabel1, {40, 104}},
        {box.mail, {8, 136}},    {box.HTLabel2, {40, 152}},
    };
    // The product name's baseline stands where a cell at 88, 16 puts it.
    QCOMPARE(box.ProductName->x(), 88);
    // The ascent depends on which font is found, so only the baseline, top plus ascent, is fixed,
    // not the top itself.
    QCOMPARE(box.ProductName->y() + QFontMetrics(box.ProductName->font()).ascent(), 16 + 23);
    QList<QWidget*> members{box.ProgramIcon, box.Copyright, box.ProductName};
    for (const auto& [widget, at] : placed) {
      QCOMPARE(widget->pos(), at);
      members.append(widget);
    }
    for (QWidget* widget : members) {
      // Every member being a child of Panel1 puts Ink and contentsRect in the same coordinates.
      QCOMPARE(widget->parentWidget(), box.Panel1);
      // The whole text fits, inside the panel's frame, and no two members' ink meets
      // (the boxes of the labels may: the positions are tighter than the line spacing
      // of the fallback fonts).
      QVERIFY(widget->width() >= widget->sizeHint().width());
      QVERIFY(box.Panel1->contentsRect().contains(Ink(widget)));
      // Each pair is checked from both sides, so a failure names whichever member is met first.
      for (QWidget* other : members) {
        if (other == widget) continue;
        QVERIFY2(!Ink(widget).intersects(Ink(other)),
                 qPrintable(Name(widget) + QStringLiteral(" meets ") + Name(other)));
      }
    }
  }

  void okClosesWithResultOne() {
    TAboutBox box(nullptr, TSupportInfo{});
    box.show();
    Click(box.OKButton);
    QVERIFY(!box.isVisible());
    // 1 is QDialog::Accepted, which the OK button gives.
    QCOMPARE(box.result(), 1);
  }

  void showAboutBoxIsModalAndDestroysTheBox() {
    bool sawModalBox = false;
    // ShowAboutBox blocks in the box's modal loop, so the key press is queued first and runs
    // inside that loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
      sawModalBox = box != nullptr;
      if (box) QTest::keyClick(box, Qt::Key_Return);  // the default button
    });
    ShowAboutBox(nullptr);
    QVERIFY(sawModalBox);
    // No TAboutBox is left among the top-level widgets once ShowAboutBox returns.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      QVERIFY(!qobject_cast<TAboutBox*>(widget));
    }
  }

  void urlDatOfTheCurrentDirectoryReachesTheBox() {
    QTemporaryDir dir;
    const QString oldCwd = QDir::currentPath();
    // url.dat is read from the current directory, so the test moves there and moves back at the
    // end.
    QDir::setCurrent(dir.path());
    const auto write = [&](const QByteArray& bytes) {
      QFile file(dir.filePath(QStringLiteral("url.dat")));
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    };
    // Four CRLF lines: the URL, a number, the mail address and a number; both texts reach the box.
    write("http://www.example.jp/pellora/\r\n11102\r\ninfo@example.jp\r\n8029\r\n");
    LoadSupportInfo();
    {
      // The default constructor takes what LoadSupportInfo last loaded; each box lives in its own
      // scope so it is gone before the file is rewritten.
      TAboutBox box;
      QCOMPARE(box.HTLabel1->text(), QStringLiteral("http://www.example.jp/pellora/"));
      QCOMPARE(box.HTLabel2->text(), QStringLiteral("info@example.jp"));
    }
    // Only the URL line changes; the box then shows kDefaultSupportUrl while the mail address is
    // still taken from the file.
    write("http://www.example.jp/pellorb/\r\n11102\r\ninfo@example.jp\r\n8029\r\n");
    LoadSupportInfo();
    {
      TAboutBox box;
      QCOMPARE(box.HTLabel1->text(), QString::fromLatin1(kDefaultSupportUrl));
      QCOMPARE(box.HTLabel2->text(), QStringLiteral("info@example.jp"));
    }
    QDir::setCurrent(oldCwd);
  }

  void plainLabelIsUnderlinedNavyWithHandCursor() {
    THTLabel label;
    QVERIFY(label.font().underline());
    QCOMPARE(label.palette().color(QPalette::WindowText), kNavy);
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    label.setText(QStringLiteral("<b>not markup</b>"));
    // Markup set as text stays plain text, so the tags are shown rather than rendered.
    QCOMPARE(label.textFormat(), Qt::PlainText);
  }

  void clickOpensCaptionAfterTheClickEvent() {
    QFETCH(QString, caption);
    QFETCH(QUrl, opened);
    TLinkRecorder links;
    THTLabel label;
    label.setText(caption);
    label.resize(200, 20);
    // Records how many Click signals had been emitted when OpenUrl was called; 1 shows the signal
    // came first.
    int clicksBeforeOpen = -1;
    int clicks = 0;
    connect(&label, &THTLabel::Click, [&] { ++clicks; });
    // Replaces the recorder's OpenUrl hook; the recorder's destructor still restores the hook it
    // saved.
    TShell::OpenUrl = [&](const QUrl& url, const std::function<void()>&) {
      clicksBeforeOpen = clicks;
      links.Opened.append(url);
      return true;
    };
    Click(&label);
    QCOMPARE(links.Opened, QList<QUrl>{opened});
    QCOMPARE(clicksBeforeOpen, 1);
    // A successful OpenUrl starts no fallback program.
    QVERIFY(links.Started.isEmpty());
  }
  void clickOpensCaptionAfterTheClickEvent_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("web page") << QStringLiteral("http://www.example.jp/")
                              << QUrl(QStringLiteral("http://www.example.jp/"));
    QTest::newRow("mail") << QStringLiteral("info@example.jp")
                          << QUrl(QStringLiteral("mailto:info@example.jp"));
    QTest::newRow("HTTP in capitals is a mail address")
        << QStringLiteral("HTTP://www.example.jp/")
        << QUrl(QStringLiteral("mailto:HTTP://www.example.jp/"));
    QTest::newRow("https is a mail address too")
        << QStringLiteral("https://www.example.jp/")
        << QUrl(QStringLiteral("mailto:https://www.example.jp/"));
  }

  // When the URL handler cannot be started, or fails later.
  void fallsBackToTheDesktopsCommandLine() {
    QFETCH(bool, later);
    TLinkRecorder links;
    // "at once": OpenUrl returns false; "later": it returns true and the failure arrives from a
    // queued timer.
    links.UrlOpens = later;
    links.FailsLater = later;
    // The web template quotes a program path that holds a blank; the mail template puts %1 between
    // two options.
    links.WebCommand = QStringLiteral(R"("/opt/web browser/browse" -new "%1")");
    links.MailCommand = QStringLiteral("/usr/bin/mailer -compose %1 -quiet");

    OpenLink(QStringLiteral("http://www.example.jp/"));
    OpenLink(QStringLiteral("info@example.jp"));
    // A caption with blanks and quotes stays one argument: it cannot add options.
    OpenLink(QStringLiteral(R"(http://x" --evil "y)"));
    // QTRY_ turns the event loop, which the "later" row needs before the fallbacks start.
    QTRY_COMPARE(links.Started.size(), 3);
    QCOMPARE(links.Asked, (QList<TLinkShell::TLinkKind>{TLinkShell::TLinkKind::WebPage,
                                                        TLinkShell::TLinkKind::Mail,
                                                        TLinkShell::TLinkKind::WebPage}));
    // Each template is split into program and options, with the link added as the last argument,
    // even for the mail template, whose %1 stands before -quiet.
    QCOMPARE(links.Started, (QList<QStringList>{
                                {QStringLiteral("/opt/web browser/browse"), QStringLiteral("-new"),
                                 QStringLiteral("http://www.example.jp/")},
                                {QStringLiteral("/usr/bin/mailer"), QStringLiteral("-compose"),
                                 QStringLiteral("-quiet"), QStringLiteral("info@example.jp")},
                                {QStringLiteral("/opt/web browser/browse"), QStringLiteral("-new"),
                                 QStringLiteral(R"(http://x" --evil "y)")},
                            }));
  }

  void fallsBackToTheDesktopsCommandLine_data() {
    QTest::addColumn<bool>("later");
    QTest::newRow("at once") << false;
    QTest::newRow("later") << true;
  }

  void linkThatCannotBeOpenedDoesNothing() {
    TLinkRecorder links;
    // The command templates stay empty, so the fallback has nothing to start.
    links.UrlOpens = false;  // and no command line either
    THTLabel label;
    label.setText(QStringLiteral("info@example.jp"));
    label.resize(200, 20);
    Click(&label);
    // The one attempt through OpenUrl is recorded, and nothing is started after it fails.
    QCOMPARE(links.Opened.size(), 1);
    QVERIFY(links.Started.isEmpty());

    // A press that is released outside the label is no click.
    links.UrlOpens = true;
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(2, 2));
    // Released at x 500, outside the label's 200-pixel width, so no link is opened.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(500, 2));
    QCOMPARE(links.Opened.size(), 1);
  }
};

QTEST_MAIN(AboutBoxTest)
#include "test_about_box.moc"
