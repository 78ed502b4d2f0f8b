#include "core/settings/settings_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/settings/ini_store.h"
#include "core/settings/user_store_settings.h"
#include "settings/setting_samples.h"

namespace pellora {
namespace {

// The one table serves the job file, the store and the command line's key list:
// a row whose names clash, or whose meaning would break a "key = value" line,
// breaks one of them.
TEST(SettingKeys, EveryKeyIsNamedOnceAndExplained) {
  std::set<std::string> names, storeNames;
  for (const TSettingKey& key : SettingKeys()) {
    SCOPED_TRACE(key.Name);
    EXPECT_TRUE(names.insert(key.Name).second);
    EXPECT_TRUE(storeNames.insert(key.StoreName).second);
    EXPECT_EQ(FindSettingKey(key.Name), &key);
    const std::string meaning = key.Meaning;
    EXPECT_FALSE(meaning.empty());
    EXPECT_EQ(meaning.find_first_of("=\r\n"), std::string::npos);
  }
  EXPECT_EQ(FindSettingKey("st_timeout"), nullptr);
  EXPECT_EQ(FindSettingKey("SetType"), nullptr);
}

// A store kept in memory, as the per-user store holds texts.
class TMapStore : public TSettingsStore {
 public:
  std::map<std::string, std::string> Values;
  std::optional<std::string> ReadText(const std::string& name) const override {
    const auto found = Values.find(name);
    if (found == Values.end()) return std::nullopt;
    return found->second;
  }
  void WriteText(const std::string& name, const std::string& value) override {
    Values[name] = value;
  }
  void WriteInteger(const std::string& name, int32_t value) override {
    Values[name] = std::to_string(value);
  }
};

// Every row's sample goes into the record and the job as given (in range, and not
// changed by the field rules), and differs from what a new record holds, so that
// the round trips below prove something for every key.
TEST(SettingKeys, EverySampleIsTakenAsGiven) {
  const TSamples samples;
  const TSettings defaults;
  const TSequenceModel defaultModel;
  for (const TSettingKey& key : SettingKeys()) {
    SCOPED_TRACE(key.Name);
    EXPECT_EQ(SettingValue(key, samples.Settings, samples.Model), SampleValue(key));
    if (key.Target != TSettingTarget(&TSettings::PasswordSaving)) {
      EXPECT_NE(SettingValue(key, defaults, defaultModel), SampleValue(key));
    }
  }
}

TEST(RegistrySettings, TheStoreKeepsEveryOptionAndJobField) {
  TSamples samples;
  TSettings& settings = samples.Settings;
  TMapStore store;
  SaveRegistrySettings(store, settings, samples.Model, {"pellora", "/opt/bin", "1.2.2"});
  for (const TSettingKey& key : SettingKeys()) {
    EXPECT_EQ(store.Values[key.StoreName], SampleStoreValue(key)) << key.StoreName;
  }
  EXPECT_EQ(store.Values["FileSync"], "0");
  EXPECT_EQ(store.Values["NotLoadIfExist"], "1");
  EXPECT_EQ(store.Values["ToDepth"], "9");
  EXPECT_EQ(store.Values["Version"], "1.2.2");

  TSettings loaded;
  TSequenceModel loadedModel(loaded.SequenceOptions());
  LoadRegistrySettings(store, loaded, loadedModel);
  EXPECT_EQ(loaded, settings);
  for (const TSettingKey& key : SettingKeys()) {
    EXPECT_EQ(SettingValue(key, loaded, loadedModel), SampleValue(key)) << key.Name;
  }

  settings.PasswordSaving = false;
  SaveRegistrySettings(store, settings, samples.Model, {});
  EXPECT_EQ(store.Values["Password"], "");
  // A number that is not one is left alone, as an absent value is.
  store.Values["TimeOut"] = "soon";
  store.Values.erase("Agent");
  TSettings partial;
  TSequenceModel partialModel(partial.SequenceOptions());
  LoadRegistrySettings(store, partial, partialModel);
  EXPECT_EQ(partial.TimeOut, TSettings{}.TimeOut);
  EXPECT_EQ(partial.Agent, TSettings{}.Agent);
  EXPECT_EQ(partial.ProxyPort, settings.ProxyPort);
  // An older store without the newer options gives their defaults.
  EXPECT_EQ(partial.Connections, settings.Connections);
  for (const char* name :
       {"Connections", "Retries", "StopAfterMissing", "RequestInterval", "RateLimit", "Http2"}) {
    store.Values.erase(name);
  }
  TSettings older;
  TSequenceModel olderModel(older.SequenceOptions());
  LoadRegistrySettings(store, older, olderModel);
  EXPECT_TRUE(older.Http2);  // the sample had it off
  EXPECT_EQ(older.Connections, 1);
  EXPECT_EQ(older.Retries, 0);
  EXPECT_EQ(older.StopAfterMissing, 0);
  EXPECT_EQ(older.RequestInterval, 0);
  EXPECT_EQ(older.RateLimit, 0);
}

// A value beyond an option's range is taken as the nearest end, from a store and
// from a job file alike.
TEST(SettingKeys, IntegersAreBroughtIntoTheirRange) {
  const struct {
    const char* key;
    const char* value;
    int32_t TSettings::*field;
    int32_t expected;
  } cases[] = {
      {"St_Connections", "150", &TSettings::Connections, 100},
      {"St_Connections", "0", &TSettings::Connections, 1},
      {"St_Retries", "-3", &TSettings::Retries, 0},
      {"St_Retries", "11", &TSettings::Retries, 10},
      {"St_StopAfterMissing", "2147483647", &TSettings::StopAfterMissing, 2147483647},
      {"St_RequestInterval", "700000", &TSettings::RequestInterval, 600000},
      {"St_TimeOut", "-5", &TSettings::TimeOut, 0},
      {"St_TimeOut", "700000", &TSettings::TimeOut, 600000},
      {"St_ProxyPort", "-3", &TSettings::ProxyPort, 0},
      {"St_ProxyPort", "70000", &TSettings::ProxyPort, 65535},
  };
  for (const auto& c : cases) {
    TSettings settings;
    TSequenceModel model(settings.SequenceOptions());
    const TSettingKey* key = FindSettingKey(c.key);
    ASSERT_NE(key, nullptr) << c.key;
    ApplySettingValue(*key, c.value, settings, model);
    EXPECT_EQ(settings.*c.field, c.expected) << c.key << " = " << c.value;
    TMapStore store;
    store.Values[key->StoreName] = c.value;
    TSettings stored;
    TSequenceModel storedModel(stored.SequenceOptions());
    LoadRegistrySettings(store, stored, storedModel);
    EXPECT_EQ(stored.*c.field, c.expected) << key->StoreName << "=" << c.value;
  }
}

// Every integer option has its range, and both ends hold for a job file and the
// store alike.
TEST(SettingKeys, EveryIntegerOptionKeepsToItsRange) {
  for (const TSettingKey& key : SettingKeys()) {
    const auto* field = std::get_if<int32_t TSettings::*>(&key.Target);
    if (!field) continue;
    SCOPED_TRACE(key.Name);
    EXPECT_FALSE(key.Minimum == INT32_MIN && key.Maximum == INT32_MAX);
    const int64_t beyond[][2] = {{int64_t{key.Minimum} - 1, key.Minimum},
                                 {key.Minimum, key.Minimum},
                                 {key.Maximum, key.Maximum},
                                 {int64_t{key.Maximum} + 1, key.Maximum}};
    for (const auto& [value, expected] : beyond) {
      if (value < INT32_MIN || value > INT32_MAX) continue;
      TSettings settings;
      TSequenceModel model;
      ApplySettingValue(key, std::to_string(value), settings, model);
      EXPECT_EQ(settings.**field, expected) << value;
      TMapStore store;
      store.Values[key.StoreName] = std::to_string(value);
      TSettings stored;
      TSequenceModel storedModel;
      LoadRegistrySettings(store, stored, storedModel);
      EXPECT_EQ(stored.**field, expected) << value;
    }
  }
}

TEST(StoredLanguageChoice, ReadsTheStoresNumberWithinItsRange) {
  const struct {
    const char* Store;
    int32_t Choice;
  } cases[] = {
      {"[General]\nLanguage=2\n", 2},  {"[General]\nLanguage=1\n", 1},
      {"[General]\nLanguage=9\n", 2},  {"[General]\nLanguage=-3\n", 0},
      {"[General]\nLanguage=en\n", 0}, {"[General]\nTimeOut=5\n", 0},
      {"[Other]\nLanguage=2\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoredLanguageChoice(TIniStoreReader(c.Store)), c.Choice) << c.Store;
  }
}

}  // namespace
}  // namespace pellora
