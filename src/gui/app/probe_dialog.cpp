/*
 * Shows one TRunProbe, which the dialog owns, and runs it on a worker thread that starts when the
 * dialog is first shown. Progress views and the final result are posted back to the GUI thread
 * with queued calls. Finished joins the thread, keeps the result in Found and accepts. The Stop
 * button, Escape and the close box only ask the probe to stop. The destructor stops the probe and
 * joins the thread.
 */
#include "gui/app/probe_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtshared/form_font.h"

namespace pellora {

namespace {

// An unknown bound shows as a dash.
QString Shown(const std::optional<int32_t>& number) {
  return number ? QString::number(*number) : TProbeDlg::tr("－");
}

}  // namespace

TProbeDlg::TProbeDlg(const TRunSetup& setup, TProbeTarget target, QWidget* parent)
    : QDialog(parent), Probe(setup, target) {
  setWindowTitle(tr("終点を調べています"));
  setModal(true);
  ApplyFormFont(this);
  auto* layout = new QVBoxLayout(this);
  Label_Target = new QLabel(this);
  Label_Target->setTextFormat(Qt::PlainText);
  Label_Target->setText(tr("始点 : %1").arg(QString::fromStdString(target.UrlOf(target.Start))));
  Label_Target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long URLs clip
  Label_Progress = new QLabel(this);
  Label_Progress->setTextFormat(Qt::PlainText);
  Label_Progress->setText(tr("接続しています..."));
  Label_Progress->setMinimumWidth(360);
  Button_Stop = new QPushButton(tr("中止"), this);
  layout->addWidget(Label_Target);
  layout->addWidget(Label_Progress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_Stop);
  layout->addLayout(buttons);
  connect(Button_Stop, &QPushButton::clicked, this, &TProbeDlg::Button_StopClick);

  // Called on the probe's thread: each view goes to the dialog's own as a value.
  // A call still queued when the dialog goes is dropped with it.
  Probe.SetProgress([this](const TProbeProgress& progress) {
    QMetaObject::invokeMethod(
        this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
  });
}

TProbeDlg::~TProbeDlg() {
  // Stop comes before join, so Run can return early instead of the join waiting out the whole
  // probe.
  Probe.Stop();
  if (Worker.joinable()) Worker.join();
}

void TProbeDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A later show must not start a second probe: assigning to a joinable std::thread would call
  // std::terminate, and a finished probe is not run again.
  if (Worker.joinable() || Found) return;
  Worker = std::thread([this] {
    // The result is moved into the queued call, so the thread shares nothing with the dialog after
    // Run returns.
    TProbeResult result = Probe.Run();
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)]() mutable { Finished(std::move(result)); },
        Qt::QueuedConnection);
  });
}

void TProbeDlg::ShowProgress(const TProbeProgress& progress) {
  // Once a stop has been asked for, late progress views are dropped, so the stopping text set by
  // Button_StopClick stays.
  if (Probe.StopRequested()) return;
  Label_Progress->setText(tr("リクエスト : %1 回\nファイルあり : %2\nファイルなし : %3\n"
                             "確認中 : %4")
                              .arg(progress.Requests)
                              .arg(Shown(progress.Present), Shown(progress.Missing))
                              .arg(progress.Asking));
}

void TProbeDlg::Finished(TProbeResult result) {
  if (Worker.joinable()) Worker.join();  // its last act was to post this
  Found = std::move(result);
  accept();
}

void TProbeDlg::Button_StopClick() {
  Probe.Stop();
  Button_Stop->setEnabled(false);
  Label_Progress->setText(tr("中止しています..."));
}

void TProbeDlg::reject() {
  // Closes only once the probe has ended (Finished).
  if (!Found) Button_StopClick();
}

}  // namespace pellora
