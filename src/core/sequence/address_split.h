#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sequence/mapping.h"

namespace pellora {

// The address of one file of a run taken apart into the From side of a job: the
// base folder, and for each number in the file name or query that may be the one
// counting up, the file pattern that writes that number.
//
// Only the last path segment and the query are searched: the host, the port and
// the folders ("/2023/") name the place, not the file. Digits of an extension
// (".mp4") and of a "%XX" escape belong to them, not to a number. A fragment
// ("#top") is never sent to a server and is left out of the job.

// One run of ASCII digits that can be the number of the run.
struct TAddressNumber {
  size_t Offset = 0;  // where its digits begin in the address
  size_t Digits = 0;  // how many digits the address writes
  int32_t Value = 0;
  // Written with leading zeros ("017"): every number of the run keeps that width,
  // so the pattern writes it with as many "?". Otherwise ("17", "0") it is "*".
  bool Padded = false;
  bool InQuery = false;
  // The From file name pattern that counts this number up; every other byte of
  // the file name and query is literal ("?", "*" and "\" escaped with "\").
  std::string FilePattern;
  // The local file name pattern a run stores it under by default: the file name
  // without the query ("?" and "&" make poor local names, and some file systems
  // refuse them); a number of the query goes after the name's stem
  // ("view.php?id=17" is stored as "view-17.php").
  std::string LocalPattern;
};

struct TAddressSplit {
  // The address up to and including the "/" before the file name.
  std::string BaseDir;
  // In the order of the address; never empty.
  std::vector<TAddressNumber> Numbers;
  // The index of the number that counts up unless the user picks another: the
  // last number of the file name when the file name has one, else the last of
  // the query. Runs are mostly named by their number ("img017.jpg"), and a query
  // beside such a name mostly sizes or versions it ("?w=800", "?v=2"); a name
  // without a number is a script whose query picks the file ("view.php?id=17").
  size_t Chosen = 0;
};

// Why an address gives no job.
enum class TAddressProblem {
  Empty,
  BreakingByte,  // a line break or NUL: no request can carry it
  Scheme,        // a scheme other than http or https
  NoHost,
  NoPath,    // nothing after the host: no file name to count up
  NoNumber,  // no number in the file name or query that fits a 32-bit integer
};

struct TAddressError {
  TAddressProblem Problem;
  std::string Message;  // for a person, naming what is wrong with the address
};

// Takes an address apart. An address without a scheme is an http one, as the
// run fetches it; it stays without one in the base.
std::variant<TAddressSplit, TAddressError> SplitAddress(std::string_view address);

// The From side that counts the number `choice` (an index into Numbers) from
// `first` to `last`, no folder hierarchy.
TSideSpec AddressSide(const TAddressSplit& split, size_t choice, int32_t first, int32_t last);

// The first and last address of the run of the number `choice` from `first` to
// `last`. From the choice's own number, the first address is the address given
// (without a fragment).
struct TAddressRun {
  std::string First;
  std::string Last;
};
TAddressRun AddressRun(const TAddressSplit& split, size_t choice, int32_t first, int32_t last);

// Why the number `choice` cannot count from `first` to `last`: a negative
// number, a last below the first, or a last with more digits than the padded
// width, whose names would repeat earlier ones. nullopt when it can.
std::optional<std::string> AddressRangeError(const TAddressSplit& split, size_t choice,
                                             int32_t first, int32_t last);

}  // namespace pellora
