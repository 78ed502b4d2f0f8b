// The per-user store as every front-end reads it: the file's text taken apart,
// then every value applied to the settings and the job's fields.
#include <string>

#include "core/sequence/sequence_model.h"
#include "core/settings/ini_store.h"
#include "core/settings/settings.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pellora::TIniStoreReader store(pellora::fuzz::Text(data, size));
  pellora::TSettings settings;
  pellora::TSequenceModel model(settings.SequenceOptions());
  model.SetMessageHandler([](const std::string&, const std::string&) {});
  pellora::LoadRegistrySettings(store, settings, model);
  return 0;
}
