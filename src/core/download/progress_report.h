#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

class TFetcher;

// What the run's sequencing shows of the file it waits for: at most one report per
// interval, each of the file whose turn it is, never one of another file. The first
// bytes of the body are read back from its file while they come in, up to the
// preview's size, when the host shows them.
class TProgressReport {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  TProgressReport(int connections, bool readBodyStart)
      : Connections(connections), ReadBodyStart(readBodyStart) {}

  // A new file's turn: nothing of it has been reported yet.
  void Start(int32_t fromNumber);
  // The report due now, if any: none before the interval has passed since the last
  // one, nor while the file is not being fetched.
  std::optional<TTransferProgress> Due(TFetcher& fetcher,
                                       std::chrono::steady_clock::time_point now);

 private:
  void ReadPreview(const std::string& path, int64_t bytes);

  const int Connections;
  const bool ReadBodyStart;
  int32_t FromNumber = 0;
  std::chrono::steady_clock::time_point Last{};
  std::string Header;     // the reply the preview belongs to
  std::string Preview;    // the first bytes of that reply's file, as last read
  int64_t PreviewOf = 0;  // the file's bytes when it was read
};

}  // namespace pellora
