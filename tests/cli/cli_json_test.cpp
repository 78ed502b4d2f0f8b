// --json: what arrived, as data a script reads a line at a time. Every line of
// standard output is parsed, so a line that is no JSON, or anything else there,
// fails.
#include <deque>
#include <mutex>

#include "cli_fixture.h"
#include "json_value.h"
#include "net/http_test_routes.h"
#include "sha256_hex.h"

namespace pellora {
namespace {

using testing::Sha256Hex;
using testing::TJson;
using testing::TJsonReader;

// Each line of `out` as the object it must be; a failure for anything else.
std::vector<TJson::TObject> JsonLines(const std::string& out) {
  std::vector<TJson::TObject> lines;
  EXPECT_TRUE(out.ends_with("\n")) << out;
  for (size_t start = 0; start < out.size();) {
    const size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    std::string error;
    const std::optional<TJson> value = TJsonReader::Parse(line, &error);
    if (!value || !value->Object()) {
      ADD_FAILURE() << "not a JSON object (" << error << "): " << line;
      continue;
    }
    lines.push_back(*value->Object());
  }
  return lines;
}

// The member `name` of `line`; a failure (and null) when it has none.
TJson Member(const TJson::TObject& line, const std::string& name) {
  const auto found = line.find(name);
  if (found == line.end()) {
    ADD_FAILURE() << "no member " << name;
    return TJson{nullptr};
  }
  return found->second;
}
std::optional<std::string> Text(const TJson::TObject& line, const std::string& name) {
  const TJson value = Member(line, name);
  if (const std::string* text = value.String()) return *text;
  EXPECT_TRUE(value.IsNull()) << name << " is neither a string nor null";
  return std::nullopt;
}
std::optional<int64_t> Integer(const TJson::TObject& line, const std::string& name) {
  const TJson value = Member(line, name);
  if (value.IsNull()) return std::nullopt;
  EXPECT_TRUE(value.Integer()) << name << " is neither an integer nor null";
  return value.Integer();
}

// What the line of one number must say.
struct TFileLine {
  int From;
  std::string Result;
  std::optional<int64_t> Status;
  int64_t Bytes;
  std::optional<std::string> Body;  // a stored file's: its digest is expected
  std::optional<std::string> Reason;
};

// The line of number `expected.From` of "f*.txt", stored under its own number.
void ExpectFileLine(const TJson::TObject& line, const TFileLine& expected,
                    const std::string& origin, const std::string& folder) {
  SCOPED_TRACE(expected.From);
  const std::string n = std::to_string(expected.From);
  EXPECT_EQ(Text(line, "type"), "file");
  EXPECT_EQ(Integer(line, "from"), expected.From);
  EXPECT_EQ(Integer(line, "to"), expected.From);
  EXPECT_EQ(Text(line, "url"), origin + "/d/f" + n + ".txt");
  EXPECT_EQ(Text(line, "path"), folder + "/f" + n + ".txt");
  EXPECT_EQ(Text(line, "result"), expected.Result);
  EXPECT_EQ(Integer(line, "status"), expected.Status);
  EXPECT_EQ(Integer(line, "bytes"), expected.Bytes);
  const std::optional<std::string> digest =
      expected.Body ? std::optional(Sha256Hex(*expected.Body)) : std::nullopt;
  EXPECT_EQ(Text(line, "sha256"), digest);
  EXPECT_EQ(Text(line, "reason"), expected.Reason);
  EXPECT_EQ(line.size(), 10u);
}

// The run's line: counts, exit status, whether it was stopped, and a time.
void ExpectRunLine(const TJson::TObject& line, int stored, int skipped, int missing, int status,
                   bool stopped) {
  EXPECT_EQ(Text(line, "type"), "run");
  EXPECT_EQ(Integer(line, "stored"), stored);
  EXPECT_EQ(Integer(line, "skipped"), skipped);
  EXPECT_EQ(Integer(line, "missing"), missing);
  EXPECT_EQ(Integer(line, "exit"), status);
  const TJson flag = Member(line, "stopped");
  ASSERT_TRUE(flag.Flag());
  EXPECT_EQ(*flag.Flag(), stopped);
  const std::optional<double> elapsed = Member(line, "elapsed").Real();
  ASSERT_TRUE(elapsed);
  EXPECT_GE(*elapsed, 0.0);
  EXPECT_EQ(line.size(), 7u);
}

// One line per number, in From order, with every connection count and also where
// standard output is a terminal (which gets no status line then); the digest is
// that of the bytes stored, for a file of many packets too.
TEST_F(CliTest, JsonLinesSayWhatArrived) {
  std::string large;
  for (int i = 0; i < 300000; ++i) large += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  Bodies["/d/f5.txt"] = large;
  Missing = {"/d/f2.txt"};
  Forbidden = {"/d/f3.txt"};
  const struct {
    const char* Connections;
    bool Terminal;
  } cases[] = {{"1", false}, {"4", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Connections) + (c.Terminal ? " on a terminal" : ""));
    std::filesystem::remove_all(Dir.Path("out"));
    std::filesystem::create_directories(Dir.Path("out"));
    std::ofstream(Dir.Path("out/f4.txt")) << "mine";
    TSpawn spawn;
    spawn.Terminal = c.Terminal;
    const TResult result =
        RunCli({"--json", "-j", c.Connections, "--set", "St_SkipIfExist=on", Job(5)}, Env, spawn);
    EXPECT_EQ(result.Status, 5) << result.Err;
    // A terminal ends its lines with CR LF.
    std::string out = result.Out;
    if (c.Terminal) std::erase(out, '\r');
    const std::vector<TJson::TObject> lines = JsonLines(out);
    ASSERT_EQ(lines.size(), 6u) << out;
    const std::string origin = Server.Origin();
    const std::string folder = Dir.Path("out");
    ExpectFileLine(lines[0], {1, "stored", 200, 17, "body of /d/f1.txt", {}}, origin, folder);
    ExpectFileLine(lines[1], {2, "missing", 404, 0, {}, {}}, origin, folder);
    ExpectFileLine(lines[2], {3, "missing", 403, 0, {}, "アクセスが禁止されています"}, origin,
                   folder);
    ExpectFileLine(lines[3], {4, "skipped", {}, 0, {}, {}}, origin, folder);
    ExpectFileLine(lines[4], {5, "stored", 200, 300000, large, {}}, origin, folder);
    ExpectRunLine(lines[5], 2, 1, 2, 5, false);
    EXPECT_EQ(Local("f5.txt"), large);
    EXPECT_EQ(Local("f4.txt"), "mine");
    // What is for people goes to the error stream, without a line per file.
    EXPECT_NE(result.Err.find("[完了] ダウンロードが終わりました。"), std::string::npos)
        << result.Err;
    EXPECT_TRUE(result.Err.ends_with("stored 2, skipped 1, missing 2\n")) << result.Err;
    EXPECT_EQ(result.Err.find("stored  "), std::string::npos) << result.Err;
  }

  // Quiet: the lines still come (they are the data), the error stream is empty.
  std::filesystem::remove_all(Dir.Path("out"));
  const TResult quiet = RunCli({"--json", "-q", "--yes", Job(2)}, Env);
  EXPECT_EQ(quiet.Status, 1);
  EXPECT_EQ(quiet.Err, "");
  const std::vector<TJson::TObject> lines = JsonLines(quiet.Out);
  ASSERT_EQ(lines.size(), 3u) << quiet.Out;
  ExpectRunLine(lines[2], 1, 0, 1, 1, false);
}

// The digest is that of the whole file stored, where a try's bytes continue an
// earlier one's (in a later run, or a retry) and where a whole reply follows a
// try that broke off: the bytes of a reply that the file does not keep never count.
TEST_F(CliTest, JsonDigestCoversTheWholeFileAsStored) {
  std::string file;
  for (int i = 0; i < 200000; ++i) file += static_cast<char>('0' + (i * 31 + i / 977) % 75);
  enum class TAnswer { Cut, AsServersDo, Whole };
  std::mutex mutex;
  std::deque<TAnswer> answers;  // for f1, in turn; then as servers do
  TestHttpServer server([&](TestConnection& connection) {
    const std::string request = connection.ReadRequest();
    TAnswer answer = TAnswer::AsServersDo;
    {
      std::lock_guard lock(mutex);
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
    }
    size_t from = 0;
    const size_t range = request.find("\r\nRange: bytes=");
    if (answer == TAnswer::AsServersDo && range != std::string::npos &&
        testing::HasLine(request, "If-Range: \"v1\"")) {
      from = std::stoul(request.substr(range + 15));
    }
    std::vector<std::string> fields = {"ETag: \"v1\"",
                                       "Content-Length: " + std::to_string(file.size() - from)};
    if (from > 0) {
      fields.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                       std::to_string(file.size() - 1) + "/" + std::to_string(file.size()));
    }
    const std::string reply =
        Reply(from > 0 ? "206 Partial Content" : "200 OK", fields, file.substr(from));
    // A cut reply ends after half the body.
    connection.Send(answer == TAnswer::Cut ? reply.substr(0, reply.size() - file.size() / 2)
                                           : reply);
  });
  const std::string base = "Fr_BaseDir=" + server.Origin() + "/d";
  const auto run = [&](std::deque<TAnswer> script, const std::string& retries) {
    {
      std::lock_guard lock(mutex);
      answers = std::move(script);
    }
    return RunCli({"--json", "--yes", "--retries", retries, "--set", base, Job(1)}, Env);
  };
  const auto asked = [&](size_t index) { return server.Requests().at(index); };
  const std::string rest = "Range: bytes=" + std::to_string(file.size() / 2) + "-";

  // The first run breaks off: a failure, with the run's message as its reason.
  const TResult failed = run({TAnswer::Cut}, "0");
  EXPECT_EQ(failed.Status, 3) << failed.Err;
  std::vector<TJson::TObject> lines = JsonLines(failed.Out);
  ASSERT_EQ(lines.size(), 2u) << failed.Out;
  EXPECT_EQ(Text(lines[0], "result"), "failed");
  EXPECT_EQ(Integer(lines[0], "status"), std::nullopt);
  EXPECT_EQ(Text(lines[0], "sha256"), std::nullopt);
  const std::optional<std::string> reason = Text(lines[0], "reason");
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("From : 1\nFromで指定されたサーバまでの接続が確立できません。"))
      << *reason;
  EXPECT_NE(failed.Err.find(*reason), std::string::npos) << failed.Err;
  ExpectRunLine(lines[1], 0, 0, 0, 3, false);

  // The next run asks for the rest; the digest covers the half the first one left.
  const TResult resumed = run({}, "0");
  EXPECT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_TRUE(testing::HasLine(asked(1), rest)) << asked(1);
  lines = JsonLines(resumed.Out);
  ASSERT_EQ(lines.size(), 2u) << resumed.Out;
  ExpectFileLine(lines[0], {1, "stored", 206, static_cast<int64_t>(file.size()), file, {}},
                 server.Origin(), Dir.Path("out"));
  EXPECT_TRUE(Local("f1.txt") == file);

  // Within one run: a retry continues the bytes of the try before it, or gets the
  // whole file again instead.
  for (const TAnswer second : {TAnswer::AsServersDo, TAnswer::Whole}) {
    SCOPED_TRACE(second == TAnswer::Whole ? "whole again" : "the rest");
    std::filesystem::remove_all(Dir.Path("out"));
    const size_t before = server.Requests().size();
    const TResult retried = run({TAnswer::Cut, second}, "1");
    EXPECT_EQ(retried.Status, 0) << retried.Err;
    ASSERT_EQ(server.Requests().size(), before + 2);
    EXPECT_TRUE(testing::HasLine(asked(before + 1), rest)) << asked(before + 1);
    lines = JsonLines(retried.Out);
    ASSERT_EQ(lines.size(), 2u) << retried.Out;
    ExpectFileLine(lines[0],
                   {1,
                    "stored",
                    second == TAnswer::Whole ? 200 : 206,
                    static_cast<int64_t>(file.size()),
                    file,
                    {}},
                   server.Origin(), Dir.Path("out"));
    EXPECT_TRUE(Local("f1.txt") == file);
    EXPECT_NE(retried.Err.find("retry   " + server.Origin() + "/d/f1.txt (try 2 of 2"),
              std::string::npos)
        << retried.Err;
  }
}

// A stop by the user ends with the run's line saying so, after the lines of the
// files done; the note and the summary go to the error stream.
TEST_F(CliTest, JsonRunLineSaysTheRunWasStopped) {
  SlowMs = 300;
  TSpawn spawn;
  spawn.WhileRunning = [this](pid_t pid) {
    for (int i = 0; i < 1000 && Server.Requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
  };
  const TResult result = RunCli({"--json", "--yes", Job(20)}, Env, spawn);
  EXPECT_EQ(result.Status, 2) << result.Err;
  EXPECT_TRUE(result.Err.starts_with(kWaitingForTheFileNote)) << result.Err;
  EXPECT_NE(result.Err.find("[強制終了] ダウンロードを強制終了しました。"), std::string::npos)
      << result.Err;
  const std::vector<TJson::TObject> lines = JsonLines(result.Out);
  ASSERT_GE(lines.size(), 2u) << result.Out;
  ASSERT_LT(lines.size(), 21u) << result.Out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(Text(lines[i], "result"), "stored") << i;
  }
  const int stored = static_cast<int>(lines.size()) - 1;
  ExpectRunLine(lines.back(), stored, 0, 0, 2, true);
  EXPECT_EQ(Stored().size(), static_cast<size_t>(stored));
}

// Whatever bytes a name holds, each line is valid JSON in valid UTF-8: quotes,
// backslashes and controls escaped, bytes that are no UTF-8 as U+FFFD.
TEST_F(CliTest, JsonLinesStayValidForAnyName) {
  // In the pattern "\\" is one backslash.
  const std::string pattern = "q\"\\\\\t\xff\xe2\x80\xae*.txt";
  const std::string name =
      "q\"\\\t\xff\xe2\x80\xae"
      "1.txt";
  const std::string shown =
      "q\"\\\t\xef\xbf\xbd\xe2\x80\xae"
      "1.txt";
  const TResult result =
      RunCli({"--json", "--yes", "--set", "Fr_FileName=" + pattern, Job(1)}, Env);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Stored(), std::set<std::string>{name});
  // Nothing of it acts on a terminal that shows the lines.
  EXPECT_EQ(Count(result.Out, "\t") + Count(result.Out, "\xe2\x80\xae"), 0u) << result.Out;
  const std::vector<TJson::TObject> lines = JsonLines(result.Out);
  ASSERT_EQ(lines.size(), 2u) << result.Out;
  EXPECT_EQ(Text(lines[0], "url"), Server.Origin() + "/d/" + shown);
  EXPECT_EQ(Text(lines[0], "path"), Dir.Path("out") + "/" + shown);
  EXPECT_EQ(Text(lines[0], "sha256"), Sha256Hex(Local(name)));
}

}  // namespace
}  // namespace pellora
