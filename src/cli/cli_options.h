#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellora {

// What the command line asks for.
struct TCliOptions {
  std::string JobFile;  // empty: the job stored for this user
  // The address of one file of a run, to make the job from instead of a job file.
  // What follows is for that job alone.
  std::optional<std::string> Address;
  std::optional<int32_t> First;       // nullopt: the address's own number
  std::optional<int32_t> Last;        // nullopt: the first number
  std::optional<int32_t> Vary;        // 1-based; nullopt: the number the address split chose
  std::string OutDir;                 // empty: the current folder
  std::optional<std::string> SaveAs;  // the local file-name pattern; nullopt: the From one
  std::string WriteJob;               // write the job to this file instead of running it
  std::vector<std::string> Sets;      // "KEY=VALUE", in order
  std::string PasswordFile;           // empty: none given
  bool Yes = false;                   // create a missing To base folder without asking
  bool List = false;
  bool Preview = false;
  bool Probe = false;  // find where the run ends instead of downloading it
  bool Keys = false;
  bool Quiet = false;
  bool Json = false;  // standard output carries one JSON object a line, and nothing else
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. nullopt with `error` set when they
// make no sense.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error);

// Whether a command-line argument is an address rather than a job file's path:
// it starts with "http://" or "https://" (in any case).
bool IsAddressArgument(const std::string& arg);

// Why `value`, given on the command line as `given` (an option, or a key of
// --set) for the integer key `keyName`, cannot be used: no integer, or one outside
// the key's range. Empty when it can. Job files and the store bring such values
// into range; a command line is typed for this run, so a value out of range is a
// mistake to point out.
std::string OutOfRange(const std::string& given, const std::string& value, const char* keyName);

// The --help text.
std::string CliUsage();

}  // namespace pellora
