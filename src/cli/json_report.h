#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

// How a run ended, as its last JSON line says it.
struct TRunReport {
  int32_t Stored = 0;
  int32_t Skipped = 0;
  int32_t Missing = 0;
  int ExitStatus = 0;
  std::chrono::milliseconds Elapsed{0};
  bool Stopped = false;  // by the user
};

// The JSON line of one number of a run (see --json in CliUsage).
std::string StepJsonLine(const TStepResult& result);
// The JSON line that ends a run.
std::string RunJsonLine(const TRunReport& report);

}  // namespace pellora
