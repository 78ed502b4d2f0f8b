/*
 * Builds the settings and sequence model of a new job from an address given on the command line.
 * SplitCommandLineAddress takes the address apart and prints why when it cannot.
 * ApplyCommandLineAddress then picks the number that counts up, fills a TAddressJob from the
 * options, checks its range and To folder, and only after that hands it to ApplyAddressJob.
 * DescribeAddressChoices lists each number with the same defaults, and also serves as the error
 * text for a --vary past the last number. ChoiceInUse, FirstOf and LastOf are shared, so the
 * listing and the applied job agree.
 */
#include "cli/address_input.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/download/request_input.h"
#include "core/platform/terminal_text.h"
#include "core/settings/address_job.h"

namespace pellora {

namespace {

// --vary counts from 1 and Numbers from 0, so --vary 2 picks index 1; the parser refuses values
// below 1. The result can still be past the last number, so callers compare it with
// Numbers.size().
size_t ChoiceInUse(const TCliOptions& options, const TAddressSplit& split) {
  return options.Vary ? static_cast<size_t>(*options.Vary - 1) : split.Chosen;
}

// --first replaces the value of the number as the address writes it; without --first the run
// starts at the address's own number.
int32_t FirstOf(const TCliOptions& options, const TAddressNumber& number) {
  return options.First.value_or(number.Value);
}

// Without --last the run is the one file of the first number.
int32_t LastOf(const TCliOptions& options, const TAddressNumber& number) {
  return options.Last.value_or(FirstOf(options, number));
}

// The To folder as an absolute path, so a job file written from it stores into
// the same folder wherever it is opened; nullopt when the current folder cannot
// be told.
std::optional<std::string> AbsoluteToDir(const std::string& outDir) {
  // The error_code overloads report failure here instead of throwing. An empty OutDir means the
  // current folder, and a relative one is made absolute against it. lexically_normal then drops
  // "." and ".." by text alone, so "/home/u/./a/../b" becomes "/home/u/b".
  std::error_code error;
  const std::filesystem::path path = outDir.empty() ? std::filesystem::current_path(error)
                                                    : std::filesystem::absolute(outDir, error);
  if (error) {
    std::fprintf(stderr, "pellora-cli: cannot tell the current folder: %s\n",
                 error.message().c_str());
    return std::nullopt;
  }
  return path.lexically_normal().string();
}

}  // namespace

std::optional<TAddressSplit> SplitCommandLineAddress(const std::string& address) {
  auto result = SplitAddress(address);
  if (const auto* error = std::get_if<TAddressError>(&result)) {
    // The address as a message may show it: no password, no control byte.
    const std::string shown =
        address.empty() ? std::string() : TerminalText(HiddenUserInfo(address)) + ": ";
    std::fprintf(stderr, "pellora-cli: %s%s\n", shown.c_str(), error->Message.c_str());
    return std::nullopt;
  }
  return std::get<TAddressSplit>(std::move(result));
}

bool ApplyCommandLineAddress(const TCliOptions& options, const TAddressSplit& split,
                             TSettings& settings, TSequenceModel& model) {
  const size_t choice = ChoiceInUse(options, split);
  // For example, --vary 3 on an address with two numbers that can count up lands here, and prints
  // each choice below the message.
  if (choice >= split.Numbers.size()) {
    std::fprintf(stderr,
                 "pellora-cli: --vary %d: the address has %zu number%s that can count up:\n%s",
                 *options.Vary, split.Numbers.size(), split.Numbers.size() == 1 ? "" : "s",
                 DescribeAddressChoices(options, split).c_str());
    return false;
  }
  TAddressJob job;
  job.Choice = choice;
  job.First = FirstOf(options, split.Numbers[choice]);
  job.Last = LastOf(options, split.Numbers[choice]);
  job.ToFile = options.SaveAs;
  if (const std::optional<std::string> error =
          AddressRangeError(split, choice, job.First, job.Last)) {
    std::fprintf(stderr, "pellora-cli: %s\n", error->c_str());
    return false;
  }
  const std::optional<std::string> toDir = AbsoluteToDir(options.OutDir);
  if (!toDir) return false;
  job.ToDir = *toDir;
  // The settings and the model are changed only here, after every check has passed, so a false
  // return leaves both as they were.
  ApplyAddressJob(split, job, settings, model);
  return true;
}

std::string DescribeAddressChoices(const TCliOptions& options, const TAddressSplit& split) {
  const size_t inUse = ChoiceInUse(options, split);
  std::string text;
  for (size_t i = 0; i < split.Numbers.size(); ++i) {
    const TAddressNumber& number = split.Numbers[i];
    const int32_t first = FirstOf(options, number);
    const int32_t last = LastOf(options, number);
    const TAddressRun run = AddressRun(split, i, first, last);
    const std::optional<std::string> refused = AddressRangeError(split, i, first, last);
    const bool isDefault = i == split.Chosen;
    text += "--vary " + std::to_string(i + 1) + ": " + run.First +
            (refused ? ": " + *refused : " ... " + run.Last) +
            (isDefault && i == inUse ? " (default, in use)"
             : isDefault             ? " (default)"
             : i == inUse            ? " (in use)"
                                     : "") +
            "\n";
  }
  return text;
}

}  // namespace pellora
