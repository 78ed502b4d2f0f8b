/*
 * Runs the Python HTTP/2 test server as a child process and reads back what it logged. The
 * constructor picks a PKI and starts the script with its certificate, key, log path and SETTINGS
 * options. It then waits for a "PORT n" line before the server counts as up. The script writes one
 * JSON object per line. Requests, ClientFrames and Connections each reread the whole log with a
 * small JSON reader and rebuild their answer from scratch, so they can be called at any time and
 * see only lines already ended by a newline. FileBytes builds, from SHA-256 blocks, the
 * deterministic content the server is expected to send.
 */
#include "net/h2_test_server.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pellora::testing {

namespace {

// Just enough JSON for the server's log: objects, arrays, strings, integers, true, false
// and null. Every string in the log holds bytes, a byte above 0x7f written as \u00XX.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  // An integer value; booleans also live here, true as 1 and false as 0.
  long long number = 0;
  std::string text;
  std::vector<JsonValue> items;      // an array's values, or an object's member values
  std::vector<std::string> members;  // an object's member names, beside `items`

  // Linear search by name; with a duplicated name the first member wins; null when absent.
  const JsonValue* Member(std::string_view name) const {
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i] == name) return &items[i];
    }
    return nullptr;
  }
  // Empty when the member is missing or not a string, so a missing field reads like an empty one.
  std::string Text(std::string_view name) const {
    const JsonValue* value = Member(name);
    return value != nullptr && value->type == Type::String ? value->text : std::string();
  }
  // Requests and ClientFrames rely on the default 0 when connection, stream or code is absent.
  long long Number(std::string_view name, long long fallback = 0) const {
    const JsonValue* value = Member(name);
    return value != nullptr && value->type == Type::Number ? value->number : fallback;
  }
};

// Recursive-descent reader over a non-owning view, so the text must outlive the reader. at_ is the
// single cursor that every helper advances, and every error throws through Fail with the offset
// reached.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The one value the text holds; throws on anything else.
  JsonValue Document() {
    // After the value, trailing spaces are skipped and anything left fails, so "1 2" is refused.
    JsonValue value = Value(0);
    SkipSpace();
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  JsonValue Value(int depth) {
    // Depth 0 is the top value, so at most 17 nested levels are read before recursion stops.
    if (depth > 16) Fail("nested too deep");
    SkipSpace();
    JsonValue value;
    const char c = Peek();
    if (c == '{') {
      value.type = JsonValue::Type::Object;
      ++at_;
      // An empty object closes at once; otherwise members repeat while a comma follows.
      if (!Take('}')) {
        do {
          SkipSpace();
          // Names go through String, so an unquoted name fails with "string expected"; names and
          // values stay paired by index.
          value.members.push_back(String());
          SkipSpace();
          if (!Take(':')) Fail("':' expected");
          value.items.push_back(Value(depth + 1));
          SkipSpace();
        } while (Take(','));
        if (!Take('}')) Fail("'}' expected");
      }
    } else if (c == '[') {
      value.type = JsonValue::Type::Array;
      ++at_;
      SkipSpace();
      if (!Take(']')) {
        do {
          value.items.push_back(Value(depth + 1));
          SkipSpace();
        } while (Take(','));
        if (!Take(']')) Fail("']' expected");
      }
    } else if (c == '"') {
      value.type = JsonValue::Type::String;
      value.text = String();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.type = JsonValue::Type::Number;
      // Only an optional minus and decimal digits: no fraction or exponent, so "1.5" leaves ".5"
      // unread and fails at the enclosing level. Example: "-12" reads 1, then 12, then negates to
      // -12.
      const bool negative = Take('-');
      if (at_ == text_.size() || text_[at_] < '0' || text_[at_] > '9') Fail("digit expected");
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        value.number = value.number * 10 + (text_[at_++] - '0');
      }
      if (negative) value.number = -value.number;
    } else if (Word("true")) {
      value.type = JsonValue::Type::Bool;
      value.number = 1;
    } else if (Word("false")) {
      value.type = JsonValue::Type::Bool;
    } else if (!Word("null")) {
      Fail("value expected");
    }
    return value;
  }

  // Bytes other than quote and backslash are copied unchanged; only an escape changes what is
  // appended.
  std::string String() {
    if (!Take('"')) Fail("string expected");
    std::string out;
    while (true) {
      if (at_ >= text_.size()) Fail("unterminated string");
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("unterminated escape");
      switch (const char e = text_[at_++]) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) Fail("short \\u escape");
          const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
          at_ += 4;
          if (code > 0xff) Fail("escape beyond a byte");
          out += static_cast<char>(code);
          break;
        }
        default:
          out += e;  // '"', '\\', '/'
      }
    }
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  // Returning '\0' at the end lets callers compare without a separate bounds check.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  bool Word(std::string_view word) {
    // substr clamps at the end, so a word cut short by the end of text simply does not match.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  [[noreturn]] void Fail(const std::string& what) const {
    // The message carries the offset reached and the whole line, which is enough to find the bad
    // spot.
    throw std::runtime_error("h2 test server log: " + what + " at " + std::to_string(at_) +
                             " in: " + std::string(text_));
  }

  std::string_view text_;
  size_t at_ = 0;
};

// The complete lines of the log so far (a line still being written is left out).
std::vector<JsonValue> ReadLog(const std::string& path) {
  // The whole file is read on every call; nothing is cached between queries.
  const std::string text = ReadFileBytes(path);
  std::vector<JsonValue> lines;
  size_t start = 0;
  // Only text up to each newline is parsed, so a last line the server is still writing is skipped:
  // "A\nB" yields A only. An empty line throws, as it holds no value.
  for (size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(JsonReader(std::string_view(text).substr(start, end - start)).Document());
  }
  return lines;
}

}  // namespace

std::optional<std::string> H2Request::Header(std::string_view name) const {
  // Exact, case-sensitive comparison; the first matching header wins.
  for (const auto& [key, value] : Headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// own_pki_ is made only when no PKI is given, and pki_ points to whichever is used. The members
// are declared own_pki_, pki_, dir_, log_path_ in that order, so dir_ exists before log_path_
// takes a path in it.
H2TestServer::H2TestServer(H2TestServerOptions options)
    : own_pki_(options.Pki == nullptr ? std::make_unique<TestPki>() : nullptr),
      pki_(options.Pki != nullptr ? options.Pki : own_pki_.get()),
      log_path_(dir_.Path("requests.jsonl")) {
  const TestCertificate& certificate = pki_->Server(TestPki::Kind::Good);
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   PELLORA_H2_TEST_SERVER_SCRIPT,
                                   "--cert",
                                   certificate.CertPath,
                                   "--key",
                                   certificate.KeyPath,
                                   "--log",
                                   log_path_,
                                   "--max-concurrent-streams",
                                   std::to_string(options.MaxConcurrentStreams)};
  // The initial window is passed only when set, leaving the script's own default otherwise.
  if (options.InitialWindow) {
    argv.insert(argv.end(), {"--initial-window", std::to_string(*options.InitialWindow)});
  }
  if (!options.WindowUpdates) argv.push_back("--no-window-update");
  if (!options.SettingsAck) argv.push_back("--no-settings-ack");
  process_ = std::make_unique<TestProcess>(argv);

  // Python with the h2 package takes a moment to start on a busy machine.
  const std::optional<std::string> line = process_->ReadLine(std::chrono::seconds(20));
  // rfind at position 0 tests for a prefix. On no line in time, or any other first line, the child
  // is stopped here, because the destructor does not run when the constructor throws.
  if (!line || line->rfind("PORT ", 0) != 0) {
    process_->Stop();
    throw std::runtime_error("h2 test server did not start (is python3-h2 installed?): " +
                             line.value_or("no port announced"));
  }
  // "PORT 40123" gives 40123.
  port_ = std::stoi(line->substr(5));
}

H2TestServer::~H2TestServer() {
  // process_ is always set once construction has succeeded, so there is always a child to stop
  // here.
  process_->Stop();
}

std::string H2TestServer::Origin() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string H2TestServer::Url(std::string_view path) const {
  return Origin() + std::string(path);
}

std::string H2TestServer::CaFile() const {
  return pki_->CaFile();
}

// Requests are listed in log order. A body line fills each request already listed with the same
// connection and stream, so it only reaches requests logged before it.
std::vector<H2Request> H2TestServer::Requests() const {
  std::vector<H2Request> requests;
  for (const JsonValue& line : ReadLog(log_path_)) {
    const std::string kind = line.Text("kind");
    const int connection = static_cast<int>(line.Number("connection"));
    const int stream = static_cast<int>(line.Number("stream"));
    if (kind == "request") {
      H2Request& request = requests.emplace_back();
      request.Connection = connection;
      request.Stream = stream;
      request.Method = line.Text("method");
      request.Path = line.Text("path");
      request.Authority = line.Text("authority");
      request.Scheme = line.Text("scheme");
      if (const JsonValue* headers = line.Member("headers")) {
        for (const JsonValue& pair : headers->items) {
          // Each header is a two-element array of name and value; any other shape is skipped.
          if (pair.items.size() == 2)
            request.Headers.emplace_back(pair.items[0].text, pair.items[1].text);
        }
      }
    } else if (kind == "body") {
      for (H2Request& request : requests) {
        if (request.Connection == connection && request.Stream == stream) {
          request.Body = line.Text("data");
          // bytes is the full length while data holds what the server kept. A request with no body
          // line keeps BodyBytes at -1.
          request.BodyBytes = line.Number("bytes");
        }
      }
    }
  }
  return requests;
}

std::vector<H2ClientFrame> H2TestServer::ClientFrames() const {
  std::vector<H2ClientFrame> frames;
  for (const JsonValue& line : ReadLog(log_path_)) {
    const std::string kind = line.Text("kind");
    // Only reset and goaway lines count; every other kind of log line is skipped.
    if (kind != "reset" && kind != "goaway") continue;
    frames.push_back({kind == "reset" ? H2ClientFrame::Kind::Reset : H2ClientFrame::Kind::Goaway,
                      static_cast<int>(line.Number("connection")),
                      static_cast<int>(line.Number("stream")),
                      static_cast<int>(line.Number("code"))});
  }
  return frames;
}

int H2TestServer::Connections() const {
  int count = 0;
  // The comparison adds 1 for each connection line and 0 for any other line.
  for (const JsonValue& line : ReadLog(log_path_)) count += line.Text("kind") == "connection";
  return count;
}

std::string H2TestServer::FileBytes(std::string_view name, size_t size) {
  std::string bytes;
  // Blocks are 32 bytes, so the loop can overshoot size by up to 31 bytes before resize trims.
  // 5000 bytes takes 157 blocks (5024 bytes), cut to 5000; size 0 hashes nothing and returns
  // empty.
  bytes.reserve(size + SHA256_DIGEST_LENGTH);
  for (uint64_t block = 0; bytes.size() < size; ++block) {
    // The seed is the name, a slash and the block number, e.g. "/run/file007.bin/0". Content
    // therefore depends only on name and offset, and any size is a prefix of a larger one.
    const std::string seed = std::string(name) + "/" + std::to_string(block);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    bytes.append(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace pellora::testing
