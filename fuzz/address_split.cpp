// Splitting an address into a job: any text, as a user pastes it. Every choice's
// pattern must write the address back for its own number, and any other number
// of the run into the same base.
#include <climits>
#include <string>

#include "core/sequence/address_split.h"
#include "fuzz_check.h"

using pellora::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view address = pellora::fuzz::Text(data, size);
  const auto result = pellora::SplitAddress(address);
  if (const auto* error = std::get_if<pellora::TAddressError>(&result)) {
    Check(!error->Message.empty(), "a refusal says why");
    return 0;
  }
  const auto& split = std::get<pellora::TAddressSplit>(result);
  Check(!split.Numbers.empty() && split.Chosen < split.Numbers.size(), "a choice is made");
  Check(address.starts_with(split.BaseDir) && split.BaseDir.ends_with('/'),
        "the base is the address up to a /");
  const std::string_view requested = address.substr(0, address.find('#'));
  for (size_t i = 0; i < split.Numbers.size(); ++i) {
    const pellora::TAddressNumber& number = split.Numbers[i];
    Check(number.Value >= 0, "a number is not negative");
    Check(split.BaseDir + pellora::MakeFileName(number.FilePattern, number.Value) == requested,
          "the pattern writes the address back for its own number");
    const int32_t other = number.Value == INT32_MAX ? 0 : number.Value + 1;
    const pellora::TAddressRun run = pellora::AddressRun(split, i, number.Value, other);
    Check(run.First == requested, "the first address is the address");
    Check(run.Last.starts_with(split.BaseDir) && run.Last != run.First,
          "another number is another file of the same base");
  }
  return 0;
}
