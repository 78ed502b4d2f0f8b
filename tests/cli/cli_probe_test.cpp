// pellora-cli --probe: where a run ends, found without downloading it.
#include "cli_fixture.h"

namespace pellora {
namespace {

// "/d/f<N>.txt" has a file for 3..37 (the first byte of it, as asked), 403 at
// the numbers in Refused, 404 elsewhere.
class CliProbeTest : public ::testing::Test {
 protected:
  CliProbeTest()
      : Server([this](TestConnection& connection) {
          const std::string request = connection.ReadRequest();
          const size_t start = request.find("/d/f");
          const long number =
              start == std::string::npos ? -1 : std::stol(request.substr(start + 4));
          if (Refused.count(number)) {
            connection.Send(Reply("403 Forbidden", {"Content-Length: 3"}, "no!"));
          } else if (number >= 3 && number <= 37) {
            connection.Send(Reply("206 Partial Content",
                                  {"Content-Range: bytes 0-0/1000", "Content-Length: 1"}, "x"));
          } else {
            connection.Send(Reply("404 Not Found", {"Content-Length: 2"}, "no"));
          }
        }) {
    std::filesystem::create_directories(Dir.Path("tmp"));
    Env = {{"XDG_CONFIG_HOME", Dir.Path("config")}, {"TMPDIR", Dir.Path("tmp")}};
  }

  std::string Job() {
    const std::string path = Dir.Path("job.pel");
    std::ofstream(path) << "//Pellora1 Settings//\r\nFr_BaseDir = " << Server.Origin()
                        << "/d\r\nFr_FileName = f*.txt\r\nFr_StartPoint = 1\r\nFr_EndPoint = 5"
                        << "\r\nTo_BaseDir = " << Dir.Path("out") << "\r\n";
    return path;
  }

  std::set<long> Refused;
  TestHttpServer Server;
  TempDir Dir;
  std::map<std::string, std::string> Env;
};

// The end is printed with the options that fetch the run, job file or address,
// and nothing is stored.
TEST_F(CliProbeTest, PrintsTheRunAndHowToFetchIt) {
  const struct {
    std::vector<std::string> Args;
    std::string Found;
    std::string Use;
  } cases[] = {
      {{"--probe", Job()},
       "ファイルがあるのは From : 3 から 37 までです。\n始点 1 にはファイルがありません。",
       "--set Fr_StartPoint=3 --set Fr_EndPoint=37\n"},
      {{Server.Origin() + "/d/f5.txt", "--probe"},
       "ファイルがあるのは From : 5 から 37 までです。",
       "--first 5 --last 37\n"},
  };
  for (const auto& c : cases) {
    const size_t before = Server.Requests().size();
    const TResult result = RunCli(c.Args, Env);
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_TRUE(result.Out.starts_with(c.Found)) << result.Out;
    EXPECT_TRUE(result.Out.ends_with(c.Use)) << result.Out;
    const size_t requests = Server.Requests().size() - before;
    EXPECT_NE(result.Out.find("リクエスト数 : " + std::to_string(requests) + "\n"),
              std::string::npos)
        << result.Out;
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out")));
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path("tmp")));
}

// No file near the start (past the job's end, which the probe does not need), a
// refusal: said where, with a run's exit status.
TEST_F(CliProbeTest, WhatEndsAProbeGivesItsExitStatus) {
  const TResult none = RunCli({"--probe", "--set", "Fr_StartPoint=100", Job()}, Env);
  EXPECT_EQ(none.Status, 1) << none.Err;
  EXPECT_TRUE(none.Out.starts_with("From : 100 から 109 までにファイルが見つかりませんでした。"))
      << none.Out;

  Refused = {10};
  const TResult refused = RunCli({"--probe", Job()}, Env);
  EXPECT_EQ(refused.Status, 5);
  EXPECT_EQ(refused.Out, "");
  EXPECT_TRUE(
      refused.Err.starts_with("[終点の調査] From : 10\nサーバがアクセスを拒否したため (403)"))
      << refused.Err;

  const TResult both = RunCli({"--probe", "--list", Job()}, Env);
  EXPECT_EQ(both.Status, 64);
  EXPECT_NE(both.Err.find("exclude each other"), std::string::npos) << both.Err;
}

// In English, what the probe found and the refusal that ended it.
TEST_F(CliProbeTest, ReportsInEnglish) {
  std::map<std::string, std::string> env = Env;
  env["LANG"] = "en_US.UTF-8";
  const TResult found = RunCli({"--probe", Job()}, env);
  EXPECT_EQ(found.Status, 0) << found.Err;
  EXPECT_TRUE(found.Out.starts_with("Files were found from From: 3 to 37.\nThere is no file at the "
                                    "start, 1. The first file is 3.\n\nRequests: "))
      << found.Out;
  EXPECT_TRUE(found.Out.ends_with(
      "\n\nTo download this range, run with:\n--set Fr_StartPoint=3 --set Fr_EndPoint=37\n"))
      << found.Out;

  Refused = {10};
  const TResult refused = RunCli({"--probe", Job()}, env);
  EXPECT_EQ(refused.Status, 5);
  EXPECT_TRUE(refused.Err.starts_with("[End Probe] From: 10\nThe probe for the end was stopped: "
                                      "the server refused access (403).\n\nRequests: "))
      << refused.Err;
}

}  // namespace
}  // namespace pellora
