// Sets the process's language for one test and puts Japanese, the language every
// other test expects, back after it.
#pragma once

#include "core/text/language.h"

namespace pellora::testing {

class TLanguageScope {
 public:
  explicit TLanguageScope(TLanguage language) { SetCurrentLanguage(language); }
  ~TLanguageScope() { SetCurrentLanguage(TLanguage::Japanese); }
  TLanguageScope(const TLanguageScope&) = delete;
  TLanguageScope& operator=(const TLanguageScope&) = delete;
};

}  // namespace pellora::testing
