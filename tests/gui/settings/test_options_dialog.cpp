/*
 * Drives the options dialog TForm_Option of TMainForm under QtTest. Each test slot gets a fresh
 * environment, message-box recorder and shown main form from init, changes the form's Settings,
 * then either builds the dialog directly on Settings and Model or opens it modally through
 * WithOptionsDialog and acts on it from a zero-delay timer. The checks cover how controls are
 * filled and enabled, how restore-defaults, Cancel, Escape and Return behave, how typed numbers
 * are clamped, and how file pickers are swapped through TShell function pointers. They also cover
 * what OK writes back to Settings and to the main form's To fields and previews, usually by
 * comparing Settings before and after the click.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <cstdint>
#include <memory>

#include "core/settings/settings_keys.h"
#include "gui/app/main_form.h"
#include "gui/app/shell.h"
#include "gui/app/spin_edit.h"
#include "gui/settings/options_dialog.h"
#include "qtshared/message_box.h"
#include "settings/setting_samples.h"
#include "support/gui_test_env.h"

using namespace pellora;

// Registered with QTEST_MAIN below. QtTest runs its private slots in declaration order and calls
// init and cleanup around each one.
class OptionsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Created before and destroyed after Boxes and Form. Its WorkDir gives the folder used by the
  // file tests.
  std::unique_ptr<TGuiTestEnv> Env;
  // jobFilesSaveOpenAndDrop reads its Records to see which boxes were shown, with their text and
  // icon.
  std::unique_ptr<TMessageBoxRecorder> Boxes;
  // The form whose Settings and Model every dialog here is built on. It is reset first in cleanup.
  std::unique_ptr<TMainForm> Form;

  // Runs `act` on the options dialog once it is shown from the menu.
  void WithOptionsDialog(std::function<void(TForm_Option*)> act) {
    // Queued before the trigger below so that it runs from inside the dialog's modal event loop,
    // where the dialog is the active modal widget.
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<TForm_Option*>(QApplication::activeModalWidget());
      // On failure QVERIFY returns from the lambda, so act is never called with a null dialog.
      QVERIFY(dialog);
      act(dialog);
      // The isVisible check skips reject when act already closed the dialog with OK or Cancel.
      if (dialog->isVisible()) dialog->reject();  // also after a failed check
    });
    // Callers check Settings right after WithOptionsDialog returns, which relies on this trigger
    // running the dialog to its end.
    Form->O1->trigger();
  }

 private slots:
  // Runs before every test slot, so no test sees settings or widgets left by another.
  void init() {
    Env = std::make_unique<TGuiTestEnv>();
    Boxes = std::make_unique<TMessageBoxRecorder>();
    Form = std::make_unique<TMainForm>();
    Form->show();
  }
  // Releases in reverse order of creation: the form, then the recorder, then the environment.
  void cleanup() {
    Form.reset();
    Boxes.reset();
    Env.reset();
  }

  // The dialog fills the pack box before the error-message box, and checking the error-message box
  // unchecks pack. With both true in Settings, the dialog therefore shows pack off, and OK stores
  // that false.
  void fillingOrderLeavesOnlyTheErrorMessageBox() {
    Form->Settings.NumPack = true;
    Form->Settings.SaveErrorMessage = true;
    // Built directly rather than shown modally. The controls can be read right after construction,
    // and OK still writes into Form->Settings.
    TForm_Option dialog(Form->Settings, Form->Model);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("オプション"));
    QVERIFY(!dialog.CheckBox_Pack->isChecked());
    QVERIFY(dialog.CheckBox_ErrMessSave->isChecked());
    QCOMPARE(dialog.PageControl1->currentIndex(), 0);
    // Neither button is default, so Return in a field does not accept the dialog (see
    // enterPressesOnlyTheFocusedButton).
    QVERIFY(!dialog.Button_OK->isDefault());
    QVERIFY(!dialog.Button_Cancel->isDefault());
    dialog.Button_OK->click();
    QCOMPARE(Form->Settings.NumPack, false);
    QCOMPARE(Form->Settings.SaveErrorMessage, true);
  }

  void dependentControlsFollowTheirBoxes() {
    // UseProxyServer is left as initialised, and the checks below expect the proxy controls
    // disabled with it. The server text is still filled in.
    Form->Settings.ProxyServer = "proxy.test";
    TForm_Option off(Form->Settings, Form->Model);
    QVERIFY(!off.Edit_Proxy->isEnabled());
    QVERIFY(!off.CSpinEdit_ProxyPort->isEnabled());
    QCOMPARE(off.Edit_Proxy->text(), QStringLiteral("proxy.test"));
    QVERIFY(!off.Edit_User->isEnabled());
    QVERIFY(!off.CheckBox_PassSave->isEnabled());

    Form->Settings.UseProxyServer = true;
    Form->Settings.RequireAuthorization = true;
    TForm_Option on(Form->Settings, Form->Model);
    QVERIFY(on.Edit_Proxy->isEnabled());
    QVERIFY(on.CSpinEdit_ProxyPort->isEnabled());
    QVERIFY(on.Edit_Password->isEnabled());
    QCOMPARE(on.Edit_Password->echoMode(), QLineEdit::Password);
    // A real mouse press at x = 4 and mid-height rather than click(), so the toggle comes through
    // mouse handling. Unchecking the box disables the user name and the save-password box.
    QTest::mouseClick(on.CheckBox_User, Qt::LeftButton, {},
                      QPoint(4, on.CheckBox_User->height() / 2));
    QVERIFY(!on.Edit_User->isEnabled());
    QVERIFY(!on.CheckBox_PassSave->isEnabled());

    // Checking pack and then the error-message box unchecks pack. Unchecking the error-message box
    // again does not bring pack back.
    on.CheckBox_Pack->click();
    QVERIFY(on.CheckBox_Pack->isChecked());
    on.CheckBox_ErrMessSave->click();
    QVERIFY(!on.CheckBox_Pack->isChecked());
    on.CheckBox_ErrMessSave->click();  // unchecking leaves the other alone
    QVERIFY(!on.CheckBox_Pack->isChecked());
    QVERIFY(!on.CheckBox_ErrMessSave->isChecked());
  }

  void restoreDefaultsThenCancelChangesNothing() {
    Form->Settings.Agent = "MyAgent";
    Form->Settings.Referer = "http://r.test/";
    Form->Settings.MailAddress = "me@test";
    // A copy taken before the dialog opens. Compared with operator== afterwards, it shows any
    // field the dialog wrote.
    const TSettings before = Form->Settings;
    WithOptionsDialog([](TForm_Option* dialog) {
      // Restore-defaults refills the controls: Agent becomes Pellora and Referer empty, as checked
      // below. None of this reaches Settings without OK.
      dialog->Button_default->click();
      dialog->CSpinEdit_Connections->setValue(8);
      dialog->CSpinEdit_RequestInterval->setValue(2000);
      QCOMPARE(dialog->Edit_Agent->text(), QStringLiteral("Pellora"));
      QVERIFY(dialog->Edit_Referer->text().isEmpty());
      QTest::keyClick(dialog, Qt::Key_Escape);  // does not close the dialog
      QVERIFY(dialog->isVisible());
      // Cancel closes the dialog, so WithOptionsDialog skips its own reject, and the comparison
      // below expects Settings unchanged.
      dialog->Button_Cancel->click();
    });
    QVERIFY(Form->Settings == before);
  }

  void enterPressesOnlyTheFocusedButton() {
    WithOptionsDialog([](TForm_Option* dialog) {
      QVERIFY(!dialog->Button_OK->isDefault());
      QVERIFY(!dialog->Button_Cancel->isDefault());
      // The page is switched before the widget on it is focused and sent keys.
      dialog->PageControl1->setCurrentIndex(2);
      dialog->Edit_Agent->setFocus();
      dialog->Edit_Agent->setText(QStringLiteral("typed"));
      // The text typed into Agent is later overwritten by restore-defaults, so it never reaches
      // Settings.
      QTest::keyClick(dialog->Edit_Agent, Qt::Key_Return);  // in a field: nothing
      QVERIFY(dialog->isVisible());
      dialog->PageControl1->setCurrentIndex(3);
      dialog->CSpinEdit_Retries->setFocus();
      QTest::keyClick(dialog->CSpinEdit_Retries, Qt::Key_Return);
      // Escape in the spin field does not close the dialog either.
      QTest::keyClick(dialog->CSpinEdit_Retries, Qt::Key_Escape);
      QVERIFY(dialog->isVisible());
      dialog->PageControl1->setCurrentIndex(2);
      dialog->Button_default->setFocus();
      // Return on the focused restore-defaults button presses it, putting Pellora back over the
      // typed text. Only OK or Cancel close the dialog.
      QTest::keyClick(dialog->Button_default, Qt::Key_Return);
      QCOMPARE(dialog->Edit_Agent->text(), QStringLiteral("Pellora"));
      QVERIFY(dialog->isVisible());
      dialog->Edit_Referer->setText(QStringLiteral("http://r.test/"));
      dialog->Button_OK->setFocus();
      // Key_Enter on the focused OK button accepts. The Referer typed after the defaults is the
      // value that gets stored.
      QTest::keyClick(dialog->Button_OK, Qt::Key_Enter);
    });
    QCOMPARE(Form->Settings.Referer, std::string("http://r.test/"));
  }

  void jobFileDialogsShowEveryFileAndOpenTypedNames() {
    const QString work = Env->WorkDir();
    // Empty files are enough, since only their names are listed.
    for (const char* name : {"job", "other.pel", "notes.txt"}) {
      QFile file(work + "/" + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const auto dialog = NewSettingsFileDialog(nullptr, TShell::TFileDialogMode::Open);
    dialog->setDirectory(work);
    dialog->show();
    // Found by object name inside the dialog. This works only when the dialog builds Qt's own
    // widgets rather than a native dialog.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), QStringLiteral("Pellora用設定ファイル(*.pel)"));
    QCOMPARE(types->itemText(1), QStringLiteral("全てのファイル(*.*)"));
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    // The names the model lists for the work folder, sorted. The model fills in the background,
    // hence QTRY_COMPARE below.
    const auto listed = [&] {
      QStringList names;
      const QModelIndex folder = model->index(work);
      for (int row = 0; row < model->rowCount(folder); ++row) {
        names << model->index(row, 0, folder).data().toString();
      }
      names.sort();
      return names;
    };
    // With the first filter, only the .pel file is listed and the two other files are hidden.
    QTRY_COMPARE(listed(), QStringList{"other.pel"});
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);  // the user picks the second filter
    QTRY_COMPARE(listed(), (QStringList{"job", "notes.txt", "other.pel"}));
    dialog->hide();

    // A typed name without extension opens that file when it exists, else the
    // name with ".pel"; saving always gets the extension.
    const auto typed = [&](TShell::TFileDialogMode mode, const QString& name) {
      // Runs inside the modal file dialog that AskSettingsFileName opens. It picks the name in the
      // work folder and accepts.
      QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(shown);
        shown->setDirectory(work);
        shown->selectFile(name);
        static_cast<QDialog*>(shown)->accept();  // as the dialog's own button does
      });
      return TShell::AskSettingsFileName(nullptr, mode);
    };
    QCOMPARE(typed(TShell::TFileDialogMode::Open, "job"), work + "/job");
    QCOMPARE(typed(TShell::TFileDialogMode::Open, "other"), work + "/other.pel");
    QCOMPARE(typed(TShell::TFileDialogMode::Save, "new"), work + "/new.pel");
  }

  // Typed 700000 and a port set to 70000 end up as 600000 and 65535, the upper bounds the checks
  // below expect.
  void typedTimeOutIsClampedOnOk() {
    WithOptionsDialog([](TForm_Option* dialog) {
      dialog->CSpinEdit_TimeOut->setFocus();
      // Selecting all makes the typed digits replace the current value rather than add to it.
      dialog->CSpinEdit_TimeOut->selectAll();
      QTest::keyClicks(dialog->CSpinEdit_TimeOut, QStringLiteral("700000"));
      dialog->CSpinEdit_ProxyPort->setValue(70000);
      dialog->Button_OK->click();
    });
    QCOMPARE(Form->Settings.TimeOut, 600000);
    QCOMPARE(Form->Settings.ProxyPort, 65535);
  }

  // Each file button calls a TShell function pointer. Here it is swapped for a lambda that records
  // the path offered and returns the chosen answer.
  void filesAreChosenAndTakenOnOk() {
    struct Row {
      const char* Name;
      TShell::TFileToOpenFn* Ask;
      QLineEdit* TForm_Option::*Edit;
      QPushButton* TForm_Option::*Button;
      std::string TSettings::*Value;
      const char* Answer;
    } rows[] = {
        {"CA file", &TShell::AskCertificateFile, &TForm_Option::Edit_CaFile,
         &TForm_Option::Button_CaFile, &TSettings::TrustedCaFile, "/etc/pellora/社内CA.pem"},
        {"cookies file", &TShell::AskCookieFile, &TForm_Option::Edit_CookieFile,
         &TForm_Option::Button_CookieFile, &TSettings::CookieFile, "/home/ユーザー/cookies.txt"},
    };
    for (const Row& row : rows) {
      qDebug() << row.Name;
      // Kept so the real picker can be put back at the end of each row.
      const TShell::TFileToOpenFn saved = *row.Ask;
      QString offered;
      QString answer = QString::fromUtf8(row.Answer);
      *row.Ask = [&](QWidget*, const QString& current) {
        offered = current;
        return answer;
      };
      // Stored before the dialog is built, so the edit is filled with it.
      Form->Settings.*row.Value = "/old/file";
      TForm_Option dialog(Form->Settings, Form->Model);
      QCOMPARE((dialog.*row.Edit)->text(), QStringLiteral("/old/file"));
      (dialog.*row.Button)->click();
      // The picker is offered the path the edit currently holds.
      QCOMPARE(offered, QStringLiteral("/old/file"));
      answer.clear();  // cancelled: the chosen file stays
      (dialog.*row.Button)->click();
      QCOMPARE((dialog.*row.Edit)->text(), QString::fromUtf8(row.Answer));
      // The edit shows the chosen path, but Settings keeps the old one until OK.
      QCOMPARE(Form->Settings.*row.Value, std::string("/old/file"));
      dialog.Button_OK->click();
      QCOMPARE(Form->Settings.*row.Value, std::string(row.Answer));
      *row.Ask = saved;
    }
  }

  // The connection switches, each on its page: the box shows the option, and only
  // OK takes a click.
  void connectionBoxesAreShownAndTakenOnOk() {
    // Member pointers to the box, its page and the setting, so one loop checks both switches.
    struct Row {
      const char* Name;
      QCheckBox* TForm_Option::*Box;
      QWidget* TForm_Option::*Page;
      bool TSettings::*Value;
    } rows[] = {
        {"KeepAlive", &TForm_Option::CheckBox_KeepAlive, &TForm_Option::TabSheet2,
         &TSettings::KeepAlive},
        {"Http2", &TForm_Option::CheckBox_Http2, &TForm_Option::TabSheet4, &TSettings::Http2},
    };
    for (const Row& row : rows) {
      // Both stored values, so a click is seen to flip the setting in each direction.
      for (const bool stored : {false, true}) {
        qDebug() << row.Name << stored;
        Form->Settings.*row.Value = stored;
        TForm_Option dialog(Form->Settings, Form->Model);
        QCheckBox* box = dialog.*row.Box;
        // Each box sits directly on its own page widget.
        QVERIFY(box->parentWidget() == dialog.*row.Page);
        QCOMPARE(box->isChecked(), stored);
        box->click();
        // The click alone leaves Settings untouched.
        QCOMPARE(Form->Settings.*row.Value, stored);
        dialog.Button_OK->click();
        QCOMPARE(Form->Settings.*row.Value, !stored);
      }
    }
  }

  // For each transfer field: the stored value shown, its range, and what typed text becomes on OK.
  void transferPageFillsClampsAndStores() {
    struct Row {
      const char* Name;
      TCSpinEdit* TForm_Option::*Field;
      int32_t TSettings::*Value;
      int32_t Stored, Minimum, Maximum;
      const char* Typed;
      int32_t Expected;
    };
    // Traced: Connections 150 is above 100 and becomes 100; Retries -2 is below 0 and becomes 0.
    // StopAfterMissing abc is no number and becomes 0; RequestInterval 700000 is above 600000 and
    // becomes 600000.
    const Row rows[] = {
        {"Connections", &TForm_Option::CSpinEdit_Connections, &TSettings::Connections, 4, 1, 100,
         "150", 100},
        {"Retries", &TForm_Option::CSpinEdit_Retries, &TSettings::Retries, 3, 0, 10, "-2", 0},
        {"StopAfterMissing", &TForm_Option::CSpinEdit_StopAfterMissing,
         &TSettings::StopAfterMissing, 20, 0, INT32_MAX, "abc", 0},
        {"RequestInterval", &TForm_Option::CSpinEdit_RequestInterval, &TSettings::RequestInterval,
         1500, 0, 600000, "700000", 600000},
    };
    // Stored before the dialog opens, since the dialog reads Settings when it is built.
    for (const Row& row : rows) Form->Settings.*row.Value = row.Stored;
    WithOptionsDialog([&](TForm_Option* dialog) {
      QCOMPARE(dialog->PageControl1->count(), 4);
      QCOMPARE(dialog->PageControl1->tabText(3), QStringLiteral("転送"));
      dialog->PageControl1->setCurrentIndex(3);
      for (const Row& row : rows) {
        TCSpinEdit* field = dialog->*row.Field;
        QVERIFY2(field->parentWidget() == dialog->TabSheet4, row.Name);
        QVERIFY2(field->value() == row.Stored, row.Name);
        QVERIFY2(field->minimum() == row.Minimum && field->maximum() == row.Maximum, row.Name);
        // Typed and not yet left: OK takes what the field reads.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(row.Typed));
      }
      // OK is clicked after all four fields are typed, so each field's text is read and clamped at
      // OK.
      dialog->Button_OK->click();
    });
    for (const Row& row : rows) {
      // On failure, the message names the field, what was typed and what was stored.
      QVERIFY2(Form->Settings.*row.Value == row.Expected,
               qPrintable(QStringLiteral("%1 typed %2 stored %3")
                              .arg(row.Name, row.Typed)
                              .arg(Form->Settings.*row.Value)));
    }
  }

  // Every option of the table has its control, named after its key: the control
  // shows the option's value (a spin field within the key's range) and OK stores
  // what it holds.
  void everyOptionIsShownAndStoredByItsControl() {
    const TSamples samples;
    Form->Settings = samples.Settings;
    // The values the controls are expected to show: the samples, but with NumPack off.
    TSettings shown = samples.Settings;
    shown.NumPack = false;  // filled before the error-message box, which unchecks it
    // Default-constructed settings and model give each key's reset value. Putting every control to
    // it and clicking OK must yield default settings.
    const TSettings defaults;
    const TSequenceModel defaultModel;
    TForm_Option dialog(Form->Settings, Form->Model);
    for (const TSettingKey& key : SettingKeys()) {
      // Keys that are job fields are not looked for in the dialog.
      if (key.IsJobField()) continue;
      // Each control's objectName is the key's Name.
      auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(key.Name));
      QVERIFY2(control, key.Name);
      // SettingValue renders the key's value as text for the given settings and model. It is
      // compared with what the control shows.
      const QString value = QString::fromStdString(SettingValue(key, shown, Form->Model));
      const QString reset = QString::fromStdString(SettingValue(key, defaults, defaultModel));
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // A box is checked exactly when the value text is "true".
        QVERIFY2(box->isChecked() == (value == "true"), key.Name);
        box->setChecked(reset == "true");
      } else if (auto* field = qobject_cast<TCSpinEdit*>(control)) {
        // Compared as text, so the field must show the number exactly as SettingValue writes it.
        QVERIFY2(field->text() == value, key.Name);
        QVERIFY2(field->minimum() == key.Minimum && field->maximum() == key.Maximum, key.Name);
        field->setValue(reset.toInt());
      } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QVERIFY2(edit->text() == value, key.Name);
        edit->setText(reset);
      } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A choice: each item stands for its value, and the key's whole range has one.
        QVERIFY2(combo->currentData().toString() == value, key.Name);
        // Every integer in the key's range must be some item's data. For example, a key with range
        // 0 to 2 needs items with data 0, 1 and 2.
        for (int32_t choice = key.Minimum; choice <= key.Maximum; ++choice) {
          QVERIFY2(combo->findData(choice) >= 0, key.Name);
        }
        combo->setCurrentIndex(combo->findData(reset.toInt()));
      } else {
        // A control of any other type fails the test with the key's name.
        QFAIL(key.Name);
      }
    }
    QVERIFY(Form->Settings == samples.Settings);  // only OK takes them
    dialog.Button_OK->click();
    // Every control was set to its reset value, so OK must leave Settings equal to a default
    // TSettings.
    QVERIFY(Form->Settings == defaults);
  }

  // OK applies the sync, pack and slash options to the main form's To fields and previews straight
  // away.
  void okAppliesTheLinksToTheToFields() {
    WithOptionsDialog([](TForm_Option* dialog) {
      dialog->CheckBox_NumSync->setChecked(false);
      dialog->Button_OK->click();
    });
    // With sync off, ToStart is editable while ToEnd stays disabled and is derived from ToStart:
    // typing 50 gives 149.
    QVERIFY(Form->Edit_ToStart->isEnabled());
    QVERIFY(!Form->Edit_ToEnd->isEnabled());
    Form->Edit_ToStart->setText(QStringLiteral("50"));
    QCOMPARE(Form->Edit_ToEnd->text(), QStringLiteral("149"));

    WithOptionsDialog([](TForm_Option* dialog) {
      dialog->CheckBox_Pack->setChecked(true);
      dialog->Button_OK->click();
    });
    // With pack on, ToEnd becomes editable, and the end label gets the suffix checked here.
    QVERIFY(Form->Edit_ToEnd->isEnabled());
    QVERIFY(Form->Label_PreEndTo->text().endsWith(QStringLiteral("（参考値）")));

    WithOptionsDialog([](TForm_Option* dialog) {
      dialog->CheckBox_NumSync->setChecked(true);
      dialog->CheckBox_AutoSlash->setChecked(false);
      dialog->Button_OK->click();
    });
    // With sync back on, the To fields copy the From fields and are both disabled.
    QCOMPARE(Form->Edit_ToStart->text(), Form->Edit_FromStart->text());
    QCOMPARE(Form->Edit_ToEnd->text(), Form->Edit_FromEnd->text());
    QVERIFY(!Form->Edit_ToStart->isEnabled());
    QVERIFY(!Form->Edit_ToEnd->isEnabled());
    Form->Edit_FromDir->setText(QStringLiteral("http://h.test/d"));
    // With AutoSlash off, the preview joins the directory without adding a slash, giving d1.html.
    QCOMPARE(Form->Label_PreStartFrom->text(), QStringLiteral("http://h.test/d1.html"));
  }

  // Closing without OK still makes the main form recompute its previews from the current Settings.
  void previewsAreRecomputedEvenAfterCancel() {
    Form->Edit_FromDir->setText(QStringLiteral("http://h.test/d"));
    Form->Settings.AutoSlash = false;  // changed behind the preview's back
    WithOptionsDialog([](TForm_Option* dialog) { dialog->reject(); });  // the close box
    // The preview now follows AutoSlash off, though the dialog changed nothing.
    QCOMPARE(Form->Label_PreStartFrom->text(), QStringLiteral("http://h.test/d1.html"));
    // The dialog was closed without OK, so the setting is still as the test set it.
    QCOMPARE(Form->Settings.AutoSlash, false);
  }

  void jobFilesSaveOpenAndDrop() {
    const QString first = Env->WorkDir() + "/first.pel";
    const QString second = Env->WorkDir() + "/second.pel";
    // Put back at the end so later code sees the real picker.
    const TShell::TSettingsFileFn original = TShell::AskSettingsFileName;
    QString answer = first;
    TShell::AskSettingsFileName = [&](QWidget*, TShell::TFileDialogMode) { return answer; };

    Form->Edit_FromFile->setText(QStringLiteral("one???.jpg"));
    Form->S2->trigger();
    Form->Edit_FromFile->setText(QStringLiteral("two???.jpg"));
    Form->SaveSettingsFile(second);
    Form->Edit_FromFile->setText(QStringLiteral("other"));
    Form->Open1->trigger();
    QCOMPARE(Form->Edit_FromFile->text(), QStringLiteral("one???.jpg"));
    QCOMPARE(Form->Edit_ToFile->text(), QStringLiteral("one???.jpg"));

    // Of the two dropped files, the From field ends with second's pattern, so the first URL of the
    // list is the one loaded. No box is shown.
    Form->WMDropFiles({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
    QCOMPARE(Form->Edit_FromFile->text(), QStringLiteral("two???.jpg"));
    QVERIFY(Boxes->Records().isEmpty());

    // A name that does not exist: opening shows one error box naming the file and leaves the
    // fields as they were.
    answer = Env->WorkDir() + "/missing.pel";
    Form->Open1->trigger();
    QCOMPARE(Boxes->Records().size(), 1);
    QVERIFY(Boxes->Records()[0].Text.contains(answer));
    QCOMPARE(Boxes->Records()[0].Icon, TMsgIcon::Error);
    QCOMPARE(Form->Edit_FromFile->text(), QStringLiteral("two???.jpg"));
    TShell::AskSettingsFileName = original;
  }
};

QTEST_MAIN(OptionsDialogTest)
#include "test_options_dialog.moc"
