#pragma once

#include <string>
#include <string_view>

#include "core/text/language.h"

class QCoreApplication;

namespace pellora {

// The language of the texts of a Qt program, decided once, at start, before the
// first window: the user's choice kept in the per-user store (St_Language), and
// the locale's language when that choice is automatic.

// The language for the store at `storePath` (its St_Language, read as the core
// reads it for every front-end) and the messages locale `localeName`.
TLanguage StartLanguage(const std::string& storePath, std::string_view localeName);

// Decides the language from this user's store and the environment, makes it the
// process's language (CurrentLanguage) and loads its texts into `app`: the
// program's English texts for English, Qt's own Japanese texts for Japanese (in
// English the toolkit's texts stay its own English). Returns the language.
TLanguage SetUpLanguage(QCoreApplication& app);

}  // namespace pellora
