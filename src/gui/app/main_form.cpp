/*
 * Builds the main window: the menu, the From and To tab pages, the start button and the two
 * preview boxes. Each edit in a field goes into `Model` through ConnectFields. The model's changed
 * handler then calls MirrorModel, which writes the model's values back into the controls with
 * their signals blocked, so an update never loops. The constructor must build the controls before
 * ConnectFields, and it must call ConnectFields before FormCreate loads the stored settings, so
 * that the loaded values reach the screen. Start hands the checks to PrepareRunStart and then
 * shows the progress window modally, and closing the window saves the settings unless a run is
 * still in progress.
 */
#include "gui/app/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/about/support_info.h"
#include "core/download/run_start.h"
#include "core/platform/file_system.h"
#include "core/sequence/mapping.h"
#include "gui/about/about_box.h"
#include "gui/app/address_job_dialog.h"
#include "gui/app/max_text.h"
#include "gui/app/new_folder_dialog.h"
#include "gui/app/shell.h"
#include "gui/app/spin_edit.h"
#include "gui/download/progress_form.h"
#include "gui/settings/options_dialog.h"
#include "gui/settings/user_ini_store.h"
#include "qtshared/form_font.h"
#include "qtshared/message_box.h"

namespace pellora {

namespace {

// Functions, not constants: a text is translated when a form asks for it, after
// the language has been set up.
QString PatternHint() {
  // Translated under the TMainForm context, like the form's own texts, so a single catalogue
  // serves both.
  return TMainForm::tr("数値が入る部分は、\"?\"または\"*\"で入力します。");
}
QString MaxHint() {
  return TMainForm::tr("「無制限」に設定すると、階層化されません。");
}
QString DepthHint() {
  return TMainForm::tr("他の部分に設定した数値などにより、設定できる範囲が制限されます。");
}

// Used for the start and end fields of both pages; the width cap keeps the number group on one
// compact row.
QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setAttribute(Qt::WA_InputMethodEnabled, false);  // digits only: no input method
  edit->setMaximumWidth(110);
  return edit;
}

// An editable list of the choices from MaxChoices. NoInsert keeps typed values out of the list.
// The field shows a text through ShownMaxText, and ConnectFields turns it back with StoredMaxText
// before it reaches the model.
QComboBox* MaxComboBox(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // Typed text stays as typed: no completion from the list ("20" is not "2000").
  combo->setCompleter(nullptr);
  combo->addItems(MaxChoices());
  combo->setToolTip(MaxHint());
  combo->setMinimumContentsLength(6);
  return combo;
}

// Starts disabled; MirrorSide then enables it according to the model's DepthEnabled for that side.
TCSpinEdit* DepthSpinEdit(QWidget* parent) {
  auto* spin = new TCSpinEdit(parent);
  spin->setRange(kMinDepth, kMaxDepth);
  spin->setToolTip(DepthHint());
  spin->setEnabled(false);
  return spin;
}

// Built but never made visible here; the callers still lay out, connect or enable the returned
// button.
QPushButton* HiddenButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setVisible(false);
  return button;
}

// The forms are dense: a Japanese font is tall, and the window is only 410 high.
void Tighten(QLayout* layout) {
  layout->setContentsMargins(6, 3, 6, 3);
  layout->setSpacing(3);
}

// Sets a control only when it differs, without echoing the change back as an edit
// (and without moving the cursor of the field being typed in).
void Mirror(QLineEdit* edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  // The equality check also skips setText when nothing changed, since setText would move the
  // cursor of a field being typed in.
  if (edit->text() == value) return;
  // Without the blocker, textChanged would call Model.SetText, which would notify the model's
  // handler and re-enter MirrorModel.
  const QSignalBlocker block(edit);
  edit->setText(value);
}

void Mirror(QComboBox* combo, const std::string& text) {
  // The comparison uses the shown form of the stored text, because the combo holds the shown form
  // and the model holds the stored one.
  const QString value = ShownMaxText(text);
  if (combo->currentText() == value) return;
  const QSignalBlocker block(combo);
  combo->setEditText(value);
}

void Mirror(TCSpinEdit* spin, int value) {
  if (spin->value() == value) return;
  const QSignalBlocker block(spin);
  spin->setValue(value);
}

void Mirror(QLabel* label, const std::string& text) {
  const QString value = QString::fromStdString(text);
  // Labels emit no edit signal, so no blocker is needed here.
  if (label->text() == value) return;
  label->setText(value);
  // The tooltip carries the whole name, because the preview labels clip long names.
  label->setToolTip(value);
}

// The number group of a page: "始点" start and "終点" end, and what the page has
// beside the end.
QGroupBox* NumberGroup(QWidget* parent, QLineEdit* start, QLineEdit* end,
                       QWidget* besideEnd = nullptr) {
  // The optional widget after the end field is the probe button on the From page; the To page
  // passes nothing.
  auto* group = new QGroupBox(TMainForm::tr("数値部分"), parent);
  auto* row = new QHBoxLayout(group);
  Tighten(row);
  row->addWidget(new QLabel(TMainForm::tr("始点"), group));
  row->addWidget(start);
  row->addSpacing(16);
  row->addWidget(new QLabel(TMainForm::tr("終点"), group));
  row->addWidget(end);
  if (besideEnd) row->addWidget(besideEnd);
  row->addStretch();
  return group;
}

// The bottom row of a page: maximum files per folder and folder depth.
QHBoxLayout* HierarchyRow(QWidget* parent, QComboBox* max, TCSpinEdit* depth) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(TMainForm::tr("各フォルダの最大ファイル数"), parent));
  row->addWidget(max);
  row->addSpacing(16);
  row->addWidget(new QLabel(TMainForm::tr("階層の深さ"), parent));
  row->addWidget(depth);
  row->addStretch();
  return row;
}

// The controls of one page and its preview.
struct TSideControls {
  // One set per page, so MirrorSide can fill the From and To pages with the same code.
  QLineEdit *Dir, *File, *Start, *End;
  QComboBox* Max;
  TCSpinEdit* Depth;
  QLabel *PreStart, *PreEnd;
};

void MirrorSide(const TSideFields& side, const TSideControls& controls) {
  Mirror(controls.Dir, side.Dir);
  Mirror(controls.File, side.File);
  Mirror(controls.Start, side.Start);
  Mirror(controls.End, side.End);
  Mirror(controls.Max, side.Max);
  Mirror(controls.Depth, side.Depth);
  // Enablement is set on every call, even when the depth value itself is unchanged.
  controls.Depth->setEnabled(side.DepthEnabled);
  Mirror(controls.PreStart, side.PreStart);
  Mirror(controls.PreEnd, side.PreEnd);
}

// The rows that both pages share below their base folder row: file name, number
// part, maximum and depth.
void LayOutSidePage(QGridLayout* grid, QWidget* page, QLineEdit* file, QPushButton* fileButton,
                    QLineEdit* start, QLineEdit* end, QComboBox* max, TCSpinEdit* depth,
                    QWidget* besideEnd = nullptr) {
  // Row 0 (the base folder) is left to the caller, and rows 1 to 3 are filled here. The empty row
  // 4 takes the spare height, which pushes the rows to the top.
  grid->addWidget(new QLabel(TMainForm::tr("ファイル名"), page), 1, 0);
  grid->addWidget(file, 1, 1);
  grid->addWidget(fileButton, 1, 2);
  grid->addWidget(NumberGroup(page, start, end, besideEnd), 2, 0, 1, 3);
  grid->addLayout(HierarchyRow(page, max, depth), 3, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Pellora"));
  ApplyFormFont(this);
  BuildMenu();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->setSpacing(3);
  Bevel1 = new QFrame(central);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  layout->addWidget(Bevel1);

  PageControl1 = new QTabWidget(central);
  // Hover must be on for the tab bar to track the mouse over its tabs.
  PageControl1->tabBar()->setAttribute(Qt::WA_Hover);  // hot-tracked tabs
  PageControl1->addTab(BuildFromPage(), tr("From（リモート）"));
  PageControl1->addTab(BuildToPage(), tr("To（ローカル）"));
  PageControl1->setCurrentIndex(0);

  Button_Start = new QPushButton(tr("ダウンロード開始(&D)"), central);
  // Expanding vertically lets the button fill the column beside the tab control, tabs included.
  Button_Start->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // Keeps the button at least as wide as the start caption when another caption replaces it, for
  // example during setup.
  Button_Start->setMinimumWidth(Button_Start->sizeHint().width());
  Button_List = HiddenButton(tr("リストからDL(&L)..."), central);
  connect(Button_Start, &QPushButton::clicked, this, &TMainForm::Button_StartClick);
  // Beside the tab control and as high as it, tabs included.
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button_List);
  buttons->addWidget(Button_Start);
  auto* top = new QHBoxLayout;
  top->addWidget(PageControl1, 1);
  top->addLayout(buttons);
  layout->addLayout(top, 1);

  GroupBox_PreFrom =
      BuildPreviewBox(tr("From（リモート）のファイル"), Label_PreStartFrom, Label_PreEndFrom);
  GroupBox_PreTo =
      BuildPreviewBox(tr("To（ローカル）のファイル"), Label_PreStartTo, Label_PreEndTo);
  GroupBox_PreTo->setEnabled(false);  // the local preview is always drawn greyed
  layout->addWidget(GroupBox_PreFrom);
  layout->addWidget(GroupBox_PreTo);
  setCentralWidget(central);

  // With the height capped, the window can grow wider but never taller than 410.
  resize(510, 410);
  setMaximumHeight(410);

  // ConnectFields installs the model's changed handler, so FormCreate's loading is mirrored into
  // the controls.
  ConnectFields();
  FormCreate();
  // Made after the settings are loaded. The progress window is given a callback that sets the
  // caption of the start button.
  Form_Ope = new TForm_Ope(
      Settings, Model, [this](const QString& caption) { Button_Start->setText(caption); }, this);
}

TMainForm::~TMainForm() = default;

// The menu entry Download1 and the start button share Button_StartClick. ListDownload1 is hidden
// and has no connection.
void TMainForm::BuildMenu() {
  QMenu* file = menuBar()->addMenu(tr("ファイル(&F)"));
  FromAddress1 = file->addAction(tr("アドレスから作成(&A)..."));
  file->addSeparator();
  Open1 = file->addAction(tr("開く(&O)..."));
  S2 = file->addAction(tr("現在の設定を保存(&S)..."));
  file->addSeparator();
  Exit1 = file->addAction(tr("終了(&X)"));
  QMenu* settings = menuBar()->addMenu(tr("設定(&S)"));
  O1 = settings->addAction(tr("オプション設定(&O)..."));
  QMenu* download = menuBar()->addMenu(tr("ダウンロード(&O)"));
  Download1 = download->addAction(tr("連番ダウンロード開始(&D)"));
  ListDownload1 = download->addAction(tr("リストからダウンロード(&L)..."));
  ListDownload1->setVisible(false);
  QMenu* help = menuBar()->addMenu(tr("ヘルプ(&H)"));
  HTMLH1 = help->addAction(tr("HTMLヘルプ(&H)"));
  About1 = help->addAction(tr("バージョン情報(&A)..."));

  connect(FromAddress1, &QAction::triggered, this, &TMainForm::FromAddress1Click);
  connect(Open1, &QAction::triggered, this, &TMainForm::Open1Click);
  connect(S2, &QAction::triggered, this, &TMainForm::S2Click);
  connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
  connect(O1, &QAction::triggered, this, &TMainForm::O1Click);
  connect(Download1, &QAction::triggered, this, &TMainForm::Button_StartClick);
  connect(HTMLH1, &QAction::triggered, this, &TMainForm::HTMLH1Click);
  connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
}

// In row 0 the base field shares its cell with the address hint button, and the hidden folder
// button takes column 2. The probe button goes beside the end field.
QWidget* TMainForm::BuildFromPage() {
  TabSheet_From = new QWidget;
  auto* grid = new QGridLayout(TabSheet_From);
  Tighten(grid);
  Edit_FromDir = new QLineEdit(TabSheet_From);
  Button_Folder = HiddenButton(QStringLiteral("…"), TabSheet_From);
  // A hint, not a rewrite: the field keeps what was typed until the user asks.
  Button_FromAddress = new QToolButton(TabSheet_From);
  Button_FromAddress->setText(tr("自動設定..."));
  Button_FromAddress->setToolTip(
      tr("ファイルのアドレスが入力されています。\n"
         "このアドレスから基本ディレクトリ、ファイル名、数値部分を設定します。"));
  Button_FromAddress->setVisible(false);
  Edit_FromFile = new QLineEdit(TabSheet_From);
  Edit_FromFile->setToolTip(PatternHint());
  Button_FromFile = HiddenButton(QStringLiteral("…"), TabSheet_From);
  Edit_FromStart = NumberEdit(TabSheet_From);
  Edit_FromEnd = NumberEdit(TabSheet_From);
  Button_FromProbe = new QPushButton(tr("終点を調べる..."), TabSheet_From);
  Button_FromProbe->setToolTip(
      tr("始点から数回の小さなリクエストで、サーバにあるファイルの終点を調べます。"));
  ComboBox_FromMax = MaxComboBox(TabSheet_From);
  CSpinEdit_FromDepth = DepthSpinEdit(TabSheet_From);

  grid->addWidget(new QLabel(tr("基本ディレクトリ(URL)"), TabSheet_From), 0, 0);
  auto* dirRow = new QHBoxLayout;
  dirRow->addWidget(Edit_FromDir, 1);
  dirRow->addWidget(Button_FromAddress);
  grid->addLayout(dirRow, 0, 1);
  grid->addWidget(Button_Folder, 0, 2);
  LayOutSidePage(grid, TabSheet_From, Edit_FromFile, Button_FromFile, Edit_FromStart, Edit_FromEnd,
                 ComboBox_FromMax, CSpinEdit_FromDepth, Button_FromProbe);
  connect(Button_Folder, &QPushButton::clicked, this, &TMainForm::Button_FolderClick);
  connect(Button_FromProbe, &QPushButton::clicked, this, &TMainForm::Button_FromProbeClick);
  // Passes the base field's current text to the address dialog. MirrorModel shows this button only
  // while that text is the address of a run file.
  connect(Button_FromAddress, &QToolButton::clicked, this,
          [this] { OpenAddressJob(Edit_FromDir->text()); });
  return TabSheet_From;
}

// Unlike the From page, row 0 holds a browse button and a new-folder button beside the base folder
// field.
QWidget* TMainForm::BuildToPage() {
  TabSheet_To = new QWidget;
  auto* grid = new QGridLayout(TabSheet_To);
  Tighten(grid);
  Edit_ToDir = new QLineEdit(TabSheet_To);
  Button_ToDir = new QPushButton(QStringLiteral("…"), TabSheet_To);
  Button_ToDir->setToolTip(tr("ﾌｫﾙﾀﾞを参照します"));
  Button_ToDir->setFixedWidth(28);
  Button_ToNew = new QPushButton(tr("新規"), TabSheet_To);
  Button_ToNew->setFixedWidth(48);
  Edit_ToFile = new QLineEdit(TabSheet_To);
  Edit_ToFile->setToolTip(PatternHint());
  Button_ToFile = HiddenButton(QStringLiteral("…"), TabSheet_To);
  Edit_ToStart = NumberEdit(TabSheet_To);
  Edit_ToEnd = NumberEdit(TabSheet_To);
  ComboBox_ToMax = MaxComboBox(TabSheet_To);
  CSpinEdit_ToDepth = DepthSpinEdit(TabSheet_To);
  // Linked to the From page until the settings say otherwise.
  Edit_ToFile->setEnabled(false);
  Button_ToFile->setEnabled(false);
  Edit_ToStart->setEnabled(false);
  Edit_ToEnd->setEnabled(false);

  auto* dirRow = new QHBoxLayout;
  dirRow->addWidget(Edit_ToDir, 1);
  dirRow->addWidget(Button_ToDir);
  dirRow->addWidget(Button_ToNew);
  grid->addWidget(new QLabel(tr("基本フォルダ　"), TabSheet_To), 0, 0);
  grid->addLayout(dirRow, 0, 1);
  LayOutSidePage(grid, TabSheet_To, Edit_ToFile, Button_ToFile, Edit_ToStart, Edit_ToEnd,
                 ComboBox_ToMax, CSpinEdit_ToDepth);
  connect(Button_ToDir, &QPushButton::clicked, this, &TMainForm::Button_ToDirClick);
  connect(Button_ToNew, &QPushButton::clicked, this, &TMainForm::Button_ToNewClick);
  return TabSheet_To;
}

// The two labels are handed back through the reference parameters, so the caller's members are
// set. The box has no parent until the constructor adds it to the layout.
QGroupBox* TMainForm::BuildPreviewBox(const QString& title, QLabel*& start, QLabel*& end) {
  auto* box = new QGroupBox(title);
  auto* grid = new QGridLayout(box);
  Tighten(grid);
  start = new QLabel(box);
  end = new QLabel(box);
  for (QLabel* label : {start, end}) {
    label->setTextFormat(Qt::PlainText);  // names are shown as typed, never as markup
    // The Ignored policy lets a long name clip instead of widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long names clip
  }
  grid->addWidget(new QLabel(tr("始点:"), box), 0, 0);
  grid->addWidget(start, 0, 1);
  grid->addWidget(new QLabel(tr("終点:"), box), 1, 0);
  grid->addWidget(end, 1, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

void TMainForm::ConnectFields() {
  // textChanged also fires on setText from code; the blockers in Mirror are what keep a mirrored
  // value from being fed back.
  const auto edit = [this](QLineEdit* field, TFieldId id) {
    connect(field, &QLineEdit::textChanged, this,
            [this, id](const QString& text) { Model.SetText(id, text.toStdString()); });
  };
  edit(Edit_FromDir, TFieldId::FromDir);
  edit(Edit_FromFile, TFieldId::FromFile);
  edit(Edit_FromStart, TFieldId::FromStart);
  edit(Edit_FromEnd, TFieldId::FromEnd);
  edit(Edit_ToDir, TFieldId::ToDir);
  edit(Edit_ToFile, TFieldId::ToFile);
  edit(Edit_ToStart, TFieldId::ToStart);
  edit(Edit_ToEnd, TFieldId::ToEnd);
  const auto combo = [this](QComboBox* field, TFieldId id) {
    connect(field, &QComboBox::editTextChanged, this,
            [this, id](const QString& text) { Model.SetText(id, StoredMaxText(text)); });
  };
  combo(ComboBox_FromMax, TFieldId::FromMax);
  combo(ComboBox_ToMax, TFieldId::ToMax);
  // The depth goes to the model through its own call, for each side.
  connect(CSpinEdit_FromDepth, &QSpinBox::valueChanged, this,
          [this](int value) { Model.SetDepth(TSide::From, value); });
  connect(CSpinEdit_ToDepth, &QSpinBox::valueChanged, this,
          [this](int value) { Model.SetDepth(TSide::To, value); });

  // Every model change redraws both pages. Model messages are shown as message boxes with this
  // window as parent.
  Model.SetChangedHandler([this] { MirrorModel(); });
  Model.SetMessageHandler([this](const std::string& text, const std::string& caption) {
    ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption));
  });
}

void TMainForm::MirrorModel() {
  MirrorSide(Model.From(),
             {Edit_FromDir, Edit_FromFile, Edit_FromStart, Edit_FromEnd, ComboBox_FromMax,
              CSpinEdit_FromDepth, Label_PreStartFrom, Label_PreEndFrom});
  MirrorSide(Model.To(), {Edit_ToDir, Edit_ToFile, Edit_ToStart, Edit_ToEnd, ComboBox_ToMax,
                          CSpinEdit_ToDepth, Label_PreStartTo, Label_PreEndTo});
  // The To fields can be linked to the From page; the model decides, after each change, which of
  // them the user may edit.
  Edit_ToFile->setEnabled(Model.ToFileEnabled());
  Button_ToFile->setEnabled(Model.ToFileEnabled());
  Edit_ToStart->setEnabled(Model.ToStartEnabled());
  Edit_ToEnd->setEnabled(Model.ToEndEnabled());
  const QString fromDir = QString::fromStdString(Model.From().Dir);
  // Re-checked only when the From base changes. At first LastFromDir is empty, so an empty base
  // changes nothing and the button keeps the hidden state set when the page was built.
  if (fromDir != LastFromDir) {
    LastFromDir = fromDir;
    Button_FromAddress->setVisible(IsRunFileAddress(fromDir));
  }
}

// Order matters. The defaults are mirrored, the settings are reset and the store is read into the
// settings and the model, the To fields are enabled, both sides are recomputed, and only then are
// drops accepted.
void TMainForm::FormCreate() {
  MirrorModel();  // the initial values, before anything is loaded
  LoadSupportInfo();
  // Settings are reset to their defaults before the store is read into them.
  Settings = TSettings{};
  LoadRegistrySettings(Settings, Model);
  Model.EnableToFields();
  FromChange();
  ToChange();
  setAcceptDrops(true);
}

// Both the settings and the model's fields go back to the store.
void TMainForm::FormCloseQuery() {
  SaveRegistrySettings(Settings, Model);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Form_Ope is null only until the constructor has finished building it.
  if (Form_Ope && Form_Ope->RunInProgress()) {
    event->ignore();  // a run is still ending; its summary comes first
    return;
  }
  FormCloseQuery();
  event->accept();
}

void TMainForm::About1Click() {
  ShowAboutBox(this);
}

void TMainForm::Exit1Click() {
  close();
}

// There are two failures with distinct messages. A missing help page is reported with the path
// that was looked for. Failing to open it is reported with OpenUrlFailureReason.
void TMainForm::HTMLH1Click() {
  // A help menu that does nothing leaves the user guessing: say what is wrong.
  const QString caption = tr("ヘルプ");
  const QString page = FindHelpPage();
  if (page.isEmpty()) {
    ShowMessageBox(this,
                   tr("ヘルプのページが見つかりません。\n%1\n\nPelloraを入れ直してください。")
                       .arg(HelpPagePath()),
                   caption, QMessageBox::Ok, TMsgIcon::Error);
    return;
  }
  // `failed` may run later, from TShell; the QPointer lets it do nothing if the window is gone by
  // then.
  const auto failed = [form = QPointer<TMainForm>(this), page, caption] {
    if (!form) return;
    ShowMessageBox(form,
                   tr("ヘルプを開けませんでした。\n%1\n\n%2").arg(page, OpenUrlFailureReason()),
                   caption, QMessageBox::Ok, TMsgIcon::Error);
  };
  // The failure path runs at once when OpenUrl returns false; otherwise TShell holds the callback.
  if (!TShell::OpenUrl(QUrl::fromLocalFile(page), failed)) failed();
}

void TMainForm::Button_ToDirClick() {
  const QString chosen =
      TShell::BrowseForFolder(this, tr("Toの基本フォルダを選択してください"), Edit_ToDir->text());
  // An empty result means the user cancelled. The path is set through the model, which then
  // mirrors it into Edit_ToDir.
  if (!chosen.isEmpty()) Model.SetText(TFieldId::ToDir, chosen.toStdString());
}

void TMainForm::Button_ToNewClick() {
  TOKBottomDlg dialog(Edit_ToDir->text(), this);
  // Only an accepted dialog with a non-empty new folder changes the To base.
  if (dialog.exec() == QDialog::Accepted && !dialog.NewBaseDir().isEmpty()) {
    Model.SetText(TFieldId::ToDir, dialog.NewBaseDir().toStdString());
  }
}

}  // namespace pellora

namespace pellora {

// The inner scope destroys the dialog before the options are read back.
void TMainForm::O1Click() {
  {
    TForm_Option dialog(Settings, Model, this);
    dialog.exec();
  }
  // Whatever the dialog ended with, the previews show the options as they are.
  Model.SetOptions(Settings.SequenceOptions());
  FromChange();
  ToChange();
}

}  // namespace pellora

namespace pellora {

void TMainForm::Button_StartClick() {
  if (Form_Ope->RunInProgress()) return;  // the last run is still showing its summary
  Button_Start->setText(tr("初期設定中"));
  // The two callbacks let the core talk to the user: the first only informs, and the second asks
  // Yes or No and returns true only for Yes.
  const TStartDialogs dialogs{
      [this](const std::string& text, const std::string& caption) {
        ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption));
      },
      [this](const std::string& text, const std::string& caption) {
        return ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption),
                              QMessageBox::Yes | QMessageBox::No,
                              TMsgIcon::Exclamation) == QMessageBox::Yes;
      }};
  // The progress window opens only when PrepareRunStart succeeds. Either way the caption is then
  // restored.
  if (PrepareRunStart(Model, Settings, dialogs)) Form_Ope->exec();
  Button_Start->setText(tr("ダウンロード開始(&D)"));
}

}  // namespace pellora
