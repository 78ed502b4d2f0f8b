/*
 * Turns the address of one file in a numbered series into a download job, where the user picks
 * which number in the address counts up and over what range. AddressChanged splits the typed
 * address with SplitAddress, rebuilds one radio button and one run line per number found, and
 * starts the range at the split's chosen number. ChoiceChanged moves the range to another number,
 * and RangeChanged redraws every run line, the preview and the OK button's state. Parsed (empty
 * when the address fails to split), Chosen and the two spin boxes are the state these share, and
 * Job reads them when the dialog is done.
 */
#include "gui/app/address_job_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "core/net/url/url_text.h"
#include "gui/app/form_position.h"
#include "qtshared/form_font.h"

namespace pellora {

namespace {

// Upper bound of both spin boxes and the cap on every derived end value, so that the int64 sums
// below come back into int32 without wrapping.
constexpr int32_t kMaxNumber = std::numeric_limits<int32_t>::max();

// Addresses are long and unbroken: they clip rather than widen the dialog past
// the screen; the tooltip holds the whole text.
QLabel* AddressLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

void SetAddressText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setToolTip(text);
}

QSpinBox* NumberSpinBox(QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  // A floor of zero means a typed start can never be negative here.
  spin->setRange(0, kMaxNumber);
  spin->setAttribute(Qt::WA_InputMethodEnabled, false);  // digits only: no input method
  spin->setMinimumWidth(110);
  return spin;
}

// Which digits of the address a choice counts up: the digits as written and where
// they are, numbered when that part holds more than one number.
QString NumberCaption(const std::string& address, const TAddressSplit& split, size_t index) {
  // Counts the numbers that sit in the same part (file name or query) to decide whether a place is
  // needed; for Numbers = [file, file, query], index 1 has inPart 2 and before 1, so it reads as
  // the 2nd number of the file name, while index 2 is alone in the query and gets no place.
  const TAddressNumber& number = split.Numbers[index];
  const auto samePart = [&number](const TAddressNumber& other) {
    return other.InQuery == number.InQuery;
  };
  const auto inPart = std::count_if(split.Numbers.begin(), split.Numbers.end(), samePart);
  const auto before = std::count_if(split.Numbers.begin(), split.Numbers.begin() + index, samePart);
  const QString digits = QString::fromStdString(address.substr(number.Offset, number.Digits));
  QString caption;
  if (inPart > 1) {
    const QString place = QString::number(before + 1);
    caption = number.InQuery
                  ? TAddressJobDlg::tr("「%1」 クエリ（?の後）の%2番目の数値").arg(digits, place)
                  : TAddressJobDlg::tr("「%1」 ファイル名の%2番目の数値").arg(digits, place);
  } else {
    caption = number.InQuery ? TAddressJobDlg::tr("「%1」 クエリ（?の後）の数値").arg(digits)
                             : TAddressJobDlg::tr("「%1」 ファイル名の数値").arg(digits);
  }
  // A padded number also gives its width, e.g. digits "007" with Digits 3 add "（3桁）" to the
  // caption.
  if (number.Padded)
    caption = TAddressJobDlg::tr("%1（%2桁）").arg(caption, QString::number(number.Digits));
  return caption;
}

// Why a number cannot count from `first` to `last`, in the window's words; the
// core has said that it cannot.
QString RangeProblemText(const TAddressNumber& number, int32_t first, int32_t last) {
  // The checks run in this order: negative start, then reversed range, then padding width; the
  // last line covers any other refusal the core gives.
  if (first < 0) return TAddressJobDlg::tr("始点が負の数になっています。");
  if (last < first) return TAddressJobDlg::tr("終点が始点より小さくなっています。");
  if (number.Padded) {
    return TAddressJobDlg::tr(
               "アドレスの数値は%1桁で書かれています。"
               "終点が%1桁を超えると、前のファイル名と重なります。")
        .arg(number.Digits);
  }
  return TAddressJobDlg::tr("この範囲では作成できません。");
}

QString RunText(const TAddressRun& run) {
  return TAddressJobDlg::tr("始点: %1\n終点: %2")
      .arg(QString::fromStdString(run.First), QString::fromStdString(run.Last));
}

}  // namespace

bool IsWebAddress(const QString& text) {
  // Trims first, and a line break or NUL byte rejects the text before the scheme is read; the
  // scheme is compared in lower case, so "HTTPS" passes.
  const std::string address = text.trimmed().toStdString();
  if (HasRequestBreakingByte(address)) return false;
  const std::optional<std::string> scheme = UrlScheme(address);
  if (!scheme) return false;
  const QString name = QString::fromStdString(*scheme).toLower();
  return name == QStringLiteral("http") || name == QStringLiteral("https");
}

bool IsRunFileAddress(const QString& text) {
  if (!IsWebAddress(text)) return false;
  // True only when the address splits and at least one of its numbers lies outside the query.
  const auto result = SplitAddress(text.trimmed().toStdString());
  const auto* split = std::get_if<TAddressSplit>(&result);
  return split && std::any_of(split->Numbers.begin(), split->Numbers.end(),
                              [](const TAddressNumber& number) { return !number.InQuery; });
}

QString AddressProblemText(TAddressProblem problem) {
  switch (problem) {
    case TAddressProblem::Empty:
      return TAddressJobDlg::tr("連番のファイルのうち1つのアドレスを入力してください。");
    case TAddressProblem::BreakingByte:
      return TAddressJobDlg::tr("アドレスに改行文字またはNUL文字が含まれています。");
    case TAddressProblem::Scheme:
      return TAddressJobDlg::tr("http:// または https:// で始まるアドレスを入力してください。");
    case TAddressProblem::NoHost:
      return TAddressJobDlg::tr(
          "アドレスにホスト名がありません。\n"
          "http://ホスト名/フォルダ/ファイル名 の形で入力してください。");
    case TAddressProblem::NoPath:
      return TAddressJobDlg::tr("アドレスのホスト名の後にファイル名がありません。");
    case TAddressProblem::NoNumber:
      return TAddressJobDlg::tr(
          "アドレスのファイル名にもクエリ（?の後）にも、"
          "連番にできる数値がありません。");
  }
  // Reached only for a value outside the listed cases, since each case returns.
  return TAddressJobDlg::tr("このアドレスからは作成できません。");
}

TAddressJobDlg::TAddressJobDlg(const QString& address, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("アドレスから作成"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ApplyFormFont(this);

  Edit_Address = new QLineEdit(this);
  Edit_Address->setMinimumWidth(420);

  GroupBox_Numbers = new QGroupBox(tr("カウントアップする数値"), this);
  NumberRows = new QVBoxLayout(GroupBox_Numbers);
  NumberButtons = new QButtonGroup(this);

  SpinBox_First = NumberSpinBox(this);
  SpinBox_Last = NumberSpinBox(this);
  auto* range = new QGroupBox(tr("数値部分"), this);
  auto* rangeRow = new QHBoxLayout(range);
  rangeRow->addWidget(new QLabel(tr("始点"), range));
  rangeRow->addWidget(SpinBox_First);
  rangeRow->addSpacing(16);
  rangeRow->addWidget(new QLabel(tr("終点"), range));
  rangeRow->addWidget(SpinBox_Last);
  rangeRow->addStretch();

  // The preview, or why there is none in its place: the dialog keeps its size
  // while the user types through texts that give no run.
  auto* preview = new QGroupBox(tr("From（リモート）のファイル"), this);
  Stack_Preview = new QStackedWidget(preview);
  auto* runPage = new QWidget(Stack_Preview);
  auto* previewGrid = new QGridLayout(runPage);
  previewGrid->setContentsMargins(0, 0, 0, 0);
  Label_PreStartFrom = AddressLabel(runPage);
  Label_PreEndFrom = AddressLabel(runPage);
  previewGrid->addWidget(new QLabel(tr("始点:"), runPage), 0, 0);
  previewGrid->addWidget(Label_PreStartFrom, 0, 1);
  previewGrid->addWidget(new QLabel(tr("終点:"), runPage), 1, 0);
  previewGrid->addWidget(Label_PreEndFrom, 1, 1);
  previewGrid->setColumnStretch(1, 1);
  previewGrid->setRowStretch(2, 1);
  auto* problemPage = new QWidget(Stack_Preview);
  auto* problemRows = new QVBoxLayout(problemPage);
  problemRows->setContentsMargins(0, 0, 0, 0);
  Label_Problem = new QLabel(problemPage);
  Label_Problem->setTextFormat(Qt::PlainText);
  Label_Problem->setWordWrap(true);
  Label_Detail = new QLabel(problemPage);
  Label_Detail->setTextFormat(Qt::PlainText);
  Label_Detail->setWordWrap(true);
  Label_Detail->setEnabled(false);  // greyed: the same problem again, for reference
  problemRows->addWidget(Label_Problem);
  problemRows->addWidget(Label_Detail);
  problemRows->addStretch();
  Stack_Preview->addWidget(runPage);
  Stack_Preview->addWidget(problemPage);
  (new QVBoxLayout(preview))->addWidget(Stack_Preview);
  // The local name below the remote preview, not in its grid: its longer caption
  // would push the addresses aside.
  Label_ToFile = AddressLabel(this);
  auto* toFileRow = new QHBoxLayout;
  toFileRow->addWidget(new QLabel(tr("To（ローカル）のファイル名:"), this));
  toFileRow->addWidget(Label_ToFile, 1);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(new QLabel(tr("ファイルのアドレス(URL)"), this));
  addressRow->addWidget(Edit_Address, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(addressRow);
  layout->addWidget(GroupBox_Numbers);
  layout->addWidget(range);
  layout->addWidget(preview);
  layout->addLayout(toFileRow);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(Edit_Address, &QLineEdit::textChanged, this, &TAddressJobDlg::AddressChanged);
  connect(NumberButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) ChoiceChanged(static_cast<size_t>(id));
  });
  connect(SpinBox_First, &QSpinBox::valueChanged, this, &TAddressJobDlg::RangeChanged);
  connect(SpinBox_Last, &QSpinBox::valueChanged, this, &TAddressJobDlg::RangeChanged);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);  // Escape too

  // When the text changes, setText runs AddressChanged through the signal; it rebuilds everything
  // from scratch, so the second, explicit run is harmless.
  Edit_Address->setText(address.trimmed());
  AddressChanged();  // also for an empty address, which sets no text
  // At least 600 pixels wide, whatever the layout asks for.
  resize(std::max(sizeHint().width(), 600), sizeHint().height());
  Edit_Address->setFocus();
  CentreOnScreen(this);
}

// Takes Chosen and the range as they were last shown; the target folder comes from the caller.
TAddressJob TAddressJobDlg::Job(const std::string& toDir) const {
  TAddressJob job;
  job.Choice = Chosen;
  job.First = SpinBox_First->value();
  job.Last = SpinBox_Last->value();
  job.ToDir = toDir;
  return job;  // no To file name: the number's own, the file name without the query
}

void TAddressJobDlg::AddressChanged() {
  // The old rows are deleted first, so the group and layout hold only the numbers of the address
  // now typed, with ids matching their indices.
  for (QRadioButton* radio : Radio_Numbers) delete radio;
  for (QLabel* label : Label_Runs) delete label;
  Radio_Numbers.clear();
  Label_Runs.clear();

  const std::string address = Edit_Address->text().trimmed().toStdString();
  auto result = SplitAddress(address);
  // On a split error Parsed is emptied, which makes ChoiceChanged and RangeChanged return at once;
  // the controls are disabled, the previews cleared and OK disabled.
  if (const auto* error = std::get_if<TAddressError>(&result)) {
    Parsed.reset();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{GroupBox_Numbers, SpinBox_First, SpinBox_Last}) {
      widget->setEnabled(false);
    }
    for (QLabel* label : {Label_PreStartFrom, Label_PreEndFrom, Label_ToFile}) {
      SetAddressText(label, QString());
    }
    ShowProblem(AddressProblemText(error->Problem), error->Message);
    OKBtn->setEnabled(false);
    return;
  }
  Parsed = std::get<TAddressSplit>(std::move(result));
  for (QWidget* widget :
       std::initializer_list<QWidget*>{GroupBox_Numbers, SpinBox_First, SpinBox_Last}) {
    widget->setEnabled(true);
  }
  for (size_t i = 0; i < Parsed->Numbers.size(); ++i) {
    // The button id is the number's index in Parsed->Numbers, which ChoiceChanged and Label_Runs
    // rely on.
    auto* radio = new QRadioButton(NumberCaption(address, *Parsed, i), GroupBox_Numbers);
    auto* run = AddressLabel(GroupBox_Numbers);
    run->setContentsMargins(20, 0, 0, 4);  // under its button's text
    NumberButtons->addButton(radio, static_cast<int>(i));
    NumberRows->addWidget(radio);
    NumberRows->addWidget(run);
    Radio_Numbers.push_back(radio);
    Label_Runs.push_back(run);
  }
  // A new address starts from its own number: one file, the one given.
  Chosen = Parsed->Chosen;
  // Chosen is set before the check, so the idToggled this emits reaches ChoiceChanged with choice
  // == Chosen and is ignored.
  Radio_Numbers[static_cast<int>(Chosen)]->setChecked(true);
  {
    // The blockers stop RangeChanged from drawing a half-set range (new start, old end); one
    // explicit call follows instead.
    const QSignalBlocker blockFirst(SpinBox_First);
    const QSignalBlocker blockLast(SpinBox_Last);
    SpinBox_First->setValue(Parsed->Numbers[Chosen].Value);
    SpinBox_Last->setValue(Parsed->Numbers[Chosen].Value);
  }
  RangeChanged();
}

void TAddressJobDlg::ChoiceChanged(size_t choice) {
  // Nothing to do without a parsed address, or when the button checked is the one already chosen.
  if (!Parsed || choice == Chosen) return;
  // Another number keeps the count of files, from its own value: what its run
  // line showed.
  const int64_t count =
      std::max<int64_t>(0, int64_t{SpinBox_Last->value()} - SpinBox_First->value());
  const int32_t first = Parsed->Numbers[choice].Value;
  Chosen = choice;
  {
    const QSignalBlocker blockFirst(SpinBox_First);
    const QSignalBlocker blockLast(SpinBox_Last);
    SpinBox_First->setValue(first);
    // E.g. a range of 5 to 12 gives count 7, and choosing a number whose value is 100 sets 100 to
    // 107; a reversed range gives count 0, and an end past kMaxNumber is clamped to it.
    SpinBox_Last->setValue(static_cast<int32_t>(std::min<int64_t>(first + count, kMaxNumber)));
  }
  RangeChanged();
}

void TAddressJobDlg::RangeChanged() {
  if (!Parsed) return;
  const int32_t first = SpinBox_First->value();
  const int32_t last = SpinBox_Last->value();
  // A reversed range counts as 0, so the other rows then show a single file.
  const int64_t count = std::max<int64_t>(0, int64_t{last} - first);
  for (size_t i = 0; i < Parsed->Numbers.size(); ++i) {
    const TAddressNumber& number = Parsed->Numbers[i];
    // The chosen row uses the spin values; every other row starts at its own value and spans the
    // same count, the range ChoiceChanged would give it.
    const int32_t runFirst = i == Chosen ? first : number.Value;
    const int32_t runLast =
        i == Chosen ? last : static_cast<int32_t>(std::min<int64_t>(runFirst + count, kMaxNumber));
    QLabel* label = Label_Runs[static_cast<int>(i)];
    // Each row is checked on its own, so some rows can show runs while others show why they
    // cannot.
    const bool refused = AddressRangeError(*Parsed, i, runFirst, runLast).has_value();
    // A sentence wraps; addresses clip (their tooltip holds them whole).
    label->setWordWrap(refused);
    if (refused) {
      SetAddressText(label, RangeProblemText(number, runFirst, runLast));
    } else {
      SetAddressText(label, RunText(AddressRun(*Parsed, i, runFirst, runLast)));
    }
  }
  SetAddressText(Label_ToFile, QString::fromStdString(Parsed->Numbers[Chosen].LocalPattern));
  // Only the chosen number's check decides the preview and OK; the core's own text goes to the
  // greyed detail line.
  if (const std::optional<std::string> error = AddressRangeError(*Parsed, Chosen, first, last)) {
    SetAddressText(Label_PreStartFrom, QString());
    SetAddressText(Label_PreEndFrom, QString());
    ShowProblem(RangeProblemText(Parsed->Numbers[Chosen], first, last), *error);
    OKBtn->setEnabled(false);
    return;
  }
  const TAddressRun run = AddressRun(*Parsed, Chosen, first, last);
  SetAddressText(Label_PreStartFrom, QString::fromStdString(run.First));
  SetAddressText(Label_PreEndFrom, QString::fromStdString(run.Last));
  // Empty text shows the run page again and clears both problem labels.
  ShowProblem(QString(), std::string());
  OKBtn->setEnabled(true);
}

void TAddressJobDlg::ShowProblem(const QString& text, const std::string& detail) {
  Label_Problem->setText(text);
  Label_Detail->setText(QString::fromStdString(detail));
  // Page 0 is the run grid and page 1 the problem text, in the order they were added.
  Stack_Preview->setCurrentIndex(text.isEmpty() ? 0 : 1);
  if (text.isEmpty()) return;
  // A stack takes its pages' size hints, which know nothing of wrapped lines: the
  // problem's lines at the width the stack has decide how tall it must be.
  const QLayout* rows = Stack_Preview->currentWidget()->layout();
  if (rows->hasHeightForWidth()) {
    // The minimum height only ever grows, so the dialog does not shrink back and forth as the
    // problem text changes while typing.
    Stack_Preview->setMinimumHeight(
        std::max(Stack_Preview->minimumHeight(), rows->heightForWidth(Stack_Preview->width())));
  }
}

}  // namespace pellora
