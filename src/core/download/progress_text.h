#pragma once

#include <cstdint>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

// "1.5 MiB", "512 B".
std::string FormatBytes(int64_t bytes);

// The file in flight: "1.5 MiB / 3.0 MiB  1.0 MiB/s", or without the announced
// size "1.5 MiB  1.0 MiB/s".
std::string FileProgressText(const TTransferProgress& progress);

// The transfers of a run with several connections: "転送中 3 件  合計 2.9 MiB/s".
std::string TransfersText(const TTransferProgress& progress);

// How much of the step of the file in flight is done, 0 to 1; 0 while its size is
// unknown.
double StepFraction(const TTransferProgress& progress);

}  // namespace pellora
