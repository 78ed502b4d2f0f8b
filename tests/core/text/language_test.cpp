/*
 * Tests how the interface language is chosen: from a locale name, from a stored choice that
 * overrides the locale, and from the POSIX locale variables. TEnvironment sets those variables for
 * one scope and restores them afterwards.
 */
#include "core/text/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellora {
namespace {

constexpr TLanguage kJa = TLanguage::Japanese;
constexpr TLanguage kEn = TLanguage::English;

TEST(Language, TheLocaleNamesIt) {
  const struct {
    const char* Locale;
    TLanguage Expected;
  } cases[] = {
      {"ja_JP.UTF-8", kJa}, {"ja", kJa},    {"ja_JP@euro", kJa}, {"en_US.UTF-8", kEn},
      {"de_DE", kEn},       {"fr", kEn},    {"jam_JM", kEn},     {"C", kJa},
      {"C.UTF-8", kJa},     {"POSIX", kJa}, {"", kJa},
  };
  // "ja" before any "_", "." or "@" gives Japanese, while "jam" does not. C, POSIX and an empty
  // name also give Japanese; other locales give English.
  for (const auto& c : cases) EXPECT_EQ(LanguageOfLocale(c.Locale), c.Expected) << c.Locale;
}

TEST(Language, TheChoiceOverridesTheLocale) {
  // Choice 1 is Japanese and 2 is English. 0, or any number outside 0 to 2, follows the locale.
  EXPECT_EQ(DecideLanguage(0, "en_US.UTF-8"), kEn);
  EXPECT_EQ(DecideLanguage(0, "ja_JP.UTF-8"), kJa);
  EXPECT_EQ(DecideLanguage(1, "en_US.UTF-8"), kJa);
  EXPECT_EQ(DecideLanguage(2, "ja_JP.UTF-8"), kEn);
  EXPECT_EQ(DecideLanguage(2, ""), kEn);
  EXPECT_EQ(DecideLanguage(7, "de_DE"), kEn);  // not a choice: automatic
  EXPECT_EQ(DecideLanguage(-1, "C"), kJa);
}

// Sets or unsets the three variables for the test's length.
class TEnvironment {
 public:
  TEnvironment(std::optional<std::string> all, std::optional<std::string> messages,
               std::optional<std::string> lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  ~TEnvironment() {
    for (const auto& [name, value] : Saved) Set(name, value);
  }

 private:
  void Set(const char* name, const std::optional<std::string>& value) {
    // Only the constructor's three calls save the old values. The destructor's calls run while it
    // walks Saved, and without this guard they would add to Saved during that walk.
    if (Saved.size() < 3) {
      const char* old = std::getenv(name);
      Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
};

TEST(Language, TheEnvironmentIsReadAsPosixReadsIt) {
  {
    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    TEnvironment env("de_DE.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8");
    EXPECT_EQ(MessagesLocaleFromEnvironment(), "de_DE.UTF-8");
  }
  {
    TEnvironment env("", "ja_JP.UTF-8", "en_US.UTF-8");  // empty counts as unset
    EXPECT_EQ(MessagesLocaleFromEnvironment(), "ja_JP.UTF-8");
  }
  {
    TEnvironment env(std::nullopt, std::nullopt, "en_US.UTF-8");
    EXPECT_EQ(MessagesLocaleFromEnvironment(), "en_US.UTF-8");
  }
  {
    TEnvironment env(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(MessagesLocaleFromEnvironment(), "");
    EXPECT_EQ(DecideLanguage(0, MessagesLocaleFromEnvironment()), kJa);
  }
}

}  // namespace
}  // namespace pellora
