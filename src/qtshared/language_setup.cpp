#include "qtshared/language_setup.h"

#include <exception>
#include <optional>

#include "core/platform/store_location.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/ini_store.h"
#include "core/settings/settings.h"
#include "core/settings/settings_keys.h"
#include "qtshared/qt_translation.h"

namespace pellora {

int32_t StoredLanguageChoice(const std::string& storePath) {
  const TSettingKey* key = FindSettingKey("St_Language");
  const auto automatic = static_cast<int32_t>(TLanguageChoice::Automatic);
  if (key == nullptr) return automatic;
  const std::optional<std::string> text =
      TIniStoreReader::FromFile(storePath).ReadText(key->StoreName);
  if (!text) return automatic;
  // The key's own reading: the same range and the same refusal of what is not a
  // number as every other integer of the store.
  TSettings settings;
  TSequenceModel model;
  try {
    ApplySettingValue(*key, *text, settings, model);
  } catch (const std::exception&) {
    return automatic;
  }
  return settings.Language;
}

TLanguage StartLanguage(const std::string& storePath, std::string_view localeName) {
  return DecideLanguage(StoredLanguageChoice(storePath), localeName);
}

TLanguage SetUpLanguage(QCoreApplication& app) {
  const TLanguage language = StartLanguage(PerUserStorePath(), MessagesLocaleFromEnvironment());
  SetCurrentLanguage(language);
  if (language == TLanguage::English) {
    InstallEnglishTranslation(app);
  } else {
    InstallQtTranslation(app);
  }
  return language;
}

}  // namespace pellora
