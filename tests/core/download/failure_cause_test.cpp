// What a run says when a connection fails or a file is missing: the cause, in the
// same words with one connection and with several.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;
using testing::TRecordingHost;

constexpr char kConnectionText[] =
    "From : 1\nFromで指定されたサーバまでの接続が確立できません。\n"
    "アドレスに間違いがないか確認してください。";
constexpr char kProxyNote[] = "\nProxyサーバを経由している場合は、そのアドレスも確認してください。";

testing::TestServerOptions Concurrent() {
  testing::TestServerOptions options;
  options.Concurrent = true;
  return options;
}

// Runs f1.txt and f2.txt from `origin` into a fresh folder with the given settings.
class FailureCauseTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder with an empty "to" directory for the stored files. The
  // 5000 ms time-out is only a default: tests that time out on purpose lower it before they run.
  FailureCauseTest() {
    ToDir = Dir.File("to");
    std::filesystem::create_directory(ToDir);
    Settings.TimeOut = 5000;
  }

  // Replaces Host on every call, so a run's Messages, Steps and Retries never carry over into the
  // next run. The returned reference is good only until the next Run. The run asks for numbers 1
  // to `last` of "<origin>/d/f*.txt" and stores them as "t*.txt". Execute returns only after the
  // run has ended, so the host is complete when it comes back.
  TRecordingHost& Run(const std::string& origin, int connections, int last = 2) {
    Host = std::make_unique<TRecordingHost>();
    Host->Fields = {origin + "/d", "f*.txt", "1", std::to_string(last), "無制限", 0,
                    ToDir,         "t*.txt", "1", std::to_string(last), "無制限", 0};
    // Connections is the only setting Run writes itself. Every other setting must be in place
    // before the call, because MakeRunSetup reads Settings at the time the engine is built.
    Settings.Connections = connections;
    TThread_Operation engine(*Host, MakeRunSetup(Settings));
    engine.Execute();
    return *Host;
  }

  TTempDir Dir;
  std::string ToDir;
  TSettings Settings;
  std::unique_ptr<TRecordingHost> Host;
};

// Every case must give the same dialog text with one connection and with two, so the cause cannot
// depend on how many transfers run at once.
TEST_F(FailureCauseTest, EachConnectionFailureIsNamedTheSameWithOneOrTwoConnections) {
  // The request is read in full first. After that, the servers differ only in what they do next.
  const auto reading = [](std::function<void(TestConnection&)> then) {
    return [then](TestConnection& connection) {
      connection.ReadRequest();
      then(connection);
    };
  };
  // The 1500 ms pause outlasts the 300 ms time-out used below. The request has arrived but no
  // reply starts, so the expected sentence is the one about waiting for a reply.
  TestHttpServer silent(reading([](TestConnection& c) { c.Pause(1500ms); }), Concurrent());
  TestHttpServer slowBody(reading([](TestConnection& c) {
                            // The header promises 100 bytes but only "start" (5 bytes) arrives,
                            // then nothing. So the stall falls in the body, not the header.
                            c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nstart");
                            c.Pause(1500ms);
                          }),
                          Concurrent());
  // The header comes a byte every 100 ms: bytes keep arriving, the header never
  // ends in time.
  TestHttpServer trickling(reading([](TestConnection& c) {
                             // "HTTP/1.0 200 OK\r\n\r\n" is 19 bytes at about 100 ms each, so the
                             // header would need about 1.9 s against a 300 ms time-out. Bytes keep
                             // arriving the whole time, which is what the "still receiving"
                             // wording depends on. Stopping on PeerClosed ends the loop once the
                             // client gives up.
                             for (const char byte : std::string("HTTP/1.0 200 OK\r\n\r\nstart")) {
                               c.Send(std::string(1, byte));
                               c.ReadSome(100ms);
                               if (c.PeerClosed()) return;
                             }
                           }),
                           Concurrent());
  // The status line comes at once, then nothing: silence, not a trickle.
  TestHttpServer stalledHeader(reading([](TestConnection& c) {
                                 // Unlike the trickle, this header goes silent after one line. It
                                 // is expected to read exactly like the "reply stalls" case.
                                 c.Send("HTTP/1.0 200 OK\r\n");
                                 c.Pause(1500ms);
                               }),
                               Concurrent());
  // The connection closes without a byte of reply. The "reset" case below expects the same
  // sentence.
  TestHttpServer closing(reading([](TestConnection& c) { c.Close(); }), Concurrent());
  TestHttpServer badLength(reading([](TestConnection& c) {
                             // A signed length is taken as unreadable, and the cause quotes the
                             // header value as sent.
                             c.Send("HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\nstart");
                           }),
                           Concurrent());
  TestHttpServer resetting(reading([](TestConnection& c) { c.Reset(); }), Concurrent());
  TestHttpServer cutBody(reading([](TestConnection& c) {
                           // 5 of the promised 100 body bytes arrive before the close, which gives
                           // "100 バイト中 5 バイト" in the expected cause.
                           c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nstart");
                           c.Close();
                         }),
                         Concurrent());
  // A plain server that closes once the client's TLS hello is in.
  TestHttpServer noTls(
      [](TestConnection& c) {
        // There is no `reading` wrapper here because the client speaks first in TLS. ReadSome
        // takes in its hello and no HTTP request ever arrives.
        c.ReadSome(1000ms);
        c.Close();
      },
      Concurrent());
  // A plain server that takes the client's TLS hello and says nothing.
  TestHttpServer silentTls(
      [](TestConnection& c) {
        c.ReadSome(1000ms);
        c.Pause(1000ms);
      },
      Concurrent());
  // This server is reached only in the "proxy" case, through ProxyServer and ProxyPort. It answers
  // 403 to whatever is asked of it.
  TestHttpServer proxy(reading([](TestConnection& c) {
                         c.Send("HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                       }),
                       Concurrent());
  // The "connect stalls" case is skipped when this port does not actually stall.
  const testing::StalledPort stalled;
  // Nothing listens on this port, so a direct connection is refused. In the "proxy" case it is
  // only the target: the proxy refuses before the target is ever tried.
  const int refused = testing::UnusedPort();
  const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };

  // viaProxy defaults to false, so only the last case adds kProxyNote to the expected text.
  const struct {
    const char* name;
    std::string origin;
    std::string sentence;
    bool viaProxy = false;
  } cases[] = {
      {"unknown host", "http://pellora-no-such-host.invalid",
       "ホスト名 pellora-no-such-host.invalid が見つかりません。"},
      {"refused", "http://" + at(refused),
       "127.0.0.1 のポート " + std::to_string(refused) + " への接続が拒否されました。"},
      {"connect stalls", "http://" + at(stalled.Port()),
       at(stalled.Port()) + " から 300 ミリ秒のあいだ応答がありません（接続中）。"},
      {"reply stalls", silent.Origin(),
       at(silent.Port()) + " から 300 ミリ秒のあいだ応答がありません（応答の待機中）。"},
      {"header trickles", trickling.Origin(),
       at(trickling.Port()) + " からの応答ヘッダが 300 "
                              "ミリ秒以内に最後まで届きませんでした（受信は続いていました）。"},
      {"header stalls", stalledHeader.Origin(),
       at(stalledHeader.Port()) + " から 300 ミリ秒のあいだ応答がありません（応答の待機中）。"},
      {"body stalls", slowBody.Origin(),
       at(slowBody.Port()) + " から 300 ミリ秒のあいだ応答がありません（本文の受信中）。"},
      {"closed", closing.Origin(), at(closing.Port()) + " が応答を返さずに接続を閉じました。"},
      {"reset", resetting.Origin(), at(resetting.Port()) + " が応答を返さずに接続を閉じました。"},
      {"unreadable length", badLength.Origin(),
       "応答の長さや形式を読み取れないため、保存しませんでした（its Content-Length \"+5\" "
       "cannot be read）。"},
      {"cut body", cutBody.Origin(),
       at(cutBody.Port()) +
           " が応答の途中で接続を閉じました（本文 100 バイト中 5 バイトを受信）。"},
      {"tls", "https://" + at(noTls.Port()),
       at(noTls.Port()) + " とのTLSハンドシェイクに失敗しました（サーバが接続を閉じました）。"},
      {"tls stalls", "https://" + at(silentTls.Port()),
       at(silentTls.Port()) + " から 300 ミリ秒のあいだ応答がありません（TLSハンドシェイク中）。"},
      {"proxy", "https://" + at(refused),
       "プロキシ " + at(proxy.Port()) + " が中継を拒否しました（HTTP/1.0 403 Forbidden）。", true},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "connect stalls" && !stalled.Stalls()) continue;
    // The proxy address is set for every case but only used where UseProxyServer is on. The "300
    // ミリ秒" in each expected sentence must match this TimeOut, which overrides the fixture's 5000.
    Settings.UseProxyServer = c.viaProxy;
    Settings.ProxyServer = "127.0.0.1";
    Settings.ProxyPort = proxy.Port();
    Settings.TimeOut = 300;
    for (int connections : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(connections) + " connection(s)");
      const TRecordingHost& host = Run(c.origin, connections);
      // The cause is checked in the first of the two messages only.
      ASSERT_EQ(host.Messages.size(), 2u);
      EXPECT_EQ(host.Messages[0].first, "接続エラー");
      EXPECT_EQ(host.Messages[0].second, std::string(kConnectionText) +
                                             (c.viaProxy ? kProxyNote : "") +
                                             "\n\n原因 : " + c.sentence);
    }
  }
}

// A server's or a proxy's words in a cause or a retry's reason are shown, never
// obeyed, and no longer than a dialog shows: a bidirectional override that would
// turn the rest of the line around is an escape, a status line of 15 KB is cut.
TEST_F(FailureCauseTest, ServerWordsInACauseAreInertAndBounded) {
  const std::string rlo = "\xe2\x80\xae";  // U+202E
  // Each escaped byte shows as four characters, so the override shows as 12 characters.
  const std::string shownRlo = "\\xe2\\x80\\xae";
  const auto answering = [](std::string reply) {
    return [reply](TestConnection& connection) {
      connection.ReadRequest();
      connection.Send(reply);
    };
  };
  // The reason phrase starts with the override and then runs to 15000 characters.
  TestHttpServer proxy(answering("HTTP/1.0 403 " + rlo + std::string(15000, 'x') + "\r\n\r\n"),
                       Concurrent());
  TestHttpServer badLength(
      answering("HTTP/1.0 200 OK\r\nContent-Length: 5" + rlo + "0\r\n\r\nstart"), Concurrent());
  // The 503 has to be retried so that its reason phrase appears as a retry's Reason. Retry-After
  // is 0.
  TestHttpServer busy(
      answering("HTTP/1.0 503 " + rlo + "ysuB\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n"),
      Concurrent());
  const int refused = testing::UnusedPort();
  const std::string proxyAt = "127.0.0.1:" + std::to_string(proxy.Port());

  // The shown status is cut at 100 characters: "HTTP/1.0 403 " takes 13 and the escaped override
  // takes 12, which leaves 75 x's before "...".
  const struct {
    const char* name;
    std::string origin;
    bool viaProxy;
    std::string sentence;  // the cause of the dialog after the last try
  } cases[] = {
      {"proxy refuses at length", "https://127.0.0.1:" + std::to_string(refused), true,
       "プロキシ " + proxyAt + " が中継を拒否しました（HTTP/1.0 403 " + shownRlo +
           std::string(100 - 13 - 12, 'x') + "...）。"},
      {"length with an override", badLength.Origin(), false,
       "応答の長さや形式を読み取れないため、保存しませんでした（its Content-Length \"5" + shownRlo +
           "0\" cannot be read）。"},
  };
  Settings.ProxyServer = "127.0.0.1";
  Settings.ProxyPort = proxy.Port();
  Settings.TimeOut = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.UseProxyServer = c.viaProxy;
    // One connection and a single file (last = 1), so the first message is that file's dialog.
    const TRecordingHost& host = Run(c.origin, 1, 1);
    ASSERT_FALSE(host.Messages.empty());
    EXPECT_EQ(
        host.Messages[0].second,
        std::string(kConnectionText) + (c.viaProxy ? kProxyNote : "") + "\n\n原因 : " + c.sentence);
  }

  // The reason phrase of a reply that is tried again.
  Settings.UseProxyServer = false;
  // One retry means one entry in Retries, and its Reason is the status line with the override
  // escaped.
  Settings.Retries = 1;
  const TRecordingHost& host = Run(busy.Origin(), 1, 1);
  ASSERT_EQ(host.Retries.size(), 1u);
  EXPECT_EQ(host.Retries[0].Reason, "HTTP/1.0 503 " + shownRlo + "ysuB");
}

// A retry says why in the same words as the dialog that follows the last try.
TEST_F(FailureCauseTest, ARetryGivesTheCauseAsTheDialogDoes) {
  const int refused = testing::UnusedPort();
  Settings.Retries = 1;
  const TRecordingHost& host = Run("http://127.0.0.1:" + std::to_string(refused), 1, 1);
  ASSERT_EQ(host.Retries.size(), 1u);
  const std::string sentence =
      "127.0.0.1 のポート " + std::to_string(refused) + " への接続が拒否されました。";
  EXPECT_EQ(host.Retries[0].Reason, sentence);
  ASSERT_FALSE(host.Messages.empty());
  // The dialog starts with the fixed connection text, so only its tail is compared with the
  // retry's reason.
  EXPECT_TRUE(host.Messages[0].second.ends_with("原因 : " + sentence));
}

// The CA file is offered only where it helps, by the name each front-end knows it by;
// other certificate problems say what to check instead.
TEST_F(FailureCauseTest, TheCaFileHintComesOnlyForAnUnknownIssuer) {
  // Static, so the CA and server certificates are created once and shared by all cases.
  static const testing::TestPki pki;
  using Kind = testing::TestPki::Kind;
  // dialogHint is expected when Host->KeysNamed is false and keyHint when it is true. keyHint
  // names the setting key instead of the option.
  const std::string dialogHint =
      "社内の認証局などを信頼するには、オプションで認証局の証明書ファイルを指定してください。";
  const std::string keyHint =
      "社内の認証局などを信頼するには、設定 St_TrustedCaFile で認証局の証明書ファイルを指定して"
      "ください。";
  const struct {
    Kind kind;
    bool keysNamed;
    std::string reason;
    std::string advice;
  } cases[] = {
      {Kind::UnknownIssuer, false, "証明書の発行者（認証局）が信頼されていません。", dialogHint},
      {Kind::UnknownIssuer, true, "証明書の発行者（認証局）が信頼されていません。", keyHint},
      {Kind::Expired, true, "証明書の有効期限が切れています。",
       "サーバの証明書が更新されるまで接続できません。コンピュータの時計が正しいかも確認してく"
       "ださい。"},
      {Kind::WrongName, false, "証明書がこのサーバ名のものではありません。",
       "Fromのアドレスのサーバ名が証明書の名前と一致しているか確認してください。"},
  };
  // The CA file is set for every case, and the unknown-issuer cases still expect the hint.
  Settings.TrustedCaFile = pki.CaFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason + (c.keysNamed ? " (keys)" : ""));
    testing::TestServerOptions tls;
    tls.Tls = &pki.Server(c.kind);
    TestHttpServer secure([](TestConnection& connection) { connection.ReadRequest(); }, tls);
    // The host is built here rather than through Run, because KeysNamed must be set before the
    // engine is created.
    Host = std::make_unique<TRecordingHost>();
    Host->KeysNamed = c.keysNamed;
    Host->Fields = {secure.Origin() + "/d",
                    "f*.txt",
                    "1",
                    "1",
                    "無制限",
                    0,
                    ToDir,
                    "t*.txt",
                    "1",
                    "1",
                    "無制限",
                    0};
    TThread_Operation engine(*Host, MakeRunSetup(Settings));
    engine.Execute();
    ASSERT_EQ(Host->Messages.size(), 2u);
    EXPECT_EQ(Host->Messages[0].first, "証明書エラー");
    const std::string& text = Host->Messages[0].second;
    // Only the text around the parentheses is fixed. Whatever detail sits between "\n(" and ")" is
    // left unchecked.
    EXPECT_TRUE(
        text.starts_with("From : 1\nサーバ 127.0.0.1 の証明書を確認できないため、"
                         "接続を中止しました。\n理由 : " +
                         c.reason + "\n("))
        << text;
    EXPECT_TRUE(text.ends_with(")\n\n" + c.advice)) << text;
  }
}

// A missing file says why where its status says more than "not there"; the
// question after it always names the status and its meaning.
TEST_F(FailureCauseTest, MissingFilesSayWhyWhenTheReplyTellsMore) {
  TestHttpServer server(
      [](TestConnection& connection) {
        const std::string request = connection.ReadRequest();
        // The request line is taken to start with "GET ". For example, "GET /d/f1.txt HTTP/1.1"
        // gives "/d/f1.txt", the text between the first two spaces.
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        const std::pair<const char*, const char*> replies[] = {
            {"/d/f1.txt", "401 Unauthorized"},
            {"/d/f2.txt", "403 Forbidden"},
            {"/d/f3.txt", "407 Proxy Auth Required"},
            {"/d/f4.txt", "404 Not Found"},
            {"/d/f5.txt", "500 Oops"},
        };
        for (const auto& [asked, status] : replies) {
          if (path != asked) continue;
          connection.Send(Reply(status, {"Content-Length: 0"}, ""));
          return;
        }
        // Every other path points to itself again: the redirects never end.
        connection.Send(Reply("302 Found", {"Location: " + path, "Content-Length: 0"}, ""));
      },
      Concurrent());
  // With ShowCaution on, the test expects one question per missing file, recorded in AskedReasons.
  Settings.ShowCaution = true;
  for (int connections : {1, 2}) {
    SCOPED_TRACE(connections);
    const TRecordingHost& host = Run(server.Origin(), connections, 6);
    // 404 and 500 give no reason on the step. Their statuses say no more than that the file is not
    // there, but the question still names them.
    const std::vector<std::string> expected = {"認証が拒否されました",
                                               "アクセスが禁止されています",
                                               "プロキシの認証が拒否されました",
                                               "",
                                               "",
                                               "リダイレクトが多すぎます"};
    ASSERT_EQ(host.Steps.size(), expected.size());
    std::vector<std::string> reasons;
    for (const TStepResult& step : host.Steps) {
      EXPECT_EQ(step.Outcome, TStepOutcome::Missing);
      reasons.push_back(step.MissingReason);
    }
    EXPECT_EQ(reasons, expected);
    EXPECT_EQ(host.AskedReasons,
              (std::vector<std::string>{
                  "401 認証が拒否されました", "403 アクセスが禁止されています",
                  "407 プロキシの認証が拒否されました", "404 サーバにファイルがありません",
                  "500 サーバエラーです", "302 リダイレクトが多すぎます"}));
    // The step that gave up on redirects records the last reply's code, 302.
    EXPECT_EQ(host.Steps[5].ReplyCode, 302);
  }
}

}  // namespace
}  // namespace pellora
