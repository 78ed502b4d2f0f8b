#pragma once

class QCoreApplication;

namespace pellora {

// Loads Qt's own Japanese texts (standard buttons, file dialogs, edit menus) into
// `app`, so that what the toolkit draws reads Japanese like the program's own
// texts. Call before the first window is created. False, with a line on standard
// error, when the translation is not installed; the texts then stay English.
bool InstallQtTranslation(QCoreApplication& app);

// Loads the program's English texts (built into the program from the translation
// of its Japanese texts) into `app`. False, with a line on standard error, when
// they cannot be loaded; the texts then stay Japanese.
bool InstallEnglishTranslation(QCoreApplication& app);

// Where the program's English texts are: in the program's own resources.
inline constexpr char kEnglishTranslationFile[] = ":/i18n/pellora_en.qm";

}  // namespace pellora
