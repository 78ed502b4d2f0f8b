#pragma once

#include <QDialog>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/sequence/address_split.h"
#include "core/settings/address_job.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace pellora {

// Whether a text (a paste, a drop, the clipboard) is one http or https address,
// worth offering as the address of a run whatever else is wrong with it.
bool IsWebAddress(const QString& text);

// Whether a text is the address of one file of a run: an address that gives a job
// with a number in its file name. A folder ("http://h/2023/") is not one.
bool IsRunFileAddress(const QString& text);

// Why an address gives no job, in the window's words.
QString AddressProblemText(TAddressProblem problem);

// Makes the From side of a job from the address of one of its files: the user
// picks the number that counts up and its first and last value, and sees the
// run's first and last address as they edit. The caller applies Job() on OK.
class TAddressJobDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TAddressJobDlg(const QString& address, QWidget* parent = nullptr);

  // The job as chosen, storing into `toDir`; only while OK is enabled.
  const std::optional<TAddressSplit>& Split() const { return Parsed; }
  size_t Choice() const { return Chosen; }
  TAddressJob Job(const std::string& toDir) const;

  QLineEdit* Edit_Address;
  // In place of the preview while the address or the range gives no run.
  QLabel* Label_Problem;  // in Japanese; empty while the job can be made
  QLabel* Label_Detail;   // the core's own words for the same problem
  QGroupBox* GroupBox_Numbers;
  // One per number of the address, in its order, each with its run below it.
  QVector<QRadioButton*> Radio_Numbers;
  QVector<QLabel*> Label_Runs;
  QSpinBox* SpinBox_First;
  QSpinBox* SpinBox_Last;
  QLabel* Label_PreStartFrom;
  QLabel* Label_PreEndFrom;
  QLabel* Label_ToFile;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  void AddressChanged();
  void ChoiceChanged(size_t choice);
  void RangeChanged();
  void ShowProblem(const QString& text, const std::string& detail);

  QStackedWidget* Stack_Preview;
  QButtonGroup* NumberButtons;
  QVBoxLayout* NumberRows;
  std::optional<TAddressSplit> Parsed;
  size_t Chosen = 0;
};

}  // namespace pellora
