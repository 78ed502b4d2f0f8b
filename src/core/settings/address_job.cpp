#include "core/settings/address_job.h"

#include "core/platform/int_conversion.h"
#include "core/settings/settings_keys.h"

namespace pellora {

namespace {

void ApplyKey(const char* name, const std::string& value, TSettings& settings,
              TSequenceModel& model) {
  ApplySettingValue(*FindSettingKey(name), value, settings, model);
}

}  // namespace

void ApplyAddressJob(const TAddressSplit& split, const TAddressJob& job, TSettings& settings,
                     TSequenceModel& model) {
  const TSideSpec from = AddressSide(split, job.Choice, job.First, job.Last);
  // In a job file's order, so the To side follows as when such a file is opened.
  ApplyKey("Fr_BaseDir", from.BaseDir, settings, model);
  ApplyKey("Fr_FileName", from.FilePattern, settings, model);
  ApplyKey("Fr_StartPoint", IntToStr(from.Start), settings, model);
  ApplyKey("Fr_EndPoint", IntToStr(from.End), settings, model);
  ApplyKey("To_BaseDir", job.ToDir, settings, model);
  const std::string toFile = job.ToFile.value_or(split.Numbers.at(job.Choice).LocalPattern);
  // A local name of its own (the query left out, or one the user gave) would be
  // overwritten by the From name at the next From edit while the names are linked.
  if (toFile != from.FilePattern && settings.FileSync) {
    ApplyKey("St_SyncFileName", "false", settings, model);
    model.EnableToFields();
  }
  ApplyKey("To_FileName", toFile, settings, model);
}

}  // namespace pellora
