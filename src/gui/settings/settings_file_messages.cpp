/*
 * Turns the core's settings-file error descriptions into QStrings for the GUI. Only the caption is
 * translated here, under the pellora::TSettingsFileMessages context.
 */
#include "gui/settings/settings_file_messages.h"

#include <QCoreApplication>

#include "core/platform/file_system.h"
#include "core/settings/settings_file.h"

namespace pellora {

QString SettingsFileCaption() {
  return QCoreApplication::translate("pellora::TSettingsFileMessages", "設定ファイル");
}

QString SettingsFileReadErrorText(const EFileError& error) {
  return QString::fromStdString(DescribeSettingsFileReadError(error));
}

QString SettingsFileWriteErrorText(const EFileError& error) {
  return QString::fromStdString(DescribeSettingsFileWriteError(error));
}

QString SettingsFileValueErrorText(const QString& path, const ESettingsValueError& error) {
  // The path is converted to std::string so the core can word the message.
  return QString::fromStdString(DescribeSettingsValueError(path.toStdString(), error));
}

}  // namespace pellora
