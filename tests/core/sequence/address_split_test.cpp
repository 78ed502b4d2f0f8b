#include "core/sequence/address_split.h"

#include <gtest/gtest.h>

#include <climits>

namespace pellora {
namespace {

// The address as the run requests it: without a fragment.
std::string Requested(const std::string& address) {
  return address.substr(0, address.find('#'));
}

TEST(SplitAddress, FindsTheNumbersOfTheFileNameAndQuery) {
  struct Number {
    std::string Pattern;
    int32_t Value;
  };
  struct Case {
    std::string Address;
    std::string Base;
    std::vector<Number> Numbers;
    size_t Chosen;
  } cases[] = {
      // Padded numbers keep their width; the year in the folder is no choice.
      {"https://host/gallery/2023/img017.jpg",
       "https://host/gallery/2023/",
       {{"img???.jpg", 17}},
       0},
      {"http://h/img00.jpg", "http://h/", {{"img??.jpg", 0}}, 0},
      // Unpadded: the whole number, also a lone 0.
      {"http://h/img0.jpg", "http://h/", {{"img*.jpg", 0}}, 0},
      {"http://h/p/17.html", "http://h/p/", {{"*.html", 17}}, 0},
      // The "?" of the query is a literal one in the pattern.
      {"https://host/view.php?id=17&size=l", "https://host/", {{"view.php\\?id=*&size=l", 17}}, 0},
      {"http://h/dir/?page=3", "http://h/dir/", {{"\\?page=*", 3}}, 0},
      // Several numbers: the last of the name counts, the others stay as written.
      {"http://h/s2/pic12_v3.png", "http://h/s2/", {{"pic*_v3.png", 12}, {"pic12_v*.png", 3}}, 1},
      // A number in the name wins over one in the query (a size, a version).
      {"http://h/img017.jpg?w=800",
       "http://h/",
       {{"img???.jpg\\?w=800", 17}, {"img017.jpg\\?w=*", 800}},
       0},
      {"http://h/show.php?album=3&img=017",
       "http://h/",
       {{"show.php\\?album=*&img=017", 3}, {"show.php\\?album=3&img=???", 17}},
       1},
      // Literal "?", "*" and "\" are escaped; "%XX" stays, its digits are no number.
      {"http://h/a*b\\c07.txt?q=*", "http://h/", {{"a\\*b\\\\c??.txt\\?q=\\*", 7}}, 0},
      {"http://h/my%20photo%2001.jpg", "http://h/", {{"my%20photo%20??.jpg", 1}}, 0},
      {"http://h/%41%42%43-9", "http://h/", {{"%41%42%43-*", 9}}, 0},
      // Non-ASCII bytes pass through unchanged; full-width digits are no digits.
      {"http://h/写真/画像05.jpg", "http://h/写真/", {{"画像??.jpg", 5}}, 0},
      {"http://h/１２_3.jpg", "http://h/", {{"１２_*.jpg", 3}}, 0},
      // The extension's digits belong to it; digits after a dot alone are a number.
      {"http://h/v/clip7.mp4", "http://h/v/", {{"clip*.mp4", 7}}, 0},
      {"http://h/archive.001", "http://h/", {{"archive.???", 1}}, 0},
      {"http://h/v1.2.tar.gz", "http://h/", {{"v*.2.tar.gz", 1}, {"v1.*.tar.gz", 2}}, 1},
      // Numbers beyond 32 bits are no choice; the largest one is.
      {"http://h/f2147483648x5.jpg", "http://h/", {{"f2147483648x*.jpg", 5}}, 0},
      {"http://h/f2147483647.jpg", "http://h/", {{"f*.jpg", INT32_MAX}}, 0},
      {"http://h/f0002147483647.jpg", "http://h/", {{"f?????????????.jpg", INT32_MAX}}, 0},
      // Host, port and folders never count; an address without a scheme is http.
      {"127.0.0.1:8080/d/f01.txt", "127.0.0.1:8080/d/", {{"f??.txt", 1}}, 0},
      {"HTTPS://h:443/2024/07/a9", "HTTPS://h:443/2024/07/", {{"a*", 9}}, 0},
      // A fragment is not sent, so it is no part of the job.
      {"http://h/p/img3.jpg#c9", "http://h/p/", {{"img*.jpg", 3}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    const auto result = SplitAddress(c.Address);
    ASSERT_TRUE(std::holds_alternative<TAddressSplit>(result))
        << std::get<TAddressError>(result).Message;
    const TAddressSplit& split = std::get<TAddressSplit>(result);
    EXPECT_EQ(split.BaseDir, c.Base);
    ASSERT_EQ(split.Numbers.size(), c.Numbers.size());
    EXPECT_EQ(split.Chosen, c.Chosen);
    for (size_t i = 0; i < c.Numbers.size(); ++i) {
      SCOPED_TRACE(i);
      const TAddressNumber& number = split.Numbers[i];
      EXPECT_EQ(number.FilePattern, c.Numbers[i].Pattern);
      EXPECT_EQ(number.Value, c.Numbers[i].Value);
      // The pattern writes the address's own number back, byte for byte.
      EXPECT_EQ(split.BaseDir + MakeFileName(number.FilePattern, number.Value),
                Requested(c.Address));
      EXPECT_EQ(AddressRun(split, i, number.Value, number.Value).First, Requested(c.Address));
      EXPECT_EQ(std::stoll(c.Address.substr(number.Offset, number.Digits)), number.Value);
    }
  }
}

// The local name is the file name without its query; a number of the query goes
// after the name's stem. Each writes the number back as the address has it.
TEST(SplitAddress, LocalNamesGoWithoutTheQuery) {
  const struct {
    std::string Address;
    size_t Choice;
    std::string Local;
    std::string Written;  // by the local pattern, of the address's own number
  } cases[] = {
      {"http://h/img017.jpg?w=800", 0, "img???.jpg", "img017.jpg"},
      {"http://h/img017.jpg?w=800", 1, "img017-*.jpg", "img017-800.jpg"},
      {"https://host/view.php?id=17&size=l", 0, "view-*.php", "view-17.php"},
      {"http://h/show.php?album=3&img=017", 1, "show-???.php", "show-017.php"},
      {"http://h/dir/?page=3", 0, "*", "3"},
      {"http://h/a*b07?x=1", 1, "a\\*b07-*", "a*b07-1"},
      {"http://h/s2/pic12_v3.png", 0, "pic*_v3.png", "pic12_v3.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address + " #" + std::to_string(c.Choice));
    const auto split = SplitAddress(c.Address);
    ASSERT_TRUE(std::holds_alternative<TAddressSplit>(split));
    const TAddressNumber& number = std::get<TAddressSplit>(split).Numbers.at(c.Choice);
    EXPECT_EQ(number.LocalPattern, c.Local);
    EXPECT_EQ(MakeFileName(number.LocalPattern, number.Value), c.Written);
  }
}

TEST(SplitAddress, RefusesAddressesWithoutAJob) {
  const struct {
    std::string Address;
    TAddressProblem Problem;
    const char* Says;  // part of the message
  } cases[] = {
      {"", TAddressProblem::Empty, "empty"},
      {std::string("http://h/f1\0.txt", 16), TAddressProblem::BreakingByte, "NUL"},
      {"http://h/f1\r\n.txt", TAddressProblem::BreakingByte, "line break"},
      {"ftp://h/f1.txt", TAddressProblem::Scheme, "'ftp:'"},
      {"file:///tmp/f1.txt", TAddressProblem::Scheme, "http:// or https://"},
      {"http:/f1.txt", TAddressProblem::NoHost, "no host"},
      {"http:///f1.txt", TAddressProblem::NoHost, "no host"},
      {"http://host", TAddressProblem::NoPath, "no file"},
      {"http://host?id=5", TAddressProblem::NoPath, "no file"},
      {"http://h/gallery/2023/", TAddressProblem::NoNumber, "no number"},
      {"http://h/clip.mp4", TAddressProblem::NoNumber, "extension"},
      {"http://10.0.0.1:8080/2024/a.jpg?x#7", TAddressProblem::NoNumber, "no number"},
      {"http://h/f99999999999.jpg", TAddressProblem::NoNumber, "2147483647"},
      {"http://h/a%20b", TAddressProblem::NoNumber, "no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    const auto result = SplitAddress(c.Address);
    ASSERT_TRUE(std::holds_alternative<TAddressError>(result));
    const TAddressError& error = std::get<TAddressError>(result);
    EXPECT_EQ(error.Problem, c.Problem);
    EXPECT_NE(error.Message.find(c.Says), std::string::npos) << error.Message;
  }
}

TEST(SplitAddress, EachChoiceGivesItsFirstAndLastAddress) {
  const TAddressSplit split = std::get<TAddressSplit>(SplitAddress("http://h/s2/p05_v3.jpg?x=*"));
  const struct {
    size_t Choice;
    int32_t First;
    int32_t Last;
    const char* FirstAddress;
    const char* LastAddress;
  } cases[] = {
      {0, 5, 12, "http://h/s2/p05_v3.jpg?x=*", "http://h/s2/p12_v3.jpg?x=*"},
      {1, 3, 12, "http://h/s2/p05_v3.jpg?x=*", "http://h/s2/p05_v12.jpg?x=*"},
      {0, 1, 99, "http://h/s2/p01_v3.jpg?x=*", "http://h/s2/p99_v3.jpg?x=*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice);
    const TAddressRun run = AddressRun(split, c.Choice, c.First, c.Last);
    EXPECT_EQ(run.First, c.FirstAddress);
    EXPECT_EQ(run.Last, c.LastAddress);
  }
  const TSideSpec side = AddressSide(split, 1, 4, 9);
  EXPECT_EQ(side.BaseDir, "http://h/s2/");
  EXPECT_EQ(side.FilePattern, "p05_v*.jpg\\?x=\\*");
  EXPECT_EQ(side.Start, 4);
  EXPECT_EQ(side.End, 9);
  EXPECT_EQ(side.MaxPerFolder, 0);
}

TEST(SplitAddress, RangeMustFitTheWrittenNumber) {
  const TAddressSplit split = std::get<TAddressSplit>(SplitAddress("http://h/img017_7.jpg"));
  const struct {
    size_t Choice;
    int32_t First;
    int32_t Last;
    const char* Says;  // nullptr: accepted
  } cases[] = {
      {0, 17, 999, nullptr},
      {0, 0, 0, nullptr},
      {0, 17, 1000, "with 3 digits, but the last number 1000 has 4"},
      {1, 7, 1000000, nullptr},
      {1, 7, INT32_MAX, nullptr},
      {1, 7, 6, "the last number 6 is below the first, 7"},
      {0, -1, 5, "the first number -1 is negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Choice) + ": " + std::to_string(c.First) + ".." +
                 std::to_string(c.Last));
    const std::optional<std::string> error = AddressRangeError(split, c.Choice, c.First, c.Last);
    if (!c.Says) {
      EXPECT_EQ(error, std::nullopt);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(c.Says), std::string::npos) << *error;
    }
  }
}

}  // namespace
}  // namespace pellora
