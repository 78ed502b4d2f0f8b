// The help menu and the desktop's URL handler: where the page is looked for, and
// what is said when it cannot be shown.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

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
    TShell::OpenUrl = [&](const QUrl&) { return opened = true; };
    form->HTMLH1->trigger();
    QVERIFY(!opened);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text, "ヘルプのページが見つかりません。\n" + HelpPagePath() +
                                           "\n\nPelloraを入れ直してください。");
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Error);
    QDir::setCurrent(oldDir);
    TShell::OpenUrl = original;
  }

  // The URL handler's failure is seen when it comes quickly; one that keeps running
  // is taken to show the page, and is not waited for further.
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
    QVERIFY(!OpenWithUrlHandler(Env->WorkDir() + "/none", page));
    QVERIFY(!OpenWithUrlHandler(handler("fails", "exit 4"), page));
    const QString marker = Env->WorkDir() + "/opened";
    QVERIFY(
        OpenWithUrlHandler(handler("opens", ("echo \"$1\" > '" + marker + "'").toUtf8()), page));
    QFile opened(marker);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(opened.readAll().trimmed(), page.toString(QUrl::FullyEncoded).toUtf8());
    QVERIFY(OpenWithUrlHandler(handler("stays", "sleep 3; exit 4"), page));
    QTest::qWait(3000);  // the handler ends and its process object goes
  }

  // A page that is there but cannot be shown says why instead of doing nothing.
  void helpThatCannotBeOpenedSaysWhy() {
    const QString page = HelpPagePath();
    QVERIFY(QDir().mkpath(QFileInfo(page).absolutePath()));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const TShell::TOpenUrlFn original = TShell::OpenUrl;
    TShell::OpenUrl = [](const QUrl&) { return false; };
    auto form = NewForm();
    form->HTMLH1->trigger();
    TShell::OpenUrl = original;
    QFile::remove(page);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("ヘルプ"));
    QCOMPARE(Boxes->Records()[0].Text,
             "ヘルプを開けませんでした。\n" + page + "\n\n" + OpenUrlFailureReason());
  }
};

QTEST_MAIN(HelpTest)
#include "test_help.moc"
