#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

// "1.5 MiB", "512 B".
std::string FormatBytes(int64_t bytes);

// The file in flight: "1.5 MiB / 3.0 MiB  1.0 MiB/s", or without the announced
// size "1.5 MiB  1.0 MiB/s".
std::string FileProgressText(const TTransferProgress& progress);

// The place of file `number` in a run from `first` to before `pastLast`:
// "ファイル 20 / 40".
std::string FilePlaceText(int64_t number, int64_t first, int64_t pastLast);

// The transfers of a run with several connections: "転送中 3 件  合計 2.9 MiB/s".
std::string TransfersText(const TTransferProgress& progress);

// How much of the step of the file in flight is done, 0 to 1; 0 while its size is
// unknown.
double StepFraction(const TTransferProgress& progress);

// What is known of a run's progress, for an estimate of the time it still needs.
struct TRunShare {
  int64_t Files = 0;      // of the run
  int64_t FilesDone = 0;    // stored, skipped or missing
  int64_t FilesStored = 0;  // of those, the ones transferred
  int64_t DoneBytes = 0;    // of the files stored
  double Seconds = 0;     // since the run started
  std::optional<TTransferProgress> InFlight;
};

// The seconds a run still needs: the rest of the file in flight at its own rate,
// and files still to come at the size of those stored and the run's rate so far
// (files skipped or missing say nothing of the size of the next). None where
// sizes are not known: the file in flight did not announce its length, or no file
// is stored yet to go by for the files to come.
std::optional<double> SecondsLeft(const TRunShare& share);

}  // namespace pellora
