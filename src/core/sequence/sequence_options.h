#pragma once

namespace pellora {

// The options the From/To rules read: the three links between the sides and the
// slash after the From base. Defaults as a new option record has them.
struct TSequenceOptions {
  bool FileSync = true;   // the To file pattern follows the From pattern
  bool NumSync = true;    // the To range follows the From range
  bool NumPack = false;   // the To end is typed, not derived from the From range
  bool AutoSlash = true;  // append "/" to the From base directory

  bool operator==(const TSequenceOptions&) const = default;
};

}  // namespace pellora
