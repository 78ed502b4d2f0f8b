#pragma once

namespace pellora {

// The exit statuses of pellora-cli, as its --help and man page list them.
inline constexpr int kExitStored = 0;
inline constexpr int kExitMissing = 1;
inline constexpr int kExitStopped = 2;
inline constexpr int kExitNetwork = 3;
inline constexpr int kExitFile = 4;
inline constexpr int kExitRefused = 5;
inline constexpr int kExitServerFailed = 6;
inline constexpr int kExitUsage = 64;

}  // namespace pellora
