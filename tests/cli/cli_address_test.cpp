// A job made from the address of one file of a run: downloads, lists, job files
// and what is refused.
#include "cli_fixture.h"

#include <algorithm>

namespace pellora {
namespace {

// The path of each request the server received, in order.
std::vector<std::string> RequestedPaths(const TestHttpServer& server) {
  std::vector<std::string> paths;
  for (const std::string& request : server.Requests()) {
    const size_t start = request.find(' ') + 1;
    paths.push_back(request.substr(start, request.find(' ', start) - start));
  }
  return paths;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The files of the run are stored byte for byte under the names the address
// gives them, or the local pattern asked for; the other options apply on top.
TEST_F(CliTest, AnAddressRunsItsRun) {
  for (int n = 1; n <= 12; ++n) {
    Bodies["/d/f" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".txt"] =
        testing::RandomBytes(300 + n, n);
  }
  Bodies["/d/view.php?id=7&s=l"] = std::string("\0\xff page 7", 9);
  Bodies["/d/view.php?id=8&s=l"] = "page 8";
  const std::string origin = Server.Origin();
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Paths;
    std::map<std::string, std::string> Files;  // stored name: the path its bytes came from
  } cases[] = {
      {{origin + "/d/f01.txt", "--last", "3"},
       {"/d/f01.txt", "/d/f02.txt", "/d/f03.txt", "/d/f999.txt"},
       {{"f01.txt", "/d/f01.txt"}, {"f02.txt", "/d/f02.txt"}, {"f03.txt", "/d/f03.txt"}}},
      {{"--first=9", "-j", "2", "--last=11", origin + "/d/f01.txt", "--save-as", "x*.bin"},
       {"/d/f09.txt", "/d/f10.txt", "/d/f11.txt", "/d/f999.txt"},
       {{"x9.bin", "/d/f09.txt"}, {"x10.bin", "/d/f10.txt"}, {"x11.bin", "/d/f11.txt"}}},
      // Without --last, the one file; an override after the job still counts.
      {{origin + "/d/f12.txt"}, {"/d/f12.txt", "/d/f999.txt"}, {{"f12.txt", "/d/f12.txt"}}},
      {{origin + "/d/f05.txt", "--set", "Fr_EndPoint=6"},
       {"/d/f05.txt", "/d/f06.txt", "/d/f999.txt"},
       {{"f05.txt", "/d/f05.txt"}, {"f06.txt", "/d/f06.txt"}}},
      // A query keeps its place in the request; the local name goes without it,
      // the query's number after the name.
      {{origin + "/d/view.php?id=7&s=l", "--last", "8"},
       {"/d/view.php?id=7&s=l", "/d/view.php?id=8&s=l", "/d/view.php?id=99&s=l"},
       {{"view-7.php", "/d/view.php?id=7&s=l"}, {"view-8.php", "/d/view.php?id=8&s=l"}}},
      // An address without a scheme is http, given with --url.
      {{"--url", "127.0.0.1:" + std::to_string(Server.Port()) + "/d/f04.txt"},
       {"/d/f04.txt", "/d/f999.txt"},
       {{"f04.txt", "/d/f04.txt"}}},
  };
  // Each run first asks for a number past its end (a server's placeholder), then
  // for its own.
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& arg : c.Args) trace += arg + " ";
    SCOPED_TRACE(trace);
    std::filesystem::remove_all(Dir.Path("out"));
    const size_t before = Server.Requests().size();
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--out", Dir.Path("out"), "--yes"});
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    const std::vector<std::string> paths = RequestedPaths(Server);
    // Several connections ask in any order.
    std::vector<std::string> asked(paths.begin() + static_cast<long>(before), paths.end());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, c.Paths);
    std::set<std::string> names;
    for (const auto& [name, path] : c.Files) {
      names.insert(name);
      EXPECT_EQ(Local(name), Bodies.at(path)) << name;
    }
    EXPECT_EQ(Stored(), names);
  }
}

// --list and --preview show the job of the address without a request; the To
// folder is the current one unless --out names another. --preview also shows
// each number that --vary can pick, with its first and last address.
TEST_F(CliTest, AnAddressIsListedAndPreviewed) {
  const std::string here = std::filesystem::current_path().string();
  const std::string address = Server.Origin() + "/d/p05_v3.png?w=800";
  const std::string base = Server.Origin() + "/d/";
  const TResult list = RunCli({"--list", address, "--last", "5"}, Env);
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Out, base + "p05_v3.png?w=800\t" + here + "/p05_v3.png\n" + base +
                          "p05_v4.png?w=800\t" + here + "/p05_v4.png\n" + base +
                          "p05_v5.png?w=800\t" + here + "/p05_v5.png\n");

  const TResult preview =
      RunCli({"--preview", address, "--vary", "1", "--last", "7", "--out", "rel/../o"}, Env);
  EXPECT_EQ(preview.Status, 0) << preview.Err;
  EXPECT_EQ(preview.Out,
            "From 始点: " + base + "p05_v3.png?w=800\nFrom 終点: " + base +
                "p07_v3.png?w=800\nTo 始点: " + here + "/o/p05_v3.png\nTo 終点: " + here +
                "/o/p07_v3.png\n" + "--vary 1: " + base + "p05_v3.png?w=800 ... " + base +
                "p07_v3.png?w=800 (in use)\n" + "--vary 2: " + base + "p05_v3.png?w=800 ... " +
                base + "p05_v7.png?w=800 (default)\n" + "--vary 3: " + base +
                "p05_v3.png?w=800: the last number 7 is below the first, 800\n");
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(here + "/o"));
}

// --write-job writes the job instead of running it; that job file, run, asks for
// the same files and stores them where the address run would.
TEST_F(CliTest, AnAddressBecomesAJobFile) {
  const std::string job = Dir.Path("jobs/from-address.pel");
  std::filesystem::create_directories(Dir.Path("jobs"));
  const std::vector<std::string> options{Server.Origin() + "/d/f01.txt",
                                         "--first",
                                         "2",
                                         "--last",
                                         "4",
                                         "--out",
                                         Dir.Path("out"),
                                         "-j",
                                         "2"};
  std::vector<std::string> write = options;
  write.insert(write.end(), {"--set", "St_Retries=3", "--write-job", job});
  const TResult written = RunCli(write, Env);
  EXPECT_EQ(written.Status, 0) << written.Err;
  EXPECT_EQ(written.Out, "");
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
  EXPECT_EQ(NamesIn(Dir.Path("jobs")), std::set<std::string>{"from-address.pel"});
  const std::string text = testing::ReadFileBytes(job);
  for (const std::string& line :
       {std::string("//Pellora1 Settings//\r\n"), "\r\nFr_BaseDir = " + Server.Origin() + "/d/\r\n",
        std::string("\r\nFr_FileName = f??.txt\r\n"), std::string("\r\nFr_StartPoint = 2\r\n"),
        std::string("\r\nFr_EndPoint = 4\r\n"), "\r\nTo_BaseDir = " + Dir.Path("out") + "\r\n",
        std::string("\r\nSt_Connections = 2\r\n"), std::string("\r\nSt_Retries = 3\r\n")}) {
    EXPECT_EQ(Count(text, line), 1u) << line << text;
  }

  std::vector<std::string> listAddress = options;
  listAddress.push_back("--list");
  const TResult fromAddress = RunCli(listAddress, Env);
  const TResult fromJob = RunCli({"--list", job}, Env);
  EXPECT_EQ(fromJob.Status, 0) << fromJob.Err;
  EXPECT_EQ(fromJob.Out, fromAddress.Out);

  const TResult run = RunCli({"--yes", job}, Env);
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::vector<std::string> paths = RequestedPaths(Server);
  // The job's numbers, after the one asked for to learn a server's placeholder.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"/d/f02.txt", "/d/f03.txt", "/d/f04.txt", "/d/f999.txt"}));
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(Stored(), (std::set<std::string>{"f02.txt", "f03.txt", "f04.txt"}));

  // A job file that cannot be written is a local file error; nothing is fetched.
  std::vector<std::string> unwritable = options;
  unwritable.insert(unwritable.end(), {"--write-job", Dir.Path("none/job.pel")});
  const TResult failed = RunCli(unwritable, Env);
  EXPECT_EQ(failed.Status, 4) << failed.Err;
  EXPECT_NE(failed.Err.find(Dir.Path("none/job.pel")), std::string::npos) << failed.Err;
  EXPECT_EQ(Server.Requests().size(), 4u);
}

// A job file with overrides is written as the job in effect, for the window.
TEST_F(CliTest, AJobFileWithOverridesIsWrittenAsAJob) {
  const std::string written = Dir.Path("written.pel");
  const TResult result =
      RunCli({"--set", "Fr_EndPoint=5", "--retries", "2", "--write-job", written, Job(3)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  const TResult keys = RunCli({"--keys", written}, Env);
  for (const std::string line : {"Fr_EndPoint = 5\n", "To_EndPoint = 5\n", "St_Retries = 2\n"}) {
    EXPECT_EQ(Count(keys.Out, line), 1u) << line << keys.Out;
  }
  EXPECT_TRUE(Server.Requests().empty());
}

// What the address or the numbers asked for cannot give is refused before any
// connection or folder, with what is wrong.
TEST_F(CliTest, AnAddressWithoutARunIsRefused) {
  const std::string origin = Server.Origin();
  const std::string f01 = origin + "/d/f01.txt";
  const struct {
    std::vector<std::string> Args;
    std::string Message;  // the whole error stream starts with it
  } cases[] = {
      {{origin + "/d/readme.txt"},
       "pellora-cli: " + origin + "/d/readme.txt: the address has no number to count up"},
      {{origin + "/2023/clip.mp4"}, "pellora-cli: " + origin + "/2023/clip.mp4: the address has"},
      {{"--url", "ftp://127.0.0.1/f1.txt"},
       "pellora-cli: ftp://127.0.0.1/f1.txt: 'ftp:' addresses cannot be fetched"},
      {{"ftp://127.0.0.1/f1.txt"},
       "pellora-cli: ftp://127.0.0.1/f1.txt: 'ftp:' addresses cannot be fetched"},
      {{"--url="}, "pellora-cli: the address is empty\n"},
      {{"--url", origin}, "pellora-cli: " + origin + ": the address names no file after its host"},
      {{f01, "--vary", "2"},
       "pellora-cli: --vary 2: the address has 1 number that can count up:\n--vary 1: " + f01 +
           " ... " + f01 + " (default)\n"},
      {{f01, "--vary", "0"}, "pellora-cli: --vary takes the place of a number in the address"},
      {{f01, "--last", "0"}, "pellora-cli: the last number 0 is below the first, 1\n"},
      {{f01, "--first", "5", "--last", "4"},
       "pellora-cli: the last number 4 is below the first, 5\n"},
      {{f01, "--first", "-1"}, "pellora-cli: the first number -1 is negative\n"},
      {{f01, "--last", "100"},
       "pellora-cli: the address writes its number with 2 digits, but the last number 100 has 3"},
      {{f01, "--last", "ten"}, "pellora-cli: --last takes a whole number, not 'ten'\n"},
      {{f01, "--last"}, "pellora-cli: --last needs a value\n"},
      {{f01, origin + "/d/f02.txt"}, "pellora-cli: only one address may be given\n"},
      {{f01, Dir.Path("job.pel")}, "pellora-cli: give a job file or an address, not both\n"},
      {{"--out", Dir.Path("out"), Dir.Path("job.pel")},
       "pellora-cli: --out is for a job made from an address (give one, or --url ADDRESS)\n"},
      {{f01, "--list", "--write-job", Dir.Path("j.pel")},
       "pellora-cli: --list, --preview, --probe, --keys and --write-job exclude each other\n"},
      // After "--" every argument is a job file's path.
      {{"--", f01}, "[設定ファイル] 設定ファイル \"" + f01 + "\" を読み込めませんでした。"},
      // A password in the address is never shown; the job's own checks still hold.
      {{"http://u:secret@127.0.0.1:" + std::to_string(Server.Port()) + "/d/readme.txt"},
       "pellora-cli: http://(hidden)@127.0.0.1:" + std::to_string(Server.Port()) +
           "/d/readme.txt: the address has no number"},
      {{"http://u:secret@127.0.0.1:" + std::to_string(Server.Port()) + "/d/f01.txt"},
       "[入力エラー] Fr_BaseDir = http://(hidden)@127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), "--yes");
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
      args.insert(args.begin(), {"--set", "To_BaseDir=" + Dir.Path("out")});
    }
    const TResult result = RunCli(args, Env);
    EXPECT_EQ(result.Status, 64) << result.Err;
    EXPECT_TRUE(result.Err.starts_with(c.Message)) << result.Err;
    EXPECT_EQ(Count(result.Err, "secret"), 0u) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_EQ(Server.Connections(), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("j.pel")));
}

// Each option of an address job is in the help.
TEST_F(CliTest, TheHelpNamesTheAddressOptions) {
  const std::string help = RunCli({"--help"}, Env).Out;
  for (const char* option : {"--url ADDRESS", "--first N", "--last N", "--vary K", "--out DIR",
                             "--save-as PATTERN", "--write-job FILE"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace pellora
