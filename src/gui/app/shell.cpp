#include "gui/app/shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/settings/settings_file.h"
#include "core/text/language.h"

namespace pellora {

TShell::TBrowseFn TShell::BrowseForFolder = [](QWidget* parent, const QString& title,
                                               const QString& preselected) {
  return QFileDialog::getExistingDirectory(parent, title, preselected, QFileDialog::ShowDirsOnly);
};

TShell::TOpenUrlFn TShell::OpenUrl = [](const QUrl& url, const std::function<void()>& failed) {
  return OpenWithUrlHandler(QStringLiteral("xdg-open"), url, failed);
};

bool OpenWithUrlHandler(const QString& handler, const QUrl& url,
                        const std::function<void()>& failed) {
  // Not parented and never killed: a handler still running when the program ends
  // may be the browser that shows the page.
  auto* process = new QProcess;
  process->setProgram(handler);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted()) {
    delete process;
    return false;
  }
  // Its end is the verdict, whenever it comes: a handler that keeps running has
  // found what shows the page. Nothing waits for it meanwhile.
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int exitCode, QProcess::ExitStatus status) {
                     if ((status != QProcess::NormalExit || exitCode != 0) && failed) failed();
                     process->deleteLater();
                   });
  return true;
}

std::unique_ptr<QFileDialog> NewSettingsFileDialog(QWidget* parent, TShell::TFileDialogMode mode) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  // Each filter is its caption, then the patterns it stands for; only the caption
  // is shown. "*.*" means every file, also one without an extension.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setNameFilters(
      {QCoreApplication::translate("pellora::TShell", "Pellora用設定ファイル(*.pel) (*.pel)"),
       QCoreApplication::translate("pellora::TShell", "全てのファイル(*.*) (*)")});
  dialog->setFileMode(QFileDialog::AnyFile);  // a typed name need not exist yet
  if (mode == TShell::TFileDialogMode::Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);  // asks before overwriting
    dialog->setDefaultSuffix(QString::fromLatin1(kSettingsFileExtension));
  } else {
    // The extension is added afterwards, and only when no file has the typed name.
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
  }
  return dialog;
}

TShell::TSettingsFileFn TShell::AskSettingsFileName = [](QWidget* parent, TFileDialogMode mode) {
  const auto dialog = NewSettingsFileDialog(parent, mode);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
  const QString chosen = dialog->selectedFiles().constFirst();
  if (mode == TFileDialogMode::Save) return chosen;
  return QString::fromStdString(SettingsFileToOpen(chosen.toStdString()));
};

TShell::TCertificateFileFn TShell::AskCertificateFile = [](QWidget* parent,
                                                           const QString& current) {
  return QFileDialog::getOpenFileName(
      parent, QCoreApplication::translate("pellora::TShell", "認証局の証明書ファイル"), current,
      QCoreApplication::translate("pellora::TShell",
                                  "証明書ファイル(*.pem *.crt *.cer);;全てのファイル(*)"));
};

TShell::TFileToOpenFn TShell::AskCookieFile = [](QWidget* parent, const QString& current) {
  return QFileDialog::getOpenFileName(
      parent, QCoreApplication::translate("pellora::TShell", "Cookieファイル"), current,
      QCoreApplication::translate("pellora::TShell", "Cookieファイル(*.txt);;全てのファイル(*)"));
};

namespace {

QFileInfo HelpPageOf(const QString& programDir, TLanguage language) {
  const QString name = language == TLanguage::English ? QStringLiteral("pehelp00.en.html")
                                                      : QStringLiteral("pehelp00.html");
  return QFileInfo(
      QDir(programDir).filePath(QStringLiteral(PELLORA_MANUAL_FROM_PROGRAM "/") + name));
}

}  // namespace

QString FindHelpPage(const QString& programDir) {
  const TLanguage language = CurrentLanguage();
  const QFileInfo page = HelpPageOf(programDir, language);
  if (page.isFile()) return page.absoluteFilePath();
  // An installation without the English page still has help to give.
  const QFileInfo japanese = HelpPageOf(programDir, TLanguage::Japanese);
  return language != TLanguage::Japanese && japanese.isFile() ? japanese.absoluteFilePath()
                                                              : QString();
}

QString FindHelpPage() {
  return FindHelpPage(QCoreApplication::applicationDirPath());
}

QString HelpPagePath() {
  return QDir::cleanPath(
      HelpPageOf(QCoreApplication::applicationDirPath(), CurrentLanguage()).absoluteFilePath());
}

QString OpenUrlFailureReason() {
  // The desktop's URL handler on this system is xdg-open.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
    return QCoreApplication::translate("pellora::TShell",
                                       "ページを開くプログラム（xdg-open）が見つかりません。");
  }
  return QCoreApplication::translate(
      "pellora::TShell",
      "xdg-open がページを開けませんでした。既定のブラウザが設定されているか確認してください。");
}

}  // namespace pellora
