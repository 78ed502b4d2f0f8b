#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

// What proves that a partial file is Pellora's, and says what it holds: the URL
// whose body it is and the validator (ETag or Last-Modified) of the reply that
// body came from. A name alone proves nothing.
//
// The mark is an extended attribute of the partial itself; the file whose lock
// says the partial is in use is then the partial. Where the file system keeps no
// such attributes, it is a marker file beside the partial ("<partial>.meta"),
// which also carries the lock. The attribute costs no file of its own: a marker
// file made and removed for every stored file makes some file systems slower to
// create each next file.
enum class TMarkKind { Attribute, File };

// What a mark says: the URL, by its digest (UrlDigestOf), and the validator.
// Both are empty when it says nothing usable (a crash cut it short, or its
// validator cannot be sent back). Bytes is the partial's length when its body
// broke off, so that bytes changed since are never taken for the file's; Total the
// length of the whole file that the reply announced. Either is -1 when not known
// (a run killed in the middle of the body, a reply without a length, a mark of an
// older version).
struct TPartialMark {
  std::string UrlDigest;
  std::string Validator;
  int64_t Bytes = -1;
  int64_t Total = -1;
};

std::string UrlDigestOf(const std::string& url);

inline constexpr std::string_view kMarkerFileSuffix = ".meta";
std::string MarkerFileOf(const std::string& part);

// A marker file's text, and what it says; nullopt when `text` is not one (not
// Pellora's). The URL is written out, for a reader to see what the partial is.
std::string MarkerFileText(const std::string& url, const TPartialMark& mark);
std::optional<TPartialMark> ParseMarkerFile(std::string_view text);

// The attribute's value, and what it says. It is short (a tag, the URL's digest,
// the validator) so that file systems keep it in the file's own record: a longer
// one takes a block of the disk for every partial.
// (`mark.UrlDigest` is the digest of the URL.)
std::string MarkAttributeValue(const TPartialMark& mark);
std::optional<TPartialMark> ParseMarkAttribute(std::string_view value);

// Sets the attribute on the partial open as `fd`. False, errno set, when the file
// system keeps none (or none this long): its partials then use marker files.
bool WriteMarkAttribute(int fd, const TPartialMark& mark);
// Removes it from a file that was a partial and is now stored.
void RemoveMarkAttribute(int fd);

// Rewrites the marker file open as `fd`, `size` bytes long, in place: its first
// line stays as it was even when a crash cuts the write short. Returns its new
// size. Throws EFileError naming `path`.
size_t WriteMarkerFile(int fd, const std::string& path, size_t size, const std::string& url,
                       const TPartialMark& mark);

// Locks the file open as `fd` (the partial, or its marker file) without waiting
// and reads the mark.
enum class TLockOutcome {
  Marked,    // locked; Mark says what the mark says
  Unmarked,  // no mark, or not Pellora's
  Busy,      // another holds the lock
  Moved,     // `path` names another file by now: worth another look
};
struct TLocked {
  TLockOutcome Outcome = TLockOutcome::Unmarked;
  TPartialMark Mark;
};
TLocked LockMarked(int fd, const std::string& path, TMarkKind kind);

// Tests: mark partials as on a file system without extended attributes.
void UseMarkerFilesOnly(bool only);

}  // namespace pellora
