#include "core/download/run_start.h"

#include "core/download/cause_text.h"
#include "core/download/request_input.h"
#include "core/platform/file_system.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"

namespace pellora {

namespace {

constexpr char kRetryText[] =
    "Toの基準フォルダを存在するフォルダに変更してから再実行してください。";
constexpr char kProgramCaption[] = "Pellora";

}  // namespace

bool PrepareRunStart(TSequenceModel& model, const TSettings& settings,
                     const TStartDialogs& dialogs) {
  model.InputError = 0;
  model.NormalizeNumberFields();
  model.CheckFileInt();
  if (model.InputError != 0) return false;
  model.CheckFileValue();
  if (model.InputError != 0) return false;
  // Nothing is asked of a server, and no folder made, for a job that cannot be sent.
  if (const auto errors = RequestInputErrors(settings, model); !errors.empty()) {
    dialogs.Message(errors.front().Text, errors.front().Caption);
    model.InputError = 1;
    return false;
  }

  const std::string dir = model.To().Dir;
  if (dir.empty()) {
    // Without a base folder the files would land wherever the program was started.
    dialogs.Message(
        "Toの基本フォルダが指定されていません。\n"
        "Toの基本フォルダを入力してから再実行してください。",
        kProgramCaption);
    model.InputError = 1;
    return false;
  }
  if (IsFolder(dir)) return true;
  if (dialogs.AskYesNo(
          "Toの基本フォルダが存在しません。\n" + dir + "\n新しくフォルダを作成しますか？",
          "Toの基本フォルダがありません")) {
    int error = 0;
    if (CreateFolderPath(dir, &error)) return true;
    dialogs.Message(std::string("フォルダの作成に失敗しました。\n") + kRetryText + "\n\n" + dir +
                        "\n理由 : " + FolderCreationReason(error),
                    kProgramCaption);
  } else {
    dialogs.Message(kRetryText, kProgramCaption);
  }
  model.InputError = 1;
  return false;
}

}  // namespace pellora
