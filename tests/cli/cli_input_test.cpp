// What the headless front-end takes: job files, overrides, keys, passwords, bad input.
#include "cli_fixture.h"

namespace pellora {
namespace {

TEST_F(CliTest, BadInputNamesEachKeyOnce) {
  const struct {
    std::vector<std::string> Sets;
    std::vector<std::string> Messages;  // the whole error stream holds these, once each
  } cases[] = {
      {{"Fr_Max=abc"}, {"[整数エラー] Fr_Max = abc\n最大ファイル数が整数でないか、"}},
      {{"Fr_StartPoint=x"}, {"[整数エラー] Fr_StartPoint = x\n数値部分の範囲が整数でないか、"}},
      {{"Fr_EndPoint=1e3", "To_Max=many", "Fr_Max=1x"},
       {"[整数エラー] Fr_EndPoint = 1e3\n数値部分", "[整数エラー] To_Max = many\n最大ファイル数",
        "[整数エラー] Fr_Max = 1x\n最大ファイル数"}},
      {{"St_SkipIfExist=maybe"},
       {"pellora-cli: St_SkipIfExist takes true or false (or 1/0, yes/no, on/off), not 'maybe'"}},
      {{"St_UseProxy="}, {"pellora-cli: St_UseProxy takes true or false"}},
      {{"St_TimeOut=soon"}, {"pellora-cli: St_TimeOut needs an integer value, not 'soon'"}},
      {{"No_Such_Key=1"}, {"pellora-cli: unknown setting 'No_Such_Key'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sets[0]);
    std::vector<std::string> args{"--yes"};
    for (const std::string& set : c.Sets) args.insert(args.end(), {"--set", set});
    args.push_back(Job(3));
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 64);
    for (const std::string& message : c.Messages) {
      EXPECT_EQ(Count(result.Err, message), 1u) << result.Err;
    }
    EXPECT_EQ(Count(result.Err, "[") + Count(result.Err, "pellora-cli:"), c.Messages.size())
        << result.Err;
  }
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
}

// Input that no request may carry, or an option out of its range, is refused with
// its key or option named, before anything is asked of a server or made on disk.
TEST_F(CliTest, BadInputIsRefusedBeforeAnyConnection) {
  const std::string port = std::to_string(Server.Port());
  const struct {
    std::vector<std::string> Args;
    std::string Extra;    // more job-file lines
    std::string Message;  // the error stream holds it
  } cases[] = {
      {{"--set", "Fr_BaseDir=ftp://127.0.0.1:" + port + "/d"},
       "",
       "[入力エラー] Fr_BaseDir = ftp://127.0.0.1:" + port +
           "/d\n「ftp:」のアドレスには対応していません。\n"},
      {{"--list", "--set", "Fr_BaseDir=gopher://127.0.0.1:" + port + "/d"},
       "",
       "[入力エラー] Fr_BaseDir = gopher://"},
      {{"--set", "St_HeaderAgent=a\r\nX-Injected: 1"},
       "",
       "[入力エラー] St_HeaderAgent = a\\r\\nX-Injected: 1\n"
       "オプションのAGENTに改行文字またはNUL文字が含まれています。"},
      {{"--set", "Fr_FileName=f*\n.txt"}, "", "[入力エラー] Fr_FileName = f*\\n.txt\n"},
      {{},
       std::string("St_HeaderReferer = http://r/\0x\r\n", 32),
       "[入力エラー] St_HeaderReferer = http://r/\\0x\n"},
      {{"--set", "St_UseProxy=on", "--set", "St_ProxyServer=p\rq"},
       "",
       "[入力エラー] St_ProxyServer = p\\rq\n"},
      {{"--set", "St_RequireAuth=on", "--set", "St_UserID=u", "--set", "St_Password=a\nb"},
       "",
       "[入力エラー] St_Password = (hidden)\n"},
      // A user and password go in their keys, never to a server, nor into the message.
      {{"--set", "Fr_BaseDir=http://u:secret@127.0.0.1:" + port + "/d"},
       "",
       "[入力エラー] Fr_BaseDir = http://(hidden)@127.0.0.1:" + port +
           "/d\nFromのアドレスにユーザ名やパスワードは書けません。\n"
           "ユーザ名は St_UserID、パスワードは St_Password に指定し、St_RequireAuth を true "
           "にしてください。\n"},
      {{"--set", "St_RequireAuth=true", "--set", "St_UserID=a:b", "--set", "St_Password=p"},
       "",
       "[入力エラー] St_UserID = a:b\nオプションのUserIDに「:」（コロン）は使えません。\n"},
      {{"-j", "101"}, "", "pellora-cli: -j takes a whole number from 1 to 100, not '101'\n"},
      {{"-j0"}, "", "pellora-cli: -j takes a whole number from 1 to 100, not '0'\n"},
      {{"--connections=101"}, "", "pellora-cli: --connections takes a whole number from 1 to 100"},
      {{"-j", "two"}, "", "pellora-cli: -j takes a whole number from 1 to 100, not 'two'\n"},
      {{"--retries", "11"},
       "",
       "pellora-cli: --retries takes a whole number from 0 to 10, not '11'"},
      // The same keys through --set, and any other option's range; a job file clamps.
      {{"--set", "St_Connections=200"},
       "",
       "pellora-cli: St_Connections takes a whole number from 1 to 100, not '200'\n"},
      {{"--set", "St_Retries=50"},
       "St_Connections = 200\r\n",
       "pellora-cli: St_Retries takes a whole number from 0 to 10, not '50'\n"},
      {{"--set", "St_TimeOut=-1"},
       "",
       "pellora-cli: St_TimeOut takes a whole number from 0 to 600000, not '-1'\n"},
      {{"--set", "To_Depth=200"}, "", "pellora-cli: To_Depth takes a whole number from 0 to 127"},
      {{"--set", "Fr_Depth=-3"}, "", "pellora-cli: Fr_Depth takes a whole number from 0 to 127"},
      // JSON lines are of a run: a refused one writes none.
      {{"--json", "--list"},
       "",
       "pellora-cli: --json reports a run: it does not go with --list, --preview, --probe, --keys "
       "or --write-job\n"},
      {{"--json", "--set", "St_Retries=50"},
       "",
       "pellora-cli: St_Retries takes a whole number from 0 to 10, not '50'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), "--yes");
    args.push_back(Job(2, c.Extra));
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 64) << result.Err;
    EXPECT_EQ(Count(result.Err, c.Message), 1u) << result.Err;
    EXPECT_EQ(Count(result.Err, "secret"), 0u) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_EQ(Server.Connections(), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
}

// A From address without a scheme is fetched as http, as the help says; another
// scheme is refused.
TEST_F(CliTest, ABaseWithoutASchemeIsFetchedAsHttp) {
  const std::string bare = "127.0.0.1:" + std::to_string(Server.Port()) + "/d";
  const TResult result = RunCli({"--yes", "--set", "Fr_BaseDir=" + bare, Job(1)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Local("f1.txt"), "body of /d/f1.txt");

  // The help's words, whatever the line breaks.
  std::string help;
  for (const char c : RunCli({"--help"}, Env).Out) {
    if (c != ' ' && c != '\n') {
      help += c;
    } else if (!help.empty() && help.back() != ' ') {
      help += ' ';
    }
  }
  EXPECT_NE(help.find("a From address with a scheme other than http or https (one without a "
                      "scheme is fetched as http)"),
            std::string::npos)
      << help;
}

// What is no job file is not run as the default job; an empty file is one.
TEST_F(CliTest, OnlyASettingsFileIsAJob) {
  const std::string notAJob = "\nPelloraの設定ファイルではありません。\n";
  std::ofstream(Dir.Path("random.pel"), std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(Dir.Path("notes.txt")) << "Photos to fetch:\nnumbers 1 to 100\n";
  for (const char* name : {"random.pel", "notes.txt"}) {
    SCOPED_TRACE(name);
    const TResult result = RunCli({"--list", Dir.Path(name)}, Env);
    EXPECT_EQ(result.Status, 64);
    EXPECT_EQ(result.Err, "[設定ファイル] 設定ファイル \"" + Dir.Path(name) +
                              "\" を読み込めませんでした。" + notAJob);
    EXPECT_EQ(result.Out, "");
  }

  std::ofstream(Dir.Path("empty.pel")).close();
  const TResult empty = RunCli({"--yes", "-q", "--set", "Fr_BaseDir=" + Server.Origin() + "/e",
                                "--set", "Fr_FileName=f*.txt", "--set", "Fr_EndPoint=2", "--set",
                                "To_BaseDir=" + Dir.Path("out"), Dir.Path("empty.pel")},
                               Env);
  EXPECT_EQ(empty.Status, 0) << empty.Err;
  EXPECT_EQ(Stored(), (std::set<std::string>{"f1.txt", "f2.txt"}));
}

// The previews follow an option set on the command line, as the window's do after
// its options dialog, and agree with the list; To fields of the job's own stay.
TEST_F(CliTest, PreviewAndListFollowTheOverriddenOptions) {
  const std::string job = Job(3, "To_FileName = x*.bin\r\nTo_StartPoint = 11\r\n");
  const std::string origin = Server.Origin();
  const TResult preview = RunCli({"--set", "St_AddSlash=0", "--preview", job}, Env);
  EXPECT_EQ(preview.Status, 0) << preview.Err;
  EXPECT_EQ(preview.Out, "From 始点: " + origin + "/df1.txt\nFrom 終点: " + origin +
                             "/df3.txt\nTo 始点: " + Dir.Path("out") +
                             "/x11.bin\nTo 終点: " + Dir.Path("out") + "/x13.bin\n");
  const TResult list = RunCli({"--set", "St_AddSlash=0", "--list", job}, Env);
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_TRUE(list.Out.starts_with(origin + "/df1.txt\t" + Dir.Path("out") + "/x11.bin\n"))
      << list.Out;
}

// A path in UTF-8 is sent as browsers send it, and listed as it is sent.
TEST_F(CliTest, NonAsciiNamesArePercentEncodedInTheRequest) {
  const std::string job = Job(1, "Fr_FileName = 写真 *.txt\r\n");
  const std::string requested = "/d/%E5%86%99%E7%9C%9F%201.txt";
  const TResult list = RunCli({"--list", job}, Env);
  EXPECT_EQ(list.Out, Server.Origin() + requested + "\t" + Dir.Path("out") + "/写真 1.txt\n");
  const TResult run = RunCli({"--yes", job}, Env);
  EXPECT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_TRUE(Server.Requests()[0].starts_with("GET " + requested + " HTTP/1.0\r\n"))
      << Server.Requests()[0];
  EXPECT_EQ(Local("写真 1.txt"), "body of " + requested);
}

TEST_F(CliTest, KeysShowEveryValueInEffectWithItsMeaning) {
  const TResult result =
      RunCli({"--keys", "--set", "St_SkipIfExist=on", "--set", "St_Password=pw", Job(7)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  for (const std::string& line : std::vector<std::string>{
           "St_SkipIfExist = true\n    skip numbers whose local file already exists",
           "To_Max = 無制限\n    local files per numbered folder", "To_EndPoint = 7\n",
           "Fr_BaseDir = " + Server.Origin() + "/d\n", "St_Password = (hidden)\n"}) {
    EXPECT_EQ(Count(result.Out, line), 1u) << line << "\n" << result.Out;
  }
  EXPECT_EQ(result.Out.find("pw\n"), std::string::npos);
  EXPECT_TRUE(Server.Requests().empty());
}

// Every key of the table, given by --set or by a job file's line, is in effect as
// given: --keys lists each with its meaning, in the table's order.
TEST_F(CliTest, EveryKeyTravelsBySetAndJobFileToTheKeyList) {
  std::vector<std::string> sets{"--keys"};
  std::string jobText = "//Pellora1 Settings//\r\n";
  std::string expected;
  // A user's own preference stays what it was when a job file names it.
  std::string expectedFromJob;
  const TSettings defaults;
  const TSequenceModel defaultModel(defaults.SequenceOptions());
  for (const TSettingKey& key : SettingKeys()) {
    const std::string value = SampleValue(key);
    sets.insert(sets.end(), {"--set", std::string(key.Name) + "=" + value});
    jobText += std::string(key.Name) + " = " + value + "\r\n";
    const bool password = key.Target == TSettingTarget(&TSettings::Password);
    const auto line = [&](const std::string& shown) {
      return std::string(key.Name) + " = " + (password ? "(hidden)" : shown) + "\n    " +
             key.Meaning + "\n";
    };
    expected += line(value);
    expectedFromJob += line(key.InJobFiles ? value : SettingValue(key, defaults, defaultModel));
  }
  // Without a job (the store is empty) and over one.
  for (const bool overJob : {false, true}) {
    std::vector<std::string> args = sets;
    if (overJob) args.push_back(Job(3));
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Out, expected) << (overJob ? "over a job" : "alone");
  }
  std::ofstream(Dir.Path("every.pel")) << jobText;
  const TResult job = RunCli({"--keys", Dir.Path("every.pel")}, Env);
  EXPECT_EQ(job.Status, 0) << job.Err;
  EXPECT_EQ(job.Out, expectedFromJob);
  EXPECT_TRUE(Server.Requests().empty());
}

// A password need not be on the command line, where every user can read it.
TEST_F(CliTest, PasswordFromTheEnvironmentOrAFile) {
  std::ofstream(Dir.Path("password")) << "filepw\nsecond line\n";
  const std::string fileOption = "--password-file=" + Dir.Path("password");
  const struct {
    std::vector<std::string> Args;
    std::string Variable;
    std::string Credentials;  // base64 of user:password
  } cases[] = {
      {{}, "envpw", "dTplbnZwdw=="},
      {{fileOption}, "", "dTpmaWxlcHc="},
      {{"--password-file", Dir.Path("password")}, "envpw", "dTpmaWxlcHc="},
      {{"--set", "St_Password=setpw"}, "envpw", "dTpzZXRwdw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Credentials);
    std::map<std::string, std::string> env = Env;
    env["PELLORA_PASSWORD"] = c.Variable;
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), "--yes");
    args.push_back(Job(1, "St_RequireAuth = true\r\nSt_UserID = u\r\nSt_Password = job\r\n"));
    const size_t before = Server.Requests().size();
    const TResult result = RunCli(args, env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    ASSERT_EQ(Server.Requests().size(), before + 1);
    EXPECT_NE(Server.Requests().back().find("Authorization: Basic " + c.Credentials + "\r\n"),
              std::string::npos)
        << Server.Requests().back();
  }
  const TResult missing = RunCli({"--password-file", Dir.Path("none"), Job(1)}, Env);
  EXPECT_EQ(missing.Status, 64);
  EXPECT_NE(missing.Err.find("cannot read the password file " + Dir.Path("none")),
            std::string::npos);
}

}  // namespace
}  // namespace pellora
