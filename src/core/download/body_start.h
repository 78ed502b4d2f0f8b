#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pellora {

// The start of a reply body that a progress display shows.
inline constexpr size_t kBodyPreviewBytes = 64 * 1024;

// The first bytes of a body's file, kept as its reply arrives: what an earlier try
// left of the file (read once by the caller, before the reply's body is written
// after it), then the reply's own bytes, up to what a display shows.
class TBodyStart {
 public:
  TBodyStart() = default;
  // `kept`: the file's first bytes, as many as could be read of the `keptBytes` an
  // earlier try left. Short of them, the display goes without the start rather
  // than show the reply's bytes as if they were it.
  TBodyStart(std::string kept, int64_t keptBytes)
      : Bytes(std::move(kept)),
        Known(Bytes.size() == static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(keptBytes, 0),
                                                                    kBodyPreviewBytes))) {}

  void Add(const char* data, size_t size) {
    if (Full()) return;
    Bytes.append(data, std::min(size, kBodyPreviewBytes - Bytes.size()));
  }
  // Nothing more will be kept.
  bool Full() const { return !Known || Bytes.size() >= kBodyPreviewBytes; }
  // What a display shows of the body so far.
  std::string Shown() const { return Known ? Bytes : std::string(); }

 private:
  std::string Bytes;
  bool Known = true;
};

}  // namespace pellora
