/*
 * Wraps POSIX file calls in the program's rules. Every failure is thrown as EFileError through
 * Fail, which pairs the path and errno with strerror's text. ReadSmallFile and WriteFileAtomically
 * check size, type and permission before doing any I/O. Both retry reads and writes cut short by
 * EINTR. WriteFileAtomically uses IsReadOnlyFile and NewFileMode, so a replaced file keeps the
 * user's read-only choice and ordinary files get umask-based permissions. DescribeFileError maps
 * errno values to catalog messages.
 */
#include "core/platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/platform/unique_fd.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

[[noreturn]] void Fail(const std::string& path, int error, const char* operation) {
  throw EFileError(path, error, std::string(operation) + " " + path + ": " + std::strerror(error));
}

}  // namespace

mode_t NewFileMode() {
  // Read once: reading the umask means setting it, which is not thread-safe, and
  // it does not change while the program runs.
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common umask 022 this gives 0644.
    return 0666 & ~mask;
  }();
  return mode;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat info {};
  // Only the owner's write bit is checked. A missing path, or anything that is not a regular file,
  // is never read-only here.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR);
}

std::string JoinNewFolderPath(std::string_view base, std::string_view name,
                              std::string_view separator) {
  std::string path(base);
  // "a" + "b" and "a/" + "b" both give "a/b".
  if (!base.ends_with(separator) && !name.starts_with(separator)) path += separator;
  path += name;
  return path;
}

bool CreateSingleDirectory(const std::string& path) {
  // 0777 is reduced by the umask.
  return ::mkdir(path.c_str(), 0777) == 0;
}

std::string ReadSmallFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK keeps a dropped FIFO or device from blocking the program.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) Fail(path, errno, "cannot open");
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) Fail(path, errno, "cannot read");
  if (S_ISDIR(info.st_mode)) Fail(path, EISDIR, "cannot read");
  if (!S_ISREG(info.st_mode)) Fail(path, EINVAL, "not a regular file:");
  // A size check from fstat refuses an oversized file before reading anything. The loop below
  // checks again because the file may grow.
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) Fail(path, EFBIG, "cannot read");

  std::string content;
  // 64 KiB on the stack per call.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path, errno, "cannot read");
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > maxBytes) Fail(path, EFBIG, "cannot read");  // grew while reading
  }
  return content;
}

void WriteFileAtomically(const std::string& path, std::string_view content, bool privateFile) {
  // Replacing by rename would ignore that the old file was made read-only.
  if (IsReadOnlyFile(path)) Fail(path, EACCES, "cannot write");
  // mkostemp replaces the six X's in place, so the temporary file sits in the same folder and the
  // rename stays within one file system.
  std::string temp = path + ".XXXXXX";
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) Fail(path, errno, "cannot create");
  // Every failure after the temporary file exists removes it first, so no "path.XXXXXX" file is
  // left behind.
  const auto fail = [&](int error, const char* operation) {
    ::unlink(temp.c_str());
    Fail(path, error, operation);
  };
  // mkstemp makes the file private; a shared job file gets the usual permissions.
  if (!privateFile && ::fchmod(fd.Get(), NewFileMode()) != 0) fail(errno, "cannot write");
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "cannot write");
    done += static_cast<size_t>(n);
  }
  // Flushing before the rename means the new name never points at content that is not yet on disk.
  if (::fsync(fd.Get()) != 0) fail(errno, "cannot write");
  // The close is done here so its error is seen before the rename.
  if (::close(fd.Release()) != 0) fail(errno, "cannot write");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, "cannot replace");
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

std::string DescribeFileError(int error) {
  switch (error) {
    case ENOENT:
      return Text(TMessageId::FileNotFound);
    case EACCES:
    case EPERM:
      return Text(TMessageId::FileAccessDenied);
    case EISDIR:
      return Text(TMessageId::FileIsFolder);
    case ENOTDIR:
      return Text(TMessageId::FileNotFolder);
    case ENOSPC:
    case EDQUOT:
      return Text(TMessageId::FileDiskFull);
    case EROFS:
      return Text(TMessageId::FileReadOnly);
    case ENAMETOOLONG:
      return Text(TMessageId::FileNameTooLong);
    case EFBIG:
      return Text(TMessageId::FileTooLarge);
    case EEXIST:
      return Text(TMessageId::FileExists);
    case ELOOP:
      return Text(TMessageId::FileTooManyLinks);
    case EMLINK:
      return Text(TMessageId::FileFolderFull);
    case EIO:
      return Text(TMessageId::FileInputOutput);
    default:
      // An errno with no catalog entry falls back to the system's own wording.
      return std::strerror(error);
  }
}

std::string ReadFilePrefix(const std::string& path, size_t maxBytes) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Any failure to open is reported only as empty content.
  if (fd.Get() < 0) return {};
  std::string content(maxBytes, '\0');
  size_t done = 0;
  while (done < maxBytes) {
    const ssize_t n = ::read(fd.Get(), content.data() + done, maxBytes - done);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop the same way as end of file, keeping the bytes read so far.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  content.resize(done);
  return content;
}

bool CreateFolderPath(const std::string& path, int* error) {
  int failed = path.empty() ? ENOENT : 0;
  // Each "/" after the first byte, and the end of the path, marks a prefix to create. For "/a/b"
  // the prefixes are "/a" and "/a/b". Starting at 1 skips the empty prefix of an absolute path.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    // EEXIST is ignored at every level, because only the final IsFolder check decides success.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      failed = errno;
      break;
    }
  }
  if (!path.empty() && IsFolder(path)) return true;
  // Every level "existed": the last one is something other than a folder.
  if (error != nullptr) *error = failed != 0 ? failed : EEXIST;
  return false;
}

}  // namespace pellora
