/*
 * Builds the options dialog: four tab pages whose fields are each bound by name to a setting
 * through `Binder`, which fills them from `Settings` when the dialog is created and writes them
 * back only when OK is pressed. The constructor must run the page builders before it connects any
 * signals, because those builders create the check boxes and buttons being connected. It calls
 * `FormCreate` last, so loading the settings fires the toggle handlers that enable the proxy
 * fields and keep the pack and error-message boxes exclusive. OK stores the fields, then hands the
 * sequence options from those freshly stored settings to the model.
 */
#include "gui/settings/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/text/language.h"
#include "gui/app/form_position.h"
#include "gui/app/shell.h"
#include "gui/app/spin_edit.h"
#include "qtshared/form_font.h"

namespace pellora {

namespace {

// A spin field after its caption, and before its unit when it has one.
QHBoxLayout* SpinRow(const QString& caption, TCSpinEdit* field, const QString& unit = {}) {
  // The stretch at the end keeps the caption, field and unit packed at the left instead of
  // spreading across the page.
  auto* row = new QHBoxLayout;
  // The caption is parented to the field's own page, so it is destroyed with that page.
  row->addWidget(new QLabel(caption, field->parentWidget()));
  row->addWidget(field);
  if (!unit.isEmpty()) row->addWidget(new QLabel(unit, field->parentWidget()));
  row->addStretch();
  return row;
}

// Every button made here is one that Enter in a text field must never trigger; `keyPressEvent`
// gives Enter its only meaning.
QPushButton* DialogButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // No default button: a dialog makes its first auto-default button the default
  // when it is shown, and Enter in any field would then press it.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TForm_Option::TForm_Option(TSettings& settings, TSequenceModel& model, QWidget* parent)
    : QDialog(parent), Settings(settings), Model(model) {
  setWindowTitle(tr("オプション"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ApplyFormFont(this);

  // Tab order follows these calls, and index 0, the file page, is the one shown when the dialog
  // opens.
  PageControl1 = new QTabWidget(this);
  PageControl1->addTab(BuildFilePage(), tr("ファイル関連"));
  PageControl1->addTab(BuildNetworkPage(), tr("ネットワーク関連"));
  PageControl1->addTab(BuildHeaderPage(), tr("送信文字列"));
  PageControl1->addTab(BuildTransferPage(), tr("転送"));
  PageControl1->setCurrentIndex(0);

  Button_OK = DialogButton(QStringLiteral("OK"), this);
  Button_Cancel = DialogButton(tr("キャンセル"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);

  // These connections need the pointers that the page builders above have just set; made any
  // earlier, they would connect null senders.
  connect(Button_OK, &QPushButton::clicked, this, &TForm_Option::Button_OKClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TForm_Option::Button_CancelClick);
  connect(CheckBox_Proxy, &QCheckBox::toggled, this, &TForm_Option::CheckBox_ProxyClick);
  connect(CheckBox_User, &QCheckBox::toggled, this, &TForm_Option::CheckBox_UserClick);
  connect(CheckBox_Pack, &QCheckBox::toggled, this, &TForm_Option::CheckBox_PackClick);
  connect(CheckBox_ErrMessSave, &QCheckBox::toggled, this,
          &TForm_Option::CheckBox_ErrMessSaveClick);
  connect(Button_default, &QPushButton::clicked, this, &TForm_Option::Button_defaultClick);
  connect(Button_CaFile, &QPushButton::clicked, this, &TForm_Option::Button_CaFileClick);
  connect(Button_CookieFile, &QPushButton::clicked, this, &TForm_Option::Button_CookieFileClick);

  // A fixed dialog of 425 x 296, wider only if the font needs it.
  const QSize hint = sizeHint();
  // The size hint is taken after every page and the button row exist, so it covers the largest
  // page. For example, a hint of 480 x 280 gives a fixed size of 480 x 296.
  setFixedSize(std::max(425, hint.width()), std::max(296, hint.height()));
  CentreOnScreen(this);
  // This runs after the connections, so the toggled signals raised while loading already reach
  // their handlers.
  FormCreate();
}

QWidget* TForm_Option::BuildFilePage() {
  // The page has no parent yet; `addTab` in the constructor gives it one.
  TabSheet1 = new QWidget;
  CheckBox_FileSync = Binder.Bind(
      new QCheckBox(tr("From と To で、ファイル名を連動させる"), TabSheet1), "St_SyncFileName");
  CheckBox_NumSync = Binder.Bind(
      new QCheckBox(tr("From と To で、数値の範囲を連動させる"), TabSheet1), "St_SyncNumRange");
  CheckBox_AutoSlash = Binder.Bind(
      new QCheckBox(tr("ディレクトリ名の最後に自動的にスラッシュを付加する"), TabSheet1),
      "St_AddSlash");
  CheckBox_Exist =
      Binder.Bind(new QCheckBox(tr("保存先にファイルがあるものはダウンロードしない"), TabSheet1),
                  "St_SkipIfExist");
  GroupBox1 = new QGroupBox(tr("From（リモート）のファイルが存在しないときの動作"), TabSheet1);
  CheckBox_Caution = Binder.Bind(new QCheckBox(tr("警告の表示"), GroupBox1), "St_ShowCaution");
  // The pack box is filled before the error-message box: with both options on,
  // only the latter stays checked.
  CheckBox_Pack = Binder.Bind(new QCheckBox(tr("To（ローカル）ファイルの数値をつめる"), GroupBox1),
                              "St_NumberPack");
  CheckBox_ErrMessSave =
      Binder.Bind(new QCheckBox(tr("サーバから返されたエラーメッセージをToに保存"), GroupBox1),
                  "St_SaveErrMsg");
  CheckBox_Placeholder = Binder.Bind(
      new QCheckBox(tr("存在しない番号への応答と同じもの（代替ページ）は保存しない"), GroupBox1),
      "St_DetectPlaceholder");
  // The tooltip describes the option's effect as text only; the run that acts on it is not in this
  // dialog.
  CheckBox_Placeholder->setToolTip(
      tr("開始前に存在しない番号を 1 回要求し、同じ内容の応答は存在しないファイル"
         "として数えます。同じ内容のファイルが本当に並んでいるときは外してください。"));

  auto* group = new QVBoxLayout(GroupBox1);
  group->addWidget(CheckBox_Caution);
  group->addWidget(CheckBox_Pack);
  group->addWidget(CheckBox_ErrMessSave);
  group->addWidget(CheckBox_Placeholder);
  auto* page = new QVBoxLayout(TabSheet1);
  page->addWidget(CheckBox_FileSync);
  page->addWidget(CheckBox_NumSync);
  page->addWidget(CheckBox_AutoSlash);
  page->addWidget(CheckBox_Exist);
  page->addWidget(GroupBox1);
  page->addLayout(BuildLanguageRow());
  page->addStretch();
  return TabSheet1;
}

// The language is decided once, at start: the choice is kept for the next start.
QHBoxLayout* TForm_Option::BuildLanguageRow() {
  ComboBox_Language = new QComboBox(TabSheet1);
  // Each item carries its `TLanguageChoice` value as an int in its item data, so the bound setting
  // can be matched by value rather than by row.
  ComboBox_Language->addItem(tr("自動（ロケールに従う）"),
                             static_cast<int>(TLanguageChoice::Automatic));
  ComboBox_Language->addItem(tr("日本語"), static_cast<int>(TLanguageChoice::Japanese));
  ComboBox_Language->addItem(QStringLiteral("English"), static_cast<int>(TLanguageChoice::English));
  Binder.Bind(ComboBox_Language, "St_Language");
  auto* row = new QHBoxLayout;
  auto* caption = new QLabel(tr("言語"), TabSheet1);
  caption->setBuddy(ComboBox_Language);
  row->addWidget(caption);
  row->addWidget(ComboBox_Language);
  row->addWidget(new QLabel(tr("次回の起動から有効になります。"), TabSheet1));
  row->addStretch();
  return row;
}

QWidget* TForm_Option::BuildNetworkPage() {
  TabSheet2 = new QWidget;
  // One step is 1000 because the field is in milliseconds, so each arrow click moves the timeout
  // by a second.
  CSpinEdit_TimeOut = Binder.Bind(new TCSpinEdit(TabSheet2), "St_TimeOut");
  CSpinEdit_TimeOut->setSingleStep(1000);
  CSpinEdit_TimeOut->setToolTip(tr("ﾃﾞﾌｫﾙﾄは10000（10秒）です。あまり長くしないでください。"));
  CheckBox_Proxy =
      Binder.Bind(new QCheckBox(tr("Proxyサーバを経由する"), TabSheet2), "St_UseProxy");
  Edit_Proxy = Binder.Bind(new QLineEdit(TabSheet2), "St_ProxyServer");
  // The proxy fields start disabled and are enabled only by `CheckBox_ProxyClick` when the proxy
  // box is turned on.
  Edit_Proxy->setEnabled(false);
  CSpinEdit_ProxyPort = Binder.Bind(new TCSpinEdit(TabSheet2), "St_ProxyPort");
  CSpinEdit_ProxyPort->setToolTip(tr("ﾃﾞﾌｫﾙﾄは8080"));
  CSpinEdit_ProxyPort->setEnabled(false);
  CheckBox_User = Binder.Bind(new QCheckBox(tr("User認証が必要（BASIC認証のみ対応）"), TabSheet2),
                              "St_RequireAuth");
  Edit_User = Binder.Bind(new QLineEdit(TabSheet2), "St_UserID");
  Edit_User->setEnabled(false);
  Edit_Password = Binder.Bind(new QLineEdit(TabSheet2), "St_Password");
  Edit_Password->setEchoMode(QLineEdit::Password);
  Edit_Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  Edit_Password->setEnabled(false);
  // Unlike the user and password edits, this box starts enabled; `CheckBox_UserClick` in
  // `FormCreate` is what disables it when authentication is off.
  CheckBox_PassSave = Binder.Bind(new QCheckBox(tr("保存"), TabSheet2), "St_SavePassword");
  Edit_CaFile = Binder.Bind(new QLineEdit(TabSheet2), "St_TrustedCaFile");
  Edit_CaFile->setToolTip(
      tr("https で、システムの認証局に加えて信頼する認証局の証明書（PEM形式）"));
  // Both browse buttons come from `DialogButton`, so Enter in the path field beside them does not
  // open the file chooser.
  Button_CaFile = DialogButton(tr("参照..."), TabSheet2);
  Edit_CookieFile = Binder.Bind(new QLineEdit(TabSheet2), "St_CookieFile");
  Edit_CookieFile->setToolTip(
      tr("ブラウザが書き出す形式（タブ区切り）のCookieファイル。"
         "ダウンロードの開始時に読み込みます（書き込みはしません）"));
  Button_CookieFile = DialogButton(tr("参照..."), TabSheet2);
  CheckBox_KeepAlive = Binder.Bind(
      new QCheckBox(tr("同時接続数が 1 のときも http の接続を次のファイルに使う"), TabSheet2),
      "St_KeepAlive");
  CheckBox_KeepAlive->setToolTip(
      tr("ﾃﾞﾌｫﾙﾄはオフ（1 ファイルごとに接続します）。https と、同時接続数が 2 "
         "以上のときは、いつも接続を使い続けます。"));

  auto* proxy = new QHBoxLayout;
  proxy->addSpacing(20);
  proxy->addWidget(Edit_Proxy, 1);
  proxy->addWidget(new QLabel(tr("ポート"), TabSheet2));
  proxy->addWidget(CSpinEdit_ProxyPort);
  auto* user = new QGridLayout;
  user->setColumnMinimumWidth(0, 20);
  user->addWidget(new QLabel(QStringLiteral("UserID"), TabSheet2), 0, 1);
  user->addWidget(Edit_User, 0, 2);
  user->addWidget(new QLabel(tr("パスワード"), TabSheet2), 1, 1);
  user->addWidget(Edit_Password, 1, 2);
  user->addWidget(CheckBox_PassSave, 1, 3);

  auto* ca = new QHBoxLayout;
  ca->addSpacing(20);
  ca->addWidget(Edit_CaFile, 1);
  ca->addWidget(Button_CaFile);
  auto* cookies = new QHBoxLayout;
  cookies->addSpacing(20);
  cookies->addWidget(Edit_CookieFile, 1);
  cookies->addWidget(Button_CookieFile);

  auto* page = new QVBoxLayout(TabSheet2);
  page->addLayout(SpinRow(tr("タイムアウト "), CSpinEdit_TimeOut, tr("ミリ秒")));
  // The rate-limit field is bound without keeping a pointer, because nothing in this dialog reads
  // or changes it after binding.
  page->addLayout(SpinRow(tr("受信速度の上限 (KiB/秒、0 は無制限)"),
                          Binder.Bind(new TCSpinEdit(TabSheet2), "St_RateLimit")));
  page->addWidget(CheckBox_Proxy);
  page->addLayout(proxy);
  page->addWidget(CheckBox_User);
  page->addLayout(user);
  page->addWidget(new QLabel(tr("信頼する認証局の証明書ファイル（https）"), TabSheet2));
  page->addLayout(ca);
  page->addWidget(new QLabel(tr("Cookieファイル"), TabSheet2));
  page->addLayout(cookies);
  page->addWidget(CheckBox_KeepAlive);
  page->addStretch();
  return TabSheet2;
}

QWidget* TForm_Option::BuildHeaderPage() {
  TabSheet3 = new QWidget;
  Edit_Agent = Binder.Bind(new QLineEdit(TabSheet3), "St_HeaderAgent");
  Edit_Referer = Binder.Bind(new QLineEdit(TabSheet3), "St_HeaderReferer");
  Edit_MailAddr = Binder.Bind(new QLineEdit(TabSheet3), "St_HeaderMailAddr");
  // This button is built directly, so auto-default is turned off by hand, giving the same Enter
  // behaviour as `DialogButton`.
  Button_default = new QPushButton(tr("デフォルトに戻す"), TabSheet3);
  Button_default->setAutoDefault(false);

  auto* grid = new QGridLayout(TabSheet3);
  grid->addWidget(new QLabel(QStringLiteral("AGENT"), TabSheet3), 0, 0);
  grid->addWidget(Edit_Agent, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("REFERER"), TabSheet3), 1, 0);
  grid->addWidget(Edit_Referer, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Mail Address"), TabSheet3), 2, 0);
  grid->addWidget(Edit_MailAddr, 2, 1);
  grid->addWidget(Button_default, 3, 1, Qt::AlignRight);
  // Row 4 is empty and takes all the spare height, which keeps the three fields and the button at
  // the top of the page.
  grid->setRowStretch(4, 1);
  return TabSheet3;
}

QWidget* TForm_Option::BuildTransferPage() {
  TabSheet4 = new QWidget;
  CSpinEdit_Connections = Binder.Bind(new TCSpinEdit(TabSheet4), "St_Connections");
  CSpinEdit_Connections->setToolTip(
      tr("ﾃﾞﾌｫﾙﾄは1（1つずつ順に取得します）。HTTP/1.x では、17 以上にしても"
         "同時に張る接続は 16 までです。"));
  CheckBox_Http2 = Binder.Bind(new QCheckBox(tr("HTTP/2 を使う（https）"), TabSheet4), "St_Http2");
  CheckBox_Http2->setToolTip(
      tr("ﾃﾞﾌｫﾙﾄはオン。https のサーバに HTTP/2 を申し出ます。受け入れたサーバからは、"
         "ファイルを 1 つの接続の中のストリームとして受け取ります。"
         "オフにすると、これまでどおり HTTP/1.x で接続します。"));
  CSpinEdit_Retries = Binder.Bind(new TCSpinEdit(TabSheet4), "St_Retries");
  CSpinEdit_Retries->setToolTip(
      tr("ﾃﾞﾌｫﾙﾄは0。接続エラー、タイムアウト、5xx と 429 の応答のときに取り直します。"
         "サーバが待ち時間を指定したときはそれに従います（最長 5 分）。"));
  CSpinEdit_StopAfterMissing = Binder.Bind(new TCSpinEdit(TabSheet4), "St_StopAfterMissing");
  CSpinEdit_StopAfterMissing->setToolTip(tr("ﾃﾞﾌｫﾙﾄは0（最後まで続けます）"));
  CSpinEdit_RequestInterval = Binder.Bind(new TCSpinEdit(TabSheet4), "St_RequestInterval");
  // Steps of 100 ms, against the timeout's steps of 1000 ms.
  CSpinEdit_RequestInterval->setSingleStep(100);
  CSpinEdit_RequestInterval->setToolTip(tr("ﾃﾞﾌｫﾙﾄは0（待たずに次を要求します）"));

  // Label and field; a note under its row spans the page. Every line is short
  // enough for the dialog's width, so nothing has to wrap.
  auto* grid = new QGridLayout;
  // With `columns` at 3, a note spans the label, field and stretch columns. A plain caption takes
  // column 0 only, so its field can sit in column 1.
  const auto label = [&](int row, const QString& caption, int columns = 1) {
    grid->addWidget(new QLabel(caption, TabSheet4), row, 0, 1, columns);
  };
  // The count means streams of one connection or connections of their own,
  // whichever protocol the server takes: the notes say both, and the switch
  // that decides sits with them.
  label(0, tr("同時接続数"));
  grid->addWidget(CSpinEdit_Connections, 0, 1);
  label(1, tr("HTTP/2 では、1 つの接続で同時に受け取るファイルの数です。"), 3);
  label(2, tr("HTTP/1.x では、ファイルごとに接続します（同時に最大 16）。"), 3);
  label(3, tr("2 以上にすると、サーバの負荷が大きくなります。"), 3);
  grid->addWidget(CheckBox_Http2, 4, 0, 1, 3);
  label(5, tr("再試行の回数"));
  grid->addWidget(CSpinEdit_Retries, 5, 1);
  label(6, tr("待ち時間は 1 秒から倍々に延びます（最長 60 秒）。"), 3);
  label(7, tr("連続して存在しないファイルがこの数になったら終了（0:しない）"), 3);
  grid->addWidget(CSpinEdit_StopAfterMissing, 8, 1);
  label(9, tr("リクエストの間隔 (ミリ秒)"));
  grid->addWidget(CSpinEdit_RequestInterval, 9, 1);
  // Column 2 holds nothing but spanned notes, so its stretch takes the spare width and the spin
  // fields stay at their natural size.
  grid->setColumnStretch(2, 1);

  auto* page = new QVBoxLayout(TabSheet4);
  page->addLayout(grid);
  page->addStretch();
  return TabSheet4;
}

void TForm_Option::FormCreate() {
  Binder.Load(Settings);
  // `Load` raises `toggled` only when a box's state changes. A user box that stays unchecked would
  // leave the save-password box enabled, so the handler is called directly to match the fields to
  // the loaded state.
  CheckBox_UserClick();
}

// Runs on every toggle, including the one caused by loading the settings, so the host and port
// fields always follow the box.
void TForm_Option::CheckBox_ProxyClick() {
  const bool on = CheckBox_Proxy->isChecked();
  Edit_Proxy->setEnabled(on);
  CSpinEdit_ProxyPort->setEnabled(on);
}

void TForm_Option::CheckBox_UserClick() {
  const bool on = CheckBox_User->isChecked();
  Edit_User->setEnabled(on);
  Edit_Password->setEnabled(on);
  CheckBox_PassSave->setEnabled(on);
}

void TForm_Option::CheckBox_PackClick() {
  // Unchecking the other box raises its own toggled signal, but that handler acts only on a
  // checked box, so the two handlers never loop.
  if (CheckBox_Pack->isChecked()) CheckBox_ErrMessSave->setChecked(false);
}

void TForm_Option::CheckBox_ErrMessSaveClick() {
  // Example: with pack on, checking this box unchecks pack; `CheckBox_PackClick` then sees pack
  // unchecked and does nothing.
  if (CheckBox_ErrMessSave->isChecked()) CheckBox_Pack->setChecked(false);
}

void TForm_Option::Button_defaultClick() {
  // Only the header fields change, and only in the dialog; settings take the new values only if OK
  // is pressed.
  Edit_Agent->setText(QStringLiteral("Pellora"));
  Edit_Referer->clear();
  Edit_MailAddr->clear();
}

void TForm_Option::Button_CaFileClick() {
  const QString chosen = TShell::AskCertificateFile(this, Edit_CaFile->text());
  // An empty result leaves the current path as it was, so dismissing the chooser does not clear
  // the field.
  if (!chosen.isEmpty()) Edit_CaFile->setText(chosen);
}

void TForm_Option::Button_CookieFileClick() {
  const QString chosen = TShell::AskCookieFile(this, Edit_CookieFile->text());
  if (!chosen.isEmpty()) Edit_CookieFile->setText(chosen);
}

void TForm_Option::Button_OKClick() {
  // `Store` must come first: `SequenceOptions` is read from the settings it has just written.
  Binder.Store(Settings);
  // The model takes the new sequence options before `EnableToFieldsWithLinks` runs, so that call
  // works from the options just chosen.
  Model.SetOptions(Settings.SequenceOptions());
  Model.EnableToFieldsWithLinks();
  accept();
}

void TForm_Option::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Escape does not cancel this dialog; only the buttons and the close box do.
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused button and does nothing anywhere else.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        button->click();
      }
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace pellora
