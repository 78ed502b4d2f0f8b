#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "gui/app/main_form.h"
#include "gui/app/probe_dialog.h"
#include "net/test_http_server.h"
#include "qtshared/message_box.h"
#include "support/gui_test_env.h"

using namespace pellora;

namespace {

// Runs `act` on the probe dialog once it is the modal window and shows that the
// probe asks for `number`; the dialog stays open until the probe ends.
void OnProbeDialog(int number, const std::function<void(TProbeDlg*)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const QString asking = QStringLiteral("確認中 : %1").arg(number);
  QObject::connect(timer, &QTimer::timeout, [timer, act, asking] {
    auto* dialog = qobject_cast<TProbeDlg*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->Label_Progress->text().contains(asking)) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

}  // namespace

class ProbeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  std::unique_ptr<TMessageBoxRecorder> Boxes;
  // "/d/f<N>.txt" has a file for 3..37; 403 for the numbers in Refused. The reply
  // to Held waits (10 s at most) until the test lets it go.
  std::set<long> Refused;
  std::atomic<long> Held{-1};
  std::atomic<bool> Released{false};
  std::unique_ptr<pellora::testing::TestHttpServer> Server;

  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->Edit_FromDir->setText(QString::fromStdString(Server->Origin() + "/d/"));
    form->Edit_FromFile->setText(QStringLiteral("f*.txt"));
    form->Edit_FromStart->setText(QStringLiteral("1"));
    form->Edit_FromEnd->setText(QStringLiteral("5"));
    return form;
  }

 private slots:
  void init() {
    Env = std::make_unique<TGuiTestEnv>();
    Boxes = std::make_unique<TMessageBoxRecorder>();
    Refused.clear();
    Held = -1;
    Released = false;
    Server = std::make_unique<pellora::testing::TestHttpServer>(
        [this](pellora::testing::TestConnection& connection) {
          using pellora::testing::Reply;
          const std::string request = connection.ReadRequest();
          const size_t start = request.find("/d/f");
          const long number =
              start == std::string::npos ? -1 : std::stol(request.substr(start + 4));
          for (int i = 0; number == Held.load() && !Released.load() && i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (Refused.count(number)) {
            connection.Send(Reply("403 Forbidden", {"Content-Length: 3"}, "no!"));
          } else if (number >= 3 && number <= 37) {
            connection.Send(Reply("206 Partial Content",
                                  {"Content-Range: bytes 0-0/1000", "Content-Length: 1"}, "x"));
          } else {
            connection.Send(Reply("404 Not Found", {"Content-Length: 2"}, "no"));
          }
        });
  }
  void cleanup() {
    Released = true;
    Server.reset();
    Boxes.reset();
    Env.reset();
  }

  void foundRunIsOfferedAsTheFromRange_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("yes") << int(QMessageBox::Yes) << "3"
                         << "37";
    QTest::newRow("no") << int(QMessageBox::No) << "1"
                        << "5";
  }

  // The dialog shows the probe going on while the window stays responsive; what
  // it found is offered, and taken only when the user says yes.
  void foundRunIsOfferedAsTheFromRange() {
    QFETCH(int, answer);
    QFETCH(QString, start);
    QFETCH(QString, end);
    auto form = NewForm();
    Held = 18;
    QString progress;
    OnProbeDialog(18, [&](TProbeDlg* dialog) {
      progress = dialog->Label_Progress->text();
      Released = true;
    });
    Boxes->QueueAnswer(static_cast<QMessageBox::StandardButton>(answer));
    form->Button_FromProbe->click();

    // The placeholder's number, 1 and 2 without a file, then 3, 4, 6 and 10.
    QCOMPARE(progress, QStringLiteral("リクエスト : 7 回\nファイルあり : 10\nファイルなし : －\n"
                                      "確認中 : 18"));
    QCOMPARE(Boxes->Records().size(), 1);
    const TMessageBoxRecord& box = Boxes->Records()[0];
    QCOMPARE(box.Caption, QStringLiteral("終点の調査"));
    QVERIFY2(box.Text.startsWith(QStringLiteral("ファイルがあるのは From : 3 から 37 までです。\n"
                                                "始点 1 にはファイルがありません。")),
             qPrintable(box.Text));
    QVERIFY2(box.Text.contains(QStringLiteral("リクエスト数 : %1").arg(Server->Requests().size())),
             qPrintable(box.Text));
    QVERIFY2(box.Text.endsWith(QStringLiteral("Fromの始点を 3、終点を 37 に設定しますか？")),
             qPrintable(box.Text));
    QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(form->Edit_FromStart->text(), start);
    QCOMPARE(form->Edit_FromEnd->text(), end);
    // The linked To side follows as after an edit.
    QCOMPARE(form->Edit_ToEnd->text(), end);
  }

  // The stop button ends the probe at once, while a reply is awaited; what was
  // found so far is said, and no field changes.
  void stopEndsTheProbe() {
    auto form = NewForm();
    Held = 18;
    bool stopEnabledBefore = false;
    OnProbeDialog(18, [&](TProbeDlg* dialog) {
      stopEnabledBefore = dialog->Button_Stop->isEnabled();
      QTest::mouseClick(dialog->Button_Stop, Qt::LeftButton);
    });
    form->Button_FromProbe->click();
    Released = true;
    QVERIFY(stopEnabledBefore);
    QCOMPARE(Boxes->Records().size(), 1);
    const TMessageBoxRecord& box = Boxes->Records()[0];
    QVERIFY2(box.Text.startsWith(QStringLiteral(
                 "終点の調査を中止しました。\nそれまでに見つかった最後のファイル : From : 10")),
             qPrintable(box.Text));
    QCOMPARE(box.Icon, TMsgIcon::Information);
    QCOMPARE(form->Edit_FromStart->text(), QStringLiteral("1"));
    QCOMPARE(form->Edit_FromEnd->text(), QStringLiteral("5"));
  }

  // A refusal is an error, said where it came; a From start that is no number
  // asks nothing of the server.
  void refusalsAndBadInputAreErrors() {
    auto form = NewForm();
    Refused = {10};
    form->Button_FromProbe->click();
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Error);
    QVERIFY2(Boxes->Records()[0].Text.startsWith(
                 QStringLiteral("From : 10\nサーバがアクセスを拒否したため (403)")),
             qPrintable(Boxes->Records()[0].Text));

    const size_t asked = Server->Requests().size();
    form->Edit_FromStart->setText(QStringLiteral("x"));
    Boxes->Clear();  // the edit's own message
    form->Button_FromProbe->click();
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Server->Requests().size(), asked);
    QCOMPARE(form->Edit_FromEnd->text(), QStringLiteral("5"));
  }
};

QTEST_MAIN(ProbeTest)
#include "test_probe.moc"
