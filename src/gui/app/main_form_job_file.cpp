#include "gui/app/main_form.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "core/settings/settings_file.h"
#include "gui/app/address_job_dialog.h"
#include "gui/app/shell.h"
#include "gui/settings/settings_file_messages.h"
#include "qtshared/message_box.h"

namespace pellora {

// The window's job files: opened from the menu or dropped on the window, saved
// from the menu. What goes wrong is said in a message box. A web address dropped
// on the window opens the address dialog instead.

void TMainForm::Open1Click() {
  const QString name = TShell::AskSettingsFileName(this, TShell::TFileDialogMode::Open);
  if (!name.isEmpty()) LoadSettingsFile(name);
}

void TMainForm::S2Click() {
  const QString name = TShell::AskSettingsFileName(this, TShell::TFileDialogMode::Save);
  if (!name.isEmpty()) SaveSettingsFile(name);
}

void TMainForm::LoadSettingsFile(const QString& fileName) {
  try {
    pellora::LoadSettingsFile(fileName.toStdString(), Settings, Model);
  } catch (const EFileError& error) {
    ShowMessageBox(this, SettingsFileReadErrorText(error), SettingsFileCaption(), QMessageBox::Ok,
                   TMsgIcon::Error);
  } catch (const ESettingsValueError& error) {
    ShowMessageBox(this, SettingsFileValueErrorText(fileName, error), tr("整数エラー"),
                   QMessageBox::Ok, TMsgIcon::Error);
  }
}

void TMainForm::SaveSettingsFile(const QString& fileName) {
  try {
    pellora::SaveSettingsFile(fileName.toStdString(), Settings, Model);
  } catch (const EFileError& error) {
    ShowMessageBox(this, SettingsFileWriteErrorText(error), SettingsFileCaption(), QMessageBox::Ok,
                   TMsgIcon::Error);
  }
}

namespace {

// The web address a drop carries: the first of its URLs, or its text when it
// has no URLs; empty for files and everything else.
QString DroppedAddress(const QMimeData& data) {
  if (data.hasUrls()) {
    const QList<QUrl> urls = data.urls();
    const QString first = urls.isEmpty() ? QString() : urls.constFirst().toString();
    return IsWebAddress(first) ? first : QString();
  }
  return data.hasText() && IsWebAddress(data.text()) ? data.text().trimmed() : QString();
}

}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || !DroppedAddress(*event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // Loading and the dialog may show messages: open them after the drag has ended.
  const QString address = DroppedAddress(*event->mimeData());
  const QList<QUrl> urls = event->mimeData()->urls();
  QMetaObject::invokeMethod(
      this,
      [this, address, urls] {
        if (address.isEmpty()) {
          WMDropFiles(urls);
        } else {
          OpenAddressJob(address);
        }
      },
      Qt::QueuedConnection);
}

void TMainForm::WMDropFiles(const QList<QUrl>& files) {
  // Only the first file counts; its extension is not checked.
  if (!files.isEmpty() && files.constFirst().isLocalFile()) {
    LoadSettingsFile(files.constFirst().toLocalFile());
  }
}

}  // namespace pellora
