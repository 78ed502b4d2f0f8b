#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "core/platform/version_info.h"
#include "purgekey/form_main.h"
#include "qtshared/form_font.h"
#include "qtshared/language_setup.h"
#include "qtshared/message_box.h"

namespace {

constexpr int kExitNoWindow = 1;

constexpr char kUsage[] = R"usage(Usage: purgekey

Asks in a window whether Pellora's settings for the current user
($XDG_CONFIG_HOME/Varnel/Pellora.conf) are to be removed, and removes them
when you agree. Meant to be run when Pellora is uninstalled; needs a display.

  -h, --help   show this text
  --version    show the version

Exit status: 0 when the window has been closed, whatever was chosen in it;
1 when no window can be opened (no display).
)usage";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether Qt has somewhere to open the window: a desktop session, a platform
// chosen in the environment, or one given on the command line ("-platform").
bool HasDisplay(int argc, char* argv[]) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform") return true;
  }
  return false;
}

// What the command line asks for before any window: the exit status when the
// program ends here, nullopt when the window is to be shown.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("purgekey %s\n", pellora::ProductVersion().c_str());
      return 0;
    }
  }
  if (!HasDisplay(argc, argv)) {
    std::fputs(
        "purgekey: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set); run it in your desktop session\n",
        stderr);
    return kExitNoWindow;
  }
  return std::nullopt;
}

// While the toolkit starts: a display that is set but cannot be reached ends the
// program with a message and status 1 instead of an abort and a core dump.
QtMessageHandler gToolkitHandler = nullptr;

void EndWhenNoWindowCanOpen(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (type != QtFatalMsg) {
    if (gToolkitHandler) gToolkitHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "purgekey: no window can be opened: %s\n", qPrintable(message));
  std::fflush(stderr);
  std::_Exit(kExitNoWindow);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status = AnswerWithoutWindow(argc, argv)) return *status;
  gToolkitHandler = qInstallMessageHandler(EndWhenNoWindowCanOpen);
  QApplication app(argc, argv);
  qInstallMessageHandler(gToolkitHandler);
  pellora::SetUpLanguage(app);
  // The caption of a failure's message box.
  QApplication::setApplicationName(QCoreApplication::translate("purgekey", "レジストリの削除"));
  QApplication::setFont(pellora::FormFont());
  try {
    pellora::TForm_Main form;
    form.exec();
  } catch (const std::exception& e) {
    pellora::ShowMessageBox(nullptr, QString::fromLocal8Bit(e.what()),
                            QApplication::applicationName(), QMessageBox::Ok,
                            pellora::TMsgIcon::Error, QMessageBox::Ok);
  }
  // Once the window was shown, the exit status carries no result.
  return 0;
}
