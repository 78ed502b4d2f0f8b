/*
 * Parses a cookie's Expires text into seconds since 1970. ParseCookieDate cuts the text into
 * tokens at the delimiter bytes. It offers each token first to Time, then to a 1–2 digit day, then
 * to Month, then to a 2–4 digit year, and each slot is filled only once. Two-digit years are
 * widened, and the date is checked against real month lengths. DaysFromCivil then turns the date
 * into a day count, to which the time of day is added.
 */
#include "core/net/cookies/cookie_date.h"

#include <array>
#include <cctype>
#include <string>

namespace pellora {

namespace {

// ':' (0x3A) and the digits are not delimiters, so "10:18:14" and "09" stay whole tokens, while
// '-', ',' and spaces separate them.
bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// `min` to `max` digits at `pos`, advancing past them; nullopt otherwise.
std::optional<int> Digits(std::string_view token, size_t& pos, size_t min, size_t max) {
  const size_t start = pos;
  int value = 0;
  while (pos < token.size() && IsDigit(token[pos]) && pos - start < max) {
    value = value * 10 + (token[pos] - '0');
    ++pos;
  }
  // A digit right after max digits fails the whole number. For example, "12345" with max 4 is
  // rejected rather than read as 1234.
  if (pos - start < min || (pos < token.size() && IsDigit(token[pos]))) return std::nullopt;
  return value;
}

// A number of `min` to `max` digits, and after it nothing or a non-digit and anything.
std::optional<int> Number(std::string_view token, size_t min, size_t max) {
  size_t pos = 0;
  return Digits(token, pos, min, max);
}

struct TTime {
  int Hour, Minute, Second;
};

// "h:m:s", each one or two digits, and after it nothing or a non-digit and anything.
std::optional<TTime> Time(std::string_view token) {
  size_t pos = 0;
  const auto hour = Digits(token, pos, 1, 2);
  // Example: "10:18:14" gives {10, 18, 14}. "10:18" fails for want of a second colon.
  if (!hour || pos >= token.size() || token[pos++] != ':') return std::nullopt;
  const auto minute = Digits(token, pos, 1, 2);
  if (!minute || pos >= token.size() || token[pos++] != ':') return std::nullopt;
  const auto second = Digits(token, pos, 1, 2);
  if (!second) return std::nullopt;
  return TTime{*hour, *minute, *second};
}

// 1 to 12 for a token that starts with a month's three letters.
std::optional<int> Month(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, so "June" and "jun" are both June.
  if (token.size() < 3) return std::nullopt;
  std::string lower(token.substr(0, 3));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Callers pass a month of 1 to 12, as Month yields.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counting from March puts the leap day at the end of the year. Example: 1970-03-01 gives era 4,
  // yearOfEra 370, dayOfYear 0, and 584388 + 135139 − 719468 = 59 days.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<int64_t> ParseCookieDate(std::string_view text) {
  std::optional<TTime> time;
  std::optional<int> day, month, year;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    // An empty token appears only after trailing delimiters, at the end of the text.
    if (token.empty()) break;
    // Order matters. In "Wed, 09 Jun 2021 10:18:14 GMT", "09" becomes the day, and "2021" fails as
    // a day and a month before it is taken as the year. "Wed" and "GMT" fill nothing.
    if (!time && (time = Time(token))) continue;
    if (!day && (day = Number(token, 1, 2))) continue;
    if (!month && (month = Month(token))) continue;
    if (!year) year = Number(token, 2, 4);
  }
  if (!time || !day || !month || !year) return std::nullopt;
  int fullYear = *year;
  // "21" becomes 2021 and "99" becomes 1999. A three-digit year stays as it is and then fails the
  // 1601 check.
  if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
  if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
  if (fullYear < 1601 || *day < 1 || *day > DaysInMonth(fullYear, *month) || time->Hour > 23 ||
      time->Minute > 59 || time->Second > 59) {
    return std::nullopt;
  }
  // The day count is int64_t, so multiplying by 86400 cannot overflow for any year that four
  // digits allow.
  return DaysFromCivil(fullYear, *month, *day) * 86400 + time->Hour * 3600 + time->Minute * 60 +
         time->Second;
}

}  // namespace pellora
