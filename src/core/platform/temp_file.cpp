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
#include <mutex>
#include <string_view>
#include <utility>

#include "core/platform/file_system.h"

namespace pellora {

namespace {

constexpr std::string_view kPartTag = ".pel-part";
constexpr std::string_view kPageSuffix = ".page";
// A file without a name linked beside its target, to be renamed over it.
constexpr std::string_view kNewSuffix = ".new";
constexpr int kPartialNames = 16;  // the first name and ".1" to ".15"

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

std::string PageOf(const std::string& part) {
  return part + std::string(kPageSuffix);
}

// Whether anything at all is at `path` (a link is not followed).
bool AnythingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Renames `from` to `to`: over it, refusing a read-only `to`, when `replace`,
// else only where nothing is (false when something is). Most targets are new: a
// rename that replaces nothing needs no look at the target first.
bool StoreAs(const std::string& from, const std::string& to, bool replace) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST && !replace) return false;
  // EEXIST, or a file system that cannot rename so (EINVAL): the target is looked at.
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) Fail(to, errno, "cannot store");
  if (!replace && AnythingAt(to)) return false;
  RefuseReadOnly(to);
  if (::rename(from.c_str(), to.c_str()) != 0) Fail(to, errno, "cannot store");
  return true;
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

// Folders whose file system keeps no mark attributes: their partials go straight
// to marker files instead of making and removing a partial to find out each time.
class TFoldersWithoutAttributes {
 public:
  bool Contains(const std::string& folder) {
    std::lock_guard lock(Mutex);
    return Folders.count(folder) > 0;
  }
  void Add(const std::string& folder) {
    std::lock_guard lock(Mutex);
    Folders.insert(folder);
  }

 private:
  std::mutex Mutex;
  std::set<std::string> Folders;
};

TFoldersWithoutAttributes& FoldersWithoutAttributes() {
  static TFoldersWithoutAttributes folders;
  return folders;
}

// Whether the page file `page` beside a held partial is Pellora's: where the
// partial carries its mark, so does a page made beside it. A marker file says
// nothing of a page, so where partials have one, no page is proven Pellora's but
// the one made by the TTempFile that holds it.
bool OwnPage(const std::string& page, TMarkKind kind) {
  if (kind == TMarkKind::File) return false;
  const TFd fd(::open(page.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd.Get() >= 0 &&
         LockMarked(fd.Get(), page, TMarkKind::Attribute).Outcome == TLockOutcome::Marked;
}

void RemovePage(const std::string& part, TMarkKind kind) {
  const std::string page = PageOf(part);
  if (OwnPage(page, kind)) ::unlink(page.c_str());
}

// Removes a partial, its page file and then its marker file, if it has one; the
// caller holds the partial's lock.
void RemovePartial(const std::string& part, TMarkKind kind) {
  RemovePage(part, kind);
  ::unlink(part.c_str());
  if (kind == TMarkKind::File) ::unlink(MarkerFileOf(part).c_str());
}

// Opens (creating it when absent) a file that a held mark covers, with the
// permissions of a normally created file; never through a link, nor one that has
// another name (a hard link) whose file it would change as well.
TFd OpenCovered(const std::string& path, int flags) {
  TFd fd(::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  struct stat info {};
  if (fd.Get() >= 0 &&
      (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    fd.Reset();
    errno = EEXIST;
  }
  if (fd.Get() >= 0 && info.st_size == 0) ::fchmod(fd.Get(), NewFileMode());
  return TFd(fd.Release());
}

}  // namespace

std::string PartialFilePath(const std::string& target, const TPartialOrigin& origin) {
  const auto [folder, name] = SplitPath(target);
  if (origin.NamedByUrl) return folder + std::string(kPartTag) + "-" + HashText(origin.Url);
  // ".", the tag, ".15" and the longer of the marker's and the page file's suffix.
  constexpr size_t kDecoration = 1 + kPartTag.size() + 3 + kMarkerFileSuffix.size();
  static_assert(kMarkerFileSuffix.size() >= kPageSuffix.size());
  static_assert(kMarkerFileSuffix.size() >= kNewSuffix.size());
  std::string shortened = name;
  if (shortened.size() + kDecoration > NAME_MAX) {
    // Names that differ only past the cut (the number at their end, most often)
    // keep families of their own: a shared one has too few names for the files
    // of a run in flight at once.
    const std::string whole = "-" + HashText(name);
    size_t keep = NAME_MAX - kDecoration - whole.size();
    while (keep > 0 && (static_cast<unsigned char>(shortened[keep]) & 0xC0) == 0x80) --keep;
    shortened.resize(keep);  // never in the middle of a UTF-8 character
    shortened += whole;
  }
  return folder + "." + shortened + std::string(kPartTag);
}

TTempFile::TTempFile(std::string target, TTargetCheck check, TPartialOrigin origin,
                     TFolderListings* listings)
    : TargetPath(std::move(target)),
      Url(std::move(origin.Url)),
      UrlDigest(UrlDigestOf(Url)),
      Listings(listings) {
  // A target made later still meets the check when it is stored.
  if (check == TTargetCheck::RefuseReadOnly && (!Listings || Listings->MayHold(TargetPath))) {
    RefuseReadOnly(TargetPath);
  }
  Family = PartialFilePath(TargetPath, {Url, origin.NamedByUrl});
  // Nothing of it there before the run (nor made by the run since): the first
  // body decides what is made.
  if (Listings && !Listings->MayHold(Family) &&
      !FoldersWithoutAttributes().Contains(SplitPath(Family).first)) {
    Deferred = true;
    PartPath = BodyPath = Family;
    return;
  }
  TakeNamed();
}

void TTempFile::TakeNamed() {
  for (int number = 0; number < kPartialNames; ++number) {
    if (TryTake(PartialName(Family, number))) return;
  }
  Fail(TargetPath, EBUSY, "cannot create a file beside");
}

int TTempFile::MakeAnonymous() const {
  // It is linked by its name under /proc: without that, it could not be stored.
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return -1;
  const std::string folder = SplitPath(TargetPath).first;
  return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool TTempFile::OpenAnonymous() {
  const int fd = MakeAnonymous();
  if (fd < 0) return false;
  AnonymousFile.Reset(fd);
  AnonymousEmpty = true;
  FilePath = "/proc/self/fd/" + std::to_string(fd);
  BodyPath = FilePath;
  return true;
}

std::string TTempFile::PrepareAnonymousBody(bool isFile, int64_t keepBytes,
                                            const std::string& validator, int64_t total) {
  Complete = false;
  if (isFile) {
    BodyPath = FilePath;
    if (keepBytes > 0) return BodyPath;  // the rest, after the bytes it holds
  } else if (ResumableBytes() > 0) {
    // A page while the file's bytes are worth keeping goes to a file of its own.
    if (AnonymousPage.Get() < 0) {
      const int fd = MakeAnonymous();
      if (fd < 0) Fail(TargetPath, errno, "cannot create a file beside");
      AnonymousPage.Reset(fd);
    } else if (::ftruncate(AnonymousPage.Get(), 0) != 0) {
      Fail(TargetPath, errno, "cannot write beside");
    }
    BodyPath = "/proc/self/fd/" + std::to_string(AnonymousPage.Get());
    return BodyPath;
  }
  BodyPath = FilePath;
  if (!AnonymousEmpty && ::ftruncate(AnonymousFile.Get(), 0) != 0) {
    Fail(TargetPath, errno, "cannot write beside");
  }
  AnonymousEmpty = false;
  // A page that took the file's place leaves nothing to resume.
  KeptValidator = isFile ? validator : "";
  KeptTotal = KeptValidator.empty() ? -1 : total;
  return BodyPath;
}

bool TTempFile::LinkAnonymous(const std::string& target, bool replace) {
  if (::linkat(AT_FDCWD, BodyPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != EEXIST) Fail(target, errno, "cannot store");
  if (!replace) return false;
  RefuseReadOnly(target);
  // Linked beside, then renamed over it: the file there stays whole until then.
  for (int number = 0; number < kPartialNames; ++number) {
    const std::string beside = PartialName(Family, number) + std::string(kNewSuffix);
    if (::linkat(AT_FDCWD, BodyPath.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      Fail(target, errno, "cannot store");
    }
    if (::rename(beside.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(beside.c_str());
      Fail(target, error, "cannot store");
    }
    return true;
  }
  Fail(target, EBUSY, "cannot store");
}

void TTempFile::KeepAnonymousAsPartial() {
  struct stat info {};
  if (::fstat(AnonymousFile.Get(), &info) != 0 || info.st_size == 0) return;
  // Marked before it has a name: a crash in between leaves nothing unproven.
  if (!WriteMarkAttribute(AnonymousFile.Get(),
                          {UrlDigest, KeptValidator, info.st_size, KeptTotal})) {
    return;
  }
  for (int number = 0; number < kPartialNames; ++number) {
    const std::string part = PartialName(Family, number);
    // Leftovers of a crash beside a name decide as they would for a new partial.
    if (OccupiedBeforeRun(MarkerFileOf(part)) || OccupiedBeforeRun(PageOf(part))) continue;
    if (::linkat(AT_FDCWD, FilePath.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (Listings) Listings->Made(part);
      return;
    }
    if (errno != EEXIST) return;
  }
}

bool TTempFile::OccupiedBeforeRun(const std::string& path) const {
  return (!Listings || Listings->MayHold(path)) && AnythingAt(path);
}

bool TTempFile::TryTake(const std::string& part) {
  const std::string folder = SplitPath(part).first;
  if (FoldersWithoutAttributes().Contains(folder)) return TryTakeWithMarkerFile(part);
  // A partial removed or replaced while it was being looked at is looked at again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    TFd file(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() >= 0) return TakeNew(part, file);
    if (errno != EEXIST) Fail(TargetPath, errno, "cannot create a file beside");
    file.Reset(::open(part.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    const TLocked locked = LockMarked(file.Get(), part, TMarkKind::Attribute);
    switch (locked.Outcome) {
      case TLockOutcome::Marked:
        return TakeOver(part, file, TMarkKind::Attribute, locked.Mark);
      case TLockOutcome::Busy:
        return false;
      case TLockOutcome::Moved:
        continue;
      case TLockOutcome::Unmarked:
        // Pellora's only if a marker file beside says so.
        file.Reset();
        return AnythingAt(MarkerFileOf(part)) && TryTakeWithMarkerFile(part);
    }
  }
  return false;
}

bool TTempFile::TakeNew(const std::string& part, TFd& file) {
  // Only a look that found it unmarked can hold the lock, and only for a moment.
  if (::flock(file.Get(), LOCK_EX) != 0) {
    const int error = errno;
    ::unlink(part.c_str());
    Fail(TargetPath, error, "cannot create a file beside");
  }
  // A marker file beside is a partial's that a crash left on its way in or out:
  // it decides, as a marker file. A page file without a mark is not Pellora's.
  const bool markerFile = OccupiedBeforeRun(MarkerFileOf(part));
  const bool foreignPage = !markerFile && OccupiedBeforeRun(PageOf(part));
  if (!markerFile && !foreignPage && WriteMarkAttribute(file.Get(), {UrlDigest, ""})) {
    Take(part, file, TMarkKind::Attribute);
    PartEmpty = true;
    return true;
  }
  const int error = errno;
  ::unlink(part.c_str());
  file.Reset();
  if (foreignPage) return false;
  if (!markerFile && (error == ENOTSUP || error == EOPNOTSUPP)) {
    FoldersWithoutAttributes().Add(SplitPath(part).first);
  }
  return TryTakeWithMarkerFile(part);  // no attributes here (or none this long)
}

bool TTempFile::TryTakeWithMarkerFile(const std::string& part) {
  const std::string marker = MarkerFileOf(part);
  // A marker removed or replaced while it was being looked at is looked at again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    TFd fd(::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() >= 0) return TakeNewWithMarkerFile(part, fd);
    if (errno != EEXIST) Fail(TargetPath, errno, "cannot create a file beside");
    fd.Reset(::open(marker.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    const TLocked locked = LockMarked(fd.Get(), marker, TMarkKind::File);
    if (locked.Outcome == TLockOutcome::Moved) continue;
    if (locked.Outcome != TLockOutcome::Marked) return false;
    return TakeOver(part, fd, TMarkKind::File, locked.Mark);
  }
  return false;
}

bool TTempFile::TakeNewWithMarkerFile(const std::string& part, TFd& marker) {
  const std::string markerPath = MarkerFileOf(part);
  if (::flock(marker.Get(), LOCK_EX) != 0) {
    const int error = errno;
    ::unlink(markerPath.c_str());
    Fail(TargetPath, error, "cannot create a file beside");
  }
  // What is there without a mark is not Pellora's: left alone, under another name.
  if (AnythingAt(part) || AnythingAt(PageOf(part))) {
    ::unlink(markerPath.c_str());
    return false;
  }
  try {
    MarkerSize = WriteMarkerFile(marker.Get(), markerPath, 0, Url, {});
  } catch (const EFileError&) {
    ::unlink(markerPath.c_str());
    throw;
  }
  // Created as any new file is (umask, or the folder's default permissions).
  const TFd file(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    const int error = errno;
    ::unlink(markerPath.c_str());
    if (error == EEXIST) return false;  // appeared meanwhile: not Pellora's
    Fail(TargetPath, error, "cannot create a file beside");
  }
  Take(part, marker, TMarkKind::File);
  PartEmpty = true;
  return true;
}

bool TTempFile::TakeOver(const std::string& part, TFd& lock, TMarkKind kind,
                         const TPartialMark& mark) {
  RemovePage(part, kind);
  const TFd opened = kind == TMarkKind::File ? OpenCovered(part, O_RDWR) : TFd(-1);
  const int file = kind == TMarkKind::File ? opened.Get() : lock.Get();
  struct stat info {};
  if (file < 0 || ::fstat(file, &info) != 0) return false;
  Take(part, lock, kind);
  MarkerSize = SIZE_MAX;  // as a killed run left it
  // Bytes added or cut since the body broke off are no longer what the server sent.
  const bool sameLength = mark.Bytes < 0 || mark.Bytes == info.st_size;
  if (!Url.empty() && !mark.Validator.empty() && info.st_size > 0 && mark.UrlDigest == UrlDigest &&
      sameLength) {
    KeptValidator = mark.Validator;  // bytes of this URL that the next request resumes
    KeptTotal = mark.Total;
    MarkedBytes = mark.Bytes;
    return true;
  }
  // Another URL's bytes, bytes nothing identifies or bytes changed: of no use, and
  // never resumed.
  WriteMark("", -1);
  if (::ftruncate(file, 0) != 0) Fail(part, errno, "cannot write");
  PartEmpty = true;
  return true;
}

void TTempFile::Take(const std::string& part, TFd& lock, TMarkKind kind) {
  PartPath = BodyPath = part;
  Kind = kind;
  Lock.Reset(lock.Release());
}

void TTempFile::WriteMark(const std::string& validator, int64_t total, int64_t bytes) {
  const TPartialMark mark{UrlDigest, validator, bytes, total};
  if (Kind == TMarkKind::File) {
    MarkerSize = WriteMarkerFile(Lock.Get(), MarkerFileOf(PartPath), MarkerSize, Url, mark);
  } else if (!WriteMarkAttribute(Lock.Get(), mark)) {
    Fail(PartPath, errno, "cannot write");
  }
  KeptValidator = validator;
  KeptTotal = total;
  MarkedBytes = bytes;
}

TTempFile::~TTempFile() {
  if (Stored || Deferred) return;
  if (AnonymousFile.Get() >= 0) {
    if (!Complete && !KeptValidator.empty()) KeepAnonymousAsPartial();
    return;
  }
  if (PageMade) ::unlink(PageOf(PartPath).c_str());
  const int64_t kept = Complete ? 0 : ResumableBytes();
  if (kept > 0 && kept != MarkedBytes) {
    // The length it broke off at goes with it: a partial found longer or shorter
    // later was changed since, and is started over.
    try {
      WriteMark(KeptValidator, KeptTotal, kept);
    } catch (const EFileError&) {
      // Kept without a length, as a killed run leaves it.
    }
  }
  if (Complete || kept == 0) {
    RemovePartial(PartPath, Kind);
  } else if (Listings) {
    Listings->Made(PartPath);  // a later try in this run resumes it
  }
}

int TTempFile::BodyDescriptor() const {
  if (AnonymousFile.Get() >= 0) {
    return BodyPath == FilePath ? AnonymousFile.Get() : AnonymousPage.Get();
  }
  // Where the partial carries its own mark, the lock is held on the partial itself.
  return Kind == TMarkKind::Attribute && BodyPath == PartPath && !Stored ? Lock.Get() : -1;
}

int64_t TTempFile::ResumableBytes() const {
  struct stat info {};
  if (Deferred) return 0;
  if (AnonymousFile.Get() >= 0) {
    if (KeptValidator.empty() || ::fstat(AnonymousFile.Get(), &info) != 0) return 0;
    return info.st_size;
  }
  if (KeptValidator.empty() || ::lstat(PartPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  return info.st_size;
}

void TTempFile::RecordValidator(const std::string& validator, int64_t total) {
  // Without a validator nothing is resumed, and a total says nothing.
  if (validator.empty()) total = -1;
  if (validator == KeptValidator && total == KeptTotal && MarkedBytes < 0) return;
  WriteMark(validator, total);
}

std::string TTempFile::PrepareBody(bool isFile, int64_t keepBytes, const std::string& validator,
                                   int64_t total) {
  if (Deferred) {
    Deferred = false;
    // A small body for a target that was not there: no partial's name for it.
    const bool small = !isFile || (keepBytes == 0 && total >= 0 && total <= kAnonymousBytes);
    if (!(small && (!Listings || !Listings->MayHold(TargetPath)) && OpenAnonymous())) TakeNamed();
  }
  if (AnonymousFile.Get() >= 0) return PrepareAnonymousBody(isFile, keepBytes, validator, total);
  Complete = false;
  if (isFile) {
    BodyPath = PartPath;
    if (keepBytes > 0) {
      // The rest, under the validator recorded. The length recorded goes first: a
      // run killed while the rest comes leaves a length that nothing claims.
      if (MarkedBytes >= 0) WriteMark(KeptValidator, KeptTotal);
      return BodyPath;
    }
    // Emptied first: a crash in between leaves no bytes under a new validator. An
    // empty one is left as it is: truncating it makes some file systems flush the
    // file to disk on close, which costs more than a small transfer.
    if (!PartEmpty && ::truncate(PartPath.c_str(), 0) != 0) Fail(PartPath, errno, "cannot write");
    RecordValidator(validator, total);
    PartEmpty = false;  // what comes next is written into it
    return BodyPath;
  }
  if (ResumableBytes() > 0 && MakePage()) return BodyPath;
  // No bytes to keep, or a file that is not Pellora's under the page's name: the
  // body goes to the partial, and the bytes it held are given up, not that file.
  RecordValidator("", -1);
  BodyPath = PartPath;
  PartEmpty = false;
  return BodyPath;
}

bool TTempFile::MakePage() {
  const std::string page = PageOf(PartPath);
  TFd fd(::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  int error = errno;
  // One left by an earlier run is used again; a file that is not Pellora's stays.
  if (fd.Get() < 0 && error == EEXIST) {
    if (!OwnPage(page, Kind)) return false;
    fd.Reset(OpenCovered(page, O_WRONLY).Release());
    error = errno;
  }
  if (fd.Get() < 0) Fail(page, error, "cannot create");
  if (Kind == TMarkKind::Attribute && !WriteMarkAttribute(fd.Get(), {UrlDigest, ""})) {
    Fail(page, errno, "cannot write");
  }
  BodyPath = page;
  PageMade = true;
  return true;
}

void TTempFile::BodyComplete() {
  if (BodyPath == PartPath || (AnonymousFile.Get() >= 0 && BodyPath == FilePath)) Complete = true;
}

void TTempFile::Commit(TTempLeftovers& leftovers) {
  CommitAs(TargetPath, leftovers);
}

bool TTempFile::CommitAs(const std::string& target, TTempLeftovers& leftovers, TStore mode) {
  if (Deferred) Fail(target, ENOENT, "nothing to store as");
  if (AnonymousFile.Get() >= 0) {
    if (!LinkAnonymous(target, mode == TStore::Replace)) return false;
    Stored = true;
    TargetPath = target;
    AnonymousFile.Reset();
    AnonymousPage.Reset();
    leftovers.RemoveFor(Family);
    return true;
  }
  if (!StoreAs(BodyPath, target, mode == TStore::Replace)) return false;
  Stored = true;
  TargetPath = target;
  if (BodyPath != PartPath) {
    // A page stored as the file keeps no mark.
    if (Kind == TMarkKind::Attribute) {
      const TFd stored(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (stored.Get() >= 0) RemoveMarkAttribute(stored.Get());
    }
    ::unlink(PartPath.c_str());
  } else {
    // Taken off once stored: a crash before leaves a stored file with it, which
    // harms nothing; one after would leave a whole body under a partial's name
    // that nothing proves is Pellora's.
    if (Kind == TMarkKind::Attribute) RemoveMarkAttribute(Lock.Get());
    if (PageMade) ::unlink(PageOf(PartPath).c_str());
  }
  if (Kind == TMarkKind::File) ::unlink(MarkerFileOf(PartPath).c_str());
  Lock.Reset();
  leftovers.RemoveFor(Family);
  return true;
}

int TTempFile::WriteError() const {
  const TFd fd(AnonymousFile.Get() >= 0
                   ? ::fcntl(BodyDescriptor(), F_DUPFD_CLOEXEC, 0)
                   : ::open(BodyPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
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
      if (name.starts_with('.') && name.find(kPartTag) != std::string_view::npos) {
        scanned->second.emplace(name);
      }
    }
  }
  for (int number = 0; number < kPartialNames && !scanned->second.empty(); ++number) {
    const std::string part = folder + PartialName(first, number);
    const std::string marker = MarkerFileOf(part);
    const bool hasMarkerFile = scanned->second.erase(SplitPath(marker).second) > 0;
    if (scanned->second.erase(SplitPath(part).second) == 0 && !hasMarkerFile) continue;
    // Only a mark that is Pellora's and whose partial no run holds covers files to remove.
    const TMarkKind kind = hasMarkerFile ? TMarkKind::File : TMarkKind::Attribute;
    const std::string& marked = hasMarkerFile ? marker : part;
    const TFd fd(::open(marked.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() >= 0 && LockMarked(fd.Get(), marked, kind).Outcome == TLockOutcome::Marked) {
      RemovePartial(part, kind);
    }
  }
}

}  // namespace pellora
