/*
 * Qt tests that drive the main window and its dialogs. init and cleanup give every slot a fresh
 * test environment and a TMessageBoxRecorder, so each starts with no store and no recorded
 * messages, and each message the window raises is read back from the recorder. The slots cover
 * first-start values, the linked From/To fields and their previews, the depth field's bounds,
 * number errors, layout and placement, loading job files, refusals at start, what the store keeps
 * across a restart, and the folder and about dialogs. Modal dialogs are driven from a zero-delay
 * QTimer, whose callback runs inside the dialog's own event loop once the click opens it.
 */
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "core/settings/ini_store.h"
#include "gui/about/about_box.h"
#include "gui/app/address_job_dialog.h"
#include "gui/app/main_form.h"
#include "gui/app/new_folder_dialog.h"
#include "gui/app/shell.h"
#include "gui/app/spin_edit.h"
#include "gui/download/error_dialog.h"
#include "gui/download/progress_form.h"
#include "gui/settings/options_dialog.h"
#include "gui/settings/user_ini_store.h"
#include "net/test_http_server.h"
#include "qtshared/message_box.h"
#include "support/gui_test_env.h"

using namespace pellora;

namespace {

// The message for a number field that cannot be read as an integer, checked by two slots.
const QString kIntegerMessage =
    QStringLiteral("数値部分の範囲が整数でないか、\nまたは絶対値が大きすぎます。");

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  std::unique_ptr<TMessageBoxRecorder> Boxes;

  // Shown at once, so visibility, enabling and size checks see a real window.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    return form;
  }

  // Values as an earlier run of the program would have stored them.
  void Store(std::initializer_list<std::pair<const char*, QVariant>> values) {
    // The folder is made first so QSettings can write the file into it.
    QDir().mkpath(QFileInfo(Env->StoreFile()).absolutePath());
    QSettings store(Env->StoreFile(), QSettings::IniFormat);
    // QSettings writes the values out when store goes out of scope at the end of this method.
    for (const auto& [name, value] : values) store.setValue(name, value);
  }

 private slots:
  // A fresh environment per slot keeps stores and work folders from leaking between tests.
  void init() {
    Env = std::make_unique<TGuiTestEnv>();
    Boxes = std::make_unique<TMessageBoxRecorder>();
  }
  void cleanup() {
    // Torn down in reverse order of creation.
    Boxes.reset();
    Env.reset();
  }

  void firstStartShowsInitialValuesAndLinkedToFields() {
    auto form = NewForm();
    QVERIFY(QFile::exists(Env->StoreFile()));  // the empty store exists after the start
    // 0x0077 covers every group and other permission bit, so the store must be readable only by
    // its owner.
    QCOMPARE(QFileInfo(Env->StoreFile()).permissions() & 0x0077, QFileDevice::Permissions{});
    QCOMPARE(form->windowTitle(), QStringLiteral("Pellora"));
    QCOMPARE(form->Edit_FromFile->text(), QStringLiteral("*.html"));
    QCOMPARE(form->ComboBox_FromMax->currentText(), QStringLiteral("無制限"));
    QVERIFY(!form->CSpinEdit_FromDepth->isEnabled());
    QVERIFY(!form->Edit_ToFile->isEnabled());
    QVERIFY(!form->Edit_ToStart->isEnabled());
    QVERIFY(!form->Edit_ToEnd->isEnabled());
    QVERIFY(!form->GroupBox_PreTo->isEnabled());
    // With the default pattern "*.html" and start 1, the From start preview is the From folder
    // plus "1.html".
    QCOMPARE(form->Label_PreStartFrom->text(), form->Edit_FromDir->text() + "1.html");
    QCOMPARE(form->Label_PreEndTo->text(), QStringLiteral("100.html"));
    QVERIFY(!form->ListDownload1->isVisible());
    QVERIFY(!form->Button_List->isVisible());
    // The To maximum list has 11 choices, the fourth being 256.
    QCOMPARE(form->ComboBox_ToMax->count(), 11);
    QCOMPARE(form->ComboBox_ToMax->itemText(3), QStringLiteral("256"));
    QVERIFY(form->height() <= 410);
    QVERIFY(Boxes->Records().isEmpty());
  }

  void typingUpdatesBothPreviewsAndLinkedFields() {
    auto form = NewForm();
    form->Edit_ToDir->setText(QStringLiteral("/data/dl"));
    form->Edit_FromFile->clear();
    QTest::keyClicks(form->Edit_FromFile, QStringLiteral("img???.jpg"));
    form->Edit_FromEnd->selectAll();
    QTest::keyClicks(form->Edit_FromEnd, QStringLiteral("12345"));
    QCOMPARE(form->Edit_ToFile->text(), QStringLiteral("img???.jpg"));
    QCOMPARE(form->Edit_ToEnd->text(), QStringLiteral("12345"));
    // Three "?" take the last three digits, so end 12345 gives img345.jpg, and start 1 is padded
    // to img001.jpg.
    QCOMPARE(form->Label_PreEndFrom->text(), form->Edit_FromDir->text() + "img345.jpg");
    QCOMPARE(form->Label_PreStartTo->text(), QStringLiteral("/data/dl/img001.jpg"));

    // A maximum of 100 files per folder enables the depth, which starts at 2. End 12345 traces as
    // 12345/100 = 123 and 123/100 = 1, giving folders 1/123.
    form->ComboBox_ToMax->setCurrentText(QStringLiteral("100"));
    QVERIFY(form->CSpinEdit_ToDepth->isEnabled());
    QCOMPARE(form->CSpinEdit_ToDepth->value(), 2);
    QCOMPARE(form->Label_PreEndTo->text(), QStringLiteral("/data/dl/1/123/img345.jpg"));
    QVERIFY(Boxes->Records().isEmpty());
  }

  void depthFieldKeepsItsRules() {
    auto form = NewForm();
    form->Edit_FromEnd->setText(QStringLiteral("12345"));
    form->ComboBox_FromMax->setCurrentIndex(form->ComboBox_FromMax->findText("100"));
    // End 12345 with maximum 100 needs two folder levels, so 2 is the minimum.
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 2);
    form->CSpinEdit_FromDepth->setValue(1);  // below the minimum: back at once
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 2);
    form->CSpinEdit_FromDepth->setValue(5);
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 5);
    // At depth 5 the missing upper levels are filled with 0, and without "?" the full number 12345
    // is the name.
    QVERIFY(form->Label_PreEndFrom->text().endsWith("0/0/0/1/123/12345.html"));

    // Typed text: out of range reads as the bound, anything else as 0 (then the
    // minimum), and leaving the field writes the value back.
    form->CSpinEdit_FromDepth->setFocus();
    form->CSpinEdit_FromDepth->selectAll();
    QTest::keyClicks(form->CSpinEdit_FromDepth, QStringLiteral("500"));
    // 500 is beyond the upper bound, so it reads as 127.
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 127);
    form->CSpinEdit_FromDepth->selectAll();
    QTest::keyClicks(form->CSpinEdit_FromDepth, QStringLiteral("ab"));
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 2);
    QTest::keyClick(form->CSpinEdit_FromDepth, Qt::Key_Tab);
    QCOMPARE(form->CSpinEdit_FromDepth->text(), QStringLiteral("2"));

    // Unlimited disables the depth and sets it to 0.
    form->ComboBox_FromMax->setCurrentText(QStringLiteral("無制限"));
    QVERIFY(!form->CSpinEdit_FromDepth->isEnabled());
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 0);
    QVERIFY(Boxes->Records().isEmpty());
  }

  void badNumbersShowExactlyOneMessage() {
    auto form = NewForm();
    const QString before = form->Label_PreStartFrom->text();
    form->Edit_FromStart->selectAll();
    // "-" alone is not an integer: exactly one message and the preview keeps its old text.
    QTest::keyClick(form->Edit_FromStart, Qt::Key_Minus);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text, kIntegerMessage);
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("整数エラー"));
    QCOMPARE(Boxes->Records()[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::None);
    QCOMPARE(form->Label_PreStartFrom->text(), before);
    // "-5" is valid again, raises no second message and is copied to the linked To start.
    QTest::keyClick(form->Edit_FromStart, Qt::Key_5);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(form->Edit_ToStart->text(), QStringLiteral("-5"));

    Boxes->Clear();
    // A maximum that is no integer gets its own message.
    form->ComboBox_ToMax->setCurrentText(QStringLiteral("abc"));
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral("最大ファイル数が整数でないか、\nまたは絶対値が大きすぎます。"));
  }

  void maximumStaysAsTyped() {
    auto form = NewForm();
    // Completion works on the focused field of the active window only.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Edit_FromEnd->setText(QStringLiteral("12345"));
    // Each text is the start of a choice in the list ("20" of "2000", "1" of "10").
    for (const char* typed : {"1", "5", "20"}) {
      form->ComboBox_FromMax->setFocus();
      form->ComboBox_FromMax->lineEdit()->selectAll();
      QTest::keyClicks(form->ComboBox_FromMax, QString::fromLatin1(typed));
      QTest::keyClick(form->ComboBox_FromMax, Qt::Key_Tab);
      QCOMPARE(form->ComboBox_FromMax->currentText(), QString::fromLatin1(typed));
      QCOMPARE(form->Model.From().Max, std::string(typed));
    }
    // Maximum 20 and end 12345 trace as 12345/20 = 617, 617/20 = 30, 30/20 = 1, so three levels:
    // 1/30/617.
    QVERIFY2(form->Label_PreEndFrom->text().endsWith("/1/30/617/12345.html"),
             qPrintable(form->Label_PreEndFrom->text()));
  }

  // The start button shares the tab control's top and bottom edges and stands to its right.
  void startButtonStandsBesideTheTabControl() {
    auto form = NewForm();
    const auto place = [&form](QWidget* widget) {
      return QRect(widget->mapTo(form.get(), QPoint()), widget->size());
    };
    const QRect tabs = place(form->PageControl1);
    const QRect button = place(form->Button_Start);
    QCOMPARE(button.top(), tabs.top());
    QCOMPARE(button.bottom(), tabs.bottom());
    QVERIFY(button.left() > tabs.right());
  }

  // Each dialog must open within 20 pixels (Manhattan distance) of the screen's available centre.
  void dialogsOpenCentredOnTheScreen() {
    auto form = NewForm();
    form->move(0, 0);  // away from the middle, where a dialog over it would open
    const QPoint middle = form->screen()->availableGeometry().center();
    TOKBottomDlg folder(Env->WorkDir(), form.get());
    TForm_Option options(form->Settings, form->Model, form.get());
    TForm_FromErrDlg error(QStringLiteral("http://h.test/1.html"), form.get());
    TAddressJobDlg address(QStringLiteral("http://h.test/1.html"), form.get());
    for (QDialog* dialog : std::initializer_list<QDialog*>{&folder, &options, &error, &address}) {
      dialog->show();
      // Within the frame, which is unknown until the window is shown.
      QVERIFY2((dialog->frameGeometry().center() - middle).manhattanLength() <= 20,
               qPrintable(dialog->windowTitle()));
      dialog->hide();
    }
  }

  // With and without a reason, each word-wrapped label must be tall enough for its text at its
  // width, and no two labels may overlap.
  void errorDialogLinesHaveTheirRoom() {
    auto form = NewForm();
    for (const QString& reason : {QString(), QStringLiteral("認証が拒否されました")}) {
      TForm_FromErrDlg error(QStringLiteral("http://h.test/1.html"), form.get(), reason);
      error.show();
      QVector<QLabel*> labels{error.Label_FromFile, error.Label1};
      // Label_Reason may be null, so it is checked only when present.
      if (error.Label_Reason != nullptr) labels << error.Label_Reason;
      for (int i = 0; i < labels.size(); ++i) {
        const QLabel* label = labels[i];
        QVERIFY2(!label->wordWrap() || label->height() >= label->heightForWidth(label->width()),
                 qPrintable(label->text()));
        for (int j = i + 1; j < labels.size(); ++j) {
          QVERIFY2(!label->geometry().intersects(labels[j]->geometry()),
                   qPrintable(label->text() + " / " + labels[j]->text()));
        }
      }
    }
  }

  void messagesShowFileNamesAsTheyAre() {
    auto form = NewForm();
    // "%1 %2" in the name checks that the message shows the name literally with nothing
    // substituted into it.
    const QString name = Env->WorkDir() + QStringLiteral("/job %1 %2.pel");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("St_TimeOut = 5%2\r\n");
    file.close();
    form->LoadSettingsFile(name);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral("設定ファイル \"") + name +
                 QStringLiteral("\" の 1 行目: St_TimeOut の値 \"5%2\" が整数ではありません。\n"
                                "この行から後は読み込まれていません。"));
  }

  void whatIsNoJobFileIsSaidAndNothingLoaded() {
    auto form = NewForm();
    const QString name = Env->WorkDir() + QStringLiteral("/notes.pel");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Binary bytes with embedded NULs, followed by a line that reads like a To setting; the
    // explicit length 31 keeps the bytes past the first NUL.
    file.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\nTo_BaseDir /x\n", 31));
    file.close();
    const QString fromDir = form->Edit_FromDir->text();
    form->LoadSettingsFile(name);
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(
        Boxes->Records()[0].Text,
        QStringLiteral("設定ファイル \"") + name +
            QStringLiteral("\" を読み込めませんでした。\nPelloraの設定ファイルではありません。"));
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("設定ファイル"));
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Error);
    // The unchanged From folder shows nothing was taken from the file.
    QCOMPARE(form->Edit_FromDir->text(), fromDir);
  }

  // What no request may carry stops the start with a message: no connection, no
  // folder made, no progress window.
  void startRefusesWhatNoRequestMayCarry() {
    // The server only reads a request, so any connection would show in Connections().
    pellora::testing::TestHttpServer server(
        [](pellora::testing::TestConnection& connection) { connection.ReadRequest(); });
    auto form = NewForm();
    const QString toDir = Env->WorkDir() + QStringLiteral("/new");
    // An ftp address is refused before any connection.
    form->Edit_FromDir->setText(
        QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(static_cast<int>(server.Port())));
    form->Edit_ToDir->setText(toDir);
    form->Button_Start->click();
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(
        Boxes->Records()[0].Text,
        QStringLiteral("「ftp:」のアドレスには対応していません。\n"
                       "Fromの基本ディレクトリ(URL)は http:// または https:// で始めてください。"));
    QCOMPARE(Boxes->Records()[0].Caption, QStringLiteral("入力エラー"));

    Boxes->Clear();
    form->Edit_FromDir->setText(QString::fromStdString(server.Origin() + "/d/"));
    // A Referer holding CR LF is refused, since it could add a header to the request.
    form->Settings.Referer = "http://r/\r\nX-Injected: 1";
    form->Button_Start->click();
    QCOMPARE(Boxes->Records().size(), 1);
    QCOMPARE(Boxes->Records()[0].Text,
             QStringLiteral("オプションのREFERERに改行文字またはNUL文字が含まれています。\n"
                            "取り除いてから再実行してください。"));
    // Nothing was started: no progress window, no To folder, no connection, and the button keeps
    // its start text.
    QVERIFY(!form->Form_Ope->isVisible());
    QVERIFY(!QFileInfo::exists(toDir));
    QCOMPARE(server.Connections(), 0);
    QCOMPARE(form->Button_Start->text(), QStringLiteral("ダウンロード開始(&D)"));
  }

  void toEndDerivedAndPackMarked() {
    // The store is written before the form is built so NumSync=0 is read at start.
    Store({{"NumSync", 0}});
    auto form = NewForm();
    QVERIFY(form->Edit_ToStart->isEnabled());
    QVERIFY(!form->Edit_ToEnd->isEnabled());
    // The To end follows the To start over the From range 1 to 100: 201 gives 300, 11 gives 110.
    form->Edit_ToStart->setText(QStringLiteral("201"));
    QCOMPARE(form->Edit_ToEnd->text(), QStringLiteral("300"));
    form->Edit_ToStart->setText(QStringLiteral("11"));
    QCOMPARE(form->Edit_ToEnd->text(), QStringLiteral("110"));
    form.reset();

    // NumPack=1 makes the To end editable, and its preview is marked as a reference value.
    Store({{"NumSync", 0}, {"NumPack", 1}, {"ToEnd", "500"}});
    form = NewForm();
    QVERIFY(form->Edit_ToEnd->isEnabled());
    QCOMPARE(form->Label_PreEndTo->text(), QStringLiteral("500.html（参考値）"));
  }

  void namesAreShownAsTyped() {
    auto form = NewForm();
    // Markup and entities in the folder must reach the label untouched; PlainText keeps Qt from
    // rendering them.
    form->Edit_FromDir->setText(QStringLiteral("http://h/<b>a&amp;b</b>&c/"));
    QCOMPARE(form->Label_PreStartFrom->text(), QStringLiteral("http://h/<b>a&amp;b</b>&c/1.html"));
    QCOMPARE(form->Label_PreStartFrom->textFormat(), Qt::PlainText);
  }

  void settingsSurviveARestart() {
    auto form = NewForm();
    form->Settings.NumSync = false;
    form->Settings.TimeOut = 2500;
    form->Settings.Password = "secret";
    // With PasswordSaving off, the password is not written, so it comes back empty after the
    // restart.
    form->Settings.PasswordSaving = false;
    form->Settings.Agent = "エージェント";
    form->Edit_FromDir->setText(QStringLiteral("http://example.test/写真/"));
    form->Edit_FromFile->setText(QStringLiteral("p???.png"));
    form->ComboBox_FromMax->setCurrentText(QStringLiteral("10"));
    form->Edit_FromEnd->setText(QStringLiteral("5000"));
    form->CSpinEdit_FromDepth->setValue(6);
    form->Edit_ToDir->setText(QStringLiteral(" /tmp/dl "));
    // The model takes the changed NumSync and enables the To fields before the To start is set.
    form->Model.SetOptions(form->Settings.SequenceOptions());
    form->Model.EnableToFields();
    form->Edit_ToStart->setText(QStringLiteral("7"));
    form->Exit1->trigger();  // the menu's exit stores like the close box
    QVERIFY(!form->isVisible());
    form.reset();

    QCOMPARE(QFileInfo(Env->StoreFile()).permissions() & 0x0077, QFileDevice::Permissions{});
    QSettings stored(Env->StoreFile(), QSettings::IniFormat);
    QCOMPARE(stored.value("Password").toString(), QString());
    QCOMPARE(stored.value("Version").toString(), QStringLiteral("1.2.2"));
    QVERIFY(!stored.value("ProgramFileName").toString().isEmpty());
    // The stored program path carries no trailing separator.
    QVERIFY(!stored.value("ProgramPath").toString().endsWith('/'));

    form = NewForm();
    QCOMPARE(form->Settings.NumSync, false);
    QCOMPARE(form->Settings.TimeOut, 2500);
    QCOMPARE(form->Settings.Password, std::string());
    QCOMPARE(form->Settings.Agent, std::string("エージェント"));
    QCOMPARE(form->Edit_FromDir->text(), QStringLiteral("http://example.test/写真/"));
    QCOMPARE(form->ComboBox_FromMax->currentText(), QStringLiteral("10"));
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 6);
    // Leading and trailing spaces in the To folder are stored and read back as typed.
    QCOMPARE(form->Edit_ToDir->text(), QStringLiteral(" /tmp/dl "));
    QCOMPARE(form->Edit_ToStart->text(), QStringLiteral("7"));
    // To start 7 over the From range 1 to 5000 gives the To end 7 + 4999 = 5006.
    QCOMPARE(form->Edit_ToEnd->text(), QStringLiteral("5006"));
    QCOMPARE(form->Edit_ToFile->text(), QStringLiteral("p???.png"));
    form->close();
  }

  void storedValuesAreClampedOrKeptAsStored() {
    // Out-of-range depths and timeout are clamped (500 to 127, -3 and -20 to 0); "yes" is no
    // number, so the default stays; "abc" is kept in the field and raises the integer message.
    Store({{"FromMax", "100"},
           {"FromDepth", 500},
           {"ToDepth", -3},
           {"TimeOut", -20},
           {"FromStart", "abc"},
           {"UseProxyServer", "yes"}});
    auto form = NewForm();
    QCOMPARE(form->CSpinEdit_FromDepth->value(), 127);
    QCOMPARE(form->CSpinEdit_ToDepth->value(), 0);
    QCOMPARE(form->Settings.TimeOut, 0);
    QCOMPARE(form->Settings.UseProxyServer, false);  // not a number: the default stays
    QCOMPARE(form->Edit_FromStart->text(), QStringLiteral("abc"));
    QVERIFY(!Boxes->Records().isEmpty());
    QCOMPARE(Boxes->Records().back().Text, kIntegerMessage);
  }

  void handEditedStoreValuesAreReadAndKeptAsTyped() {
    // Values in forms the window never writes, as a person may type them.
    QDir().mkpath(QFileInfo(Env->StoreFile()).absolutePath());
    QFile file(Env->StoreFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Commas in unquoted values, as a person may type them, must be read whole.
    file.write("[General]\nFromFile=a,b*.x\nToDir=/data/x, y\nAgent=one, two\n");
    file.close();
    auto form = NewForm();
    QCOMPARE(form->Edit_FromFile->text(), QStringLiteral("a,b*.x"));
    QCOMPARE(form->Edit_ToDir->text(), QStringLiteral("/data/x, y"));
    QCOMPARE(form->Settings.Agent, std::string("one, two"));
    form->close();

    // Written back unchanged, and read the same by the front-ends without a window.
    const TIniStoreReader stored = TIniStoreReader::FromFile(Env->StoreFile().toStdString());
    QCOMPARE(stored.ReadText("FromFile").value_or(""), std::string("a,b*.x"));
    QCOMPARE(stored.ReadText("ToDir").value_or(""), std::string("/data/x, y"));
    QCOMPARE(stored.ReadText("Agent").value_or(""), std::string("one, two"));
    QCOMPARE(QSettings(Env->StoreFile(), QSettings::IniFormat).value("FromFile").toString(),
             QStringLiteral("a,b*.x"));
  }

  void unwritableStoreLosesNothingInMemory() {
    // A file where the maker's folder should be: the store cannot be created.
    QFile blocker(Env->ConfigHome() + QStringLiteral("/Varnel"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto form = NewForm();
    form->Edit_FromFile->setText(QStringLiteral("keep?.txt"));
    // Saving fails because the folder cannot be made, and neither the fields nor the model lose
    // what was typed.
    QVERIFY(!SaveRegistrySettings(form->Settings, form->Model));
    form->close();
    QCOMPARE(form->Edit_FromFile->text(), QStringLiteral("keep?.txt"));
    QCOMPARE(form->Model.From().File, std::string("keep?.txt"));
  }

  void folderBrowserPreselectsAndSetsTheBase() {
    auto form = NewForm();
    QString preselected;
    QString answer = QStringLiteral("/chosen/folder");
    // BrowseForFolder can be replaced; it is swapped for a lambda that records the start folder
    // and caption, then put back at the end.
    const TShell::TBrowseFn original = TShell::BrowseForFolder;
    QString title;
    TShell::BrowseForFolder = [&](QWidget*, const QString& caption, const QString& start) {
      preselected = start;
      title = caption;
      return answer;
    };
    form->Edit_ToDir->setText(QStringLiteral("/old"));
    form->Button_ToDir->click();
    QCOMPARE(preselected, QStringLiteral("/old"));
    QCOMPARE(title, QStringLiteral("Toの基本フォルダを選択してください"));
    QCOMPARE(form->Edit_ToDir->text(), answer);
    QCOMPARE(form->Label_PreStartTo->text(), QStringLiteral("/chosen/folder/1.html"));
    // An empty answer counts as cancel and leaves the To folder as it was.
    answer.clear();  // cancelled
    form->Button_ToDir->click();
    QCOMPARE(form->Edit_ToDir->text(), QStringLiteral("/chosen/folder"));
    TShell::BrowseForFolder = original;
  }

  // Each row must give WorkDir + "/new": no doubled separator from a base ending in "/" or a name
  // starting with one.
  void newFolderIsCreatedBelowTheBase_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << ""
                           << "new";
    QTest::newRow("base ends in separator") << "/"
                                            << "new";
    QTest::newRow("name begins with separator") << ""
                                                << "/new";
  }

  void newFolderIsCreatedBelowTheBase() {
    QFETCH(QString, base);
    QFETCH(QString, name);
    auto form = NewForm();
    form->Edit_ToDir->setText(Env->WorkDir() + base);
    // The zero-delay timer fires inside the modal loop that the click below opens, and drives the
    // dialog from there.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TOKBottomDlg*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("新規ﾌｫﾙﾀﾞ作成"));
      QCOMPARE(dialog->Label_NowDir->text(), "\"" + Env->WorkDir() + base + "\"の下に作成");
      dialog->Edit_NewDir->setText(name);
      dialog->OKBtn->click();
    });
    form->Button_ToNew->click();
    QCOMPARE(form->Edit_ToDir->text(), Env->WorkDir() + "/new");
    QVERIFY(QFileInfo(Env->WorkDir() + "/new").isDir());
  }

  void newFolderWithoutNameOrBaseChangesNothing() {
    auto form = NewForm();
    form->Edit_ToDir->setText(Env->WorkDir());
    TOKBottomDlg empty(form->Edit_ToDir->text());
    // With no name, OK accepts but gives no new folder.
    empty.OKBtnClick();
    QCOMPARE(empty.result(), int(QDialog::Accepted));
    QVERIFY(empty.NewBaseDir().isEmpty());

    // With no base, OK rejects with exactly one message, and no folder "x" appears in the current
    // directory.
    TOKBottomDlg noBase(QString{});
    noBase.Edit_NewDir->setText(QStringLiteral("x"));
    noBase.OKBtnClick();
    QCOMPARE(noBase.result(), int(QDialog::Rejected));
    QVERIFY(noBase.NewBaseDir().isEmpty());
    QCOMPARE(Boxes->Records().size(), 1);
    QVERIFY(!QFileInfo::exists(QStringLiteral("x")) || QFileInfo(QStringLiteral("x")).isFile());
  }

  void aboutBoxShowsTheVersion() {
    auto form = NewForm();
    QString version;
    // The about box is modal, so the timer reads its version and closes it from inside its loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      version = box->Version->text();
      box->accept();
    });
    form->About1->trigger();
    QCOMPARE(version, QStringLiteral("Version 1.2.2"));
  }
};

QTEST_MAIN(MainFormTest)
#include "test_main_form.moc"
