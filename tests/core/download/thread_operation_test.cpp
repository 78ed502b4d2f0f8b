#include "core/download/thread_operation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include "core/platform/file_system.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "download/thread_operation_fixture.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "partial_marks.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;
using testing::TRecordingHost;

// The last paragraph of a stopped run's summary in the window.
std::string ContinueNote(int from) {
  return "続きは From : " + std::to_string(from) +
         " からです。「保存先にファイルがあるものはダウンロードしない」で実行し直すと、"
         "保存済みのファイルを飛ばしてそこから続きます。";
}

TEST_F(ThreadOperationTest, MissingFilesWithAndWithoutPacking) {
  Statuses["/d/f2.txt"] = Statuses["/d/f4.txt"] = "404 Not Found";
  for (bool pack : {true, false}) {
    SCOPED_TRACE(pack ? "packed" : "not packed");
    std::filesystem::remove_all(ToDir);
    std::filesystem::create_directory(ToDir);
    Settings.NumPack = pack;
    Host.Messages.clear();
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.DownloadCount, 3);
    EXPECT_EQ(run.MissingCount, 2);
    EXPECT_FALSE(run.StoppedEarly);
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    EXPECT_EQ(Local("t1.txt"), "body of /d/f1.txt");
    EXPECT_EQ(Local(pack ? "t2.txt" : "t3.txt"), "body of /d/f3.txt");
    EXPECT_EQ(Local(pack ? "t3.txt" : "t5.txt"), "body of /d/f5.txt");
    EXPECT_EQ(LocalExists("t4.txt"), false);
    ASSERT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(Host.Messages[0].first, "完了");
    EXPECT_EQ(Host.Messages[0].second,
              "ダウンロードが終わりました。\n\nダウンロードファイル数 : 3\n\n"
              "ダウンロードできなかったファイル : 2 (From : 2, 4)\n"
              "理由 : サーバにファイルがありません (404)");
    EXPECT_TRUE(Host.Closed);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

TEST_F(ThreadOperationTest, FoldersOnBothSidesAndEncodedSpaces) {
  Host.Fields.FromDir = Server.Origin() + "/a b%41";
  Host.Fields.FromMax = "10";
  Host.Fields.FromDepth = 2;
  Host.Fields.FromStart = Host.Fields.FromEnd = "123";
  Host.Fields.ToMax = "100";
  Host.Fields.ToDepth = 1;
  Host.Fields.ToStart = "99";
  Host.Fields.FromStart = "121";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 3);
  EXPECT_EQ(Host.ShownUrls[0], Server.Origin() + "/a b%41/1/12/f121.txt");  // shown as typed
  const std::vector<std::string> requests = Server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].starts_with("GET /a%20b%41/1/12/f121.txt HTTP/1.0\r\n")) << requests[0];
  EXPECT_EQ(Local("0/t99.txt"), "body of /a%20b%41/1/12/f121.txt");
  EXPECT_EQ(Local("1/t100.txt"), "body of /a%20b%41/1/12/f122.txt");
  EXPECT_EQ(Local("1/t101.txt"), "body of /a%20b%41/1/12/f123.txt");
}

TEST_F(ThreadOperationTest, ExistingFilesAreSkippedWithoutARequest) {
  Settings.NotLoadIfExist = true;
  Settings.NumPack = true;
  Dir.Write("to/t2.txt", "kept");
  Host.Fields.FromEnd = "3";
  const TThread_Operation& run = Run();
  EXPECT_EQ(Server.Requests().size(), 2u);
  EXPECT_EQ(Local("t2.txt"), "kept");
  EXPECT_EQ(Local("t3.txt"), "body of /d/f3.txt");  // the To number advanced anyway
  EXPECT_EQ(run.DownloadCount, 2);
  EXPECT_EQ(run.SkippedCount, 1);
  EXPECT_EQ(Host.Steps[1].Outcome, TStepOutcome::Skipped);
}

TEST_F(ThreadOperationTest, ErrorPageIsStoredThenReplacedWhenPacking) {
  Settings.NumPack = true;
  Settings.SaveErrorMessage = true;
  Statuses["/d/f1.txt"] = "404 Not Found";
  Host.Fields.FromEnd = "1";
  Run();
  EXPECT_EQ(Local("t1.txt"), "error page /d/f1.txt");
  Host.Fields.FromEnd = "2";
  Run();
  EXPECT_EQ(Local("t1.txt"), "body of /d/f2.txt");
}

TEST_F(ThreadOperationTest, QuestionAfterAMissingFile) {
  Settings.ShowCaution = true;
  Statuses["/d/f2.txt"] = Statuses["/d/f3.txt"] = "500 Oops";
  Host.Answers = {TErrorChoice::IgnoreFromNowOn};
  const TThread_Operation& ignored = Run();
  EXPECT_EQ(Host.Asked.size(), 1u);  // not again after the answer
  EXPECT_EQ(ignored.DownloadCount, 3);
  // Each file asked for once, in order, missing ones and those after them included.
  std::vector<std::string> paths;
  for (const std::string& request : Server.Requests()) paths.push_back(request.substr(0, 18));
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /d/f1.txt HTTP", "GET /d/f2.txt HTTP",
                                             "GET /d/f3.txt HTTP", "GET /d/f4.txt HTTP",
                                             "GET /d/f5.txt HTTP"}));

  Settings.ShowCaution = true;
  Host.Asked.clear();
  Host.Messages.clear();
  Host.Answers = {TErrorChoice::Stop};
  const size_t before = Server.Requests().size();
  const TThread_Operation& stopped = Run();
  EXPECT_EQ(Host.Asked, std::vector<std::string>{Server.Origin() + "/d/f2.txt"});
  // One connection asks for the next file only once the one before is known good.
  EXPECT_EQ(Server.Requests().size() - before, 2u);
  EXPECT_TRUE(stopped.StoppedEarly);
  EXPECT_EQ(stopped.EndReason, TRunEnd::StoppedByUser);
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0].first, "強制終了");
  EXPECT_EQ(Host.Messages[0].second,
            "ダウンロードを強制終了しました。\n\nダウンロードファイル数 : 1\n\nFrom : 2 , To : "
            "2で中断しました。\n\nダウンロードできなかったファイル : 1 (From : 2)\n"
            "理由 : サーバエラー (500)\n\n" +
                ContinueNote(3));
}

// A file that appears while its transfer runs is never replaced: not when present
// files are to be skipped, nor by an error page.
TEST_F(ThreadOperationTest, AFileThatAppearsDuringItsTransferStays) {
  Statuses["/d/f4.txt"] = "503 Busy";
  Settings.SaveErrorMessage = true;
  for (const char* path : {"/d/f2.txt", "/d/f4.txt"}) {
    AtRequest[path] = [this, path] { Dir.Write("to/t" + std::string(path).substr(4), "mine"); };
  }
  Settings.NotLoadIfExist = true;
  const TThread_Operation& run = Run();
  EXPECT_EQ(Local("t2.txt"), "mine");
  EXPECT_EQ(Local("t4.txt"), "mine");
  EXPECT_EQ(Local("t3.txt"), "body of /d/f3.txt");
  EXPECT_EQ(run.DownloadCount, 3);
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});

  // Without skipping, the file replaces what is there; an error page still does not.
  std::filesystem::remove(Dir.File("to/t2.txt"));
  std::filesystem::remove(Dir.File("to/t4.txt"));
  Settings.NotLoadIfExist = false;
  Run();
  EXPECT_EQ(Local("t2.txt"), "body of /d/f2.txt");
  EXPECT_EQ(Local("t4.txt"), "mine");
}

// Local numbers closed up over a gap no longer follow the remote ones: the note
// names both starts, and a run from them stores the rest under the next names.
TEST_F(ThreadOperationTest, AStoppedPackedRunSaysWhereBothNumbersGoOn) {
  Settings.NumPack = true;
  Settings.ShowCaution = true;
  Statuses["/d/f2.txt"] = "404 Not Found";
  Host.Answers = {TErrorChoice::Stop};
  Run();
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_TRUE(Host.Messages[0].second.ends_with(
      "続きは From : 3 (To : 2) からです。From の始点を 3 に、To の始点を 2 "
      "にして実行し直すと、そこから続きます。"))
      << Host.Messages[0].second;

  Host.Fields.FromStart = "3";
  Host.Fields.ToStart = "2";
  Run();
  EXPECT_EQ(Local("t1.txt"), "body of /d/f1.txt");
  EXPECT_EQ(Local("t2.txt"), "body of /d/f3.txt");
  EXPECT_EQ(Local("t4.txt"), "body of /d/f5.txt");
}

TEST_F(ThreadOperationTest, ConnectionErrorStopsTheRunAtThatNumber) {
  Stall.insert("/d/f3.txt");
  Settings.TimeOut = 300;
  Settings.UseProxyServer = false;
  const TThread_Operation& run = Run();
  EXPECT_TRUE(run.StoppedEarly);
  EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
  ASSERT_EQ(Host.Messages.size(), 2u);
  EXPECT_EQ(Host.Messages[0].first, "接続エラー");
  EXPECT_EQ(Host.Messages[0].second,
            "From : "
            "3\nFromで指定されたサーバまでの接続が確立できません。\nアドレスに間違いがないか確認し"
            "てください。\n\n原因 : 127.0.0.1:" +
                std::to_string(Server.Port()) +
                " から 300 ミリ秒のあいだ応答がありません（応答の待機中）。");
  EXPECT_EQ(Host.Icons[0], TRunIcon::Error);
  EXPECT_TRUE(
      Host.Messages[1].second.ends_with("From : 3 , To : 2で中断しました。\n\n" + ContinueNote(3)));
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A body cut short of its length is a failed transfer: the old local file stays.
TEST_F(ThreadOperationTest, ACutBodyIsAConnectionErrorAndTheOldFileStays) {
  Dir.Write("to/t2.txt", "old content");
  RawReplies["/d/f2.txt"] = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
  EXPECT_EQ(run.DownloadCount, 1);
  ASSERT_EQ(Host.Messages.size(), 2u);
  EXPECT_EQ(Host.Messages[0].first, "接続エラー");
  EXPECT_TRUE(
      Host.Messages[0].second.ends_with("原因 : 127.0.0.1:" + std::to_string(Server.Port()) +
                                        " が応答の途中で接続を閉じました（本文 100 "
                                        "バイト中 5 バイトを受信）。"))
      << Host.Messages[0].second;
  EXPECT_EQ(Local("t2.txt"), "old content");
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A redirect to a local file fails that file, without a retry and without asking
// for anything at the Location; the run stops as after a connection error.
TEST_F(ThreadOperationTest, ARedirectToAFileUrlFailsTheFileWithItsReason) {
  RawReplies["/d/f2.txt"] =
      "HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n";
  Settings.Retries = 2;
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
  EXPECT_EQ(run.DownloadCount, 1);
  EXPECT_TRUE(Host.Retries.empty());
  EXPECT_EQ(Server.Requests().size(), 2u);
  ASSERT_EQ(Host.Messages.size(), 2u);
  EXPECT_TRUE(Host.Messages[0].second.ends_with(
      "原因 : サーバが示した転送先（Location）には従わず、ファイルを取得しませんでした（the "
      "Location is a \"file:\" URL, and only http and https are followed）。"))
      << Host.Messages[0].second;
  EXPECT_FALSE(LocalExists("t2.txt"));
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
  EXPECT_TRUE(TempFolderEmpty());
}

// A certificate that fails stops the run like a connection error, in its own words.
TEST_F(ThreadOperationTest, ACertificateThatFailsStopsTheRunAndSaysWhy) {
  static const testing::TestPki pki;
  testing::TestServerOptions tls;
  tls.Tls = &pki.Server(testing::TestPki::Kind::Expired);
  TestHttpServer secure([](TestConnection& connection) { connection.ReadRequest(); }, tls);
  Host.Fields.FromDir = secure.Origin() + "/d";
  Settings.TrustedCaFile = pki.CaFile();
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
  EXPECT_EQ(run.DownloadCount, 0);
  ASSERT_EQ(Host.Messages.size(), 2u);
  EXPECT_EQ(Host.Messages[0].first, "証明書エラー");
  EXPECT_EQ(Host.Icons[0], TRunIcon::Error);
  const std::string& text = Host.Messages[0].second;
  EXPECT_TRUE(text.starts_with("From : 1\nサーバ 127.0.0.1 の証明書を確認できないため")) << text;
  EXPECT_NE(text.find("理由 : 証明書の有効期限が切れています。\n(certificate has expired)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::filesystem::is_empty(ToDir));
  EXPECT_TRUE(secure.Requests().empty());
}

// The cookies file goes with each request to its own host and path only; what a
// server sets lasts until the run ends, and each run starts from the file again.
TEST_F(ThreadOperationTest, TheCookiesFileIsSentWhereItBelongsInEveryRun) {
  Dir.Write("cookies.txt",
            "# Netscape HTTP Cookie File\n"
            "127.0.0.1\tFALSE\t/d\tFALSE\t0\tsid\tfromfile\n"
            "localhost\tFALSE\t/\tFALSE\t0\tother\thost\n"
            "127.0.0.1\tFALSE\t/elsewhere\tFALSE\t0\tpath\tmiss\n"
            "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure\tmiss\n"
            "not a cookie\n");
  Settings.CookieFile = Dir.File("cookies.txt");
  RawReplies["/d/f1.txt"] = "HTTP/1.0 200 OK\r\nSet-Cookie: n=1; Path=/\r\n\r\nbody";
  Host.Fields.FromEnd = "2";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Host.Messages.clear();
    const TThread_Operation& engine = Run();
    EXPECT_EQ(engine.DownloadCount, 2);
    ASSERT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(Host.Messages[0].second,
              "ダウンロードが終わりました。\n\nダウンロードファイル数 : 2\n\n"
              "Cookieファイルの 1 行はCookieとして読めなかったため、無視しました。");
  }
  const std::vector<std::string> requests = Server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* expected[] = {"Cookie: sid=fromfile", "Cookie: sid=fromfile; n=1"};
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    EXPECT_NE(requests[i].find(std::string("\r\n") + expected[i % 2] + "\r\n"), std::string::npos);
    EXPECT_EQ(requests[i].find("miss"), std::string::npos);
    EXPECT_EQ(requests[i].find("other"), std::string::npos);
  }
}

// A cookies file that cannot be read is said at once, and nothing is fetched.
TEST_F(ThreadOperationTest, ACookiesFileThatCannotBeReadStopsTheRunBeforeItsStart) {
  const std::pair<std::string, std::string> cases[] = {
      {Dir.File("no-such-cookies.txt"), "ファイルまたはフォルダが見つかりません。"},
      {Dir.File(""), "通常のファイルではありません。"},  // a folder
      {"/dev/null", "通常のファイルではありません。"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    Host.Messages.clear();
    Host.Icons.clear();
    Host.Closed = false;
    Settings.CookieFile = path;
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::FileError);
    EXPECT_EQ(run.DownloadCount, 0);
    ASSERT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(Host.Messages[0].first, "Cookieファイルエラー");
    EXPECT_EQ(Host.Messages[0].second,
              "Cookieファイルを読み込めないため、ダウンロードを開始できません。\n" + path + "\n" +
                  reason + "\n\nオプションのCookieファイルを確認してください。");
    EXPECT_EQ(Host.Icons[0], TRunIcon::Error);
    EXPECT_TRUE(Host.Closed);
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(ToDir));
  }
}

// An abort (a second Ctrl-C, SIGTERM) ends the transfer in flight: a stop, not an
// error, and nothing of the unfinished file is left.
TEST_F(ThreadOperationTest, AnAbortedTransferIsAStop) {
  Stall.insert("/d/f2.txt");
  Host.OnIdle = [this] {
    if (Server.Requests().size() >= 2) Engine->Abort();
  };
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::StoppedByUser);
  EXPECT_EQ(run.DownloadCount, 1);
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0].first, "強制終了");
  EXPECT_TRUE(
      Host.Messages[0].second.ends_with("From : 2 , To : 1で中断しました。\n\n" + ContinueNote(2)));
  EXPECT_FALSE(LocalExists("t2.txt"));
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A stop that waits for the file in flight is the user's, whatever that file does
// meanwhile: a server that hangs up on it still ends a run the user stopped.
TEST_F(ThreadOperationTest, AFailureAfterAStopEndsAStoppedRun) {
  Stall.insert("/d/f2.txt");
  Settings.TimeOut = 0;
  Host.OnIdle = [this] {
    if (Server.Requests().size() >= 2) Engine->Terminate();
  };
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::StoppedByUser);
  ASSERT_EQ(Host.Messages.size(), 2u);
  EXPECT_EQ(Host.Messages[0].first, "接続エラー");  // what happened to the file is still told
  EXPECT_EQ(Host.Messages[1].first, "強制終了");
  EXPECT_TRUE(
      Host.Messages[1].second.ends_with("From : 2 , To : 1で中断しました。\n\n" + ContinueNote(2)));
}

TEST_F(ThreadOperationTest, AFileThatCannotBeStoredIsNotCountedAndStopsTheRun) {
  std::filesystem::create_directory(Dir.File("to/t2.txt"));  // a folder in the way
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 1);
  EXPECT_TRUE(run.StoppedEarly);
  EXPECT_EQ(run.EndReason, TRunEnd::FileError);
  ASSERT_GE(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0].first, "保存エラー");
  EXPECT_NE(Host.Messages[0].second.find(ToDir + "/t2.txt"), std::string::npos);
  EXPECT_EQ(Local("t1.txt"), "body of /d/f1.txt");
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A file the user made read-only is not replaced: it is a file that cannot be
// stored, and it is not even fetched.
TEST_F(ThreadOperationTest, AReadOnlyLocalFileIsLeftAlone) {
  Dir.Write("to/t2.txt", "mine");
  ASSERT_EQ(::chmod(Dir.File("to/t2.txt").c_str(), 0444), 0);
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::FileError);
  EXPECT_EQ(Server.Requests().size(), 1u);
  ASSERT_GE(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0].first, "保存エラー");
  EXPECT_EQ(Host.Messages[0].second,
            "ファイルを保存できませんでした。\n" + ToDir + "/t2.txt\nアクセスが拒否されました。");
  EXPECT_EQ(Local("t2.txt"), "mine");
  struct stat info {};
  ASSERT_EQ(::stat(Dir.File("to/t2.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// Nothing is made for a file before its reply comes; its body is written beside
// its target and stored there. Files that only look like partials (the names
// older versions used, a user's notes) are never removed.
TEST_F(ThreadOperationTest, TheBodyIsWrittenBesideItsTarget) {
  Host.Fields.FromEnd = "2";
  Statuses["/d/f2.txt"] = "404 Not Found";
  Observe.insert("/d/f1.txt");
  const std::set<std::string> users = {".t1.txt.pelAbC123", ".t2.txt.pelAbC123", ".t1.txt.pel-kept",
                                       ".t1.txt.pelNOTES1"};
  for (const std::string& name : users) Dir.Write("to/" + name, "the user's " + name);
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 1);
  EXPECT_EQ(SeenDuring, WithMarks(ToDir, users));
  std::set<std::string> after = users;
  after.insert("t1.txt");
  EXPECT_EQ(Entries(ToDir), after);
  for (const std::string& name : users) EXPECT_EQ(Local(name), "the user's " + name);
  EXPECT_TRUE(TempFolderEmpty());
  struct stat info {};
  ASSERT_EQ(::stat(Dir.File("to/t1.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, NewFileMode()) << "a stored file gets the usual permissions";
  EXPECT_EQ(MarkAttributeOf(Dir.File("to/t1.txt")), "") << "nor a partial's mark";
}

TEST_F(ThreadOperationTest, AnAddressTheClientCannotUseEndsTheRun) {
  Host.Fields.FromDir = "http://127.0.0.1:99999/d";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::UnknownError);
  ASSERT_GE(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0],
            (std::pair<std::string, std::string>{
                "エラー", "原因不明のエラーです。\n\n詳細 : '99999' is not a valid port number"}));
}

TEST_F(ThreadOperationTest, RangeEndingAtTheLargestNumberEnds) {
  Host.Fields.FromStart = Host.Fields.ToStart = "2147483646";
  Host.Fields.FromEnd = Host.Fields.ToEnd = "2147483647";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 2);
  EXPECT_EQ(Host.GaugeMin, 2147483646);
  EXPECT_EQ(Host.GaugeMax, 2147483648LL);
  EXPECT_EQ(Host.GaugePos, 2147483648LL);
  EXPECT_EQ(Local("t2147483647.txt"), "body of /d/f2147483647.txt");
}

TEST_F(ThreadOperationTest, EmptyRangeMakesNoRequest) {
  Host.Fields.FromStart = "10";
  Host.Fields.FromEnd = "5";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 0);
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_EQ(Host.Messages.at(0).first, "完了");
}

}  // namespace
}  // namespace pellora
