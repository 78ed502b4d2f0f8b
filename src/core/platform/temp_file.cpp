#include "core/platform/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/file_system.h"

namespace pellora {

namespace {

constexpr std::string_view kMarkerFirstLine = "Pellora partial file";
constexpr std::string_view kPartTag = ".pel-part";
constexpr std::string_view kMarkerSuffix = ".meta";
constexpr std::string_view kPageSuffix = ".page";
constexpr int kPartialNames = 16;  // the first name and ".1" to ".15"
constexpr size_t kMaxMarker = 64 * 1024;
constexpr size_t kMaxValidator = 1024;

[[noreturn]] void Fail(const std::string& path, int error, const std::string& operation) {
  throw EFileError(path, error, operation + " " + path + ": " + std::strerror(error));
}

// Folder part (with its separator, possibly empty) and name part of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

void RefuseReadOnly(const std::string& target) {
  if (IsReadOnlyFile(target)) Fail(target, EACCES, "cannot replace");
}

std::string PartialName(const std::string& family, int number) {
  return number == 0 ? family : family + "." + std::to_string(number);
}

std::string MarkerOf(const std::string& part) {
  return part + std::string(kMarkerSuffix);
}

std::string PageOf(const std::string& part) {
  return part + std::string(kPageSuffix);
}

// Whether anything at all is at `path` (a link is not followed).
bool Occupied(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string HashText(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// What a marker says. Url and Validator are empty when it says nothing usable.
struct TMarker {
  std::string Url;
  std::string Validator;
};

std::string MarkerText(const std::string& url, const std::string& validator) {
  return std::string(kMarkerFirstLine) + "\nurl " + url + "\nvalidator " + validator + "\nend\n";
}

// nullopt when the text is not a marker (no fixed first line): not Pellora's.
std::optional<TMarker> ParseMarker(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;  // an unfinished line counts for nothing
    lines.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  if (lines.empty() || lines[0] != kMarkerFirstLine) return std::nullopt;
  TMarker marker;
  // A marker cut short by a crash (no "end" line) is Pellora's, but says nothing.
  if (lines.size() < 4 || !lines[1].starts_with("url ") || !lines[2].starts_with("validator ") ||
      lines[3] != "end") {
    return marker;
  }
  const std::string_view validator = lines[2].substr(10);
  for (const char c : validator) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      return marker;
    }
  }
  if (validator.size() > kMaxValidator) return marker;
  marker.Url = lines[1].substr(4);
  marker.Validator = validator;
  return marker;
}

// Rewrites a marker in place: its first line stays as it was even when a crash
// cuts the write short.
void WriteMarker(int fd, const std::string& path, const std::string& url,
                 const std::string& validator) {
  const std::string text = MarkerText(url, validator);
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    Fail(path, errno != 0 ? errno : EIO, "cannot write");
  }
}

// Locks the marker open as `fd` and reads it. nullopt when another holds it, it is
// no marker, or `path` names another file by now (`moved`: worth another look).
std::optional<TMarker> LockMarker(int fd, const std::string& path, bool& moved) {
  moved = false;
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
      held.st_size > static_cast<off_t>(kMaxMarker)) {
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  if (::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    moved = true;
    return std::nullopt;
  }
  std::string text(static_cast<size_t>(held.st_size), '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return ParseMarker(text);
}

// Removes a partial, its page file and then its marker, whose lock the caller holds.
void RemovePartial(const std::string& part) {
  ::unlink(PageOf(part).c_str());
  ::unlink(part.c_str());
  ::unlink(MarkerOf(part).c_str());
}

// Opens (creating it when absent) a file that a held marker covers, with the
// permissions of a normally created file; never through a link.
TFd OpenCovered(const std::string& path, int flags) {
  TFd fd(::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  struct stat info {};
  if (fd.Get() >= 0 && (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.Reset();
  if (fd.Get() >= 0 && info.st_size == 0) ::fchmod(fd.Get(), NewFileMode());
  return TFd(fd.Release());
}

}  // namespace

std::string PartialFilePath(const std::string& target, const TPartialOrigin& origin) {
  const auto [folder, name] = SplitPath(target);
  if (origin.NamedByUrl) return folder + std::string(kPartTag) + "-" + HashText(origin.Url);
  // ".", the tag, ".15" and the longer of the marker's and the page file's suffix.
  constexpr size_t kDecoration = 1 + kPartTag.size() + 3 + kMarkerSuffix.size();
  std::string shortened = name;
  if (shortened.size() + kDecoration > NAME_MAX) {
    size_t keep = NAME_MAX - kDecoration;
    while (keep > 0 && (static_cast<unsigned char>(shortened[keep]) & 0xC0) == 0x80) --keep;
    shortened.resize(keep);  // never in the middle of a UTF-8 character
  }
  return folder + "." + shortened + std::string(kPartTag);
}

TTempFile::TTempFile(std::string target, TTargetCheck check, TPartialOrigin origin)
    : TargetPath(std::move(target)), Url(std::move(origin.Url)) {
  if (check == TTargetCheck::RefuseReadOnly) RefuseReadOnly(TargetPath);
  Family = PartialFilePath(TargetPath, {Url, origin.NamedByUrl});
  for (int number = 0; number < kPartialNames; ++number) {
    if (TryTake(PartialName(Family, number))) return;
  }
  Fail(TargetPath, EBUSY, "cannot create a file beside");
}

bool TTempFile::TryTake(const std::string& part) {
  const std::string marker = MarkerOf(part);
  // A marker removed or replaced while it was being looked at is looked at again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    TFd fd(::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() >= 0) return TakeNew(part, fd);
    if (errno != EEXIST) Fail(TargetPath, errno, "cannot create a file beside");
    fd.Reset(::open(marker.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    bool moved = false;
    const std::optional<TMarker> found = LockMarker(fd.Get(), marker, moved);
    if (moved) continue;
    if (!found) return false;
    return TakeOver(part, fd, found->Url, found->Validator);
  }
  return false;
}

bool TTempFile::TakeNew(const std::string& part, TFd& marker) {
  const std::string markerPath = MarkerOf(part);
  // Only a look that found it empty can hold the lock, and only for a moment.
  if (::flock(marker.Get(), LOCK_EX) != 0) {
    const int error = errno;
    ::unlink(markerPath.c_str());
    Fail(TargetPath, error, "cannot create a file beside");
  }
  // What is there without a marker is not Pellora's: left alone, under another name.
  if (Occupied(part) || Occupied(PageOf(part))) {
    ::unlink(markerPath.c_str());
    return false;
  }
  try {
    WriteMarker(marker.Get(), markerPath, Url, "");
  } catch (const EFileError&) {
    ::unlink(markerPath.c_str());
    throw;
  }
  TFd file(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() < 0 || ::fchmod(file.Get(), NewFileMode()) != 0) {
    const int error = errno;
    if (file.Get() >= 0) ::unlink(part.c_str());
    ::unlink(markerPath.c_str());
    if (error == EEXIST) return false;  // appeared meanwhile: not Pellora's
    Fail(TargetPath, error, "cannot create a file beside");
  }
  PartPath = BodyPath = part;
  Marker.Reset(marker.Release());
  return true;
}

bool TTempFile::TakeOver(const std::string& part, TFd& marker, const std::string& url,
                         const std::string& validator) {
  ::unlink(PageOf(part).c_str());
  const TFd file = OpenCovered(part, O_RDWR);
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) return false;
  PartPath = BodyPath = part;
  Marker.Reset(marker.Release());
  if (!Url.empty() && url == Url && !validator.empty() && info.st_size > 0) {
    KeptValidator = validator;  // bytes of this URL that the next request resumes
    return true;
  }
  // Another URL's bytes, or bytes nothing identifies: of no use, and never resumed.
  WriteMarker(Marker.Get(), MarkerOf(part), Url, "");
  if (::ftruncate(file.Get(), 0) != 0) Fail(part, errno, "cannot write");
  return true;
}

TTempFile::~TTempFile() {
  if (Stored) return;
  ::unlink(PageOf(PartPath).c_str());
  if (Complete || ResumableBytes() == 0) RemovePartial(PartPath);
}

int64_t TTempFile::ResumableBytes() const {
  struct stat info {};
  if (KeptValidator.empty() || ::lstat(PartPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  return info.st_size;
}

void TTempFile::RecordValidator(const std::string& validator) {
  if (validator == KeptValidator) return;
  WriteMarker(Marker.Get(), MarkerOf(PartPath), Url, validator);
  KeptValidator = validator;
}

std::string TTempFile::PrepareBody(bool isFile, int64_t keepBytes, const std::string& validator) {
  Complete = false;
  if (isFile) {
    BodyPath = PartPath;
    if (keepBytes > 0) return BodyPath;  // the rest, under the validator recorded
    // Emptied first: a crash in between leaves no bytes under a new validator.
    if (::truncate(PartPath.c_str(), 0) != 0) Fail(PartPath, errno, "cannot write");
    RecordValidator(validator);
    return BodyPath;
  }
  if (ResumableBytes() > 0) {
    BodyPath = PageOf(PartPath);
    if (OpenCovered(BodyPath, O_WRONLY).Get() < 0) Fail(BodyPath, errno, "cannot create");
    return BodyPath;
  }
  RecordValidator("");
  BodyPath = PartPath;
  return BodyPath;
}

void TTempFile::BodyComplete() {
  if (BodyPath == PartPath) Complete = true;
}

void TTempFile::Commit(TTempLeftovers& leftovers) {
  CommitAs(TargetPath, leftovers);
}

void TTempFile::CommitAs(const std::string& target, TTempLeftovers& leftovers) {
  RefuseReadOnly(target);
  if (::rename(BodyPath.c_str(), target.c_str()) != 0) Fail(target, errno, "cannot store");
  Stored = true;
  TargetPath = target;
  ::unlink((BodyPath == PartPath ? PageOf(PartPath) : PartPath).c_str());
  ::unlink(MarkerOf(PartPath).c_str());
  Marker.Reset();
  leftovers.RemoveFor(Family);
}

int TTempFile::WriteError() const {
  const TFd fd(::open(BodyPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) return errno;
  const char byte = 0;
  if (::pwrite(fd.Get(), &byte, 1, info.st_size) != 1) return errno;
  if (::ftruncate(fd.Get(), info.st_size) != 0) return errno;
  return 0;
}

void TTempLeftovers::RemoveFor(const std::string& family) {
  const auto [folder, first] = SplitPath(family);
  auto scanned = Found.find(folder);
  if (scanned == Found.end()) {
    scanned = Found.emplace(folder, std::set<std::string>()).first;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                  ::closedir);
    while (dir) {
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name.starts_with('.') && name.ends_with(kMarkerSuffix) &&
          name.find(kPartTag) != std::string_view::npos) {
        scanned->second.emplace(name);
      }
    }
  }
  for (int number = 0; number < kPartialNames; ++number) {
    const std::string part = folder + PartialName(first, number);
    const std::string marker = MarkerOf(part);
    if (scanned->second.erase(SplitPath(marker).second) == 0) continue;
    const TFd fd(::open(marker.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    bool moved = false;
    // Only a marker that is Pellora's and that no run holds covers files to remove.
    if (fd.Get() >= 0 && LockMarker(fd.Get(), marker, moved)) RemovePartial(part);
  }
}

}  // namespace pellora
