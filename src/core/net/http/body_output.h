#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace pellora {

// Where the bytes of a reply body go: the one place that opens the body's file and
// writes to it, or the text that holds the body in memory.
class TBodyOutput {
 public:
  // Opens (creates) the file and keeps its first `keep` bytes, after which the body
  // is written; 0 empties it. EFileError when it cannot be made or holds fewer
  // than `keep` bytes.
  static TBodyOutput ToFile(const std::string& path, int64_t keep);
  // The same for the file `path` that the caller holds open as `fd` (it stays the
  // caller's).
  static TBodyOutput ToOpenFile(int fd, const std::string& path, int64_t keep);
  // Empties `text`, which then receives the body.
  static TBodyOutput ToText(std::string& text);
  // Keeps nothing of the body (who reads it sees its bytes as they pass).
  static TBodyOutput ToNowhere();

  // Makes the body a page: one that is not the file asked for (an error page, a
  // redirect's), whose reply header has already said what came of the request.
  // At most `limit` bytes of it are read, and no more once `until` has passed (a
  // page that trickles holds nobody up); the connection is then dropped, and how
  // it ends (cut, malformed, silent) fails nothing.
  using TClock = std::chrono::steady_clock;
  void ReadAsPage(int64_t limit, std::optional<TClock::time_point> until = std::nullopt) {
    page_ = true;
    limit_ = limit;
    until_ = until;
  }
  bool IsPage() const { return page_; }
  // How many more bytes it takes: none once its time is over.
  int64_t Room() const {
    if (until_ && TClock::now() >= *until_) return 0;
    return limit_ - written_;
  }

  TBodyOutput(TBodyOutput&& other) noexcept;
  TBodyOutput& operator=(TBodyOutput&&) = delete;
  ~TBodyOutput();

  void Write(const char* data, size_t size);
  int64_t Written() const { return written_; }  // bytes of this body, kept ones not counted
  bool InMemory() const { return text_ != nullptr; }

 private:
  TBodyOutput(int fd, bool owned, std::string path, std::string* text)
      : fd_(fd), owned_(owned), path_(std::move(path)), text_(text) {}
  // Keeps the file's first `keep` bytes and puts the body after them.
  void KeepBytes(int64_t keep);

  int fd_ = -1;
  bool owned_ = false;
  int64_t offset_ = 0;  // where the next byte goes
  std::string path_;
  std::string* text_ = nullptr;
  int64_t written_ = 0;
  bool page_ = false;
  int64_t limit_ = std::numeric_limits<int64_t>::max();
  std::optional<TClock::time_point> until_;
};

}  // namespace pellora
