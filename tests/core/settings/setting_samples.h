#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/settings/settings_keys.h"

namespace pellora {

// A value for every row of the table of keys, as a job-file line gives it, for
// tests that send every setting through a reader and a writer and back: a new row
// is covered as soon as it is in the table.
//
// An option gets a value that is not its default (the password is kept, so that
// it travels too) and lies within its range; a text holds a blank, an "=" and a
// character outside ASCII. The job fields make numbered folders on both sides,
// with the To range typed (the samples switch the range link off and packing on).
inline std::string SampleValue(const TSettingKey& key) {
  const TSettings defaults;
  if (const auto* flag = std::get_if<bool TSettings::*>(&key.Target)) {
    if (*flag == &TSettings::PasswordSaving) return "true";
    return defaults.**flag ? "false" : "true";
  }
  if (const auto* integer = std::get_if<int32_t TSettings::*>(&key.Target)) {
    const int64_t third = key.Minimum + (int64_t{key.Maximum} - key.Minimum) / 3;
    // A narrow range may put its third on the default: the next value then.
    return std::to_string(third == defaults.**integer ? third + 1 : third);
  }
  if (std::holds_alternative<std::string TSettings::*>(key.Target)) {
    return std::string("値 ") + key.StoreName + " =1";
  }
  if (const auto* side = std::get_if<TSide>(&key.Target)) return *side == TSide::From ? "3" : "9";
  switch (std::get<TFieldId>(key.Target)) {
    case TFieldId::FromDir:
      return "http://h.test/写真";
    case TFieldId::FromFile:
      return "img???.jpg";
    case TFieldId::FromStart:
      return "5";
    case TFieldId::FromEnd:
      return "12345";
    case TFieldId::FromMax:
      return "100";
    case TFieldId::ToDir:
      return "/tmp/保存";
    case TFieldId::ToFile:
      return "p*.jpg";
    case TFieldId::ToStart:
      return "11";
    case TFieldId::ToEnd:
      return "77";
    case TFieldId::ToMax:
      return "10";
  }
  throw std::logic_error(std::string("no sample for ") + key.Name);
}

// The value as the per-user store holds it: flags as 0 and 1, the rest as a job
// file writes it.
inline std::string SampleStoreValue(const TSettingKey& key) {
  const std::string value = SampleValue(key);
  if (key.Kind() != TSettingKind::Flag) return value;
  return value == "true" ? "1" : "0";
}

// An option record and a job holding every sample, applied in the table's order
// as a job file's lines are.
struct TSamples {
  TSamples() {
    for (const TSettingKey& key : SettingKeys()) {
      ApplySettingValue(key, SampleValue(key), Settings, Model);
    }
  }
  TSettings Settings;
  TSequenceModel Model{Settings.SequenceOptions()};
};

}  // namespace pellora
