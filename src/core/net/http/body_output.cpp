#include "core/net/http/body_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/file_system.h"

namespace pellora {

TBodyOutput TBodyOutput::ToFile(const std::string& path, int64_t keep) {
  // Never through a link: one put where the file was made would send the body into
  // whatever file it points at.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw EFileError("Cannot create file \"" + path + "\"");
  TBodyOutput output(fd, true, path, nullptr);
  output.KeepBytes(keep);
  return output;
}

TBodyOutput TBodyOutput::ToOpenFile(int fd, const std::string& path, int64_t keep) {
  TBodyOutput output(fd, false, path, nullptr);
  output.KeepBytes(keep);
  return output;
}

TBodyOutput TBodyOutput::ToText(std::string& text) {
  text.clear();
  return TBodyOutput(-1, false, {}, &text);
}

TBodyOutput TBodyOutput::ToNowhere() {
  return TBodyOutput(-1, false, {}, nullptr);
}

TBodyOutput::TBodyOutput(TBodyOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      offset_(other.offset_),
      path_(std::move(other.path_)),
      text_(other.text_),
      written_(other.written_),
      page_(other.page_),
      limit_(other.limit_),
      until_(other.until_) {}

TBodyOutput::~TBodyOutput() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void TBodyOutput::KeepBytes(int64_t keep) {
  // Truncate only a file that has more than is kept: truncating an empty one makes
  // some file systems flush it to disk on close, which costs more than the transfer.
  struct stat info {};
  // Kept bytes that are not there are never made up as zeros.
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < keep ||
      (info.st_size > keep && ::ftruncate(fd_, keep) != 0)) {
    throw EFileError("Cannot create file \"" + path_ + "\"");
  }
  offset_ = keep;
}

void TBodyOutput::Write(const char* data, size_t size) {
  written_ += static_cast<int64_t>(size);
  if (text_ != nullptr) {
    text_->append(data, size);
    return;
  }
  if (fd_ < 0) return;  // kept nowhere
  // At an offset of its own: a file held open elsewhere has its own position.
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, offset_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EFileError("Cannot write file \"" + path_ + "\"");
    data += n;
    size -= static_cast<size_t>(n);
    offset_ += n;
  }
}

}  // namespace pellora
