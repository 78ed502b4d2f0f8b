#pragma once

class QApplication;

namespace pellora {

// Process-wide settings of the program, made before its first window: names (the
// per-user store is found by them), the forms' font, the window icon, and the
// language with its texts (SetUpLanguage: the user's choice in the store, else
// the locale's).
void SetUpApplication(QApplication& app);

}  // namespace pellora
