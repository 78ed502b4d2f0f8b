/*
 * Tests the checks made on request texts before a run begins: which text counts as a URL scheme,
 * which settings and URL fields are refused and under which key, how user info in a URL is found
 * and masked, and what PrepareRunStart shows when it refuses. Each table-driven case builds a
 * fresh TSettings and a TSequenceModel from that settings' sequence options, applies its change,
 * then inspects the result. The run-start tests point the To folder at a path that does not yet
 * exist, so they can check that a refusal leaves no folder behind.
 */
#include "core/download/request_input.h"
#include "core/net/url/url_text.h"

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

// As the table shows, text before a colon is a scheme only if it starts with a letter, holds no
// space and is not followed by a port number; its case is kept as written.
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
  // The explicit length keeps the embedded NUL; built from the bare literal, the string would end
  // at "a".
  const std::string nul("a\0b", 3);
  const struct {
    const char* Name;
    std::function<void(TSettings&, TSequenceModel&)> Change;
    // The whole vector is compared, so both the count and the order of refusals matter.
    std::vector<std::string> Keys;  // refused, in order
  } cases[] = {
      {"defaults", [](TSettings&, TSequenceModel&) {}, {}},
      {"https and non-ASCII",
       [](TSettings& s, TSequenceModel& m) {
         m.SetText(TFieldId::FromDir, "https://h/写真 1/");
         // A tab is accepted; the later cases show that only CR, LF and NUL in header texts are
         // refused.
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
         // These texts are checked only while their switches are on; the next case refuses the
         // same texts once UseProxyServer and RequireAuthorization are set.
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
      {"user and password in the base",
       [](TSettings&, TSequenceModel& m) { m.SetText(TFieldId::FromDir, "http://u:p@h:8080/d/"); },
       {"Fr_BaseDir"}},
      {"a user in a base without a scheme",
       [](TSettings&, TSequenceModel& m) { m.SetText(TFieldId::FromDir, "u@h:8080/d/"); },
       {"Fr_BaseDir"}},
      {"a user in the name without a base",
       [](TSettings&, TSequenceModel& m) {
         m.SetText(TFieldId::FromDir, "");
         m.SetText(TFieldId::FromFile, "https://u@h/f*.jpg");
       },
       {"Fr_FileName"}},
      {"an @ in the path or the query",
       [](TSettings&, TSequenceModel& m) {
         // An @ after the host, in the path or the query, is not user info and is not refused.
         m.SetText(TFieldId::FromDir, "http://h/@d/");
         m.SetText(TFieldId::FromFile, "f*.jpg?by=a@b");
       },
       {}},
      {"a user ID with a colon",
       [](TSettings& s, TSequenceModel&) {
         s.RequireAuthorization = true;
         s.UserID = "a:b";
         // Only the user ID is refused for a colon, since Basic authentication takes everything
         // after the first colon as the password.
         s.Password = "p:q";  // a password may hold colons
       },
       {"St_UserID"}},
      {"a user ID with a colon while unused",
       [](TSettings& s, TSequenceModel&) { s.UserID = "a:b"; },
       {}},
      {"a user ID with a colon and a line break: one refusal",
       [](TSettings& s, TSequenceModel&) {
         s.RequireAuthorization = true;
         // Two faults in one field still give a single refusal for its key.
         s.UserID = "a:b\n";
       },
       {"St_UserID"}},
      {"scheme first",
       [](TSettings& s, TSequenceModel& m) {
         // The Agent is changed first, yet Fr_BaseDir is refused first, so the order of keys
         // follows the order of the checks and not the order of the changes.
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
      // Every refusal, whatever its key, carries the same caption.
      EXPECT_EQ(error.Caption, "入力エラー");
    }
    EXPECT_EQ(keys, c.Keys);
  }
}

// Where the client would take a user and password for the host, and what a
// message shows of such a URL.
TEST(RequestInputTest, UserInfoIsFoundWhereTheClientLooksForTheHost) {
  const struct {
    const char* Url;
    bool Has;
    const char* Hidden;
  } cases[] = {
      {"http://u:p@127.0.0.1:8080/d/", true, "http://(hidden)@127.0.0.1:8080/d/"},
      {"https://u@h", true, "https://(hidden)@h"},
      {"http://a@b:c@h/d", true, "http://(hidden)@h/d"},
      {"u:p@h:8080/d/", true, "(hidden)@h:8080/d/"},
      {"http://h/d/@x/", false, "http://h/d/@x/"},
      {"http://h?a@b", false, "http://h?a@b"},
      {"http://h#a@b", false, "http://h#a@b"},
      {"h/d/@x", false, "h/d/@x"},
      {"/d/@x", false, "/d/@x"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasUserInfo(c.Url), c.Has) << c.Url;
    EXPECT_EQ(HiddenUserInfo(c.Url), c.Hidden) << c.Url;
  }
}

// The window refuses at run start what the command line refuses, saying where the
// user and password belong in the options dialog.
TEST(RequestInputTest, CredentialsAreRefusedWithWhereTheyBelong) {
  const struct {
    const char* Name;
    std::function<void(TSettings&, TSequenceModel&)> Change;
    std::string Shown;
  } cases[] = {
      {"in the URL",
       [](TSettings&, TSequenceModel& m) { m.SetText(TFieldId::FromDir, "http://u:p@h/d/"); },
       "Fromのアドレスにユーザ名やパスワードは書けません。\n"
       "オプションの「User認証が必要」をオンにして、ユーザ名はUserID、"
       "パスワードはパスワードの欄に入力してください。"},
      {"a colon in the user ID",
       [](TSettings& s, TSequenceModel&) {
         s.RequireAuthorization = true;
         s.UserID = "a:b";
       },
       "オプションのUserIDに「:」（コロン）は使えません。\n"
       "BASIC認証では、最初のコロンの後ろがパスワードとして扱われます。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TSettings settings;
    TSequenceModel model(settings.SequenceOptions());
    // The "new" folder does not exist yet; the final check shows that a refusal does not create
    // it.
    model.SetText(TFieldId::ToDir, dir.File("new"));
    c.Change(settings, model);
    std::vector<std::string> shown;
    // The first callback records each message; the second answers every question with yes, so a
    // refusal cannot come from the user declining.
    const TStartDialogs dialogs{
        [&](const std::string& text, const std::string&) { shown.push_back(text); },
        [&](const std::string&, const std::string&) { return true; }};
    EXPECT_FALSE(PrepareRunStart(model, settings, dialogs));
    EXPECT_EQ(shown, std::vector<std::string>{c.Shown});
    // A refusal is expected to leave the model's InputError at 1.
    EXPECT_EQ(model.InputError, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new")));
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
  // The question callback counts its calls; asked staying 0 shows the refusal comes before
  // anything is asked.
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

  // The same model and dialogs are reused: the base is now http, so only the Agent's CR LF is left
  // to refuse.
  settings.Agent = "a\r\nb";
  model.SetText(TFieldId::FromDir, "http://h/");
  shown.clear();
  EXPECT_FALSE(PrepareRunStart(model, settings, dialogs));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "オプションのAGENTに改行文字またはNUL文字が含まれています。\n"
            "取り除いてから再実行してください。");
  // The header refusal also comes before any question.
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace pellora
