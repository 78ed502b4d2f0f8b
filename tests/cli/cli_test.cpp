// The runs of the headless front-end: output, names, exit status, signals, files.
#include "cli_fixture.h"

#include <cstdio>
#include <optional>

#include "core/platform/terminal_text.h"

namespace pellora {
namespace {

TEST_F(CliTest, RunsAJobFileWithOneLinePerFile) {
  const TResult result = RunCli({"--yes", Job(3)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Err, "");  // --yes answers the folder question without printing it
  EXPECT_EQ(Local("f1.txt"), "body of /d/f1.txt");
  EXPECT_EQ(Local("f3.txt"), "body of /d/f3.txt");
  EXPECT_NE(result.Out.find("stored  " + Server.Origin() + "/d/f2.txt -> " + Dir.Path("out") +
                            "/f2.txt (17 bytes)\n"),
            std::string::npos)
      << result.Out;
  EXPECT_TRUE(
      result.Out.ends_with("[完了] ダウンロードが終わりました。\n\nダウンロードファイル数 : 3\n"
                           "stored 3, skipped 0, missing 0\n"))
      << result.Out;
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path("tmp")));

  // Closing lines with every count, also where the status line hides missing files.
  Missing = {"/d/f5.txt"};
  const TResult counted = RunCli({"--set", "St_SkipIfExist=Yes", Job(5)}, Env);
  EXPECT_EQ(counted.Status, 1);
  EXPECT_TRUE(
      counted.Out.ends_with("[完了] ダウンロードが終わりました。\n\nダウンロードファイル数 : 1\n\n"
                            "ダウンロードできなかったファイル : 1 (From : 5)\n"
                            "理由 : サーバにファイルがありません (404)\n"
                            "stored 1, skipped 3, missing 1\n"))
      << counted.Out;

  // Quiet: errors only, the exit status says the rest.
  std::filesystem::remove_all(Dir.Path("out"));
  const TResult quiet = RunCli({"-q", "--yes", Job(5)}, Env);
  EXPECT_EQ(quiet.Status, 1);
  EXPECT_EQ(quiet.Out, "");
  EXPECT_EQ(quiet.Err, "");
  const TResult failed =
      RunCli({"-q", "--set", "Fr_BaseDir=http://127.0.0.1:" + std::to_string(testing::UnusedPort()),
              Job(1)},
             Env);
  EXPECT_EQ(failed.Status, 3);
  EXPECT_EQ(failed.Out, "");
  EXPECT_TRUE(failed.Err.starts_with("[接続エラー] From : 1\n")) << failed.Err;
}

// Several connections: the files and the lines in From order, each retry a line.
TEST_F(CliTest, ParallelRunReportsInOrderAndShowsRetries) {
  FailOnce = {"/d/f2.txt"};
  const TResult result = RunCli({"--yes", "-j", "4", "--retries", "1", Job(6)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Stored().size(), 6u);
  EXPECT_NE(result.Out.find("retry   " + Server.Origin() +
                            "/d/f2.txt (try 2 of 2 in 0 s: HTTP/1.0 503 Busy)\n"),
            std::string::npos)
      << result.Out;
  size_t last = 0;
  for (int n = 1; n <= 6; ++n) {
    const size_t at = result.Out.find("stored  " + Server.Origin() + "/d/f" + std::to_string(n));
    ASSERT_NE(at, std::string::npos) << n << result.Out;
    if (n > 1) {
      EXPECT_GT(at, last) << n;
    }
    last = at;
  }
  const TResult keys = RunCli({"--keys", "-j100", "--retries=2", Job(6)}, Env);
  EXPECT_NE(keys.Out.find("St_Connections = 100\n"), std::string::npos) << keys.Out;
  EXPECT_NE(keys.Out.find("St_Retries = 2\n"), std::string::npos) << keys.Out;
}

// A server's words reach a pipe with their bidirectional controls as escapes: a
// reason phrase in a retry's line, a header value in the cause of a failure.
TEST_F(CliTest, ServerWordsReachThePipeInert) {
  const std::string rlo = "\xe2\x80\xae";  // U+202E
  TestHttpServer server([&rlo](TestConnection& connection) {
    const std::string request = connection.ReadRequest();
    if (request.starts_with("GET /d/f1.txt ")) {
      connection.Send("HTTP/1.0 503 " + rlo +
                      "ysuB\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n");
    } else {
      connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 5" + rlo + "0\r\n\r\nstart");
    }
  });
  const std::string base = "Fr_BaseDir=" + server.Origin() + "/d";
  const TResult busy = RunCli({"--yes", "--retries", "1", "--set", base, Job(1)}, Env);
  EXPECT_EQ(busy.Status, 6) << busy.Err;
  EXPECT_NE(busy.Out.find("(try 2 of 2 in 0 s: HTTP/1.0 503 \\xe2\\x80\\xaeysuB)\n"),
            std::string::npos)
      << busy.Out;
  const TResult unreadable =
      RunCli({"--yes", "--set", base, "--set", "Fr_StartPoint=2", Job(2)}, Env);
  EXPECT_EQ(unreadable.Status, 3) << unreadable.Err;
  EXPECT_NE(unreadable.Err.find("its Content-Length \"5\\xe2\\x80\\xae0\" cannot be read"),
            std::string::npos)
      << unreadable.Err;
  for (const TResult* result : {&busy, &unreadable}) {
    EXPECT_EQ(Count(result->Out + result->Err, rlo), 0u) << result->Out << result->Err;
  }
}

// A job file gives the same files as in the window: loading applies its lines and
// nothing else, so To fields of its own stay although the links are on.
TEST_F(CliTest, NamesFilesAsTheWindowDoes) {
  const std::string ownTo = "To_FileName = x*.bin\r\nTo_StartPoint = 11\r\n";
  const struct {
    const char* Name;
    std::string Extra;
    std::vector<std::string> Sets;
    std::set<std::string> Files;
  } cases[] = {
      {"job as saved", ownTo, {}, {"x11.bin", "x12.bin"}},
      // Each override is an edit of the field: the linked To side follows.
      {"From end edited", ownTo, {"Fr_EndPoint=3"}, {"f1.txt", "f2.txt", "f3.txt"}},
      {"own To start given after",
       ownTo,
       {"Fr_EndPoint=3", "To_StartPoint=11"},
       {"f11.txt", "f12.txt", "f13.txt"}},
      {"range link off",
       ownTo,
       {"St_SyncNumRange=off", "Fr_EndPoint=3"},
       {"f11.txt", "f12.txt", "f13.txt"}},
      {"range link switched on",
       "St_SyncFileName = false\r\nSt_SyncNumRange = false\r\n" + ownTo,
       {"St_SyncNumRange=on"},
       {"x1.bin", "x2.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Dir.Path("out"));
    std::vector<std::string> args{"--yes", "--quiet"};
    for (const std::string& set : c.Sets) args.insert(args.end(), {"--set", set});
    args.push_back(Job(2, c.Extra));
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(Stored(), c.Files);
  }
}

TEST_F(CliTest, OverridesApplyInOrder) {
  const TResult result = RunCli({"--yes", "--set", "Fr_EndPoint=2", "--set=To_FileName=x*.bin",
                                 "--set", "St_SyncFileName = false", Job(9)},
                                Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Server.Requests().size(), 2u);
  // With the file name link switched off by a later override, the To pattern
  // given before it stays.
  EXPECT_EQ(Local("x2.bin"), "body of /d/f2.txt");
}

// One message for each field or override that cannot be used, naming its key; the
// run does not start.

TEST_F(CliTest, ListsBothHierarchiesWithoutTouchingAnything) {
  const TResult result = RunCli({"--list", "--set", "Fr_Max=10", "--set", "To_Max=100", "--set",
                                 "Fr_FileName=a b?.jpg", Job(101, "Fr_StartPoint = 99\r\n")},
                                Env);
  ASSERT_EQ(result.Status, 0) << result.Err;
  const std::string origin = Server.Origin();
  EXPECT_EQ(result.Out, origin + "/d/0/9/a%20b9.jpg\t" + Dir.Path("out") + "/0/a b9.jpg\n" +
                            origin + "/d/1/10/a%20b0.jpg\t" + Dir.Path("out") + "/1/a b0.jpg\n" +
                            origin + "/d/1/10/a%20b1.jpg\t" + Dir.Path("out") + "/1/a b1.jpg\n");
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
}

TEST_F(CliTest, ExitStatusTellsHowTheRunEnded) {
  // What kept files missing decides how a finished run ends: a refusal comes
  // before a server's failure, which comes before files it does not have.
  struct TCase {
    std::set<std::string> Missing, Forbidden, Failing;
    int Status;
    std::string Note;  // the summary's last paragraph
  };
  const std::vector<TCase> cases = {
      {{"/d/f2.txt"},
       {},
       {},
       1,
       "ダウンロードできなかったファイル : 1 (From : 2)\n理由 : サーバにファイルがありません "
       "(404)"},
      {{},
       {},
       {"/d/f2.txt", "/d/f3.txt"},
       6,
       "ダウンロードできなかったファイル : 2 (From : 2, 3)\n理由 : サーバエラー (503)"},
      {{"/d/f2.txt"}, {}, {"/d/f3.txt"}, 6, "ダウンロードできなかったファイル : 2 (From : 2, 3)"},
      {{"/d/f2.txt"},
       {"/d/f1.txt"},
       {"/d/f3.txt"},
       5,
       "ダウンロードできなかったファイル : 3 (From : 1, 2, 3)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    Missing = c.Missing;
    Forbidden = c.Forbidden;
    FailOnce = c.Failing;
    const TResult run =
        RunCli({"--yes", "--retries", "0", Job(3, "St_ShowCaution = true\r\n")}, Env);  // not asked
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_NE(run.Out.find("\n\n" + c.Note + "\nstored "), std::string::npos) << run.Out;
  }
  EXPECT_NE(
      RunCli({"--yes", Job(3)}, Env)
          .Out.find("missing " + Server.Origin() + "/d/f1.txt (403: アクセスが禁止されています)\n"),
      std::string::npos);
  Missing.clear();
  Forbidden.clear();
  ASSERT_EQ(RunCli({"--yes", Job(3)}, Env).Status, 0);
  EXPECT_EQ(Local("f3.txt"), "body of /d/f3.txt");

  const std::string port = std::to_string(testing::UnusedPort());
  const TResult refused =
      RunCli({"--yes", "--set", "Fr_BaseDir=http://127.0.0.1:" + port, Job(3)}, Env);
  EXPECT_EQ(refused.Status, 3);
  EXPECT_NE(refused.Err.find("[接続エラー] From : 1\n"), std::string::npos) << refused.Err;
  EXPECT_NE(
      refused.Err.find("\n\n原因 : 127.0.0.1 のポート " + port + " への接続が拒否されました。"),
      std::string::npos)
      << refused.Err;

  // A file the user made read-only is a file that cannot be stored; it stays.
  ::chmod(Dir.Path("out/f3.txt").c_str(), 0444);
  const TResult readOnly = RunCli({"--yes", Job(3)}, Env);
  EXPECT_EQ(readOnly.Status, 4);
  EXPECT_NE(readOnly.Err.find("[保存エラー] ファイルを保存できませんでした。\n" +
                              Dir.Path("out/f3.txt") + "\nアクセスが拒否されました。"),
            std::string::npos)
      << readOnly.Err;
  EXPECT_EQ(Local("f3.txt"), "body of /d/f3.txt");

  std::ofstream(Dir.Path("plain")) << "a file";
  const TResult noFolder =
      RunCli({"--yes", "--set", "To_BaseDir=" + Dir.Path("plain/sub"), Job(1)}, Env);
  EXPECT_EQ(noFolder.Status, 4) << noFolder.Err;
  EXPECT_NE(
      noFolder.Err.find("フォルダの作成に失敗しました。\nToの基準フォルダを存在するフォルダ"
                        "に変更してから再実行してください。\n\n" +
                        Dir.Path("plain/sub") + "\n理由 : パスの途中がフォルダではありません。"),
      std::string::npos)
      << noFolder.Err;

  const TResult order = RunCli({"--set", "Fr_StartPoint=5", Job(3)}, Env);
  EXPECT_EQ(order.Status, 64);
  EXPECT_NE(order.Err.find("Fromの始点を、終点より小さい数値にしてください。"), std::string::npos);

  const TResult notAsked = RunCli({"--set", "To_BaseDir=" + Dir.Path("new/deep"), Job(1)}, Env);
  EXPECT_EQ(notAsked.Status, 64);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("new")));

  ASSERT_EQ(::mkfifo(Dir.Path("fifo.pel").c_str(), 0600), 0);
  const TResult fifo = RunCli({Dir.Path("fifo.pel")}, Env);
  EXPECT_EQ(fifo.Status, 64);
  EXPECT_EQ(fifo.Err, "[設定ファイル] 設定ファイル \"" + Dir.Path("fifo.pel") +
                          "\" を読み込めませんでした。\n通常のファイルではありません。\n");

  EXPECT_EQ(RunCli({"--bogus"}, Env).Status, 64);
  EXPECT_EQ(RunCli({Dir.Path("missing.pel")}, Env).Status, 64);
  EXPECT_EQ(RunCli({"--help"}, Env).Status, 0);
}

// https as a user meets it: the server's CA is trusted through the job's CA file or
// the environment, and not at all without either.
TEST_F(CliTest, HttpsVerifiesTheServerAgainstTheTrustedCas) {
  const testing::TestPki pki;
  testing::TestServerOptions tls;
  tls.Tls = &pki.Server(testing::TestPki::Kind::Good);
  TestHttpServer secure(
      [](TestConnection& connection) {
        const std::string request = connection.ReadRequest();
        connection.Send(Reply("200 OK", {"Content-Length: 6"}, "secure"));
      },
      tls);
  const std::string base = "Fr_BaseDir=" + secure.OriginFor("localhost") + "/d";

  const TResult untrusted = RunCli({"--yes", "--set", base, Job(2)}, Env);
  EXPECT_EQ(untrusted.Status, 3);
  EXPECT_NE(untrusted.Err.find("[証明書エラー] From : 1\nサーバ localhost の証明書"),
            std::string::npos)
      << untrusted.Err;
  EXPECT_NE(untrusted.Err.find("社内の認証局などを信頼するには、設定 St_TrustedCaFile で"
                               "認証局の証明書ファイルを指定してください。"),
            std::string::npos)
      << untrusted.Err;
  EXPECT_TRUE(Stored().empty());

  const TResult trusted =
      RunCli({"--yes", "--set", base, "--set", "St_TrustedCaFile=" + pki.CaFile(), Job(2)}, Env);
  EXPECT_EQ(trusted.Status, 0) << trusted.Err;
  EXPECT_EQ(Local("f2.txt"), "secure");

  std::map<std::string, std::string> env = Env;
  env["SSL_CERT_FILE"] = pki.CaFile();
  std::filesystem::remove_all(Dir.Path("out"));
  const TResult fromEnvironment = RunCli({"--yes", "--set", base, Job(2)}, env);
  EXPECT_EQ(fromEnvironment.Status, 0) << fromEnvironment.Err;
  EXPECT_EQ(Local("f1.txt"), "secure");
}

// A login's cookies from a browser's export: sent to their host; a file that cannot
// be read stops the run before any request, as a local file error.
TEST_F(CliTest, TheCookiesFileGoesWithTheRequests) {
  std::ofstream(Dir.Path("cookies.txt")) << "# Netscape HTTP Cookie File\n"
                                            "127.0.0.1\tFALSE\t/\tFALSE\t0\tlogin\tyes\n";
  const TResult sent =
      RunCli({"--yes", "--set", "St_CookieFile=" + Dir.Path("cookies.txt"), Job(1)}, Env);
  EXPECT_EQ(sent.Status, 0) << sent.Err;
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_NE(Server.Requests()[0].find("\r\nCookie: login=yes\r\n"), std::string::npos)
      << Server.Requests()[0];

  const TResult unreadable =
      RunCli({"--yes", "--set", "St_CookieFile=" + Dir.Path("none.txt"), Job(1)}, Env);
  EXPECT_EQ(unreadable.Status, 4);
  EXPECT_NE(unreadable.Err.find("[Cookieファイルエラー] Cookieファイルを読み込めないため、"
                                "ダウンロードを開始できません。\n" +
                                Dir.Path("none.txt")),
            std::string::npos)
      << unreadable.Err;
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(CliTest, InterruptStopsAfterTheCurrentFile) {
  SlowMs = 300;
  TSpawn spawn;
  spawn.WhileRunning = [this](pid_t pid) {
    // Once the first file is asked for, the run is under way (and hears Ctrl-C),
    // however slowly a busy machine started it.
    for (int i = 0; i < 1000 && Server.Requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
  };
  const TResult result = RunCli({"--yes", Job(20)}, Env, spawn);
  EXPECT_EQ(result.Status, 2) << result.Err;
  EXPECT_EQ(result.Err, kWaitingForTheFileNote);
  EXPECT_NE(result.Out.find("[強制終了] ダウンロードを強制終了しました。"), std::string::npos)
      << result.Out;
  const size_t stored = Server.Requests().size();
  EXPECT_GE(stored, 1u);
  EXPECT_LT(stored, 20u);
  EXPECT_EQ(Local("f1.txt"), "body of /d/f1.txt");
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path("tmp")));
}

// A second Ctrl-C, SIGTERM and SIGHUP stop in the middle of a file: a stop, not a
// connection error, and nothing of the unfinished file stays.
TEST_F(CliTest, StopSignalsAbortTheFileInFlight) {
  Unfinished = {"/d/f2.txt"};
  for (const std::vector<int>& signals :
       std::vector<std::vector<int>>{{SIGTERM}, {SIGHUP}, {SIGINT, SIGINT}}) {
    SCOPED_TRACE(signals.front());
    UnfinishedSent = false;
    std::filesystem::remove_all(Dir.Path("out"));
    std::filesystem::create_directory(Dir.Path("out"));
    TSpawn spawn;
    spawn.WhileRunning = [&](pid_t pid) {
      AwaitUnfinished();
      // f2 is asked for while f1 is stored: the signal is meant for f2's turn, which
      // comes moments after f1 is in place.
      for (int i = 0; i < 500 && !std::filesystem::exists(Dir.Path("out/f1.txt")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (int signal : signals) {
        ::kill(pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
    const TResult result = RunCli({"--yes", Job(3)}, Env, spawn);
    EXPECT_EQ(result.Status, 2) << result.Err;
    // A first Ctrl-C says that it waits; the second follows it.
    EXPECT_EQ(result.Err, signals.size() == 2 ? kWaitingForTheFileNote : "");
    EXPECT_NE(result.Out.find("[強制終了] ダウンロードを強制終了しました。\n\n"
                              "ダウンロードファイル数 : 1\n\nFrom : 2 , To : 1で中断しました。"),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(Stored(), std::set<std::string>{"f1.txt"});
  }
}

// On a terminal the status line follows the file in flight: its bytes, of its
// announced length, before it is complete.
TEST_F(CliTest, StatusLineShowsTheBytesOfTheFileInFlight) {
  Halfway = {"/d/f1.txt"};
  TSpawn spawn;
  spawn.Terminal = true;
  bool stopped = false;
  spawn.OnOutput = [&](pid_t pid, const std::string& out) {
    if (!stopped && out.find("27 B / 54 B") != std::string::npos) {
      stopped = true;
      ::kill(pid, SIGTERM);
    }
  };
  const TResult result = RunCli({"--yes", Job(2)}, Env, spawn);
  EXPECT_TRUE(stopped) << result.Out;
  EXPECT_NE(result.Out.find("[1/2] 25% "), std::string::npos) << result.Out;
  EXPECT_EQ(result.Status, 2) << result.Err;
  EXPECT_TRUE(Stored().empty());
}

// The status line fits its terminal, also where each character of a Japanese name
// takes two columns: a line wider than the terminal would wrap, and every redraw
// would leave a line behind.
TEST_F(CliTest, TheStatusLineFitsItsTerminal) {
  const std::string name = "写真データ写真データ写真データ写真データ写真データ";
  std::string encoded;
  for (const unsigned char c : name) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  Halfway = {"/d/" + encoded + "1.txt"};
  for (const unsigned short columns : {60, 30, 12}) {
    SCOPED_TRACE(columns);
    TSpawn spawn;
    spawn.Terminal = true;
    spawn.Columns = columns;
    bool stopped = false;
    spawn.OnOutput = [&](pid_t pid, const std::string& out) {
      if (!stopped && out.find("[1/2] 25% ") != std::string::npos) {
        stopped = true;
        ::kill(pid, SIGTERM);
      }
    };
    const TResult result =
        RunCli({"--yes", "--set", "Fr_FileName=" + name + "*.txt", Job(2)}, Env, spawn);
    EXPECT_TRUE(stopped) << result.Out;
    size_t frames = 0;
    for (size_t start = 0; start < result.Out.size();) {
      const size_t end = std::min(result.Out.find_first_of("\r\n", start), result.Out.size());
      std::string frame = result.Out.substr(start, end - start);
      start = end + 1;
      if (!frame.starts_with("[")) continue;        // the status line, not a message
      frame = frame.substr(0, frame.find('\x1b'));  // what erases the rest takes no room
      ++frames;
      EXPECT_LE(TerminalColumns(frame), columns - 1u) << frame;
    }
    EXPECT_GT(frames, 0u) << result.Out;
  }
}

// The time left goes by sizes: a file in flight without a length leaves none to
// show, however many files are done.
TEST_F(CliTest, NoTimeLeftIsShownWhereSizesAreUnknown) {
  Unfinished = {"/d/f2.txt"};
  TSpawn spawn;
  spawn.Terminal = true;
  std::optional<std::chrono::steady_clock::time_point> replied;
  bool stopped = false;
  spawn.OnOutput = [&](pid_t pid, const std::string&) {
    if (!replied && UnfinishedSent) replied = std::chrono::steady_clock::now();
    // The line is drawn again within a second of the reply.
    if (!stopped && replied &&
        std::chrono::steady_clock::now() - *replied > std::chrono::seconds(1)) {
      stopped = true;
      ::kill(pid, SIGTERM);
    }
  };
  const TResult result = RunCli({"--yes", Job(2)}, Env, spawn);
  ASSERT_TRUE(stopped) << result.Out;
  std::string last;
  for (size_t start = 0; start < result.Out.size();) {
    const size_t end = std::min(result.Out.find_first_of("\r\n", start), result.Out.size());
    const std::string frame = result.Out.substr(start, end - start);
    start = end + 1;
    if (frame.starts_with("[2/2]")) last = frame;
  }
  EXPECT_FALSE(last.empty()) << result.Out;
  EXPECT_EQ(last.find("ETA"), std::string::npos) << last;
}

// However quickly files come, the status line is drawn about ten times a second:
// a terminal (or a log of it) is not flooded with a line per file.
TEST_F(CliTest, TheStatusLineIsDrawnAtMostTenTimesASecond) {
  TSpawn spawn;
  spawn.Terminal = true;
  const auto start = std::chrono::steady_clock::now();
  const TResult result = RunCli({"--yes", Job(300)}, Env, spawn);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Stored().size(), 300u);
  EXPECT_LE(static_cast<double>(Count(result.Out, "\r[")), 10 * seconds + 3) << seconds << " s";
}

// Writes that fail never end the program in the middle of a file.
TEST_F(CliTest, FailedWritesAreReportedNotFatal) {
  // A file-size limit: the file cannot be stored, and says why.
  Bodies["/d/f1.txt"] = std::string(200000, 'x');
  TSpawn limited;
  limited.Prefix = {"prlimit", "--fsize=65536"};
  const TResult tooBig = RunCli({"--yes", Job(2)}, Env, limited);
  EXPECT_EQ(tooBig.Status, 4) << tooBig.Err;
  EXPECT_NE(tooBig.Err.find("[保存エラー] ファイルを保存できませんでした。\n" +
                            Dir.Path("out/f1.txt") + "\nファイルが大きすぎます。\n"),
            std::string::npos)
      << tooBig.Err;
  EXPECT_EQ(Stored(), std::set<std::string>{});

  // Output that nobody reads any more: the run goes on.
  Bodies.clear();
  TSpawn unread;
  unread.OutputClosed = true;
  const TResult result = RunCli({"--yes", Job(3)}, Env, unread);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Stored(), (std::set<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
}

TEST_F(CliTest, WithoutAJobFileTheStoredJobRuns) {
  std::filesystem::create_directories(Dir.Path("config/Varnel"));
  std::ofstream(Dir.Path("config/Varnel/Pellora.conf"))
      << "[General]\nFromDir=" << Server.Origin() << "/s\nFromFile=\"p ?.txt\"\nFromStart=1\n"
      << "FromEnd=2\nToDir=" << Dir.Path("out") << "\nNumSync=1\n";
  const TResult result = RunCli({"--preview"}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out, "From 始点: " + Server.Origin() + "/s/p 1.txt\nFrom 終点: " +
                            Server.Origin() + "/s/p 2.txt\nTo 始点: " + Dir.Path("out") +
                            "/p 1.txt\nTo 終点: " + Dir.Path("out") + "/p 2.txt\n");
}

}  // namespace
}  // namespace pellora
