// A digest taken piece by piece, partly from a file's first bytes.
#include "core/platform/sha256.h"

#include <gtest/gtest.h>

#include "core/platform/file_system.h"
#include "temp_dir.h"

namespace pellora {
namespace {

// "abc" and the empty text, from FIPS 180-2.
constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256, PiecesFileBytesAndResetsGiveTheDigestOfTheWhole) {
  TTempDir dir;
  dir.Write("kept", "abXYZ");
  TSha256 digest;
  EXPECT_EQ(digest.HexDigest(), kEmpty);
  digest.Add("a", 1);
  digest.Add("bc", 2);
  EXPECT_EQ(digest.HexDigest(), kAbc);  // and starts over
  digest.Add("stale", 5);
  digest.Reset();
  digest.AddFilePrefix(dir.File("kept"), 2);  // "ab" of the file, not what follows
  digest.Add("c", 1);
  EXPECT_EQ(digest.HexDigest(), kAbc);

  // A file that holds fewer bytes than the digest is to continue, or none at all.
  EXPECT_THROW(digest.AddFilePrefix(dir.File("kept"), 6), EFileError);
  EXPECT_THROW(digest.AddFilePrefix(dir.File("none"), 1), EFileError);
}

}  // namespace
}  // namespace pellora
