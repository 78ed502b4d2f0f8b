#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/sequence/address_split.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"

namespace pellora {

// What the user chose for a job made from one address.
struct TAddressJob {
  size_t Choice = 0;  // the number that counts up: an index into TAddressSplit::Numbers
  int32_t First = 0;
  int32_t Last = 0;
  std::string ToDir;
  // The local file-name pattern; nullopt: the number's LocalPattern, the file
  // name without its query.
  std::optional<std::string> ToFile;
};

// Sets the From fields to the address's run and the To base (and file name), each
// as a job file's line sets it, so the rules that link the sides run as for an
// edit: with the links of a new job the To numbers and name follow the From side.
// A local name other than the From name unlinks the names (St_SyncFileName off),
// so that a later From edit keeps it.
void ApplyAddressJob(const TAddressSplit& split, const TAddressJob& job, TSettings& settings,
                     TSequenceModel& model);

}  // namespace pellora
