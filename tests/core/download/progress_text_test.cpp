#include "core/download/progress_text.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TTransferProgress Arriving(int64_t bytes, int64_t expected, int64_t perSecond) {
  TTransferProgress progress;
  progress.Bytes = bytes;
  progress.ExpectedBytes = expected;
  progress.BytesPerSecond = perSecond;
  return progress;
}

// The time left comes from bytes and rates, not from the share of files done.
TEST(ProgressText, TheTimeLeftGoesByBytesWhereSizesAreKnown) {
  constexpr int64_t kMB = 1000 * 1000;
  const struct {
    const char* Case;
    TRunShare Share;
    std::optional<double> Seconds;
  } cases[] = {
      // A small file, then 2.4 MB of 30 MB at 2 MB/s: the rest of that file.
      {"large file last", {2, 1, 1, 1000, 1.3, Arriving(2400 * 1000, 30 * kMB, 2 * kMB)}, 13.8},
      // Three files of 1 MB each in 3 s, the fourth half there at 1 MB/s, one more.
      {"files to come", {5, 3, 3, 3 * kMB, 3.5, Arriving(kMB / 2, kMB, kMB)}, 1.5},
      {"between files", {4, 2, 2, 2 * kMB, 2, std::nullopt}, 2},
      // Fifteen files there already, one of 1 MB stored in 1 s: four more of that size.
      {"after skipped files", {20, 16, 1, kMB, 1, std::nullopt}, 4},
      {"only skipped so far", {20, 15, 0, 0, 0.1, Arriving(kMB, -1, kMB)}, std::nullopt},
      {"no length", {2, 1, 1, kMB, 1, Arriving(kMB, -1, kMB)}, std::nullopt},
      {"nothing to go by", {3, 0, 0, 0, 1, Arriving(kMB, 2 * kMB, kMB)}, std::nullopt},
      {"nothing yet", {3, 0, 0, 0, 1, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::optional<double> left = SecondsLeft(c.Share);
    ASSERT_EQ(left.has_value(), c.Seconds.has_value());
    if (left) {
      EXPECT_NEAR(*left, *c.Seconds, 0.01);
    }
  }
}

}  // namespace
}  // namespace pellora
