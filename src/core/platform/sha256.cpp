/*
 * Computes SHA-256 incrementally through an OpenSSL digest context, which the constructor
 * allocates and initialises and the destructor frees. Bytes enter through Add, or through
 * AddFilePrefix, which reads a file's leading bytes in 64 KiB pieces. HexDigest finalises,
 * re-initialises the context so the object can be reused, and returns lower-case hex. Library
 * failures become std::runtime_error through Unavailable.
 */
#include "core/platform/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "core/platform/file_system.h"
#include "core/platform/unique_fd.h"

namespace pellora {

namespace {

[[noreturn]] void Unavailable() {
  throw std::runtime_error("SHA-256 is not available");
}

}  // namespace

TSha256::TSha256() : Context(EVP_MD_CTX_new()) {
  if (!Context) Unavailable();
  if (EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) != 1) {
    // Freed here because a throwing constructor never reaches the destructor.
    EVP_MD_CTX_free(Context);
    Unavailable();
  }
}

TSha256::~TSha256() {
  EVP_MD_CTX_free(Context);
}

void TSha256::Add(const char* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(Context, data, size) != 1) Unavailable();
}

void TSha256::AddFilePrefix(const std::string& path, int64_t bytes) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = errno;
    throw EFileError(path, error, "Cannot read " + path + " to continue its digest");
  }
  std::vector<char> buffer(64 * 1024);
  int64_t done = 0;
  while (done < bytes) {
    const auto wanted = static_cast<size_t>(std::min<int64_t>(bytes - done, buffer.size()));
    // pread at offset done leaves the descriptor's position alone; for bytes 100000 the pieces are
    // 65536 then 34464.
    const ssize_t n = ::pread(fd.Get(), buffer.data(), wanted, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw EFileError(path, error, "Cannot read " + path + " to continue its digest");
    }
    // The file ended before bytes were read, so it is shorter; no errno applies.
    if (n == 0) {
      throw EFileError(path, 0,
                       path + " holds " + std::to_string(done) + " bytes, not the " +
                           std::to_string(bytes) + " its digest continues");
    }
    Add(buffer.data(), static_cast<size_t>(n));
    done += n;
  }
}

void TSha256::Reset() {
  if (EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) != 1) Unavailable();
}

std::string TSha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(Context, digest, &size) != 1) Unavailable();
  // Without re-initialising, the finalised context could not take further Add calls.
  Reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first, so 0x3c becomes "3c".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace pellora
