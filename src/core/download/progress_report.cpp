/*
 * Turns the fetcher's live view of the file whose turn it is into a progress report, adding the
 * connection count given at construction. Start sets that file; each Due asks TFetcher::Watch for
 * it alone.
 */
#include "core/download/progress_report.h"

#include "core/download/fetcher.h"

namespace pellora {

void TProgressReport::Start(int32_t fromNumber) {
  FromNumber = fromNumber;
}

std::optional<TTransferProgress> TProgressReport::Due(TFetcher& fetcher) {
  TLiveTransfer live = fetcher.Watch(FromNumber);
  // Nothing is reported while the number is neither being fetched nor waiting for a retry.
  if (!live.Found) return std::nullopt;
  TTransferProgress progress;
  progress.FromNumber = FromNumber;
  progress.Header = std::move(live.Header);
  progress.BodyStart = std::move(live.BodyStart);
  progress.Bytes = live.Bytes;
  progress.ExpectedBytes = live.ExpectedBytes;
  progress.BytesPerSecond = live.BytesPerSecond;
  progress.Connections = Connections;
  progress.Transfers = live.Transfers;
  progress.AllBytesPerSecond = live.AllBytesPerSecond;
  return progress;
}

}  // namespace pellora
