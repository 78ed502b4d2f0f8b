#pragma once

#include <cstdint>
#include <string>

#include "core/net/tls/tls_channel.h"
#include "core/platform/file_system.h"

namespace pellora {

// A message of the run for the person: its text and its caption.
struct TRunMessage {
  std::string Text;
  std::string Caption;
};

// The connection of number `fromNumber` failed; `reason` is the socket layer's text,
// `timeOutMs` the time-out when it was the time-out that ended the wait, else 0.
TRunMessage ConnectionErrorMessage(int32_t fromNumber, const std::string& reason,
                                   uint32_t timeOutMs, bool viaProxy);

// The same for a failure of the socket layer: its cause in the user's language when
// it has a name (SockCauseText), else its English text as above.
TRunMessage ConnectionErrorMessage(int32_t fromNumber, const ESockError& error, uint32_t timeOutMs,
                                   bool viaProxy);

// The server's certificate was not accepted. The hint to trust a CA file comes only
// where that helps, naming the setting's key (`namesSettingKeys`, a front-end
// without an options dialog) or the options dialog.
TRunMessage CertificateErrorMessage(int32_t fromNumber, const ECertificateError& error,
                                    bool namesSettingKeys = false);

// The cookies file of the options could not be read, so the run does not start.
TRunMessage CookieFileErrorMessage(const std::string& path, const EFileError& error);

// The summary's note on lines of the cookies file that were no cookies.
std::string SkippedCookieLinesNote(size_t lines);

}  // namespace pellora
