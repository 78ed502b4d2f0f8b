#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

class TFetcher;

// What the run's sequencing shows of the file it waits for: at most one report per
// interval, each of the file whose turn it is, never one of another file.
class TProgressReport {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  explicit TProgressReport(int connections) : Connections(connections) {}

  // A new file's turn: nothing of it has been reported yet.
  void Start(int32_t fromNumber);
  // The report due now, if any: none before the interval has passed since the last
  // one, nor while the file is not being fetched.
  std::optional<TTransferProgress> Due(TFetcher& fetcher,
                                       std::chrono::steady_clock::time_point now);

 private:
  const int Connections;
  int32_t FromNumber = 0;
  std::chrono::steady_clock::time_point Last{};
};

}  // namespace pellora
