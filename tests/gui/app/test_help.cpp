// The help menu and the desktop's URL handler: where the page is looked for, and
// what is said when it cannot be shown.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "core/text/language.h"
#include "gui/app/main_form.h"
#include "gui/app/shell.h"
#include "qtshared/message_box.h"
#include "support/gui_test_env.h"

using namespace pellora;

class HelpTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  std::unique_ptr<TMessageBoxRecorder> Boxes;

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
    SetCurrentLanguage(TLanguage::Japanese);  // what a program has before it decides
    Boxes.reset();
    Env.reset();
  }

  void helpPageIsLookedForBesideTheProgramOnly() {
    const auto touch = [](const QString& path) {
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    };
    // The built program finds the pages that the build put beside it.
    QVERIFY(QFile::exists(FindHelpPage(QStringLiteral(PELLORA_PROGRAM_DIR))));
    // An installation: the pages below <prefix>/share for <prefix>/bin.
    const QString prefix = Env->WorkDir() + "/prefix";
    QDir().mkpath(prefix + "/bin");
    QVERIFY(FindHelpPage(prefix + "/bin").isEmpty());
    touch(prefix + "/share/pellora/manual/pehelp00.html");
    QCOMPARE(FindHelpPage(prefix + "/bin"), prefix + "/share/pellora/manual/pehelp00.html");

    // Neither the current directory nor the build's folders count for a program
    // elsewhere: this test program has no pages beside it, so nothing is opened,
    // and the message says where the page was looked for.
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(Env->WorkDir());
    touch(Env->WorkDir() + "/manual/pehelp00.html");
    auto form = NewForm();
    bool opened = false;
    const TShell::TOpenUrlFn original = TShell::OpenUrl;
    TShell::OpenUrl = [&](const QUrl&, const std::function<void()>&) { return opened = true; };
    form->HTMLH1->trigger();
    QVERIFY(!opened);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text, "ヘルプのページが見つかりません。\n" + HelpPagePath() +
                                           "\n\nPelloraを入れ直してください。");
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Error);
    QDir::setCurrent(oldDir);
    TShell::OpenUrl = original;
  }

  // Each language has its page; English falls back to the Japanese page, never the
  // other way round.
  void helpPageIsTheCurrentLanguages() {
    const QString ja = QStringLiteral("pehelp00.html");
    const QString en = QStringLiteral("pehelp00.en.html");
    struct TCase {
      TLanguage Language;
      QStringList Present;
      QString Expected;  // empty: none found
    };
    const TCase cases[] = {
        {TLanguage::Japanese, {ja, en}, ja}, {TLanguage::English, {ja, en}, en},
        {TLanguage::English, {ja}, ja},      {TLanguage::English, {en}, en},
        {TLanguage::Japanese, {en}, {}},     {TLanguage::English, {}, {}},
    };
    int row = 0;
    for (const TCase& c : cases) {
      const QString prefix = Env->WorkDir() + "/prefix" + QString::number(row++);
      QDir().mkpath(prefix + "/bin");
      QDir().mkpath(prefix + "/share/pellora/manual");
      for (const QString& name : c.Present) {
        QFile file(prefix + "/share/pellora/manual/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
      }
      SetCurrentLanguage(c.Language);
      const QString expected =
          c.Expected.isEmpty() ? QString() : prefix + "/share/pellora/manual/" + c.Expected;
      QVERIFY2(FindHelpPage(prefix + "/bin") == expected,
               qPrintable(QStringLiteral("row %1: %2 instead of %3")
                              .arg(row - 1)
                              .arg(FindHelpPage(prefix + "/bin"), expected)));
    }

    // The build puts the English page beside the program too, and the menu opens it.
    SetCurrentLanguage(TLanguage::English);
    QCOMPARE(QFileInfo(FindHelpPage(QStringLiteral(PELLORA_PROGRAM_DIR))).fileName(), en);
    QCOMPARE(QFileInfo(HelpPagePath()).fileName(), en);
    const QString page = HelpPagePath();
    QVERIFY(QDir().mkpath(QFileInfo(page).absolutePath()));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QUrl opened;
    const TShell::TOpenUrlFn original = TShell::OpenUrl;
    TShell::OpenUrl = [&opened](const QUrl& url, const std::function<void()>&) {
      opened = url;
      return true;
    };
    auto form = NewForm();
    form->HTMLH1->trigger();
    TShell::OpenUrl = original;
    QFile::remove(page);
    QCOMPARE(opened, QUrl::fromLocalFile(page));
    QVERIFY(Boxes->Records().isEmpty());
  }

  // The URL handler's failure is seen whenever it comes, not only within a time
  // limit; one that keeps running or ends well has found what shows the page.
  void urlHandlerFailureIsSeen() {
    const auto handler = [this](const char* name, const char* body) {
      const QString path = Env->WorkDir() + "/" + name;
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(QByteArray("#!/bin/sh\n") + body + "\n");
      file.close();
      file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      return path;
    };
    const QUrl page = QUrl::fromLocalFile(Env->WorkDir() + "/page.html");
    QStringList failures;
    const auto open = [&](const QString& program, const char* name) {
      return OpenWithUrlHandler(program, page, [&failures, name] { failures << name; });
    };
    QVERIFY(!open(Env->WorkDir() + "/none", "none"));
    QVERIFY(open(handler("fails", "exit 4"), "fails"));
    QVERIFY(open(handler("late", "sleep 2; exit 4"), "late"));
    const QString marker = Env->WorkDir() + "/opened";
    QVERIFY(open(handler("opens", ("echo \"$1\" > '" + marker + "'").toUtf8()), "opens"));
    QTRY_COMPARE_WITH_TIMEOUT(failures, (QStringList{"fails", "late"}), 10000);
    QFile opened(marker);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(opened.readAll().trimmed(), page.toString(QUrl::FullyEncoded).toUtf8());
  }

  // A page that is there but cannot be shown says why instead of doing nothing.
  void helpThatCannotBeOpenedSaysWhy() {
    const QString page = HelpPagePath();
    QVERIFY(QDir().mkpath(QFileInfo(page).absolutePath()));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const TShell::TOpenUrlFn original = TShell::OpenUrl;
    auto form = NewForm();
    // The handler cannot be started, or it fails later.
    for (const bool later : {false, true}) {
      Boxes->Clear();
      TShell::OpenUrl = [later](const QUrl&, const std::function<void()>& failed) {
        if (later) QTimer::singleShot(50, failed);
        return later;
      };
      form->HTMLH1->trigger();
      QTRY_COMPARE(Boxes->Records().size(), 1);
      QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("ヘルプ"));
      QCOMPARE(Boxes->Records()[0].Text,
               "ヘルプを開けませんでした。\n" + page + "\n\n" + OpenUrlFailureReason());
    }
    TShell::OpenUrl = original;
    QFile::remove(page);
  }
};

QTEST_MAIN(HelpTest)
#include "test_help.moc"
