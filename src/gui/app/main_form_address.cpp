#include <QClipboard>
#include <QGuiApplication>

#include "gui/app/address_job_dialog.h"
#include "gui/app/main_form.h"

namespace pellora {

// Jobs made from the address of one file of a run: from the menu (with the
// clipboard's address), from an address dropped on the window, or from the hint
// beside the From base when an address was typed or pasted there.

void TMainForm::FromAddress1Click() {
  const QString clipboard = QGuiApplication::clipboard()->text();
  OpenAddressJob(IsWebAddress(clipboard) ? clipboard.trimmed() : QString());
}

void TMainForm::OpenAddressJob(const QString& address) {
  TAddressJobDlg dialog(address, this);
  if (dialog.exec() != QDialog::Accepted || !dialog.Split()) return;
  // The run goes where the job stores now: only the From side is new.
  ApplyAddressJob(*dialog.Split(), dialog.Job(Model.To().Dir), Settings, Model);
  PageControl1->setCurrentWidget(TabSheet_From);
}

}  // namespace pellora
