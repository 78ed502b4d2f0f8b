#include "core/download/request_input.h"
#include "core/download/run_probe.h"
#include "core/download/run_setup.h"
#include "gui/app/main_form.h"
#include "gui/app/probe_dialog.h"
#include "qtshared/message_box.h"

namespace pellora {

// Where the From run really ends, found with a few small requests (TRunProbe);
// the user decides whether the numbers found become the From start and end.

void TMainForm::Button_FromProbeClick() {
  // The start as a run takes it: an empty field is 0, a number must be one.
  Model.InputError = 0;
  Model.NormalizeNumberFields();
  Model.CheckFileInt();
  if (Model.InputError != 0) return;
  // Nothing is asked of a server with what no request may carry.
  if (const auto errors = RequestInputErrors(Settings, Model); !errors.empty()) {
    ShowMessageBox(this, QString::fromStdString(errors.front().Text),
                   QString::fromStdString(errors.front().Caption));
    return;
  }

  std::optional<TProbeResult> result;
  {
    TProbeDlg dialog(MakeRunSetup(Settings), ProbeTargetOf(RunFieldsOf(Model), Settings.AutoSlash),
                     this);
    dialog.exec();
    result = dialog.Result();
  }
  if (!result) return;
  const TRunMessage report = ProbeReport(*result, false);
  const QString text = QString::fromStdString(report.Text);
  const QString caption = QString::fromStdString(report.Caption);
  switch (result->End) {
    case TProbeEnd::EndFound: {
      const QString first = QString::number(*result->First);
      const QString last = QString::number(*result->Last);
      const auto answer = ShowMessageBox(
          this, tr("%1\n\nFromの始点を %2、終点を %3 に設定しますか？").arg(text, first, last),
          caption, QMessageBox::Yes | QMessageBox::No, TMsgIcon::Question, QMessageBox::Yes);
      if (answer != QMessageBox::Yes) return;
      Model.SetText(TFieldId::FromStart, first.toStdString());
      Model.SetText(TFieldId::FromEnd, last.toStdString());
      return;
    }
    case TProbeEnd::NoEndFound:
    case TProbeEnd::NoStart:
    case TProbeEnd::Stopped:
      ShowMessageBox(this, text, caption, QMessageBox::Ok, TMsgIcon::Information);
      return;
    case TProbeEnd::Refused:
    case TProbeEnd::ServerFailed:
    case TProbeEnd::ConnectionFailed:
    case TProbeEnd::LocalError:
      ShowMessageBox(this, text, caption, QMessageBox::Ok, TMsgIcon::Error);
      return;
  }
}

}  // namespace pellora
