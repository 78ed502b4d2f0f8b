#include "gui/download/progress_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "core/download/progress_text.h"
#include "core/download/thread_operation.h"
#include "core/platform/text_codec.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "gui/app/form_position.h"
#include "gui/download/error_dialog.h"
#include "gui/download/gauge.h"
#include "gui/download/retry_note.h"
#include "qtshared/form_font.h"
#include "qtshared/message_box.h"

namespace pellora {

namespace {

QPlainTextEdit* Memo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette face = memo->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Window));
  memo->setPalette(face);
  return memo;
}

QLabel* PathLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

TForm_Ope::TForm_Ope(TSettings& settings, const TSequenceModel& model,
                     std::function<void(const QString&)> setStartCaption, QWidget* parent)
    : QDialog(parent), Settings(settings), Model(model), StartCaption(std::move(setStartCaption)) {
  setWindowTitle(tr("ファイルのダウンロード中"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ApplyFormFont(this);

  Label1 = new QLabel(QStringLiteral("From :"), this);
  Label_Retry = PathLabel(this);
  Label_From = PathLabel(this);
  Label3 = new QLabel(QStringLiteral("To :"), this);
  Label_To = PathLabel(this);
  Label2 = new QLabel(tr("ヘッダ情報 :"), this);
  Memo_Header = Memo(this);
  Label4 = new QLabel(tr("ファイルデータ :"), this);
  Memo_Body = Memo(this);
  CGauge1 = new TCGauge(this);
  Label_Progress = PathLabel(this);
  Label_Transfers = PathLabel(this);
  Label_Transfers->hide();
  Button_Stop = new QPushButton(tr("強制終了"), this);
  Button_Stop->setFixedSize(75, 25);
  Label_Stopping = new QLabel(tr("今のファイルが終わるのを待って止めます。すぐに止めるには"
                                 "「今すぐ中止」を押してください。"),
                              this);
  Label_Stopping->setWordWrap(true);
  Label_Stopping->hide();

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 12, 8, 8);
  layout->setColumnMinimumWidth(0, 24);
  auto* fromLine = new QHBoxLayout;
  fromLine->addWidget(Label1);
  fromLine->addWidget(Label_Retry, 1);
  layout->addLayout(fromLine, 0, 0, 1, 2);
  layout->addWidget(Label_From, 1, 1);
  layout->addWidget(Label3, 2, 0, 1, 2);
  layout->addWidget(Label_To, 3, 1);
  layout->addWidget(Label2, 4, 0, 1, 2);
  layout->addWidget(Memo_Header, 5, 0, 1, 2);
  layout->addWidget(Label4, 6, 0, 1, 2);
  layout->addWidget(Memo_Body, 7, 0, 1, 2);
  layout->addWidget(CGauge1, 8, 0, 1, 2);
  layout->addWidget(Label_Progress, 9, 0, 1, 2);
  layout->addWidget(Label_Transfers, 10, 0, 1, 2);
  layout->addWidget(Label_Stopping, 11, 0, 1, 2);
  layout->addWidget(Button_Stop, 12, 0, 1, 2, Qt::AlignHCenter);
  layout->setRowStretch(5, 89);
  layout->setRowStretch(7, 105);
  layout->setColumnStretch(1, 1);
  Button_Stop->setFocus();
  resize(423, 445);
  CentreOnScreen(this);

  // The run's transfers use clients of their own on threads of their own: this
  // thread stays free for the windows while they wait.
  connect(Button_Stop, &QPushButton::clicked, this, &TForm_Ope::Button_StopClick);
  RefreshTimer.setSingleShot(true);
  connect(&RefreshTimer, &QTimer::timeout, this, &TForm_Ope::RefreshDue);
  // Posted reports are picked up in batches: the run does not wake this thread
  // for each one.
  PostedTimer.setInterval(kPostedMs);
  connect(&PostedTimer, &QTimer::timeout, this, &TForm_Ope::RunPosted);
}

TForm_Ope::~TForm_Ope() {
  if (Worker) {
    // Only reachable when the program ends during a run: let the worker finish its
    // synchronized calls here instead of waiting on an event loop that is gone.
    Worker->Abort();
    while (!Worker->Finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Worker->Join();
  }
}

void TForm_Ope::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm_Ope::FormShow() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  Latest.Header.clear();
  Latest.BodyStart.clear();
  Latest.HeaderChanged = Latest.BodyChanged = false;
  Latest.Progress.clear();
  Latest.Transfers.clear();
  Latest.StepFraction = 0;
  Latest.GaugeChanged = true;
  Memo_Header->clear();
  Memo_Body->clear();
  if (Worker) return;  // the previous run is still ending
  FileInProgress = false;
  StopWaits = false;
  Button_Stop->setText(tr("強制終了"));
  Button_Stop->setFixedWidth(75);
  Label_Stopping->hide();
  Worker =
      std::make_unique<TThread_Operation>(static_cast<TRunHost&>(*this), MakeRunSetup(Settings));
  PostedTimer.start();
  Worker->Start(
      [this] { QMetaObject::invokeMethod(this, &TForm_Ope::FinishWorker, Qt::QueuedConnection); });
}

void TForm_Ope::FinishWorker() {
  if (!Worker) return;
  Worker->Join();
  PostedTimer.stop();
  RunPosted();  // before the run goes: its posted calls refer to it
  Worker.reset();
}

void TForm_Ope::Button_StopClick() {
  AskToStop();
}

void TForm_Ope::AskToStop() {
  if (InSynchronizedCall || FileInProgress) {
    StopDuringFile();
    return;
  }
  RequestClose();
}

void TForm_Ope::StopDuringFile() {
  // The first stop takes effect once the file step is complete; the run learns of
  // it now, as it may be ahead of what the window shows. Asked again, the stop
  // ends the transfers at once.
  if (Worker && !Worker->Finished()) {
    if (StopWaits) {
      Worker->Abort();
    } else {
      Worker->Terminate();
    }
  }
  if (!StopWaits) {
    StopWaits = true;
    Button_Stop->setText(tr("今すぐ中止"));
    Button_Stop->setFixedWidth(std::max(75, Button_Stop->sizeHint().width()));
    Label_Stopping->show();
  }
  ClosePending = true;
}

void TForm_Ope::RequestClose() {
  // Tried again once the file step in progress is complete.
  if (InSynchronizedCall || FileInProgress) {
    ClosePending = true;
    return;
  }
  if (isVisible()) {
    close();
  } else {
    FormClose();
  }
}

void TForm_Ope::closeEvent(QCloseEvent* event) {
  if (InSynchronizedCall || FileInProgress) {
    StopDuringFile();
    event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

void TForm_Ope::reject() {
  AskToStop();
}

void TForm_Ope::keyPressEvent(QKeyEvent* event) {
  // Escape does not stop a run: only the stop button and the close box do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm_Ope::FormClose() {
  Refresh();  // the window keeps the last file of the run
  if (Worker && !Worker->Finished()) Worker->Terminate();
  if (isVisible()) done(QDialog::Rejected);
}

void TForm_Ope::RunSynchronized(const std::function<void()>& call) {
  InSynchronizedCall = true;
  call();
  InSynchronizedCall = false;
  if (ClosePending) {
    ClosePending = false;
    RequestClose();
  }
}

void TForm_Ope::Synchronize(const std::function<void()>& call) {
  const auto run = [this, &call] {
    RunPosted();  // what the run posted before comes first
    RunSynchronized(call);
  };
  if (QThread::currentThread() == thread()) {
    run();
  } else {
    QMetaObject::invokeMethod(this, run, Qt::BlockingQueuedConnection);
  }
}

void TForm_Ope::Post(std::function<void()> call) {
  if (QThread::currentThread() == thread()) {
    RunSynchronized(call);
    return;
  }
  bool full = false;
  {
    const std::lock_guard<std::mutex> lock(PostedMutex);
    Posted.push_back(std::move(call));
    full = Posted.size() >= kMostPosted;
  }
  // A window that falls behind holds the run back instead of lagging ever further.
  if (full) Synchronize([] {});
}

void TForm_Ope::RunPosted() {
  std::vector<std::function<void()>> calls;
  {
    const std::lock_guard<std::mutex> lock(PostedMutex);
    calls.swap(Posted);
  }
  for (const auto& call : calls) RunSynchronized(call);
}

TRunFields TForm_Ope::ReadFields() {
  return RunFieldsOf(Model);
}

void TForm_Ope::SetStartCaption(const std::string& caption) {
  if (StartCaption) StartCaption(QString::fromStdString(caption));
}

// The run's reports only update `Latest`; the widgets follow at the next refresh.
void TForm_Ope::SetGaugeRange(int64_t minimum, int64_t maximum) {
  Latest.GaugeMin = minimum;
  Latest.GaugeMax = maximum;
  Latest.GaugeChanged = true;
  ScheduleRefresh();
}

void TForm_Ope::SetGaugePosition(int64_t position) {
  Latest.GaugePosition = position;
  Latest.StepFraction = 0;
  Latest.GaugeChanged = true;
  ScheduleRefresh();
}

void TForm_Ope::ShowCurrentFile(const std::string& url, const std::string& localPath) {
  // From here until the file is stored the run waits for its transfer outside a
  // synchronized call; that wait belongs to the file's step all the same.
  FileInProgress = true;
  Latest.Url = url;
  Latest.LocalPath = localPath;
  Latest.RetryNote.clear();
  Latest.RetryReason.clear();
  Latest.FileChanged = true;
  // The panes show this file's reply or nothing, and change with the names.
  Latest.Header.clear();
  Latest.BodyStart.clear();
  Latest.HeaderChanged = Latest.BodyChanged = true;
  Latest.Progress.clear();
  Latest.StepFraction = 0;
  Latest.GaugeChanged = true;
  ScheduleRefresh();
}

void TForm_Ope::ShowReply(const std::string& header, const std::string& bodyStart) {
  Latest.Header = header;
  Latest.BodyStart = bodyStart;
  Latest.HeaderChanged = Latest.BodyChanged = true;
  ClearCurrentRetryNote();  // the file's transfer is over
  ScheduleRefresh();
}

void TForm_Ope::ShowRetry(const TRetryNotice& notice) {
  Latest.RetryNote = RetryNoteText(notice, Latest.Url);
  // A server's words: never taken for markup.
  Latest.RetryReason =
      notice.Reason.empty()
          ? QString()
          : Qt::convertFromPlainText(QString::fromStdString(notice.Reason), Qt::WhiteSpaceNormal);
  Latest.RetryOfCurrent = notice.Url == Latest.Url;
  Latest.FileChanged = true;
  ScheduleRefresh();
}

void TForm_Ope::ShowTransferProgress(const TTransferProgress& progress) {
  if (progress.Header != Latest.Header) {
    Latest.Header = progress.Header;
    Latest.HeaderChanged = true;
  }
  if (progress.BodyStart != Latest.BodyStart) {
    Latest.BodyStart = progress.BodyStart;
    Latest.BodyChanged = true;
  }
  // A reply has come: the try the note announced is under way.
  if (!progress.Header.empty()) ClearCurrentRetryNote();
  Latest.Progress = progress.Header.empty()
                        ? QString()
                        : QString::fromStdString(
                              FilePlaceText(progress.FromNumber, Latest.GaugeMin, Latest.GaugeMax) +
                              "  " + FileProgressText(progress));
  Latest.Transfers =
      progress.Connections > 1 ? QString::fromStdString(TransfersText(progress)) : QString();
  Latest.StepFraction = StepFraction(progress);
  Latest.GaugeChanged = true;
  ScheduleRefresh();
}

void TForm_Ope::ClearCurrentRetryNote() {
  if (!Latest.RetryOfCurrent || Latest.RetryNote.isEmpty()) return;
  Latest.RetryNote.clear();
  Latest.RetryReason.clear();
  Latest.RetryOfCurrent = false;
  Latest.FileChanged = true;
}

void TForm_Ope::EndTransferShown() {
  ClearCurrentRetryNote();
  Latest.Progress.clear();
  Latest.StepFraction = 0;
  Latest.GaugeChanged = true;
}

void TForm_Ope::ScheduleRefresh() {
  if (RefreshTimer.isActive()) return;
  const qint64 since = SinceRefresh.isValid() ? SinceRefresh.elapsed() : kRefreshMs;
  RefreshTimer.start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
}

void TForm_Ope::Refresh() {
  RefreshTimer.stop();
  ShowLatest(true);
}

void TForm_Ope::RefreshDue() {
  ShowLatest(!SinceReplyShown.isValid() || SinceReplyShown.elapsed() >= kReplyRefreshMs);
  if (Latest.ReplyChanged()) ScheduleRefresh();  // the memos follow when their turn comes
}

void TForm_Ope::ShowLatest(bool withReply) {
  SinceRefresh.start();
  // The names change only with the panes, so no reply is ever shown under the
  // names of another file.
  if (Latest.FileChanged && (withReply || !Latest.ReplyChanged())) {
    Latest.FileChanged = false;
    Label_From->setText(QString::fromStdString(Latest.Url));
    Label_To->setText(QString::fromStdString(Latest.LocalPath));
    Label_Retry->setText(Latest.RetryNote);
    Label_Retry->setToolTip(Latest.RetryReason);
  }
  if (withReply && Latest.ReplyChanged()) {
    SinceReplyShown.start();
    if (Latest.HeaderChanged) Memo_Header->setPlainText(QString::fromStdString(Latest.Header));
    if (Latest.BodyChanged) {
      Memo_Body->setPlainText(QString::fromStdString(TextFromBytes(Latest.BodyStart)));
    }
    Latest.HeaderChanged = Latest.BodyChanged = false;
  }
  if (Latest.GaugeChanged) {
    Latest.GaugeChanged = false;
    CGauge1->SetMaxValue(Latest.GaugeMax);
    CGauge1->SetMinValue(Latest.GaugeMin);
    CGauge1->SetProgress(Latest.GaugePosition);
    CGauge1->SetStepFraction(Latest.StepFraction);
    if (Label_Progress->text() != Latest.Progress) Label_Progress->setText(Latest.Progress);
    if (Label_Transfers->text() != Latest.Transfers) {
      Label_Transfers->setText(Latest.Transfers);
      Label_Transfers->setHidden(Latest.Transfers.isEmpty());
    }
  }
}

TErrorChoice TForm_Ope::AskAfterMissingFile(const std::string&, const std::string& reason) {
  Refresh();  // the dialog names the file the window shows
  TForm_FromErrDlg dialog(Label_From->text(), this, QString::fromStdString(reason));
  switch (dialog.exec()) {
    case TForm_FromErrDlg::ResultStop:
      return TErrorChoice::Stop;
    case TForm_FromErrDlg::ResultIgnore:
      Settings.ShowCaution = false;  // and in the runs after this one
      return TErrorChoice::IgnoreFromNowOn;
    case TForm_FromErrDlg::ResultSkip:
      return TErrorChoice::Skip;
    default:
      return TErrorChoice::Closed;
  }
}

void TForm_Ope::ShowMessage(const std::string& text, const std::string& caption, TRunIcon icon) {
  if (icon == TRunIcon::Error) EndTransferShown();  // nothing of the file was stored
  Refresh();  // the summary comes with the run's last file on show
  // Over the main window once the progress window is gone.
  QWidget* owner = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
  ShowMessageBox(owner, QString::fromStdString(text), QString::fromStdString(caption),
                 QMessageBox::Ok, icon == TRunIcon::Error ? TMsgIcon::Error : TMsgIcon::None);
}

void TForm_Ope::StepFinished(const TStepResult&) {
  FileInProgress = false;
  EndTransferShown();
}

void TForm_Ope::CloseProgress() {
  FileInProgress = false;
  Refresh();
  RequestClose();
}

}  // namespace pellora
