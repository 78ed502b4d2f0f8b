/*
 * A Qt Test suite that runs downloads from the main form against a local HTTP test server and
 * checks the progress window, its gauge, its retry note and the message boxes that end a run. init
 * builds a fresh test environment, a message-box recorder, a concurrent server and a main form.
 * The server's handler reads only the fields a test sets before starting: Statuses, SlowPath,
 * HalfPath and HalfReleased. A server test fills the job through Job, clicks the start button and
 * waits with RunEnded before it checks stored files, recorded boxes and the requests the server
 * saw. Repeating QTimer watchers look at the window while the run is going, because the start
 * click does not return until the run's window is closed. Other tests drive the window through its
 * run host directly, with no server run.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

#include "gui/app/main_form.h"
#include "gui/download/error_dialog.h"
#include "gui/download/gauge.h"
#include "gui/download/progress_form.h"
#include "gui/download/retry_note.h"
#include "net/test_http_server.h"
#include "qtshared/message_box.h"
#include "support/gui_test_env.h"

using namespace pellora;
using pellora::testing::Reply;
using pellora::testing::TestConnection;
using pellora::testing::TestHttpServer;

// Each private slot is one test case, and init and cleanup run around every one of them, so server
// fields, settings and recorded boxes never carry over from one case to the next.
class ProgressFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  std::unique_ptr<TMessageBoxRecorder> Boxes;
  std::unique_ptr<TestHttpServer> Server;
  std::unique_ptr<TMainForm> Form;
  // Maps a request path to a status line. A path found here is answered with that status and the
  // body "error <path>". Any other path gets 200 with an X-Test header and the body "body of
  // <path>".
  std::map<std::string, std::string> Statuses;
  // The reply for this path is paused 800 ms and then sent as a normal reply. Tests use it to stop
  // or press Escape while that file is still awaited.
  std::string SlowPath;
  std::string HalfPath;  // sends half its body, the rest once HalfReleased (5 s at most)
  // Atomic because connection threads read it while the GUI thread sets it.
  std::atomic<bool> HalfReleased{false};

  QString ToDir() const { return Env->WorkDir() + "/to"; }
  // Reads a stored file back by its bare name from the To folder, for comparison with what the
  // server sent.
  std::string Local(const char* name) const {
    return pellora::testing::ReadFileBytes((ToDir() + "/" + name).toStdString());
  }
  // With pattern f*.txt, number n is fetched as /d/fn.txt and stored as fn.txt. The server keys on
  // those same paths.
  void Job(const QString& start, const QString& end) {
    Form->Edit_FromDir->setText(QString::fromStdString(Server->Origin() + "/d"));
    Form->Edit_FromFile->setText(QStringLiteral("f*.txt"));
    Form->Edit_FromStart->setText(start);
    Form->Edit_FromEnd->setText(end);
    Form->Edit_ToDir->setText(ToDir());
  }
  // Whether the server was asked for `path`.
  bool Asked(const std::string& path) const {
    // The trailing space stops a prefix match. For example, asking for "/d/f1.txt" does not match
    // a request for "/d/f1.txt.bak".
    for (const std::string& request : Server->Requests()) {
      if (request.starts_with("GET " + path + " ")) return true;
    }
    return false;
  }
  // A file held back on one connection must not hold up the others; the handler
  // only reads what a test set before its run.
  static pellora::testing::TestServerOptions ConcurrentServer() {
    pellora::testing::TestServerOptions options;
    options.Concurrent = true;
    return options;
  }
  // The run is over when its worker is gone.
  bool RunEnded() {
    // Polls the event loop for at most 10000 ms. On timeout it returns false, so the caller's
    // QVERIFY fails instead of hanging.
    return QTest::qWaitFor([this] { return !Form->Form_Ope->RunInProgress(); }, 10000);
  }

 private slots:
  void init() {
    Env = std::make_unique<TGuiTestEnv>();
    Boxes = std::make_unique<TMessageBoxRecorder>();
    Statuses.clear();
    SlowPath.clear();
    HalfPath.clear();
    HalfReleased = false;
    Server = std::make_unique<TestHttpServer>(
        [this](TestConnection& connection) {
          const std::string request = connection.ReadRequest();
          // Takes the path between the first and second spaces. For example, "GET /d/f2.txt
          // HTTP/1.0" gives "/d/f2.txt".
          const size_t start = request.find(' ') + 1;
          const std::string path = request.substr(start, request.find(' ', start) - start);
          if (path == SlowPath) connection.Pause(std::chrono::milliseconds(800));
          if (path == HalfPath) {
            // The raw response declares 65536 bytes but sends only the first 32 KiB, so the client
            // sees a header and half a body.
            const std::string body(64 * 1024, 'h');
            connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 65536\r\nX-Half: yes\r\n\r\n" +
                            body.substr(0, 32 * 1024));
            // Holds the rest for at most 500 × 10 ms, then sends it whether or not the test
            // released it.
            for (int i = 0; i < 500 && !HalfReleased; ++i)
              connection.Pause(std::chrono::milliseconds(10));
            connection.Send(body.substr(32 * 1024));
            // Return here so no second reply follows the two raw sends.
            return;
          }
          const auto status = Statuses.find(path);
          connection.Send(status != Statuses.end()
                              ? Reply(status->second, {}, "error " + path)
                              : Reply("200 OK", {"X-Test: yes"}, "body of " + path));
        },
        ConcurrentServer());
    Form = std::make_unique<TMainForm>();
    Form->Settings.DetectPlaceholder = false;  // the runs ask for their numbers only
    Form->show();
  }
  // Tears down in the reverse order of init.
  void cleanup() {
    Form.reset();
    Server.reset();
    Boxes.reset();
    Env.reset();
  }

  // Files 1 to 3 all reply 200. The run must store them and end with one 完了 box counting 3 files,
  // and the window must keep the last file's header and body.
  void wholeRunStoresTheFilesAndSummarises() {
    QDir().mkpath(ToDir());
    Job("1", "3");
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QCOMPARE(Local("f1.txt"), std::string("body of /d/f1.txt"));
    QCOMPARE(Local("f3.txt"), std::string("body of /d/f3.txt"));
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("完了"));
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral("ダウンロードが終わりました。\n\nダウンロードファイル数 : 3"));
    QCOMPARE(Form->Button_Start->text(), QStringLiteral("ダウンロード開始(&D)"));
    QVERIFY(!Form->Form_Ope->isVisible());
    // The window is hidden after the run, but the gauge still holds the final position.
    QCOMPARE(Form->Form_Ope->CGauge1->PercentDone(), 100);
    QVERIFY(Form->Form_Ope->Memo_Header->toPlainText().contains("X-Test: yes"));
    QCOMPARE(Form->Form_Ope->Memo_Body->toPlainText(), QStringLiteral("body of /d/f3.txt"));
    QVERIFY(Form->Form_Ope->Memo_Body->isReadOnly());
  }

  // There are four starts in a row. The first answers No to creating a missing nested To folder,
  // so a second box follows and nothing is requested. The second answers Yes and creates a/b. The
  // third has an empty end, which becomes 0 and fails the start-before-end check. The fourth has
  // an empty To folder.
  void missingToFolderIsOfferedAndEmptyBaseRefused() {
    Job("1", "1");
    Form->Edit_ToDir->setText(ToDir() + "/a/b");
    Boxes->QueueAnswer(QMessageBox::No);
    Form->Button_Start->click();
    QCOMPARE(Boxes->Records().size(), 2);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("Toの基本フォルダがありません"));
    QCOMPARE(Boxes->Records()[0].Text, "Toの基本フォルダが存在しません。\n" + ToDir() +
                                           "/a/b\n新しくフォルダを作成しますか？");
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Exclamation);
    QCOMPARE(
        Boxes->Records()[1].Text,
        QStringLiteral("Toの基準フォルダを存在するフォルダに変更してから再実行してください。"));
    // With No, not even the To base itself may be created.
    QVERIFY(!QFileInfo::exists(ToDir()));
    QVERIFY(Server->Requests().empty());

    Boxes->Clear();
    Boxes->QueueAnswer(QMessageBox::Yes);
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QVERIFY(QFileInfo(ToDir() + "/a/b").isDir());
    QCOMPARE(Boxes->Records().back().Caption, QStringLiteral("完了"));

    Boxes->Clear();
    Form->Edit_ToDir->clear();
    Form->Edit_FromEnd->clear();
    Form->Button_Start->click();
    QCOMPARE(Form->Edit_FromEnd->text(), QStringLiteral("0"));  // normalised all the same
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral("Fromの始点を、終点より小さい数値にしてください。"));
    Boxes->Clear();
    Form->Edit_FromEnd->setText(QStringLiteral("1"));
    Form->Button_Start->click();
    QCOMPARE(Boxes->Records().size(), 1);
    QVERIFY(Boxes->Records()[0].Text.startsWith(
        QStringLiteral("Toの基本フォルダが指定されていません。")));
    // The single request is f1 from the Yes run; the two refused starts added none.
    QCOMPARE(Server->Requests().size(), size_t(1));
  }

  // f2 is delayed 800 ms and stop is pressed at 400 ms. The run must finish f2, never ask for f3,
  // and report 2 files with the next start at 3.
  void stopDuringATransferCompletesThatFileFirst() {
    QDir().mkpath(ToDir());
    Job("1", "5");
    SlowPath = "/d/f2.txt";
    // The single shot fires while the start click is still inside the run, so this is the click a
    // user makes mid-run.
    QTimer::singleShot(400, Form->Form_Ope->Button_Stop, &QPushButton::click);
    Form->Button_Start->click();  // returns once the window has closed
    QVERIFY(RunEnded());
    QCOMPARE(Local("f2.txt"), std::string("body of /d/f2.txt"));
    QVERIFY(!QFileInfo::exists(ToDir() + "/f3.txt"));
    QTest::qWait(300);             // a request that went would have arrived by now
    QVERIFY(!Asked("/d/f3.txt"));  // the run heard of the stop while f2 arrived
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("強制終了"));
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral(
                 "ダウンロードを強制終了しました。\n\nダウンロードファイル数 : 2\n\n"
                 "From : 2 , To : 3で中断しました。\n\n"
                 "続きは From : 3 からです。「保存先にファイルがあるものはダウンロードしない」"
                 "で実行し直すと、保存済みのファイルを飛ばしてそこから続きます。"));
  }

  // The first stop waits for the file in progress and says so; a second one, by the
  // button or the close box, ends that transfer before the server sends the rest.
  void aSecondStopEndsTheTransferNow() {
    // The same scenario runs twice on one form, first with the stop button and then with the
    // window's close. Each pass recreates the To folder and clears the boxes.
    for (const bool byCloseBox : {false, true}) {
      QDir().mkpath(ToDir());
      Boxes->Clear();
      Job("1", "3");
      HalfPath = "/d/f2.txt";
      HalfReleased = false;
      TForm_Ope& window = *Form->Form_Ope;
      const auto stop = [&] {
        if (byCloseBox) {
          window.close();
        } else {
          window.Button_Stop->click();
        }
      };
      bool stopped = false;
      bool waitingSaid = false;
      QTimer watch;
      watch.setInterval(20);
      // Every 20 ms it checks whether the header pane shows X-Half, which means f2's first half
      // has arrived. It then stops twice within that one tick.
      connect(&watch, &QTimer::timeout, [&] {
        if (stopped || !window.Memo_Header->toPlainText().contains("X-Half")) return;
        stopped = true;
        // As every run starts, the second one included.
        QCOMPARE(window.Button_Stop->text(), QStringLiteral("強制終了"));
        QVERIFY(window.Label_Stopping->isHidden());
        stop();
        // After the first stop the window must say it is waiting, and the run must still be in
        // progress, held by f2.
        waitingSaid = window.Label_Stopping->isVisible() &&
                      window.Button_Stop->text() == QStringLiteral("今すぐ中止") &&
                      window.RunInProgress();
        stop();
      });
      watch.start();
      Form->Button_Start->click();
      QVERIFY(RunEnded());
      watch.stop();
      // HalfReleased still being false proves the run ended before the server sent the rest of f2.
      QVERIFY2(!HalfReleased, "the run waited for the file after all");
      // Lets the held connection thread finish before the next pass or before cleanup.
      HalfReleased = true;
      QVERIFY(waitingSaid);
      // The cut-off f2 is not stored, and the summary offers to continue from it.
      QVERIFY(!QFileInfo::exists(ToDir() + "/f2.txt"));
      QCOMPARE(Boxes->Records().size(), 1);
      QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("強制終了"));
      QVERIFY2(Boxes->Records()[0].Text.contains(QStringLiteral("続きは From : 2 からです。")),
               qPrintable(Boxes->Records()[0].Text));
    }
  }

  // The gauge, the panes and the figures follow a file while it arrives, and show
  // nothing of the file before it.
  void aSlowFileIsFollowedWhileItArrives() {
    // Two files with f2 half sent. The snapshot is taken at gauge 75: f1 done gives 50, and 32 of
    // 64 KiB of f2 adds 25.
    QDir().mkpath(ToDir());
    Job("1", "2");
    HalfPath = "/d/f2.txt";
    TForm_Ope& window = *Form->Form_Ope;
    QString from, header, body, progress;
    int percent = -1;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      // Before f2's half arrives, or after its release, it only checks that the label naming f2
      // never sits with f1's X-Test header.
      if (HalfReleased || !window.Memo_Header->toPlainText().contains("X-Half")) {
        QVERIFY(!window.Label_From->text().endsWith("f2.txt") ||
                !window.Memo_Header->toPlainText().contains("X-Test"));
        return;
      }
      if (window.Memo_Body->toPlainText().isEmpty() || window.CGauge1->PercentDone() < 75) return;
      from = window.Label_From->text();
      header = window.Memo_Header->toPlainText();
      body = window.Memo_Body->toPlainText();
      progress = window.Label_Progress->text();
      percent = window.CGauge1->PercentDone();
      // Releasing lets the server send f2's second half, so the run can end.
      HalfReleased = true;
    });
    watch.start();
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QVERIFY(HalfReleased);
    QCOMPARE(percent, 75);  // one file of two, and half of the next
    QCOMPARE(from, QString::fromStdString(Server->Origin() + "/d/f2.txt"));
    QVERIFY(header.contains("X-Half: yes"));
    QVERIFY(body.startsWith("hhhh"));
    // 32768 of 65536 bytes of the second of two files.
    QVERIFY2(progress.startsWith(QStringLiteral("ファイル 2 / 2  32.0 KiB / 64.0 KiB  ")),
             qPrintable(progress));
    QCOMPARE(Local("f2.txt"), std::string(64 * 1024, 'h'));
    // Once the run is over, the per-file progress line is cleared.
    QVERIFY(window.Label_Progress->text().isEmpty());
    QVERIFY(window.Label_Transfers->isHidden());  // one connection
  }

  // With two connections the next file arrives while the window still shows the
  // one before: its reply never shows under that one's names, nor the other way.
  void aFileFetchedAheadNeverShowsUnderAnotherName() {
    // Two connections: f3 can arrive whole while f2 is held at half.
    QDir().mkpath(ToDir());
    Job("1", "4");
    Form->Settings.Connections = 2;
    HalfPath = "/d/f2.txt";  // f3 arrives whole while f2 is half there
    TForm_Ope& window = *Form->Form_Ope;
    QStringList mismatches;
    int halfSeen = 0;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, [&] {
      const QString from = window.Label_From->text();
      const QString body = window.Memo_Body->toPlainText();
      if (from.isEmpty() || body.isEmpty()) return;
      const bool half = from.endsWith("/f2.txt");
      // f2's body is all 'h'. Every other body is "body of /d/fN.txt", which ends with the last
      // segment of the shown URL, such as "/f3.txt".
      if (half ? !body.startsWith("hhhh") : !body.endsWith(from.mid(from.lastIndexOf('/')))) {
        mismatches << from + " / " + body.left(20);
      }
      // After 20 ticks of 10 ms showing f2, about 200 ms, the rest of f2 is let go.
      if (half && ++halfSeen == 20) HalfReleased = true;
    });
    watch.start();
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QVERIFY(HalfReleased);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    QVERIFY(Asked("/d/f3.txt"));
    QCOMPARE(Local("f4.txt"), std::string("body of /d/f4.txt"));
  }

  // Escape is sent at 300 ms while f2 is still delayed. The run must go on to f3 and end with 完了.
  void escapeDoesNotStopARun() {
    QDir().mkpath(ToDir());
    Job("1", "3");
    SlowPath = "/d/f2.txt";
    QTimer::singleShot(300, [this] {
      QVERIFY(Form->Form_Ope->isVisible());
      QTest::keyClick(Form->Form_Ope, Qt::Key_Escape);
    });
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QCOMPARE(Local("f3.txt"), std::string("body of /d/f3.txt"));
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("完了"));
  }

  // ShowCaution is on, f2 answers 404 and f3 answers 403. The first dialog is closed by its close
  // box after Escape leaves it open. The second is answered with Ignore, which turns the cautions
  // off, so the rerun shows none.
  void errorDialogChoices() {
    QDir().mkpath(ToDir());
    Job("1", "4");
    Form->Settings.ShowCaution = true;
    Statuses["/d/f2.txt"] = "404 Not Found";
    Statuses["/d/f3.txt"] = "403 Forbidden";
    QStringList shownUrls;
    QStringList reasons;  // the dialog says why where the reply tells more
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<TForm_FromErrDlg*>(QApplication::activeModalWidget())) {
        if (shownUrls.isEmpty()) {
          // Asked before anything after the missing file is stored, or even asked for.
          QVERIFY(!QFileInfo::exists(ToDir() + "/f3.txt"));
          QVERIFY(!Asked("/d/f3.txt"));
        }
        shownUrls << dialog->Label_FromFile->text();
        reasons << (dialog->Label_Reason != nullptr ? dialog->Label_Reason->text() : QString());
        if (shownUrls.size() == 1) {
          // Escape must not dismiss the dialog.
          QTest::keyClick(dialog, Qt::Key_Escape);  // answers nothing
          QVERIFY(dialog->isVisible());
          dialog->close();  // the close box: like skipping
        } else {
          dialog->IgnoreBtn->click();
        }
      }
    });
    answer.start();
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QCOMPARE(shownUrls.size(), 2);
    QCOMPARE(shownUrls[0], QString::fromStdString(Server->Origin() + "/d/f2.txt"));
    QCOMPARE(reasons, (QStringList{QStringLiteral("理由 : 404 サーバにファイルがありません"),
                                   QStringLiteral("理由 : 403 アクセスが禁止されています")}));
    // Ignore switched the setting off, which is why the second run below asks nothing.
    QCOMPARE(Form->Settings.ShowCaution, false);
    // f1 and f4 were stored; 2 and 3 are listed as failed.
    QCOMPARE(Boxes->Records().back().Text,
             QStringLiteral("ダウンロードが終わりました。\n\nダウンロードファイル数 : 2\n\n"
                            "ダウンロードできなかったファイル : 2 (From : 2, 3)"));

    // Ignored from now on: the next run asks nothing.
    shownUrls.clear();
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    QVERIFY(shownUrls.isEmpty());
  }

  // A proxy, a user ID, a password and an agent are all set. Only the agent must reach the
  // request.
  void requestsCarryTheOptionsThatAreSwitchedOn() {
    Form->Settings.ProxyServer = "proxy.invalid";
    Form->Settings.ProxyPort = 3128;
    Form->Settings.UserID = "user";
    Form->Settings.Password = "pw";
    Form->Settings.Agent = "Agent/1";
    QDir().mkpath(ToDir());
    Job("1", "1");
    Form->Button_Start->click();
    QVERIFY(RunEnded());
    // Straight to the server, as the proxy is off: a request for the path alone.
    QCOMPARE(Local("f1.txt"), std::string("body of /d/f1.txt"));
    const std::string request = Server->Requests().at(0);
    QVERIFY(request.starts_with("GET /d/f1.txt HTTP/1.0\r\n"));
    QVERIFY(request.find("User-Agent: Agent/1\r\n") != std::string::npos);
    // The user ID and password set above must add no credentials either.
    QVERIFY(request.find("Authorization") == std::string::npos);
  }

  // Calls the run host directly 2000 times with no server. Each burst moves the gauge to n+1 after
  // file n, so after 1000 files it stands at 1001 in the range 1..2001. The panes may change only
  // a few times per burst.
  void quickReportsRefreshTheWindowSeldomAndTheLastIsShown() {
    TForm_Ope& window = *Form->Form_Ope;
    TRunHost& host = window.Host();
    int headerSets = 0;
    int bodySets = 0;
    connect(window.Memo_Header, &QPlainTextEdit::textChanged, [&] { ++headerSets; });
    connect(window.Memo_Body, &QPlainTextEdit::textChanged, [&] { ++bodySets; });
    const auto burst = [&](int first, int last) {
      for (int n = first; n <= last; ++n) {
        const std::string name = "f" + std::to_string(n) + ".txt";
        host.ShowCurrentFile("http://h.test/d/" + name, "/to/" + name);
        host.SetGaugePosition(n);
        host.ShowReply("HTTP/1.0 200 OK\r\nX-N: " + std::to_string(n) + "\r\n", "body of " + name);
        host.SetGaugePosition(n + 1);
      }
    };

    // 2001 positions: one before the first file and one after each of the 2000 files.
    host.SetGaugeRange(1, 2001);
    burst(1, 1000);
    QTRY_COMPARE(window.Memo_Body->toPlainText(), QStringLiteral("body of f1000.txt"));
    QCOMPARE(window.Label_From->text(), QStringLiteral("http://h.test/d/f1000.txt"));
    QCOMPARE(window.Label_To->text(), QStringLiteral("/to/f1000.txt"));
    QVERIFY(window.Memo_Header->toPlainText().contains("X-N: 1000"));
    QCOMPARE(window.CGauge1->Progress(), 1001);
    QVERIFY2(headerSets <= 5 && bodySets <= 5,
             qPrintable(QStringLiteral("%1 and %2 updates").arg(headerSets).arg(bodySets)));

    // The summary comes with the run's last file on show, without waiting for a
    // refresh; so does the end of the run.
    burst(1001, 1500);
    // The summary message must bring file 1500 onto the window at once, without a refresh.
    host.ShowMessage("done", "完了", TRunIcon::None);
    QCOMPARE(window.Memo_Body->toPlainText(), QStringLiteral("body of f1500.txt"));
    QCOMPARE(window.Label_From->text(), QStringLiteral("http://h.test/d/f1500.txt"));
    burst(1501, 2000);
    // Closing the progress must likewise show file 2000 at once. The gauge at 2001 of 1..2001 is
    // 100 percent.
    host.CloseProgress();
    QCOMPARE(window.Label_To->text(), QStringLiteral("/to/f2000.txt"));
    QCOMPARE(window.CGauge1->PercentDone(), 100);
    QVERIFY2(headerSets <= 15 && bodySets <= 15,
             qPrintable(QStringLiteral("%1 and %2 updates").arg(headerSets).arg(bodySets)));
  }

  // Seconds are rounded up: 2001 ms gives 3 and 500 ms gives 1. A URL other than the current one
  // adds its file name. The "%2.txt" row checks the name is inserted literally and is not taken as
  // a placeholder.
  void retryIsShownWithTheCurrentFileUntilTheNext() {
    struct Row {
      const char* Url;
      int Attempt, Attempts;
      int64_t DelayMs;
      QString Expected;
    };
    const std::string current = "http://h.test/d/f2.txt";
    const Row rows[] = {
        {"http://h.test/d/f2.txt", 2, 4, 3000, QStringLiteral("（再試行 2/4、3 秒後）")},
        {"http://h.test/d/f2.txt", 3, 4, 2001, QStringLiteral("（再試行 3/4、3 秒後）")},
        {"http://h.test/d/f2.txt", 2, 11, 500, QStringLiteral("（再試行 2/11、1 秒後）")},
        {"http://h.test/d/f2.txt", 2, 2, 0, QStringLiteral("（再試行 2/2、0 秒後）")},
        {"http://h.test/d/f5.txt", 2, 3, 60000, QStringLiteral("（f5.txt を再試行 2/3、60 秒後）")},
        {"http://h.test/d/%2.txt", 2, 3, 1000, QStringLiteral("（%2.txt を再試行 2/3、1 秒後）")},
    };
    for (const Row& row : rows) {
      const TRetryNotice notice{7, row.Url, row.Attempt, row.Attempts, row.DelayMs, "timeout"};
      QVERIFY2(RetryNoteText(notice, current) == row.Expected,
               qPrintable(QStringLiteral("%1 %2/%3 after %4 ms: %5")
                              .arg(row.Url)
                              .arg(row.Attempt)
                              .arg(row.Attempts)
                              .arg(row.DelayMs)
                              .arg(RetryNoteText(notice, current))));
    }

    TForm_Ope& window = *Form->Form_Ope;
    TRunHost& host = window.Host();
    host.ShowCurrentFile(current, "/to/f2.txt");
    // The reason is a server's status line: shown as its text, never as markup.
    const std::string reason = "HTTP/1.1 503 <b>busy</b> & <img src=\"/x.png\"> <table>";
    // Same file, attempt 2 of 4, 3000 ms, with the status line as the reason.
    host.ShowRetry({2, current, 2, 4, 3000, reason});
    QTRY_COMPARE(window.Label_Retry->text(), QStringLiteral("（再試行 2/4、3 秒後）"));
    QTextDocument tip;
    // The tooltip is parsed as HTML. Getting the raw status line back as plain text proves its
    // markup was escaped.
    tip.setHtml(window.Label_Retry->toolTip());
    QCOMPARE(tip.toPlainText(), QString::fromStdString(reason));
    QCOMPARE(window.Label_From->text(), QString::fromStdString(current));
    // A new current file clears the retry note and its tooltip on the next refresh.
    host.ShowCurrentFile("http://h.test/d/f3.txt", "/to/f3.txt");
    window.Refresh();
    QVERIFY(window.Label_Retry->text().isEmpty());
    QVERIFY(window.Label_Retry->toolTip().isEmpty());
  }

  // f1 finishes and f2 starts with a retry note. The refresh clears f1's panes. Then f2's transfer
  // progress replaces the note, and the gauge at position 2 of 1..3 plus half of f2 shows 75.
  void aNewFileClearsTheLastAndItsProgressReplacesItsRetryNote() {
    TForm_Ope& window = *Form->Form_Ope;
    TRunHost& host = window.Host();
    host.SetGaugeRange(1, 3);
    host.ShowCurrentFile("http://h.test/d/f1.txt", "/to/f1.txt");
    host.ShowReply("HTTP/1.0 200 OK\r\nX-N: 1\r\n", "body 1");
    host.StepFinished({});
    host.SetGaugePosition(2);
    host.ShowCurrentFile("http://h.test/d/f2.txt", "/to/f2.txt");
    host.ShowRetry({2, "http://h.test/d/f2.txt", 2, 3, 1000, "refused"});
    window.Refresh();
    QVERIFY(window.Memo_Header->toPlainText().isEmpty());
    QVERIFY(window.Memo_Body->toPlainText().isEmpty());
    QVERIFY(!window.Label_Retry->text().isEmpty());

    TTransferProgress progress;
    progress.FromNumber = 2;
    progress.Header = "HTTP/1.0 200 OK\r\nX-N: 2\r\n";
    progress.BodyStart = "body 2";
    progress.Bytes = 512;
    progress.ExpectedBytes = 1024;
    // 1536 B/s shows as 1.5 KiB/s and 2048 as 2.0 KiB/s. Two transfers make the transfers label
    // visible.
    progress.BytesPerSecond = 1536;
    progress.Connections = 3;
    progress.Transfers = 2;
    progress.AllBytesPerSecond = 2048;
    host.ShowTransferProgress(progress);
    window.Refresh();
    QVERIFY(window.Label_Retry->text().isEmpty());
    QVERIFY(window.Memo_Header->toPlainText().contains("X-N: 2"));
    QCOMPARE(window.Memo_Body->toPlainText(), QStringLiteral("body 2"));
    QCOMPARE(window.Label_Progress->text(),
             QStringLiteral("ファイル 2 / 2  512 B / 1.0 KiB  1.5 KiB/s"));
    QCOMPARE(window.Label_Transfers->text(), QStringLiteral("転送中 2 件  合計 2.0 KiB/s"));
    QVERIFY(!window.Label_Transfers->isHidden());
    QCOMPARE(window.CGauge1->PercentDone(), 75);

    // A failed file: no share of it stays on the gauge.
    host.StepFinished({});
    window.Refresh();
    QCOMPARE(window.CGauge1->PercentDone(), 50);
    QVERIFY(window.Label_Progress->text().isEmpty());
  }

  // The gauge takes 64-bit values beyond the int range. With min -2^31 and max 2^31, 0 is halfway,
  // giving 50. Equal min and max give 0.
  void gaugeAtThe32BitLimits() {
    TCGauge gauge;
    gauge.SetMaxValue(2147483648LL);
    gauge.SetMinValue(-2147483648LL);
    gauge.SetProgress(0);
    QCOMPARE(gauge.PercentDone(), 50);
    gauge.SetProgress(2147483648LL);
    QCOMPARE(gauge.PercentDone(), 100);
    gauge.SetMinValue(2147483648LL);
    QCOMPARE(gauge.PercentDone(), 0);  // empty range
  }
};

// Creates the application object and runs every private slot with init and cleanup around each
// one.
QTEST_MAIN(ProgressFormTest)
#include "test_progress_form.moc"
