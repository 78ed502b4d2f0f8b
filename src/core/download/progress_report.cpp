#include "core/download/progress_report.h"

#include "core/download/fetcher.h"
#include "core/platform/file_system.h"

namespace pellora {

void TProgressReport::Start(int32_t fromNumber) {
  FromNumber = fromNumber;
  Header.clear();
  Preview.clear();
  PreviewOf = 0;
}

std::optional<TTransferProgress> TProgressReport::Due(TFetcher& fetcher,
                                                      std::chrono::steady_clock::time_point now) {
  if (now - Last < kInterval) return std::nullopt;
  const TLiveTransfer live = fetcher.Watch(FromNumber);
  if (!live.Found) return std::nullopt;
  Last = now;
  if (live.Header != Header) {
    // Another reply (a redirect followed, a new try): its file starts afresh.
    Header = live.Header;
    Preview.clear();
    PreviewOf = 0;
  }
  if (ReadBodyStart && !live.BodyPath.empty()) ReadPreview(live.BodyPath, live.Bytes);
  TTransferProgress progress;
  progress.FromNumber = FromNumber;
  progress.Header = live.Header;
  progress.BodyStart = Preview;
  progress.Bytes = live.Bytes;
  progress.ExpectedBytes = live.ExpectedBytes;
  progress.BytesPerSecond = live.BytesPerSecond;
  progress.Connections = Connections;
  progress.Transfers = live.Transfers;
  progress.AllBytesPerSecond = live.AllBytesPerSecond;
  return progress;
}

void TProgressReport::ReadPreview(const std::string& path, int64_t bytes) {
  // Read again only while the preview is short of its size and the file has grown.
  if (Preview.size() >= kBodyPreviewBytes || bytes <= PreviewOf) return;
  try {
    Preview = ReadFilePrefix(path, kBodyPreviewBytes);
    PreviewOf = bytes;
  } catch (const EFileError&) {
    // The file went with its transfer's end; the step shows the whole reply soon.
  }
}

}  // namespace pellora
