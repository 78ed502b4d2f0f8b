// The language of the headless front-end: decided once at start as the window decides
// it, and English throughout when English is chosen.
#include "cli_fixture.h"

#include <optional>

#include "core/platform/text_codec.h"

namespace pellora {
namespace {

// Adds two sources of the language to the shared fixture: an English locale in the environment,
// and a choice written into the per-user store the way the window keeps it.
class CliLanguageTest : public CliTest {
 protected:
  // The environment of a user whose locale is English.
  std::map<std::string, std::string> English() const {
    // Works on a copy of Env, so the fixture's own environment stays as it was for the runs that
    // expect Japanese.
    std::map<std::string, std::string> env = Env;
    env["LANG"] = "en_US.UTF-8";
    return env;
  }
  // In the cases below, a stored 2 gives English and a stored 1 gives Japanese.
  void StoreLanguage(int choice) {
    std::filesystem::create_directories(Dir.Path("config/Varnel"));
    std::ofstream(Dir.Path("config/Varnel/Pellora.conf"))
        << "[General]\nLanguage=" << choice << "\n";
  }
};

TEST_F(CliLanguageTest, TheStoreTheCommandLineAndTheLocaleDecideIt) {
  // Each case pairs locale variables, a stored Language and --set overrides with the language
  // expected. Traced through the cases, a --set beats the store, and the store beats the locale.
  // LC_ALL and LC_MESSAGES beat LANG. Any locale other than Japanese or C gives English (de_DE,
  // fr_FR), while C or no locale gives Japanese. St_Language=0 hands the choice back to the
  // locale, as LANG=C with a stored 2 shows.
  const struct {
    std::map<std::string, std::string> Locale;
    std::optional<int> Stored;  // Language in the per-user store
    std::vector<std::string> Sets;
    bool English;
  } cases[] = {
      {{{"LANG", "ja_JP.UTF-8"}}, {}, {}, false},
      {{{"LANG", "en_US.UTF-8"}}, {}, {}, true},
      {{{"LANG", "de_DE.UTF-8"}}, {}, {}, true},
      {{{"LANG", "C"}}, {}, {}, false},
      {{}, {}, {}, false},
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, {}, {}, false},
      {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, {}, {}, true},
      {{{"LANG", "ja_JP.UTF-8"}}, {}, {"St_Language=2"}, true},
      {{{"LANG", "en_US.UTF-8"}}, {}, {"St_Language=1"}, false},
      {{}, 2, {}, true},
      {{{"LANG", "en_US.UTF-8"}}, 1, {}, false},
      {{{"LANG", "C"}}, 2, {"St_Language=0"}, false},
      {{{"LANG", "en_US.UTF-8"}}, 0, {"St_Language=2", "St_Language=1"}, false},  // the last
  };
  for (const auto& c : cases) {
    // The pointer difference is the case's index, naming which entry failed.
    SCOPED_TRACE(std::to_string(&c - cases));
    // Clearing the store first keeps one case's stored language from deciding the next.
    std::filesystem::remove_all(Dir.Path("config"));
    if (c.Stored) StoreLanguage(*c.Stored);
    std::map<std::string, std::string> env = Env;
    // std::map::insert keeps any key Env already has, so a case's variable takes effect only where
    // the fixture's environment sets none.
    env.insert(c.Locale.begin(), c.Locale.end());
    std::vector<std::string> args{"--preview"};
    // The overrides stay in order, which the last case needs: its later St_Language=1 wins over
    // the 2 before it.
    for (const std::string& set : c.Sets) args.insert(args.end(), {"--set", set});
    args.push_back(Job(3));
    const TResult result = RunCli(args, env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    const std::string first = Server.Origin() + "/d/f1.txt\n";
    // Only the first preview line is checked, because its label is what differs by language.
    EXPECT_TRUE(result.Out.starts_with((c.English ? "From start: " : "From 始点: ") + first))
        << result.Out;
  }
  // A job file holds no language: a job from someone else changes none.
  std::filesystem::remove_all(Dir.Path("config"));
  // The job says St_Language = 1, yet the stored 2 still gives English, so a job file's language
  // line is ignored.
  StoreLanguage(2);
  EXPECT_TRUE(
      RunCli({"--preview", Job(3, "St_Language = 1\r\n")}, Env).Out.starts_with("From start: "));
}

TEST_F(CliLanguageTest, ARunSpeaksEnglish) {
  // With f3 answering 404, the three-file run exits 1. The English summary names From 3 and a 404
  // reason.
  Missing = {"/d/f3.txt"};
  const TResult finished = RunCli({"--yes", Job(3)}, English());
  EXPECT_EQ(finished.Status, 1) << finished.Err;
  EXPECT_TRUE(finished.Out.ends_with("missing " + Server.Origin() +
                                     "/d/f3.txt (404)\n"
                                     "[Finished] Download finished.\n\nFiles downloaded: 2\n\n"
                                     "Files not downloaded: 1 (From: 3)\n"
                                     "Reason: not on the server (404)\n"
                                     "stored 2, skipped 0, missing 1\n"))
      << finished.Out;

  Missing.clear();
  // Two 403s and nothing stored give exit 5, and standard output is exactly the two missing lines
  // plus the summary.
  Forbidden = {"/d/f1.txt", "/d/f2.txt"};
  std::filesystem::remove_all(Dir.Path("out"));
  const TResult refused = RunCli({"--yes", Job(2)}, English());
  EXPECT_EQ(refused.Status, 5) << refused.Err;
  EXPECT_EQ(refused.Out, "missing " + Server.Origin() + "/d/f1.txt (403: access forbidden)\n" +
                             "missing " + Server.Origin() + "/d/f2.txt (403: access forbidden)\n" +
                             "[Finished] Download finished.\n\nFiles downloaded: 0\n\n"
                             "Files not downloaded: 2 (From: 1, 2)\n"
                             "Reason: access forbidden (403)\n"
                             "stored 0, skipped 0, missing 2\n");

  // Nothing listens on this port, so the connection fails: exit 3, with the English connection
  // error and the port on the error stream.
  const std::string port = std::to_string(testing::UnusedPort());
  const TResult failed =
      RunCli({"--yes", "--set", "Fr_BaseDir=http://127.0.0.1:" + port, Job(1)}, English());
  EXPECT_EQ(failed.Status, 3);
  EXPECT_EQ(failed.Err,
            "[Connection Error] From: 1\nNo connection could be made to the server given in "
            "From.\nCheck that the address is right.\n\nCause: 127.0.0.1 refused the connection "
            "to port " +
                port + ".\n");
}

TEST_F(CliLanguageTest, RefusalsSpeakEnglish) {
  const std::string port = std::to_string(Server.Port());
  // Each case is refused before any request. Every one exits 64 with nothing on standard output
  // and exactly this text on the error stream; the last uses a start past the job's end.
  const struct {
    std::vector<std::string> Args;
    std::string Err;  // the whole error stream
  } cases[] = {
      {{"--set", "Fr_StartPoint=x"},
       "[Integer Error] Fr_StartPoint = x\nA number of the range is not an integer,\nor it is "
       "too large.\n"},
      {{"--set", "Fr_BaseDir=ftp://127.0.0.1:" + port + "/d"},
       "[Input Error] Fr_BaseDir = ftp://127.0.0.1:" + port +
           "/d\nAddresses beginning with \"ftp:\" are not supported.\nBegin the From base "
           "directory (URL) with http:// or https://.\n"},
      {{"--set", "St_RequireAuth=true", "--set", "St_UserID=a:b"},
       "[Input Error] St_UserID = a:b\nThe UserID in the options cannot contain \":\" (a "
       "colon).\nBasic authorization takes what follows the first colon as the password.\n"},
      {{"--set", "Fr_StartPoint=5"},
       "[Range Error] Make the From start no greater than the From end.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    std::vector<std::string> args = c.Args;
    args.push_back(Job(3));
    const TResult result = RunCli(args, English());
    EXPECT_EQ(result.Status, 64);
    EXPECT_EQ(result.Err, c.Err);
    EXPECT_EQ(result.Out, "");
  }
  // A job path that does not exist is reported in English with the path quoted.
  const TResult notAJob = RunCli({Dir.Path("nothing.pel")}, English());
  EXPECT_EQ(notAJob.Err, "[Settings File] The settings file \"" + Dir.Path("nothing.pel") +
                             "\" could not be read.\nFile or folder not found.\n");
}

// "Unlimited" is the English word for no folders; job files keep theirs.
TEST_F(CliLanguageTest, UnlimitedIsTakenAndShownButStoredAsBefore) {
  // The job's To_Max = 10 is overridden, and UNLIMITED and unlimited are both accepted whatever
  // their case.
  const std::string job = Job(3, "To_Max = 10\r\n");
  const TResult keys = RunCli({"--keys", "--set", "To_Max=UNLIMITED", job}, English());
  EXPECT_EQ(keys.Status, 0) << keys.Err;
  EXPECT_NE(keys.Out.find("\nTo_Max = Unlimited\n    local files per numbered folder (Unlimited: "
                          "no folders)\n"),
            std::string::npos)
      << keys.Out;
  // St_Language still shows 0, because the English here comes from the locale, not from a setting.
  EXPECT_NE(keys.Out.find("\nSt_Language = 0\n    language of"), std::string::npos);
  const TResult japanese = RunCli({"--keys", "--set", "To_Max=unlimited", job}, Env);
  EXPECT_NE(japanese.Out.find("\nTo_Max = 無制限\n    local files per numbered folder (無制限: no "
                              "folders)\n"),
            std::string::npos)
      << japanese.Out;

  const std::string written = Dir.Path("written.pel");
  ASSERT_EQ(RunCli({"--write-job", written, "--set", "To_Max=Unlimited", job}, English()).Status,
            0);
  // The written job is CP932 and is decoded before the check. It keeps the Japanese word for no
  // folders even when the run was in English.
  const std::string text = Cp932ToUtf8(testing::ReadFileBytes(written));
  EXPECT_NE(text.find("\r\nTo_Max = 無制限\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace pellora
