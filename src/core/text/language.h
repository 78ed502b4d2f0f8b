#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellora {

// The language every surface speaks: the window, pellora-cli and purgekey decide
// it the same way, once, at start.
enum class TLanguage { Japanese, English };

// What the user chose (St_Language): the locale's language, or one of the two.
enum class TLanguageChoice : int32_t { Automatic = 0, Japanese = 1, English = 2 };

// The language a locale's name asks for: Japanese for "ja" and its variants
// ("ja_JP.UTF-8", "ja_JP@...") and, so that scripts and a bare environment see the
// texts they always saw, for no locale at all, "C" and "POSIX" (with any codeset);
// English for every other named language.
TLanguage LanguageOfLocale(std::string_view localeName);

// The locale that names the language of messages, as POSIX takes it from the
// environment: LC_ALL, else LC_MESSAGES, else LANG, the first one set and not
// empty; empty when none is.
std::string MessagesLocaleFromEnvironment();

// The language of a choice (St_Language's value; anything but 1 or 2 counts as
// automatic) where the locale is `localeName`.
TLanguage DecideLanguage(int32_t choice, std::string_view localeName);

// The language of this process's texts: Japanese until the front-end sets it at
// start, before any thread is started.
TLanguage CurrentLanguage();
void SetCurrentLanguage(TLanguage language);

}  // namespace pellora
