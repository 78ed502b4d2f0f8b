/*
 * Declares the options dialog, which holds references to a settings record and a sequence model
 * that must both outlive it. Its controls are public members spread over four pages, each built by
 * one of the private Build helpers, with the language choice built as its own row. Button handlers
 * are plain member functions, and each control that shows an option is registered with Binder so
 * that it can be loaded from and stored into the settings together.
 */
#pragma once

#include <QDialog>

#include "gui/settings/setting_binder.h"

// Forward declarations are enough because the header only holds pointers to these widgets, which
// keeps Qt's widget headers out of its includers.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace pellora {

struct TSettings;
class TSequenceModel;
class TCSpinEdit;

// The options dialog. It works on its own controls; only OK copies them into the
// settings and applies the link rules to the job's To fields.
class TForm_Option : public QDialog {
  Q_OBJECT

 public:
  // The references are stored rather than copied, so edits made through OK land in the caller's
  // own settings and model.
  TForm_Option(TSettings& settings, TSequenceModel& model, QWidget* parent = nullptr);

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QWidget* TabSheet4;
  QCheckBox* CheckBox_FileSync;
  QCheckBox* CheckBox_NumSync;
  QCheckBox* CheckBox_AutoSlash;
  QCheckBox* CheckBox_Exist;
  QGroupBox* GroupBox1;
  QCheckBox* CheckBox_Caution;
  QCheckBox* CheckBox_Pack;
  QCheckBox* CheckBox_ErrMessSave;
  QCheckBox* CheckBox_Placeholder;
  QComboBox* ComboBox_Language;
  TCSpinEdit* CSpinEdit_TimeOut;
  QCheckBox* CheckBox_Proxy;
  QLineEdit* Edit_Proxy;
  TCSpinEdit* CSpinEdit_ProxyPort;
  QCheckBox* CheckBox_User;
  QLineEdit* Edit_User;
  QLineEdit* Edit_Password;
  QCheckBox* CheckBox_PassSave;
  QLineEdit* Edit_CaFile;
  QPushButton* Button_CaFile;
  QLineEdit* Edit_CookieFile;
  QPushButton* Button_CookieFile;
  QCheckBox* CheckBox_KeepAlive;
  QLineEdit* Edit_Agent;
  QLineEdit* Edit_Referer;
  QLineEdit* Edit_MailAddr;
  QPushButton* Button_default;
  TCSpinEdit* CSpinEdit_Connections;
  QCheckBox* CheckBox_Http2;
  TCSpinEdit* CSpinEdit_Retries;
  TCSpinEdit* CSpinEdit_StopAfterMissing;
  TCSpinEdit* CSpinEdit_RequestInterval;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;

  void Button_OKClick();
  // Ends the modal loop with QDialog::Rejected and copies nothing back.
  void Button_CancelClick() { reject(); }
  void CheckBox_ProxyClick();
  void CheckBox_UserClick();
  void CheckBox_PackClick();
  void CheckBox_ErrMessSaveClick();
  void Button_defaultClick();
  void Button_CaFileClick();
  void Button_CookieFileClick();

 protected:
  // Overridden from QWidget to handle keys before the default dialog handling.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* BuildFilePage();
  QHBoxLayout* BuildLanguageRow();
  QWidget* BuildNetworkPage();
  QWidget* BuildHeaderPage();
  QWidget* BuildTransferPage();
  void FormCreate();

  // Bound to the caller's objects for the dialog's whole life, so neither may be destroyed while
  // it is open.
  TSettings& Settings;
  TSequenceModel& Model;
  TSettingBinder Binder;  // every control that shows an option
};

}  // namespace pellora
