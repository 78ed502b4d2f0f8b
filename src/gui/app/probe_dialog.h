#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <thread>

#include "core/download/run_probe.h"

class QLabel;
class QPushButton;

namespace pellora {

// Runs a probe (TRunProbe) on a thread of its own while it is shown: how far it
// has come, and a button that stops it. It closes itself when the probe has
// ended, accepted; Result() then says what was found. The close box and Escape
// stop the probe as the button does: the dialog never closes while it runs.
class TProbeDlg : public QDialog {
  Q_OBJECT

 public:
  TProbeDlg(const TRunSetup& setup, TProbeTarget target, QWidget* parent = nullptr);
  ~TProbeDlg() override;  // stops the probe and waits for its thread

  // Once the dialog has closed.
  const std::optional<TProbeResult>& Result() const { return Found; }

  QLabel* Label_Target;    // the first address asked about
  QLabel* Label_Progress;  // requests so far and the bounds found
  QPushButton* Button_Stop;

  void Button_StopClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void ShowProgress(const TProbeProgress& progress);
  void Finished(TProbeResult result);

  TRunProbe Probe;
  std::thread Worker;
  std::optional<TProbeResult> Found;
};

}  // namespace pellora
