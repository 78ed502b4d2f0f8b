#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/url/url_text.h"  // UrlScheme, HasRequestBreakingByte: a run checks its URLs by them

namespace pellora {

struct TSettings;
class TSequenceModel;

// A setting whose text the requests of a run cannot carry, with the message that
// says why (naming the field as the window labels it).
struct TRequestInputError {
  std::string Key;  // the settings-file key, e.g. "Fr_BaseDir"
  std::string Text;
  std::string Caption;
  // The value as a message may show it when that is not the value itself (a
  // password in a URL hidden); empty: as it is.
  std::string ShownValue{};
};

// Whether a URL names a user (and a password) before its host, "http://u:p@host/",
// where the client would take it for the host and port. The host is where the
// client looks for it: after "//", else at the start (a URL without a scheme).
bool HasUserInfo(std::string_view url);

// The URL with the user and password before its host shown as "(hidden)": what a
// message or a log may show of it.
std::string HiddenUserInfo(std::string_view url);

// Everything the run's requests would be made of that no request may carry: a
// From address whose scheme is not http or https or that names a user and
// password, then each text with a line break or NUL in the order of the settings
// file (the proxy and the credentials when they are used, the user agent, referer
// and mail address, the From base and file name), and a user ID with a colon when
// authorization is on. Empty when the run may ask. Where the user and password
// belong is said by the options dialog's names, or by the settings' keys when
// `namesSettingKeys` (a front-end without the dialog).
std::vector<TRequestInputError> RequestInputErrors(const TSettings& settings,
                                                   const TSequenceModel& model,
                                                   bool namesSettingKeys = false);

}  // namespace pellora
