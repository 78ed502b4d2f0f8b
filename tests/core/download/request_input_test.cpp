#include "core/download/request_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/download/run_start.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "temp_dir.h"

namespace pellora {
namespace {

TEST(RequestInputTest, SchemeIsTakenOnlyWhereAUrlNamesOne) {
  const struct {
    const char* Url;
    std::optional<std::string> Scheme;
  } cases[] = {
      {"http://h/d/", "http"},
      {"HTTPS://h/", "HTTPS"},
      {"ftp://h/pub/", "ftp"},
      {"file:///tmp/", "file"},
      {"mailto:a@b", "mailto"},
      {"svn+ssh://h/", "svn+ssh"},
      {"www.example.jp/d/", std::nullopt},
      {"localhost:8080/d/", std::nullopt},  // a port, not a scheme
      {"localhost:8080", std::nullopt},
      {"host:abc/d", "host"},
      {"12:30/d", std::nullopt},  // a scheme starts with a letter
      {"a b:/x", std::nullopt},
      {":x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlScheme(c.Url), c.Scheme) << c.Url;
}

// Each text that goes into a request is checked where it is used, and every
// refusal names its key.
TEST(RequestInputTest, RefusesWhatNoRequestMayCarry) {
  const std::string nul("a\0b", 3);
  const struct {
    const char* Name;
    std::function<void(TSettings&, TSequenceModel&)> Change;
    std::vector<std::string> Keys;  // refused, in order
  } cases[] = {
      {"defaults", [](TSettings&, TSequenceModel&) {}, {}},
      {"https and non-ASCII",
       [](TSettings& s, TSequenceModel& m) {
         m.SetText(TFieldId::FromDir, "https://h/写真 1/");
         s.Agent = "Agent\t1";
       },
       {}},
      {"ftp base",
       [](TSettings&, TSequenceModel& m) { m.SetText(TFieldId::FromDir, "ftp://h/pub"); },
       {"Fr_BaseDir"}},
      {"scheme in the name without a base",
       [](TSettings&, TSequenceModel& m) {
         m.SetText(TFieldId::FromDir, "");
         m.SetText(TFieldId::FromFile, "gopher://h/*.txt");
       },
       {"Fr_FileName"}},
      {"line breaks and NUL in header texts",
       [&](TSettings& s, TSequenceModel&) {
         s.Agent = "a\r\nX-Injected: 1";
         s.Referer = "http://r/\n";
         s.MailAddress = nul;
       },
       {"St_HeaderAgent", "St_HeaderReferer", "St_HeaderMailAddr"}},
      {"URL fields",
       [](TSettings&, TSequenceModel& m) {
         m.SetText(TFieldId::FromDir, "http://h/\r\n");
         m.SetText(TFieldId::FromFile, "f\n*.jpg");
       },
       {"Fr_BaseDir", "Fr_FileName"}},
      {"proxy and credentials while unused",
       [](TSettings& s, TSequenceModel&) {
         s.ProxyServer = "p\r\n";
         s.UserID = "u\n";
         s.Password = "p\r";
       },
       {}},
      {"proxy and credentials in use",
       [](TSettings& s, TSequenceModel&) {
         s.UseProxyServer = true;
         s.ProxyServer = "p\r\n";
         s.RequireAuthorization = true;
         s.UserID = "u\n";
         s.Password = "p\r";
       },
       {"St_ProxyServer", "St_UserID", "St_Password"}},
      {"scheme first",
       [](TSettings& s, TSequenceModel& m) {
         s.Agent = "\n";
         m.SetText(TFieldId::FromDir, "ftp://h/");
       },
       {"Fr_BaseDir", "St_HeaderAgent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSettings settings;
    TSequenceModel model(settings.SequenceOptions());
    c.Change(settings, model);
    std::vector<std::string> keys;
    for (const TRequestInputError& error : RequestInputErrors(settings, model)) {
      keys.push_back(error.Key);
      EXPECT_EQ(error.Caption, "入力エラー");
    }
    EXPECT_EQ(keys, c.Keys);
  }
}

TEST(RequestInputTest, RunStartSaysWhyBeforeAnyFolderIsMade) {
  TTempDir dir;
  TSettings settings;
  TSequenceModel model(settings.SequenceOptions());
  model.SetText(TFieldId::FromDir, "ftp://h/pub");
  model.SetText(TFieldId::ToDir, dir.File("new"));
  std::vector<std::string> shown;
  int asked = 0;
  const TStartDialogs dialogs{
      [&](const std::string& text, const std::string&) { shown.push_back(text); },
      [&](const std::string&, const std::string&) { return ++asked > 0; }};
  EXPECT_FALSE(PrepareRunStart(model, settings, dialogs));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "「ftp:」のアドレスには対応していません。\n"
            "Fromの基本ディレクトリ(URL)は http:// または https:// で始めてください。");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(model.InputError, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new")));

  settings.Agent = "a\r\nb";
  model.SetText(TFieldId::FromDir, "http://h/");
  shown.clear();
  EXPECT_FALSE(PrepareRunStart(model, settings, dialogs));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "オプションのAGENTに改行文字またはNUL文字が含まれています。\n"
            "取り除いてから再実行してください。");
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace pellora
