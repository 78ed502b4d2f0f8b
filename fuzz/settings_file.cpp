// The job-file reader on the bytes of a file: decoding, lines, and every line
// applied to the settings and the job's fields, as opening a job does.
#include <string>

#include "core/sequence/sequence_model.h"
#include "core/settings/settings_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > pellora::kMaxSettingsFileSize) return -1;  // the reader refuses such files
  pellora::TSettings settings;
  pellora::TSequenceModel model(settings.SequenceOptions());
  model.SetMessageHandler([](const std::string&, const std::string&) {});
  for (const std::string& line :
       pellora::SplitLines(pellora::DecodeSettingsFile(pellora::fuzz::Text(data, size)))) {
    try {
      pellora::ApplySettingsLine(line, settings, model);
    } catch (const pellora::EConvertError&) {
      // A bad integer: opening the job stops at this line and says so.
      pellora::fuzz::Check(pellora::SplitSettingsLine(line).has_value(),
                           "a bad value comes from a key = value line");
      break;
    }
  }
  // What was read can be written as a job file again.
  pellora::EncodeSettingsFile(pellora::MakeSettingsFileText(settings, model));
  return 0;
}
