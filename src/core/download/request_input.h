#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

struct TSettings;
class TSequenceModel;

// A setting whose text the requests of a run cannot carry, with the message that
// says why (naming the field as the window labels it).
struct TRequestInputError {
  std::string Key;  // the settings-file key, e.g. "Fr_BaseDir"
  std::string Text;
  std::string Caption;
};

// The scheme that a URL names ("ftp" for "ftp://host/"), as written; nullopt when
// it names none. "host:8080/dir" names a port, not a scheme.
std::optional<std::string> UrlScheme(std::string_view url);

// Whether a text holds a byte that would end a request line or header early: CR,
// LF or NUL.
bool HasRequestBreakingByte(std::string_view text);

// Everything the run's requests would be made of that no request may carry: a
// From address whose scheme is not http or https, then each text with a line break
// or NUL in the order of the settings file (the proxy and the credentials when
// they are used, the user agent, referer and mail address, the From base and file
// name). Empty when the run may ask.
std::vector<TRequestInputError> RequestInputErrors(const TSettings& settings,
                                                   const TSequenceModel& model);

}  // namespace pellora
