/*
 * Reads and writes the mark that identifies a partial file, in its two forms. The marker-file form
 * is lines of text: a fixed first line, "url", "validator", "lengths" and "end". The attribute
 * form is "P2", the 16-byte URL digest, the lengths, a line feed and the validator. Both are
 * parsed back into TPartialMark. Either parser returns an empty mark when the text is Pellora's
 * but unusable, and nullopt when it is not Pellora's. LockMarked is the entry point for reading a
 * mark: it checks the file, takes a non-blocking flock, confirms the path still names that file,
 * and then parses. UseMarkerFilesOnly turns off every attribute read and write.
 */
#include "core/platform/partial_mark.h"

#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/platform/file_system.h"

namespace pellora {

namespace {

constexpr std::string_view kFirstLine = "Pellora partial file";
constexpr char kAttributeName[] = "user.pellora.partial";
// "P1": a mark without lengths, as older versions wrote it; "P2" adds them.
constexpr std::string_view kAttributeTag = "P1";
constexpr std::string_view kAttributeTagWithLengths = "P2";
// Only the first 16 bytes of the SHA-256 digest are kept, which keeps the attribute short.
constexpr size_t kDigestBytes = 16;
// This caps both a marker file's size and the attribute buffer.
constexpr size_t kMaxMark = 64 * 1024;
constexpr size_t kMaxValidator = 1024;

std::atomic<bool> MarkerFilesOnly_{false};

std::string ReadMarkerFile(int fd, const struct stat& held) {
  std::string text(static_cast<size_t>(held.st_size), '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  // A failed read or an empty file both give empty text, which ParseMarkerFile treats as not
  // Pellora's.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// nullopt when the partial has no mark attribute (or one too long to be Pellora's).
std::optional<std::string> ReadMarkAttribute(int fd) {
  if (MarkerFilesOnly_.load()) return std::nullopt;
  std::vector<char> value(kMaxMark);
  // An attribute longer than the 64 KiB buffer makes the call fail, and that counts as no mark.
  const ssize_t got = ::fgetxattr(fd, kAttributeName, value.data(), value.size());
  if (got < 0) return std::nullopt;
  return std::string(value.data(), static_cast<size_t>(got));
}

// A validator goes back in a request header: printable ASCII only, and not much.
bool UsableValidator(std::string_view validator) {
  for (const char c : validator) {
    // Only bytes 0x20 to 0x7E are allowed, so no line break or control byte can get into a request
    // header.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return validator.size() <= kMaxValidator;
}

// "<bytes> <total>", -1 for either when it is not known.
std::string LengthsText(const TPartialMark& mark) {
  return std::to_string(mark.Bytes) + " " + std::to_string(mark.Total);
}

// What LengthsText wrote; false for anything else.
bool ParseLengths(std::string_view text, TPartialMark& mark) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, int64_t& value) {
    if (digits == "-1") {
      value = -1;
      return true;
    }
    // At most 18 digits keeps result * 10 within int64_t, since 10^18 is below the 2^63 limit.
    if (digits.empty() || digits.size() > 18) return false;
    int64_t result = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      result = result * 10 + (c - '0');
    }
    value = result;
    return true;
  };
  // For example, "1024 -1" gives Bytes 1024 and an unknown Total.
  return number(text.substr(0, blank), mark.Bytes) && number(text.substr(blank + 1), mark.Total);
}

}  // namespace

std::string UrlDigestOf(const std::string& url) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(url.data(), url.size(), digest, &size, EVP_sha256(), nullptr) != 1 ||
      size < kDigestBytes) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return std::string(reinterpret_cast<const char*>(digest), kDigestBytes);
}

std::string MarkerFileOf(const std::string& part) {
  return part + std::string(kMarkerFileSuffix);
}

std::string MarkerFileText(const std::string& url, const TPartialMark& mark) {
  return std::string(kFirstLine) + "\nurl " + url + "\nvalidator " + mark.Validator + "\nlengths " +
         LengthsText(mark) + "\nend\n";
}

std::optional<TPartialMark> ParseMarkerFile(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    // Text after the last line feed is dropped, so a write cut off mid-line loses only that line.
    if (lf == std::string_view::npos) break;  // an unfinished line counts for nothing
    lines.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  if (lines.empty() || lines[0] != kFirstLine) return std::nullopt;
  TPartialMark mark;
  // A mark cut short by a crash (no "end" line) is Pellora's, but says nothing.
  // Older versions wrote no lengths line.
  const bool withLengths = lines.size() >= 5 && lines[3].starts_with("lengths ");
  const size_t end = withLengths ? 4 : 3;
  if (lines.size() <= end || !lines[1].starts_with("url ") || !lines[2].starts_with("validator ") ||
      lines[end] != "end") {
    return mark;
  }
  TPartialMark lengths;
  if (withLengths && !ParseLengths(lines[3].substr(8), lengths)) return mark;
  // The offsets 4, 8 and 10 used here and above are the lengths of the "url ", "lengths " and
  // "validator " prefixes.
  const std::string_view validator = lines[2].substr(10);
  if (!UsableValidator(validator)) return mark;
  // Only the URL's digest is kept, so a mark from either form can be compared with UrlDigestOf of
  // the requested URL.
  mark.UrlDigest = UrlDigestOf(std::string(lines[1].substr(4)));
  mark.Validator = validator;
  mark.Bytes = lengths.Bytes;
  mark.Total = lengths.Total;
  return mark;
}

std::string MarkAttributeValue(const TPartialMark& mark) {
  return std::string(kAttributeTagWithLengths) + mark.UrlDigest + LengthsText(mark) + "\n" +
         mark.Validator;
}

std::optional<TPartialMark> ParseMarkAttribute(std::string_view value) {
  const bool withLengths = value.starts_with(kAttributeTagWithLengths);
  if (!withLengths && !value.starts_with(kAttributeTag)) return std::nullopt;
  // Both tags are two bytes long, so one removal works for either.
  value.remove_prefix(kAttributeTag.size());
  TPartialMark mark;
  if (value.size() < kDigestBytes) return mark;
  const std::string_view digest = value.substr(0, kDigestBytes);
  value.remove_prefix(kDigestBytes);
  TPartialMark lengths;
  if (withLengths) {
    // A validator holds no line break: the first one ends the lengths.
    const size_t lf = value.find('\n');
    // A "P2" value with no line feed, or with lengths that do not parse, gives an empty mark
    // rather than nullopt.
    if (lf == std::string_view::npos || !ParseLengths(value.substr(0, lf), lengths)) return mark;
    value.remove_prefix(lf + 1);
  }
  if (!UsableValidator(value)) return mark;
  mark.UrlDigest = digest;
  mark.Validator = value;
  mark.Bytes = lengths.Bytes;
  mark.Total = lengths.Total;
  return mark;
}

bool WriteMarkAttribute(int fd, const TPartialMark& mark) {
  if (MarkerFilesOnly_.load()) {
    // In test mode the failure looks like a file system without attributes.
    errno = ENOTSUP;
    return false;
  }
  const std::string text = MarkAttributeValue(mark);
  return ::fsetxattr(fd, kAttributeName, text.data(), text.size(), 0) == 0;
}

void RemoveMarkAttribute(int fd) {
  ::fremovexattr(fd, kAttributeName);
}

size_t WriteMarkerFile(int fd, const std::string& path, size_t size, const std::string& url,
                       const TPartialMark& mark) {
  const std::string text = MarkerFileText(url, mark);
  errno = 0;
  // Only a marker that shrinks is truncated: its length is metadata, dearer to change.
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      (text.size() < size && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)) {
    // errno was cleared before the write, so a short write that sets no errno is reported as EIO.
    const int error = errno != 0 ? errno : EIO;
    throw EFileError(path, error, "cannot write " + path + ": " + std::strerror(error));
  }
  return text.size();
}

TLocked LockMarked(int fd, const std::string& path, TMarkKind kind) {
  struct stat held {
  }, named{};
  // A file with another name somewhere else is someone's besides a partial's:
  // writing to it would change that other file too.
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1 ||
      (kind == TMarkKind::File && held.st_size > static_cast<off_t>(kMaxMark))) {
    return {};
  }
  // A lock held elsewhere makes this fail at once instead of waiting, and the caller sees Busy.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return {TLockOutcome::Busy, {}};
  // The lock was taken on the open file. If the path was renamed or replaced in the meantime, its
  // inode or device no longer matches, and the caller is told to look again.
  if (::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    return {TLockOutcome::Moved, {}};
  }
  std::optional<TPartialMark> mark;
  if (kind == TMarkKind::File) {
    mark = ParseMarkerFile(ReadMarkerFile(fd, held));
  } else if (const std::optional<std::string> value = ReadMarkAttribute(fd)) {
    mark = ParseMarkAttribute(*value);
  }
  if (!mark) return {};
  return {TLockOutcome::Marked, *mark};
}

void UseMarkerFilesOnly(bool only) {
  MarkerFilesOnly_.store(only);
}

}  // namespace pellora
