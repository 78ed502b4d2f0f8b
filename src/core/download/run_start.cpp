#include "core/download/run_start.h"

#include "core/download/cause_text.h"
#include "core/download/request_input.h"
#include "core/platform/file_system.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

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
    dialogs.Message(Text(TMessageId::NoToFolder), kProgramCaption);
    model.InputError = 1;
    return false;
  }
  if (IsFolder(dir)) return true;
  if (dialogs.AskYesNo(Text(TMessageId::ToFolderMissing, {dir}),
                       Text(TMessageId::CaptionToFolderMissing))) {
    int error = 0;
    if (CreateFolderPath(dir, &error)) return true;
    dialogs.Message(Text(TMessageId::FolderCreationFailed, {dir, FolderCreationReason(error)}),
                    kProgramCaption);
  } else {
    dialogs.Message(Text(TMessageId::ChangeToFolder), kProgramCaption);
  }
  model.InputError = 1;
  return false;
}

}  // namespace pellora
