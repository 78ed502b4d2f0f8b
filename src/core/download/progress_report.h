#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

class TFetcher;

// What the run's sequencing shows of the file it waits for: each report of the file
// whose turn it is, never one of another file. Asked when the fetcher has news of
// that file, which it passes on at most once per TFetcher::kNewsInterval.
class TProgressReport {
 public:
  explicit TProgressReport(int connections) : Connections(connections) {}

  // A new file's turn: nothing of it has been reported yet.
  void Start(int32_t fromNumber);
  // How far the file has come; none while it is not being fetched.
  std::optional<TTransferProgress> Due(TFetcher& fetcher);

 private:
  const int Connections;
  int32_t FromNumber = 0;
};

}  // namespace pellora
