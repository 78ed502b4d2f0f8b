#include "core/download/progress_text.h"

#include <algorithm>
#include <cstdio>

namespace pellora {

std::string FormatBytes(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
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

std::string TransfersText(const TTransferProgress& progress) {
  return "転送中 " + std::to_string(progress.Transfers) + " 件  合計 " +
         FormatBytes(progress.AllBytesPerSecond) + "/s";
}

double StepFraction(const TTransferProgress& progress) {
  if (progress.ExpectedBytes <= 0) return 0;
  return std::clamp(
      static_cast<double>(progress.Bytes) / static_cast<double>(progress.ExpectedBytes), 0.0, 1.0);
}

}  // namespace pellora
