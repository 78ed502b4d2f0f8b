#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellora {

// A cookie's Expires date, read as leniently as RFC 6265 (5.1.1) asks: the time,
// day, month and year are picked out of the text in any order and any of the usual
// spellings ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14 GMT",
// "Wed Jun  9 10:18:14 2021"). Seconds since 1970 (UTC), or nullopt when the text
// is no valid date.
std::optional<int64_t> ParseCookieDate(std::string_view text);

}  // namespace pellora
