/*
 * Works out which of the two languages the program speaks, from an explicit choice or from a
 * locale name read from the environment, and keeps the result in one process-wide atomic. A
 * front-end calls DecideLanguage, then SetCurrentLanguage; after that, CurrentLanguage answers
 * every caller.
 */
#include "core/text/language.h"

#include <atomic>
#include <cstdlib>

namespace pellora {

namespace {

std::atomic<TLanguage> Current{TLanguage::Japanese};

}  // namespace

TLanguage LanguageOfLocale(std::string_view localeName) {
  // The language is what comes before the territory, the codeset and the modifier.
  const std::string_view language = localeName.substr(0, localeName.find_first_of("_.@"));
  // For example "ja_JP.UTF-8" cuts to "ja" and "C.UTF-8" to "C", so both give Japanese. An empty
  // name, with find_first_of returning npos, stays empty and also gives Japanese. "en_US" and
  // "japanese" give English.
  if (language.empty() || language == "C" || language == "POSIX" || language == "ja") {
    return TLanguage::Japanese;
  }
  return TLanguage::English;
}

std::string MessagesLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

TLanguage DecideLanguage(int32_t choice, std::string_view localeName) {
  // The enum has int32_t as its underlying type, so casting any int32_t is defined; a value such
  // as 7 matches no case and goes to the locale.
  switch (static_cast<TLanguageChoice>(choice)) {
    case TLanguageChoice::Japanese:
      return TLanguage::Japanese;
    case TLanguageChoice::English:
      return TLanguage::English;
    default:
      return LanguageOfLocale(localeName);
  }
}

TLanguage CurrentLanguage() {
  return Current.load(std::memory_order_relaxed);
}

void SetCurrentLanguage(TLanguage language) {
  Current.store(language, std::memory_order_relaxed);
}

}  // namespace pellora
