#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "core/sequence/address_split.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"

namespace pellora {

// The address given on the command line taken apart; nullopt (after saying why)
// when it gives no job.
std::optional<TAddressSplit> SplitCommandLineAddress(const std::string& address);

// Sets the job of the address on a new job as the options ask (the number that
// counts up, its first and last value, the To folder and file name); false (after
// saying why) when they ask for what the address cannot give.
bool ApplyCommandLineAddress(const TCliOptions& options, const TAddressSplit& split,
                             TSettings& settings, TSequenceModel& model);

// One line for each number of the address that can count up: its --vary value,
// its first and last address with the numbers the options give (or why it
// cannot count so), and which one is the default and which is in use.
std::string DescribeAddressChoices(const TCliOptions& options, const TAddressSplit& split);

}  // namespace pellora
