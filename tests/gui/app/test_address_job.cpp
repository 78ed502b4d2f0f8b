/*
 * Tests the dialog that turns one address of a numbered file series into a download job, and the
 * main window's ways into it. The dialog splits the address, offers each number in it as a radio
 * choice with the run it would give, and updates the range spin boxes, previews and problem labels
 * as the user types; OK is enabled only when the address and range make a job. The main-window
 * tests open the dialog from the menu with the clipboard's text, from a drop on the From page, or
 * from the hint button beside the From base, and check that OK fills in the From and To fields and
 * the model. Because the dialog runs its own modal loop, OnAddressDialog acts on it from a polling
 * timer. Each test gets a fresh TGuiTestEnv and message-box recorder from init, and cleanup fails
 * the test if any message box was shown.
 */
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/sequence/address_split.h"
#include "gui/app/address_job_dialog.h"
#include "gui/app/main_form.h"
#include "qtshared/message_box.h"
#include "support/gui_test_env.h"

using namespace pellora;

namespace {

// Its file name holds 017 in three digits and its query holds 800, giving the two choices most
// tests use.
const QString kGallery = QStringLiteral("https://example.org/gallery/2023/img017.jpg?w=800");

// Runs `act` on the address dialog once it is the modal window, however many
// queued calls come before it opens; a dialog that `act` left open (a failed
// check) is cancelled, so the test goes on to report it.
void OnAddressDialog(const std::function<void(TAddressJobDlg*)>& act) {
  // The caller is about to block in the dialog's modal loop, so a repeating 10 ms timer on the
  // heap looks for the dialog from inside that loop and deletes itself once it has found it.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<TAddressJobDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    // act may close the dialog and its owner may then destroy it; the QPointer turns null in that
    // case.
    const QPointer<TAddressJobDlg> open(dialog);
    act(dialog);
    if (open && open->isVisible()) open->reject();
  });
  timer->start();
}

// Selecting all first makes the typed digits replace the value; each digit is a separate key, so
// typing 20 passes through 2 on its way, as it would for a user.
void TypeNumber(QSpinBox* spin, int value) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, QString::number(value));
}

// Only for addresses SplitAddress rejects: std::get throws std::bad_variant_access when the split
// succeeded.
QString CoreMessage(const QString& address) {
  return QString::fromStdString(
      std::get<TAddressError>(SplitAddress(address.trimmed().toStdString())).Message);
}

}  // namespace

class AddressJobTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  std::unique_ptr<TMessageBoxRecorder> Boxes;

  // The form is shown so that the isVisible checks on its widgets can hold.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    return form;
  }

 private slots:
  void init() {
    Env = std::make_unique<TGuiTestEnv>();
    Boxes = std::make_unique<TMessageBoxRecorder>();
  }
  void cleanup() {
    QVERIFY(Boxes->Records().isEmpty());  // nothing here is worth a message box
    Boxes.reset();
    Env.reset();
  }

  // Each caption names the number and where it stands; the rows show that the preselected choice
  // is the last number in the file name, or the last in the query when the name has none, and that
  // the To name puts ?s for a name's number and "-*" after the name for a query's number.
  void eachNumberIsAChoiceWithItsRun_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("toFile");
    QTest::newRow("name and query")
        << kGallery
        << QStringList{"「017」 ファイル名の数値（3桁）", "「800」 クエリ（?の後）の数値"} << 0
        << "img???.jpg";
    QTest::newRow("two in the name")
        << "http://h/p5_v03.png"
        << QStringList{"「5」 ファイル名の1番目の数値", "「03」 ファイル名の2番目の数値（2桁）"}
        << 1 << "p5_v??.png";
    QTest::newRow("query only") << "http://h/view.php?id=7&s=12"
                                << QStringList{"「7」 クエリ（?の後）の1番目の数値",
                                               "「12」 クエリ（?の後）の2番目の数値"}
                                << 1 << "view-*.php";
  }

  // Every number is offered with the run it would give; the address's own number
  // is the first and the last until the user says otherwise.
  void eachNumberIsAChoiceWithItsRun() {
    QFETCH(QString, address);
    QFETCH(QStringList, captions);
    QFETCH(int, chosen);
    QFETCH(QString, toFile);
    TAddressJobDlg dialog(address);
    dialog.show();
    QCOMPARE(dialog.Edit_Address->text(), address);
    QCOMPARE(dialog.Radio_Numbers.size(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
      QCOMPARE(dialog.Radio_Numbers[i]->text(), captions[i]);
      QCOMPARE(dialog.Radio_Numbers[i]->isChecked(), i == chosen);
      // One file: the address itself, whichever number counts.
      QCOMPARE(dialog.Label_Runs[i]->text(),
               QStringLiteral("始点: ") + address + QStringLiteral("\n終点: ") + address);
    }
    QCOMPARE(dialog.Choice(), size_t(chosen));
    QCOMPARE(dialog.SpinBox_First->value(), dialog.SpinBox_Last->value());
    QCOMPARE(dialog.Label_PreStartFrom->text(), address);
    QCOMPARE(dialog.Label_PreEndFrom->text(), address);
    QCOMPARE(dialog.Label_ToFile->text(), toFile);
    QVERIFY(dialog.OKBtn->isEnabled());
    QVERIFY(!dialog.Label_Problem->isVisible());
    QVERIFY(dialog.Label_Problem->text().isEmpty());
  }

  // The first and last numbers move the chosen run and the preview as they are
  // typed; another number keeps the count of files from its own value.
  void previewFollowsTheRangeAndTheChoice() {
    TAddressJobDlg dialog(kGallery);
    dialog.show();
    const QString base = QStringLiteral("https://example.org/gallery/2023/");
    // 17 to 20 is four files, so the query's run moves from 800 to 803 while the chosen name's run
    // ends at img020.
    TypeNumber(dialog.SpinBox_Last, 20);
    QCOMPARE(dialog.Label_PreStartFrom->text(), base + "img017.jpg?w=800");
    QCOMPARE(dialog.Label_PreEndFrom->text(), base + "img020.jpg?w=800");
    QCOMPARE(dialog.Label_Runs[0]->text(),
             "始点: " + base + "img017.jpg?w=800\n終点: " + base + "img020.jpg?w=800");
    QCOMPARE(dialog.Label_Runs[1]->text(),
             "始点: " + base + "img017.jpg?w=800\n終点: " + base + "img017.jpg?w=803");
    // 5 to 20 is sixteen files: the query's run becomes 800 to 815, and the start preview shows 5
    // padded to three digits.
    TypeNumber(dialog.SpinBox_First, 5);
    QCOMPARE(dialog.Label_PreStartFrom->text(), base + "img005.jpg?w=800");
    QCOMPARE(dialog.Label_Runs[1]->text(),
             "始点: " + base + "img017.jpg?w=800\n終点: " + base + "img017.jpg?w=815");

    // Choosing the query's number moves the spin boxes onto its own values, still sixteen files,
    // 800 to 815; the name's run then shows 17 to 32.
    QTest::mouseClick(dialog.Radio_Numbers[1], Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(dialog.Choice(), size_t(1));
    QCOMPARE(dialog.SpinBox_First->value(), 800);
    QCOMPARE(dialog.SpinBox_Last->value(), 815);
    QCOMPARE(dialog.Label_PreStartFrom->text(), base + "img017.jpg?w=800");
    QCOMPARE(dialog.Label_PreEndFrom->text(), base + "img017.jpg?w=815");
    QCOMPARE(dialog.Label_ToFile->text(), QStringLiteral("img017-*.jpg"));
    QCOMPARE(dialog.Label_Runs[0]->text(),
             "始点: " + base + "img017.jpg?w=800\n終点: " + base + "img032.jpg?w=800");
    const TAddressJob job = dialog.Job("/data/dl");
    QCOMPARE(job.Choice, size_t(1));
    QCOMPARE(job.First, 800);
    QCOMPARE(job.Last, 815);
    QCOMPARE(job.ToDir, std::string("/data/dl"));
    // The job carries no To file name here.
    QVERIFY(!job.ToFile);
  }

  void rangeThatGivesNoRunDisablesOk_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("problem");
    // 1000 needs four digits while the address writes its number in three.
    QTest::newRow("last below first") << 17 << 16 << "終点が始点より小さくなっています。";
    QTest::newRow("wider than its digits")
        << 17 << 1000
        << "アドレスの数値は3桁で書かれています。終点が3桁を超えると、前のファイル名と重なります。";
  }

  void rangeThatGivesNoRunDisablesOk() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, problem);
    TAddressJobDlg dialog(kGallery);
    dialog.show();
    // First is typed before Last so that the second value settles the range being checked.
    TypeNumber(dialog.SpinBox_First, first);
    TypeNumber(dialog.SpinBox_Last, last);
    QVERIFY(!dialog.OKBtn->isEnabled());
    QCOMPARE(dialog.Label_Problem->text(), problem);
    QVERIFY(dialog.Label_Problem->isVisible());
    // The detail line is the core's own message for the same split, choice and range, which is why
    // the optional result can be dereferenced here.
    QCOMPARE(dialog.Label_Detail->text(), QString::fromStdString(*AddressRangeError(
                                              *dialog.Split(), dialog.Choice(), first, last)));
    // The chosen run's label shows the problem in place of a run, and the end preview is left
    // blank.
    QCOMPARE(dialog.Label_Runs[0]->text(), problem);
    QVERIFY(dialog.Label_PreEndFrom->text().isEmpty());

    // 999 still fits in three digits, so the range is accepted again and every problem label
    // hides.
    TypeNumber(dialog.SpinBox_Last, 999);
    QVERIFY(dialog.OKBtn->isEnabled());
    QVERIFY(!dialog.Label_Problem->isVisible());
    QVERIFY(!dialog.Label_Detail->isVisible());
    QVERIFY(dialog.Label_PreEndFrom->isVisible());
    QCOMPARE(dialog.Label_PreEndFrom->text(),
             QStringLiteral("https://example.org/gallery/2023/img999.jpg?w=800"));
  }

  void addressThatGivesNoJobDisablesOk_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem");
    // Each rejected address, with the window's own wording for why it gives no job.
    QTest::newRow("empty") << ""
                           << "連番のファイルのうち1つのアドレスを入力してください。";
    QTest::newRow("other scheme") << "ftp://h/a1.txt"
                                  << "http:// または https:// で始まるアドレスを入力してください。";
    QTest::newRow("no host") << "http:///a1.jpg"
                             << "アドレスにホスト名がありません。\n"
                                "http://ホスト名/フォルダ/ファイル名 の形で入力してください。";
    QTest::newRow("no file name") << "http://h"
                                  << "アドレスのホスト名の後にファイル名がありません。";
    QTest::newRow("a folder") << "http://h/2023/"
                              << "アドレスのファイル名にもクエリ（?の後）にも、"
                                 "連番にできる数値がありません。";
  }

  // The window's words for the problem, the core's below them; the address can
  // be mended in place.
  void addressThatGivesNoJobDisablesOk() {
    QFETCH(QString, address);
    QFETCH(QString, problem);
    TAddressJobDlg dialog(address);
    dialog.show();
    QVERIFY(!dialog.OKBtn->isEnabled());
    QCOMPARE(dialog.Label_Problem->text(), problem);
    QCOMPARE(dialog.Label_Detail->text(), CoreMessage(address));
    QVERIFY(dialog.Label_Problem->isVisible());
    QVERIFY(dialog.Label_Detail->isVisible());
    for (QLabel* label : {dialog.Label_Problem, dialog.Label_Detail}) {
      // Each problem label is tall enough for its text wrapped at its width.
      QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
    }
    QVERIFY(dialog.Radio_Numbers.isEmpty());
    QVERIFY(!dialog.SpinBox_First->isEnabled());
    QVERIFY(dialog.Label_PreStartFrom->text().isEmpty());
    // Split() holds nothing while the address is rejected.
    QVERIFY(!dialog.Split());

    dialog.Edit_Address->selectAll();
    // The dialog splits the address again as it is typed, so a valid address enables OK and offers
    // its one number.
    QTest::keyClicks(dialog.Edit_Address, QStringLiteral("http://h/a7.jpg"));
    QVERIFY(dialog.OKBtn->isEnabled());
    QVERIFY(!dialog.Label_Problem->isVisible());
    QCOMPARE(dialog.Radio_Numbers.size(), 1);
    QCOMPARE(dialog.Label_PreStartFrom->text(), QStringLiteral("http://h/a7.jpg"));
  }

  void okMakesTheJobInTheWindow_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("fromFile");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("toFile");
    QTest::addColumn<QString>("fromLast");
    QTest::addColumn<QString>("toLast");
    QTest::newRow("name's number") << 0 << "img???.jpg\\?w=800"
                                   << "17"
                                   << "20"
                                   << "img???.jpg"
                                   << "img020.jpg?w=800"
                                   << "/data/dl/img020.jpg";
    QTest::newRow("query's number") << 1 << "img017.jpg\\?w=*"
                                    << "800"
                                    << "803"
                                    << "img017-*.jpg"
                                    << "img017.jpg?w=803"
                                    << "/data/dl/img017-803.jpg";
  }

  // From the menu with the clipboard's address: OK sets the From side and the To
  // file name, keeps the To folder, and the previews show the run at once.
  void okMakesTheJobInTheWindow() {
    QFETCH(int, choice);
    QFETCH(QString, fromFile);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, toFile);
    QFETCH(QString, fromLast);
    QFETCH(QString, toLast);
    auto form = NewForm();
    form->Edit_ToDir->setText(QStringLiteral("/data/dl"));
    form->PageControl1->setCurrentWidget(form->TabSheet_To);
    // The clipboard text carries blanks and a newline; the dialog shows the address trimmed.
    QGuiApplication::clipboard()->setText("  " + kGallery + "\n");
    bool seen = false;
    OnAddressDialog([&](TAddressJobDlg* dialog) {
      seen = true;
      QCOMPARE(dialog->Edit_Address->text(), kGallery);
      dialog->Radio_Numbers[choice]->click();
      // Last is set three above First, a run of four files: 17 to 20, or 800 to 803.
      TypeNumber(dialog->SpinBox_Last, dialog->SpinBox_First->value() + 3);
      dialog->OKBtn->click();
    });
    // trigger blocks in the dialog's modal loop; the timer set up by OnAddressDialog acts inside
    // it.
    form->FromAddress1->trigger();
    QVERIFY(seen);
    const QString base = QStringLiteral("https://example.org/gallery/2023/");
    QCOMPARE(form->Edit_FromDir->text(), base);
    QCOMPARE(form->Edit_FromFile->text(), fromFile);
    QCOMPARE(form->Edit_FromStart->text(), start);
    QCOMPARE(form->Edit_FromEnd->text(), end);
    QCOMPARE(form->Edit_ToDir->text(), QStringLiteral("/data/dl"));
    QCOMPARE(form->Edit_ToFile->text(), toFile);
    QCOMPARE(form->Model.From().File, fromFile.toStdString());
    QCOMPARE(form->Model.To().File, toFile.toStdString());
    QCOMPARE(form->Label_PreStartFrom->text(), kGallery);
    QCOMPARE(form->Label_PreEndFrom->text(), base + fromLast);
    QCOMPARE(form->Label_PreEndTo->text(), toLast);
    // OK switches the form back to the From page even though the To page was current.
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet_From);
    QCOMPARE(form->Model.InputError, 0);
  }

  // Cancel, or a clipboard without an address, leaves the job as it was.
  void cancelKeepsTheJob() {
    auto form = NewForm();
    const TSideFields from = form->Model.From();
    // Text that holds no address leaves the dialog's field empty, and the address typed before
    // Cancel never reaches the model.
    QGuiApplication::clipboard()->setText(QStringLiteral("img017.jpg and some notes"));
    bool seen = false;
    OnAddressDialog([&](TAddressJobDlg* dialog) {
      seen = true;
      QVERIFY(dialog->Edit_Address->text().isEmpty());
      QVERIFY(!dialog->OKBtn->isEnabled());
      dialog->Edit_Address->setText(kGallery);
      dialog->CancelBtn->click();
    });
    form->FromAddress1->trigger();
    QVERIFY(seen);
    QCOMPARE(form->Model.From().Dir, from.Dir);
    QCOMPARE(form->Model.From().File, from.File);
    QCOMPARE(form->Model.From().End, from.End);
  }

  void droppedAddressOpensTheDialog_data() {
    QTest::addColumn<bool>("asUrl");
    QTest::addColumn<QString>("dropped");
    QTest::newRow("URL list") << true << kGallery;
    // Plain text may carry blanks and a newline; the form trims them.
    QTest::newRow("plain text") << false << " " + kGallery + "\n";
  }

  // Dropped on the From page, as a browser's link or as text, an address opens
  // the dialog; OK makes the job.
  void droppedAddressOpensTheDialog() {
    QFETCH(bool, asUrl);
    QFETCH(QString, dropped);
    auto form = NewForm();
    QMimeData data;
    if (asUrl) {
      data.setUrls({QUrl(dropped)});
    } else {
      data.setText(dropped);
    }
    const QPoint at(2, 2);
    // The page must accept the drag before the drop is sent; both go straight to the page widget.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->TabSheet_From, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->TabSheet_From, &drop);
    QVERIFY(drop.isAccepted());
    QString shown;
    // The handler is set up only after the drop has returned, so the form opens the dialog later
    // from the event loop; QTRY_COMPARE turns the loop until the handler has run.
    OnAddressDialog([&](TAddressJobDlg* dialog) {
      shown = dialog->Edit_Address->text();
      dialog->OKBtn->click();
    });
    QTRY_COMPARE(shown, kGallery);
    QCOMPARE(form->Edit_FromDir->text(), QStringLiteral("https://example.org/gallery/2023/"));
    QCOMPARE(form->Edit_FromFile->text(), QStringLiteral("img???.jpg\\?w=800"));
  }

  void textThatIsNoAddressIsNoDrop() {
    auto form = NewForm();
    // No scheme, another scheme, and two addresses on two lines are each refused at drag enter.
    for (const QString& text : {QStringLiteral("img017.jpg"), QStringLiteral("ftp://h/a1.txt"),
                                QStringLiteral("http://h/1.jpg\nhttp://h/2.jpg")}) {
      QMimeData data;
      data.setText(text);
      QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form->TabSheet_From, &enter);
      QVERIFY2(!enter.isAccepted(), qPrintable(text));
    }
  }

  void hintFollowsTheFromBase_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("offered");
    QTest::newRow("file with number") << kGallery << true;
    // The hint needs an http or https address with a number in its file name; unlike the dialog, a
    // number only in the query does not count.
    QTest::newRow("number without padding") << "http://h/a/p7.png" << true;
    QTest::newRow("folder") << "http://example.org/gallery/2023/" << false;
    QTest::newRow("number only in query") << "http://h/view.php?id=7" << false;
    QTest::newRow("no scheme") << "example.org/img1.jpg" << false;
    QTest::newRow("other scheme") << "ftp://h/img1.jpg" << false;
  }

  // The hint stands beside the From base while it holds a file's address, and
  // the field keeps the text until the user takes the hint.
  void hintFollowsTheFromBase() {
    QFETCH(QString, typed);
    QFETCH(bool, offered);
    auto form = NewForm();
    QVERIFY(form->Button_FromAddress->isHidden());
    form->Edit_FromDir->setFocus();
    form->Edit_FromDir->selectAll();
    QTest::keyClicks(form->Edit_FromDir, typed);
    QCOMPARE(form->Button_FromAddress->isVisible(), offered);
    // Typing never rewrites the field, and the model's From base takes the raw text.
    QCOMPARE(form->Edit_FromDir->text(), typed);
    QCOMPARE(form->Model.From().Dir, typed.toStdString());
    // Text set from code updates the hint too.
    form->Edit_FromDir->setText(QStringLiteral("http://h/"));
    QVERIFY(form->Button_FromAddress->isHidden());
  }

  void hintOpensTheDialogWithTheTypedAddress() {
    auto form = NewForm();
    // setText without keystrokes still shows the hint.
    form->Edit_FromDir->setText(kGallery);  // as a paste sets it
    QVERIFY(form->Button_FromAddress->isVisible());
    OnAddressDialog([](TAddressJobDlg* dialog) {
      QCOMPARE(dialog->Edit_Address->text(), kGallery);
      dialog->CancelBtn->click();
    });
    form->Button_FromAddress->click();
    // Cancel leaves the field and the hint as they were.
    QCOMPARE(form->Edit_FromDir->text(), kGallery);
    QVERIFY(form->Button_FromAddress->isVisible());

    OnAddressDialog([](TAddressJobDlg* dialog) { dialog->OKBtn->click(); });
    form->Button_FromAddress->click();
    // OK splits the address: the field keeps the folder, the start takes 17, and the hint hides
    // because the folder names no file.
    QCOMPARE(form->Edit_FromDir->text(), QStringLiteral("https://example.org/gallery/2023/"));
    QCOMPARE(form->Edit_FromStart->text(), QStringLiteral("17"));
    QVERIFY(form->Button_FromAddress->isHidden());
  }

  // A job file that loads an address into the From base shows the hint too.
  void hintFollowsALoadedJob() {
    auto form = NewForm();
    const QString name = Env->WorkDir() + QStringLiteral("/job.pel");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A one-line job file in CRLF form that sets only the From base.
    file.write("Fr_BaseDir = http://h/a/p7.png\r\n");
    file.close();
    form->LoadSettingsFile(name);
    QCOMPARE(form->Edit_FromDir->text(), QStringLiteral("http://h/a/p7.png"));
    QVERIFY(form->Button_FromAddress->isVisible());
  }
};

QTEST_MAIN(AddressJobTest)
#include "test_address_job.moc"
