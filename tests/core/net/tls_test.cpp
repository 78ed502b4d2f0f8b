// https:// through the one HTTP client: verification, resumption, tunnels, redirects
// between the schemes, and the failures of a connection over TLS. Also IPv6.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/net/http/http_client.h"
#include "core/net/tls/tls_channel.h"
#include "net/expect_error.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FirstLine;
using testing::HasLine;
using testing::Reply;
using testing::TestCertificate;
using testing::TestConnection;
using testing::TestHttpServer;
using testing::TestPki;
using testing::TestServerOptions;
using Clock = std::chrono::steady_clock;

// One PKI for all tests: making keys is the slow part.
const TestPki& Pki() {
  // A function-local static is built once on first call and destroyed at exit, which is when its
  // temporary folder goes.
  static const TestPki pki;
  return pki;
}

// Each kind's paths are copied once into a static map; std::map nodes never move on insertion, so
// options.Tls stays valid for every server made later.
TestServerOptions Tls(TestPki::Kind kind = TestPki::Kind::Good) {
  static std::map<TestPki::Kind, TestCertificate> certificates;
  auto found = certificates.find(kind);
  if (found == certificates.end()) found = certificates.emplace(kind, Pki().Server(kind)).first;
  TestServerOptions options;
  options.Tls = &found->second;
  return options;
}

// Cuts the Host line out so requests to servers on different ports can be compared; expects a Host
// line after the first. Example: "GET / HTTP/1.0\r\nHost: a:1\r\nX: y" keeps "GET / HTTP/1.0" up
// to at, then resumes at the "\r\n" ending the Host line, giving "GET / HTTP/1.0\r\nX: y".
std::string WithoutHostLine(const std::string& request) {
  const size_t at = request.find("\r\nHost: ");
  return request.substr(0, at) + request.substr(request.find("\r\n", at + 2));
}

class TlsTest : public ::testing::Test {
 protected:
  // Every test starts trusting the test CA, with a 5 s limit and the credentials that the redirect
  // test looks for.
  TlsTest() {
    http.TimeOut = 5000;
    http.TlsCaFile = Pki().CaFile();
    http.HeaderInfo = {"Pellora", "me@example.org", "http://ref/", "user", "pass"};
  }
  THttpClient http;
  testing::TempDir dir;
};

TEST_F(TlsTest, AGoodChainGivesTheSameRequestAsPlainHttp) {
  std::vector<std::string> server_names;  // as the client sent them (SNI)
  TestHttpServer secure(
      [&](TestConnection& connection) {
        connection.ReadRequest();
        // An empty name here means the client sent no SNI.
        server_names.push_back(connection.ServerName());
        connection.Send(Reply("200 OK", {"Content-Length: 6"}, "secret"));
      },
      Tls());
  TestHttpServer plain(Answer(Reply("200 OK", {"Content-Length: 5"}, "plain")));
  http.Get(secure.Origin() + "/dir/f001.jpg");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "secret");
  http.Get(secure.OriginFor("localhost") + "/dir/f001.jpg");  // by name: SNI and the name
  EXPECT_EQ(http.Body, "secret");
  http.Get(plain.Origin() + "/dir/f001.jpg");
  ASSERT_EQ(secure.Requests().size(), 2u);
  EXPECT_TRUE(HasLine(secure.Requests()[0], "Host: 127.0.0.1:" + std::to_string(secure.Port())));
  EXPECT_TRUE(HasLine(secure.Requests()[1], "Host: localhost:" + std::to_string(secure.Port())));
  // Apart from Host, the request over TLS must match what plain HTTP sends.
  EXPECT_EQ(WithoutHostLine(secure.Requests()[0]), WithoutHostLine(plain.Requests()[0]));
  // A name goes out as SNI; an address never does.
  EXPECT_EQ(server_names, (std::vector<std::string>{"", "localhost"}));
}

// extra_ca chooses whether the test CA is trusted; the last case shows a good chain still fails as
// UnknownIssuer when it is not.
TEST_F(TlsTest, CertificatesThatFailVerificationStopBeforeTheRequest) {
  const struct {
    const char* name;
    TestPki::Kind kind;
    bool extra_ca;
    TCertProblem problem;
  } cases[] = {
      {"expired", TestPki::Kind::Expired, true, TCertProblem::Expired},
      {"wrong name", TestPki::Kind::WrongName, true, TCertProblem::WrongName},
      {"unknown issuer", TestPki::Kind::UnknownIssuer, true, TCertProblem::UnknownIssuer},
      {"good chain, CA not trusted", TestPki::Kind::Good, false, TCertProblem::UnknownIssuer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(Answer(Reply("200 OK", {}, "never")), Tls(c.kind));
    http.TlsCaFile = c.extra_ca ? Pki().CaFile() : "";
    // Body names a file for the reply, as the close_notify test reads back; here no reply must
    // ever arrive.
    http.InputFileMode = true;
    http.Body = dir.Path("body");
    try {
      http.Get(server.Origin() + "/f");
      ADD_FAILURE() << "accepted";
    } catch (const ECertificateError& error) {
      EXPECT_EQ(error.Host, "127.0.0.1");
      EXPECT_EQ(error.Problem, c.problem) << error.what();
      EXPECT_FALSE(error.Reason.empty());
    }
    // Verification fails before any request is written: no connection is kept and the server saw
    // nothing.
    EXPECT_FALSE(http.Connected());
    EXPECT_TRUE(server.Requests().empty());
  }
}

// The system's trust store is found in its hashed folder or in its bundle file (the
// latter read only when needed), wherever SSL_CERT_DIR and SSL_CERT_FILE point.
TEST_F(TlsTest, TheSystemTrustIsFoundInItsFolderOrItsBundle) {
  // Builds a hashed trust folder: the CA file copied under its subject-name hash in eight hex
  // digits plus ".0".
  std::filesystem::create_directories(dir.Path("empty"));
  std::filesystem::create_directories(dir.Path("hashed"));
  {
    BIO* in = BIO_new_file(Pki().CaFile().c_str(), "r");
    ASSERT_NE(in, nullptr);
    X509* ca = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(ca, nullptr);
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    std::filesystem::copy_file(Pki().CaFile(), dir.Path("hashed/" + std::string(name)));
  }
  // none.pem is never created, so pointing a setting at it adds no trust.
  const std::string none = dir.Path("none.pem");
  const struct {
    const char* name;
    std::string folder, bundle;
    bool trusted;
  } cases[] = {
      {"in the hashed folder", dir.Path("hashed"), none, true},
      {"in the bundle", dir.Path("empty"), Pki().CaFile(), true},
      {"in neither", dir.Path("empty"), none, false},
  };
  const auto restore = [](const char* name, const char* value) {
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  };
  // setenv may invalidate the pointers getenv returned, so the old values are copied into strings
  // before the loop changes them.
  const char* oldDir = std::getenv("SSL_CERT_DIR");
  const char* oldFile = std::getenv("SSL_CERT_FILE");
  const std::string savedDir = oldDir != nullptr ? oldDir : "";
  const std::string savedFile = oldFile != nullptr ? oldFile : "";
  TestHttpServer server(Answer(Reply("200 OK", {}, "trusted")), Tls());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SSL_CERT_DIR", c.folder.c_str(), 1);
    setenv("SSL_CERT_FILE", c.bundle.c_str(), 1);
    THttpClient client;  // a context of its own, made under these settings
    client.TimeOut = 5000;
    if (c.trusted) {
      client.Get(server.Origin() + "/f");
      EXPECT_EQ(client.Body, "trusted");
    } else {
      EXPECT_THROW(client.Get(server.Origin() + "/f"), ECertificateError);
    }
  }
  restore("SSL_CERT_DIR", oldDir != nullptr ? savedDir.c_str() : nullptr);
  restore("SSL_CERT_FILE", oldFile != nullptr ? savedFile.c_str() : nullptr);
}

TEST_F(TlsTest, APartialWildcardNamesNoHost) {
  const struct {
    const char* name;
    TestPki::Kind kind;
    bool accepted;
  } cases[] = {
      {"f*.example.test", TestPki::Kind::PartialWildcard, false},
      {"*.example.test", TestPki::Kind::Wildcard, true},
  };
  http.Resolver = [](const std::string&) {
    return std::vector<TNetAddress>{*NumericAddress("127.0.0.1")};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(Answer(Reply("200 OK", {"Content-Length: 2"}, "ok")), Tls(c.kind));
    // foo.example.test lies under *.example.test, while a partial label like f* must match no
    // host.
    const std::string url = "https://foo.example.test:" + std::to_string(server.Port()) + "/f";
    if (c.accepted) {
      http.Get(url);
      EXPECT_EQ(http.Body, "ok");
      continue;
    }
    try {
      http.Get(url);
      ADD_FAILURE() << "accepted";
    } catch (const ECertificateError& error) {
      EXPECT_EQ(error.Problem, TCertProblem::WrongName) << error.what();
    }
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(TlsTest, ABodyEndedByTheCloseIsWholeOnlyWithCloseNotify) {
  // The reply has no Content-Length, so only the close ends the body; over TLS only close_notify
  // shows it whole.
  for (const bool close_notify : {true, false}) {
    SCOPED_TRACE(close_notify ? "close_notify" : "TCP close alone");
    TestHttpServer server(
        [&](TestConnection& connection) {
          connection.ReadRequest();
          connection.Send(Reply("200 OK", {}, "the first half"));
          if (close_notify) {
            connection.Close();
          } else {
            connection.Cut();
          }
        },
        Tls());
    http.InputFileMode = true;
    http.Body = dir.Path("body");
    if (close_notify) {
      http.Get(server.Origin() + "/f");
      EXPECT_EQ(testing::ReadFileBytes(dir.Path("body")), "the first half");
    } else {
      // 14 is the length of "the first half", the bytes received before the bare TCP close.
      testing::ExpectError<ESockError>(
          [&] { http.Get(server.Origin() + "/f"); },
          "Connection closed without TLS close_notify after 14 bytes of a body without a "
          "length: it may be cut");
    }
  }
}

TEST_F(TlsTest, AnUnreadableCaFileIsSaidAsSuch) {
  TestHttpServer server(Answer(Reply("200 OK", {}, "never")), Tls());
  // The file does not exist; the error must name the path given.
  http.TlsCaFile = dir.Path("no-such-ca.pem");
  try {
    http.Get(server.Origin() + "/f");
    ADD_FAILURE() << "accepted";
  } catch (const ESockError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.Path("no-such-ca.pem")), std::string::npos)
        << error.what();
  }
}

TEST_F(TlsTest, LaterHandshakesWithTheSameServerAreResumed) {
  TestHttpServer server(Answer(Reply("200 OK", {"Content-Length: 2"}, "ok")), Tls());
  // Four requests open four connections; the first handshake is full and the next three resume the
  // session the client kept.
  for (int i = 0; i < 4; ++i) http.Get(server.Origin() + "/f" + std::to_string(i));
  EXPECT_EQ(server.Connections(), 4);
  EXPECT_EQ(server.ResumedHandshakes(), 3);
}

TEST_F(TlsTest, RedirectsBetweenTheSchemesCarryCredentialsOnlyToTheirOrigin) {
  TestHttpServer secure(
      testing::Route({{"/s-final", Reply("200 OK", {}, "secure end")},
                      {"/s-local", Reply("302 Found", {"Location: /s-final"}, "")}}),
      Tls());
  TestHttpServer plain(testing::Route({{"/p-final", Reply("200 OK", {}, "plain end")}}));
  TestHttpServer plain_to_secure(
      Answer(Reply("302 Found", {"Location: " + secure.OriginFor("localhost") + "/s-final"}, "")));
  TestHttpServer secure_to_plain(
      Answer(Reply("302 Found", {"Location: " + plain.Origin() + "/p-final"}, "")), Tls());

  http.Get(plain_to_secure.Origin() + "/start");
  EXPECT_EQ(http.Body, "secure end");
  http.Get(secure_to_plain.Origin() + "/start");
  EXPECT_EQ(http.Body, "plain end");
  http.Get(secure.Origin() + "/s-local");  // within one https origin they stay
  EXPECT_EQ(http.Body, "secure end");

  // secure saw, in order, the redirected /s-final, then /s-local and its own /s-final.
  ASSERT_EQ(secure.Requests().size(), 3u);
  ASSERT_EQ(plain.Requests().size(), 1u);
  // Credentials go with each starting request and with a redirect inside one origin, never across
  // origins.
  EXPECT_TRUE(HasLine(plain_to_secure.Requests()[0], "Authorization: Basic dXNlcjpwYXNz"));
  EXPECT_EQ(secure.Requests()[0].find("Authorization"), std::string::npos);
  EXPECT_TRUE(HasLine(secure_to_plain.Requests()[0], "Authorization: Basic dXNlcjpwYXNz"));
  EXPECT_EQ(plain.Requests()[0].find("Authorization"), std::string::npos);
  EXPECT_TRUE(HasLine(secure.Requests()[1], "Authorization: Basic dXNlcjpwYXNz"));
  EXPECT_TRUE(HasLine(secure.Requests()[2], "Authorization: Basic dXNlcjpwYXNz"));
}

// For https through a proxy the client opens a CONNECT tunnel and runs TLS inside it.
TEST_F(TlsTest, ThroughTheProxyATunnelCarriesTheDirectRequest) {
  TestHttpServer secure(Answer(Reply("200 OK", {"Content-Length: 6"}, "tunnel")), Tls());
  TestHttpServer proxy(testing::ForwardAsProxy);
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(proxy.Port());
  const std::string target = "localhost:" + std::to_string(secure.Port());
  http.Get("https://" + target + "/f");
  EXPECT_EQ(http.Body, "tunnel");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The CONNECT request carries only Host: no credentials or other headers reach the proxy.
  EXPECT_EQ(proxy.Requests()[0], "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n\r\n");
  ASSERT_EQ(secure.Requests().size(), 1u);
  // Inside the tunnel the request uses the path form, as a direct request does, not the absolute
  // URL sent to a plain proxy.
  EXPECT_EQ(FirstLine(secure.Requests()[0]), "GET /f HTTP/1.0");
  EXPECT_TRUE(HasLine(secure.Requests()[0], "Host: " + target));
  EXPECT_EQ(secure.Requests()[0].find("Proxy-Connection"), std::string::npos);

  // A proxy that refuses the tunnel is an error naming its answer.
  TestHttpServer refusing(Answer(Reply("403 Forbidden", {}, "no tunnels")));
  http.ProxyPort = static_cast<uint32_t>(refusing.Port());
  testing::ExpectError<ESockError>(
      [&] { http.Get("https://" + target + "/f"); },
      "Proxy refused the tunnel to " + target + ": HTTP/1.0 403 Forbidden");
}

TEST_F(TlsTest, AProxyAnswerWithoutEndIsCutOffAsAServerHeaderIs) {
  TestHttpServer secure(Answer(Reply("200 OK", {"Content-Length: 2"}, "ok")), Tls());
  // The proxy answers 200 but never ends its header with a blank line.
  TestHttpServer proxy([](TestConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.0 200 Connection established\r\n");
    const std::string lines = [] {
      std::string text;
      while (text.size() < 65536) text += "X-Filler: " + std::string(50, 'f') + "\r\n";
      return text;
    }();
    // Far beyond any header limit, for as long as the client reads it.
    for (int sent = 0; sent < 64 && !connection.PeerClosed(); ++sent) connection.Send(lines);
  });
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(proxy.Port());
  const std::string target = "localhost:" + std::to_string(secure.Port());
  testing::ExpectError<ESockError>([&] { http.Get("https://" + target + "/f"); },
                                   "Proxy gave no tunnel to " + target +
                                       ": Reply header longer than " +
                                       std::to_string(THttpClient::kMaxHeaderSize) + " bytes");
  EXPECT_FALSE(http.Connected());
}

TEST_F(TlsTest, StallsCutsAndAbortsEndTheTransferAsOverPlainHttp) {
  TestHttpServer server(
      [](TestConnection& connection) {
        const std::string request = connection.ReadRequest();
        if (request.starts_with("GET /stall")) {
          connection.Send("HTTP/1.0 200 OK\r\n");
          connection.WaitForClose();
        } else if (request.starts_with("GET /cut")) {
          connection.Send(Reply("200 OK", {"Content-Length: 100000"}, std::string(1000, 'c')));
          connection.Cut();
        } else {
          connection.Send(Reply("200 OK", {"Content-Length: 2"}, "ok"));
        }
      },
      Tls());
  http.InputFileMode = true;
  http.Body = dir.Path("body");
  // The stall route sends a status line and waits, so after 300 ms the header read aborts and
  // TimedOut reports why.
  http.TimeOut = 300;
  testing::ExpectError<EAbortError>([&] { http.Get(server.Origin() + "/stall"); },
                                    "Socket readln aborted");
  EXPECT_TRUE(http.TimedOut());
  http.TimeOut = 5000;
  // 1000 bytes arrive of the 100000 announced before the cut.
  testing::ExpectError<ESockError>([&] { http.Get(server.Origin() + "/cut"); },
                                   "Connection closed after 1000 of 100000 bytes of the body");
  const auto start = Clock::now();
  // Here the stall ends only through Abort, which OnPump calls once 300 ms have passed since
  // start.
  http.TimeOut = 0;
  http.OnPump = [&] {
    if (Clock::now() - start > 300ms) http.Abort();
  };
  EXPECT_THROW(http.Get(server.Origin() + "/stall"), EAbortError);
  EXPECT_FALSE(http.Connected());
  http.OnPump = nullptr;
  // After an abort the same client must still fetch normally.
  http.Get(server.Origin() + "/fine");
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("body")), "ok");
}

TEST_F(TlsTest, APlainServerOnTheHttpsPortIsATlsError) {
  // The plain server reads the ClientHello as junk and answers with HTTP text; this must be a
  // handshake failure, not a certificate problem.
  TestHttpServer plain([](TestConnection& connection) {
    connection.ReadSome(std::chrono::seconds(2));
    connection.Send(Reply("400 Bad Request", {}, "plain HTTP here"));
  });
  try {
    http.Get("https://127.0.0.1:" + std::to_string(plain.Port()) + "/f");
    ADD_FAILURE() << "accepted";
  } catch (const ECertificateError& error) {
    ADD_FAILURE() << error.what();
  } catch (const ESockError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("TLS handshake failed"))
        << "[" << error.what() << "]";
  }
}

// The keep-alive proxy leaves the connection open after the reply, so the body must end at
// Content-Length; waiting for the close would run past the 1 s limit.
TEST_F(TlsTest, AProxyThatKeepsTheConnectionStillEndsTheBodyAtItsLength) {
  TestHttpServer origin(Answer(Reply("200 OK", {"Content-Length: 7"}, "proxied")));
  TestHttpServer proxy(testing::ForwardAsKeepAliveProxy);
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(proxy.Port());
  http.TimeOut = 1000;  // shorter than the proxy keeps the connection
  http.Get(origin.Origin() + "/f");
  EXPECT_EQ(http.Body, "proxied");
}

TEST(Ipv6, PlainAndSecureOverTheIpv6Loopback) {
  if (!TestHttpServer::Ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine has no ::1";
  TestServerOptions plain_options;
  plain_options.Ipv6 = true;
  TestHttpServer plain(Answer(Reply("200 OK", {"Content-Length: 2"}, "v6")), plain_options);
  TestServerOptions secure_options = Tls();
  secure_options.Ipv6 = true;
  TestHttpServer secure(Answer(Reply("200 OK", {"Content-Length: 3"}, "v6s")), secure_options);
  THttpClient http;
  http.TimeOut = 5000;
  http.TlsCaFile = Pki().CaFile();
  http.Get("http://[::1]:" + std::to_string(plain.Port()) + "/f");
  EXPECT_EQ(http.Body, "v6");
  // An IPv6 literal goes into Host in brackets, with the port after them.
  EXPECT_TRUE(HasLine(plain.Requests()[0], "Host: [::1]:" + std::to_string(plain.Port())));
  EXPECT_EQ(http.GetRemoteIP(), "::1");
  http.Get("https://[::1]:" + std::to_string(secure.Port()) + "/f");
  EXPECT_EQ(http.Body, "v6s");
}

}  // namespace
}  // namespace pellora
