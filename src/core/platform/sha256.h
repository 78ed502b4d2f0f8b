#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace pellora {

// The SHA-256 of bytes that arrive piece by piece, as a file's body does: added as
// they are written, so a file is never read back to learn it.
class TSha256 {
 public:
  // Throws std::runtime_error when the library has no SHA-256.
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Add(const char* data, size_t size);
  // Adds the first `bytes` bytes of the file at `path`, read in pieces (they may be
  // far more than memory holds). Throws EFileError when it cannot be read or holds
  // fewer.
  void AddFilePrefix(const std::string& path, int64_t bytes);
  // Forgets what was added: the digest starts over.
  void Reset();
  // The digest of the bytes added since the start (or the last Reset), in
  // lower-case hex; then starts over.
  std::string HexDigest();

 private:
  evp_md_ctx_st* Context;
};

}  // namespace pellora
