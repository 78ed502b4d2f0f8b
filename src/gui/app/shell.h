#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace pellora {

// The desktop services the windows use: the folder browser and opening a page or
// mail address with the desktop's default handler. Tests replace them.
struct TShell {
  using TBrowseFn =
      std::function<QString(QWidget* parent, const QString& title, const QString& preselected)>;
  // False when the page cannot be handed to the desktop at all; `failed` is called
  // later, on this thread, when what took it ends with a failure.
  using TOpenUrlFn = std::function<bool(const QUrl& url, const std::function<void()>& failed)>;
  enum class TFileDialogMode { Open, Save };
  using TSettingsFileFn = std::function<QString(QWidget* parent, TFileDialogMode mode)>;
  // An open dialog for one file, starting from `current`.
  using TFileToOpenFn = std::function<QString(QWidget* parent, const QString& current)>;
  using TCertificateFileFn = TFileToOpenFn;

  // Returns the chosen folder, or an empty text when the user cancelled.
  static TBrowseFn BrowseForFolder;
  static TOpenUrlFn OpenUrl;
  // The open or save dialog for job files; empty when the user cancelled.
  static TSettingsFileFn AskSettingsFileName;
  // The open dialog for a file of CA certificates; empty when the user cancelled.
  static TCertificateFileFn AskCertificateFile;
  // The open dialog for a cookies file; empty when the user cancelled.
  static TFileToOpenFn AskCookieFile;
};

// The open or save dialog for job files as AskSettingsFileName shows it.
std::unique_ptr<QFileDialog> NewSettingsFileDialog(QWidget* parent, TShell::TFileDialogMode mode);

// The help page of the current language, "pehelp00.html" (Japanese) or
// "pehelp00.en.html" (English, the Japanese page when it is missing), in the help
// folder of the program in `programDir`: <prefix>/share/pellora/manual for
// <prefix>/bin, a layout that the build tree repeats beside the built program.
// Nothing else is looked at, neither the current directory nor a folder named at
// build time. Empty when it is missing.
QString FindHelpPage(const QString& programDir);
// The same for the running program.
QString FindHelpPage();
// Where the running program looks for the help page of the current language,
// whether it is there or not.
QString HelpPagePath();

// Opens `url` with the URL handler program `handler` (TShell::OpenUrl's way): false
// when it cannot be started; `failed` runs whenever it ends with a failure, however
// long that takes (a handler without a browser may look for one for seconds).
bool OpenWithUrlHandler(const QString& handler, const QUrl& url,
                        const std::function<void()>& failed);

// Why the desktop's URL handler (TShell::OpenUrl) may have failed to open a page, in
// the program's words: no handler program at all, or one that failed.
QString OpenUrlFailureReason();

}  // namespace pellora
