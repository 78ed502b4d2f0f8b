#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/platform/folder_listing.h"
#include "core/platform/partial_mark.h"
#include "core/platform/unique_fd.h"

namespace pellora {

// What a partial file holds: the body of `Url`. Named by URL, it is found by that
// URL rather than by its target: for a target that is only a guess until the file
// is stored (closing up over missing files).
struct TPartialOrigin {
  std::string Url;
  bool NamedByUrl = false;
};

class TTempLeftovers;

// The file a transfer writes before it becomes `target`: its partial file, beside
// the target, renamed over it when stored, so nothing is written twice.
//
// Names. The partial of "DIR/img001.jpg" is "DIR/.img001.jpg.pel-part" (the name
// shortened to fit); named by URL it is "DIR/.pel-part-" + 16 hex digits of a hash
// of the URL. Its mark (see TPartialMark) says that it is Pellora's, the URL and
// the validator of the reply whose body it holds: a name alone proves nothing, so
// a file without a mark is never written, reused or removed, whatever its name,
// and a marked one that has another name too (a hard link) is never written. A
// body that is not the file (an error page, a redirect) while the partial holds
// bytes worth keeping goes to "<partial>.page", marked as the partial is where
// partials carry their mark; a page without that proof stays, and the bytes are
// given up instead. When a
// partial's name is taken (another run or thread writes it, or a file that is not
// Pellora's is there), ".1" to ".15" after it give the next names.
//
// Order, so that a killed run never leaves a mark that lies: a mark is made with
// its partial, before any byte, and goes with it; a partial is cut back to what its
// validator covers before the validator is recorded, and a validator is recorded
// before a body is appended. The partial's length is recorded once its body broke
// off, and taken off before more is appended: a partial whose length differs from
// the one recorded was changed since, and is started over.
//
// Lock. The partial (or its marker file) is locked (flock) while in use: a partial
// that another run or thread holds is never touched.
//
// Small files. Where the run's listings show that the folder held no partial of the
// target, nothing is made until a reply's body comes. A body announced at most
// kAnonymousBytes long, or a page, then goes to a file without a name in the
// target's folder (a crash leaves nothing of it: a small file is fetched again),
// linked under the target once stored: no partial's name, mark, lock or rename
// for the many small files of a run. Its bytes are resumed within the object; if
// it breaks off with a validator, it becomes a marked partial when the object goes,
// for the next run. Where the target was there before the run (it is replaced), or
// the folder's file system has no such files, the partial is made as above.
//
// When the object goes without being stored, a partial with bytes and a validator
// whose body broke off stays, mark and all, so that the next try (later in the
// run, or in a later run) asks for the rest; anything else of it is removed. A
// killed run leaves everything as it was, for the next run to resume or clear.
class TTempFile {
 public:
  // The longest body announced that goes to a file without a name.
  static constexpr int64_t kAnonymousBytes = 64 * 1024;
  enum class TTargetCheck { RefuseReadOnly, None };
  // Takes the partial of `target` and its marker, creating them or taking over the
  // ones an earlier try left; their bytes are kept for resuming when the marker is
  // for the same URL and has a validator. Refuses a target that the user made
  // read-only, unless the target only says where the file goes (the real one is
  // given to CommitAs). `listings`, when given, answers for names its folders did
  // not hold when first read, instead of a lookup each. Throws EFileError.
  explicit TTempFile(std::string target, TTargetCheck check = TTargetCheck::RefuseReadOnly,
                     TPartialOrigin origin = {}, TFolderListings* listings = nullptr);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  // The file that holds the body written last (the partial, or its page file).
  const std::string& Path() const { return BodyPath; }
  // That file, open for writing while this object holds it; -1 when it is not
  // held open (then it is opened by Path()).
  int BodyDescriptor() const;
  const std::string& PartialPath() const { return PartPath; }
  const std::string& Target() const { return TargetPath; }

  // Bytes of the partial that a request may ask the rest of, under Validator();
  // 0 when there is nothing to resume.
  int64_t ResumableBytes() const;
  const std::string& Validator() const { return KeptValidator; }
  // The length of the whole file that the reply those bytes came from announced;
  // -1 when it did not say.
  int64_t KnownTotal() const { return KeptTotal; }

  // Before a reply's body is written: where it goes. The file's body (`isFile`)
  // goes to the partial, after its first `keepBytes` bytes; when it starts over
  // (`keepBytes` 0) the partial is emptied and `validator` (empty: none) recorded
  // for it first, with `total`, the whole file's length that the reply announced
  // (-1: none). Any other body goes to the page file while the partial holds
  // bytes to resume, else to the partial, which then can no longer be resumed.
  // Throws EFileError.
  std::string PrepareBody(bool isFile, int64_t keepBytes, const std::string& validator,
                          int64_t total = -1);
  // The body written last arrived whole: if it is the file and it is not stored,
  // it is removed, not kept for resuming.
  void BodyComplete();

  // Renames the body's file over its target (still refusing a read-only one),
  // removes the rest of the partial, then what killed runs left of it. Throws
  // EFileError.
  void Commit(TTempLeftovers& leftovers);
  // The same for another target, e.g. one that became known only after the file
  // was made (it must be on the same file system). With KeepExisting nothing is
  // stored where anything is already (decided by the rename itself where the file
  // system can): false then, and the object stays as if it was never committed.
  enum class TStore { Replace, KeepExisting };
  bool CommitAs(const std::string& target, TTempLeftovers& leftovers,
                TStore mode = TStore::Replace);

  // Why a write to the body's file fails now (an errno value, found by trying one);
  // 0 when writing works.
  int WriteError() const;

 private:
  // Takes the first partial of Family that is free (see TryTake). Throws EFileError.
  void TakeNamed();
  // Takes the partial `part` if it is free and Pellora's or not there at all;
  // false when it is in use or not Pellora's.
  bool TryTake(const std::string& part);
  // A file without a name in the target's folder; -1 where the file system has none.
  int MakeAnonymous() const;
  // Makes the body's file without a name; false where the file system has none.
  bool OpenAnonymous();
  // Where a body goes in the file without a name (see PrepareBody).
  std::string PrepareAnonymousBody(bool isFile, int64_t keepBytes, const std::string& validator,
                                   int64_t total);
  // Links the file without a name under `target` (see CommitAs).
  bool LinkAnonymous(const std::string& target, bool replace);
  // Names the file without a name as a marked partial, for the next run to resume.
  void KeepAnonymousAsPartial();
  bool TakeNew(const std::string& part, TFd& file);
  bool TryTakeWithMarkerFile(const std::string& part);
  bool TakeNewWithMarkerFile(const std::string& part, TFd& marker);
  bool TakeOver(const std::string& part, TFd& lock, TMarkKind kind, const TPartialMark& mark);
  void Take(const std::string& part, TFd& lock, TMarkKind kind);
  // Writes the mark: the validator, the whole file's length and the partial's
  // length when its body broke off (-1: not known).
  void WriteMark(const std::string& validator, int64_t total, int64_t bytes = -1);
  void RecordValidator(const std::string& validator, int64_t total);
  // Makes the page file the body goes to, or takes the one an earlier run left;
  // false when a file that is not Pellora's has its name.
  bool MakePage();
  // Whether anything at all is at `path` (a link is not followed), unless the
  // listings know that its folder did not hold it. Only for names that this run
  // makes nothing under while the name beside is free: a crash's leftovers are
  // older than the run.
  bool OccupiedBeforeRun(const std::string& path) const;

  std::string TargetPath;
  std::string Url;
  std::string UrlDigest;  // what a mark attribute says of Url
  std::string Family;     // the partial's first name; the others add a number
  std::string PartPath;   // the partial taken
  std::string BodyPath;   // the partial, or its page file
  std::string KeptValidator;
  int64_t KeptTotal = -1;    // as the mark says
  int64_t MarkedBytes = -1;  // the partial's length as the mark says; -1: none
  TMarkKind Kind = TMarkKind::Attribute;
  size_t MarkerSize = 0;   // of a marker file
  bool PartEmpty = false;  // known to hold no bytes: nothing to cut back
  bool PageMade = false;   // a page file may be there
  bool Stored = false;
  bool Complete = false;
  bool Deferred = false;  // nothing made yet: the first body decides what
  TFd AnonymousFile{-1};  // the file without a name, when the body went there
  TFd AnonymousPage{-1};  // a page beside it while it holds bytes to resume
  std::string FilePath;   // AnonymousFile under /proc
  bool AnonymousEmpty = false;
  TFd Lock{-1};  // the partial, or its marker file; holds the lock
  TFolderListings* Listings = nullptr;
};

// The path of the first partial of `target` (see TTempFile).
std::string PartialFilePath(const std::string& target, const TPartialOrigin& origin = {});

// The partials that killed runs left in the folders of a run. Each folder is read
// once, the first time a file is stored in it, not once per file: a run of
// thousands of files in one folder would otherwise read the folder thousands of times.
class TTempLeftovers {
 public:
  // Removes the partials of the family whose first partial is `family` (see
  // TTempFile) that are Pellora's and that no run holds.
  void RemoveFor(const std::string& family);

 private:
  // Per folder: the names of partials and marker files found in it.
  std::map<std::string, std::set<std::string>> Found;
};

}  // namespace pellora
