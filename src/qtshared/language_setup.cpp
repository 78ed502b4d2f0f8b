/*
 * Picks the start language from the stored choice, read with the core's INI reader, and from the
 * messages locale, then records it and installs the matching translations.
 */
#include "qtshared/language_setup.h"

#include "core/platform/store_location.h"
#include "core/settings/ini_store.h"
#include "core/settings/user_store_settings.h"
#include "qtshared/qt_translation.h"

namespace pellora {

TLanguage StartLanguage(const std::string& storePath, std::string_view localeName) {
  return DecideLanguage(StoredLanguageChoice(TIniStoreReader::FromFile(storePath)), localeName);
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
