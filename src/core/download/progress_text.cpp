/*
 * Formats transfer progress for display and estimates the time a run has left from its bytes and
 * files so far.
 */
#include "core/download/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "core/text/message_catalog.h"

namespace pellora {

std::string FormatBytes(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1024 until under 1024 or at TiB: 1536 gives "1.5 KiB", while plain bytes show
  // without decimals.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FileProgressText(const TTransferProgress& progress) {
  std::string text = FormatBytes(progress.Bytes);
  if (progress.ExpectedBytes >= 0) text += " / " + FormatBytes(progress.ExpectedBytes);
  return text + "  " + FormatBytes(progress.BytesPerSecond) + "/s";
}

std::string FilePlaceText(int64_t number, int64_t first, int64_t pastLast) {
  // The place is counted from 1 and the total is clamped at 0: number 5, first 3, pastLast 10
  // gives 3 of 7.
  return Text(TMessageId::FilePlace, {std::to_string(number - first + 1),
                                      std::to_string(std::max<int64_t>(pastLast - first, 0))});
}

std::string TransfersText(const TTransferProgress& progress) {
  return Text(TMessageId::Transfers,
              {std::to_string(progress.Transfers), FormatBytes(progress.AllBytesPerSecond) + "/s"});
}

double StepFraction(const TTransferProgress& progress) {
  // An unknown (-1) or zero length gives 0 instead of dividing by it.
  if (progress.ExpectedBytes <= 0) return 0;
  return std::clamp(
      static_cast<double>(progress.Bytes) / static_cast<double>(progress.ExpectedBytes), 0.0, 1.0);
}

std::optional<double> SecondsLeft(const TRunShare& share) {
  const int64_t sofar = share.DoneBytes + (share.InFlight ? share.InFlight->Bytes : 0);
  if (share.Seconds <= 0 || sofar <= 0) return std::nullopt;
  const double runRate = static_cast<double>(sofar) / share.Seconds;
  double seconds = 0;
  if (share.InFlight) {
    const TTransferProgress& file = *share.InFlight;
    // A file in flight with no known length leaves the whole estimate unknown.
    if (file.ExpectedBytes < 0) return std::nullopt;
    // Before the file has a rate of its own, the run's average rate stands in.
    const double rate =
        file.BytesPerSecond > 0 ? static_cast<double>(file.BytesPerSecond) : runRate;
    seconds += static_cast<double>(std::max<int64_t>(file.ExpectedBytes - file.Bytes, 0)) / rate;
  }
  const int64_t later = share.Files - share.FilesDone - (share.InFlight ? 1 : 0);
  if (later > 0) {
    // Later files are taken to be the mean size of those stored: 30 MiB over 3 files at 2 MiB/s
    // gives 5 s for each later file, and with none stored yet there is no estimate.
    if (share.FilesStored <= 0) return std::nullopt;
    const double fileBytes =
        static_cast<double>(share.DoneBytes) / static_cast<double>(share.FilesStored);
    seconds += static_cast<double>(later) * fileBytes / runRate;
  }
  return seconds;
}

}  // namespace pellora
