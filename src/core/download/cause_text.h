#pragma once

#include <cstdint>
#include <string>

#include "core/net/base/sock_error.h"

namespace pellora {

// Why a connection failed, as one sentence naming the server, the port, the
// time-out and what was going on; empty when the cause has no name (the socket
// layer's own text then says what is known). Both front-ends show this sentence.
std::string SockCauseText(const TSockCause& cause);

// Why a reply is no file, when its status says more than "not there": refused
// credentials (401, 407), a forbidden file (403), or redirects without end. Empty for
// any other reply.
std::string MissingFileReason(int32_t replyCode, bool redirectsExhausted);

// The status of a reply that is no file and what it means, for the question after a
// missing file: "404 サーバにファイルがありません".
// These texts are in the current language (Text).
std::string MissingFileStatus(int32_t replyCode, bool redirectsExhausted);

// Why a 200 reply is no file: it is what the server answers for a number it does not
// have (a placeholder page or picture).
std::string PlaceholderReason();
// The status of such a reply and what it means, for the question after a missing file.
std::string PlaceholderStatus();

// Why a folder could not be made, from the errno of the failed step (0: unknown).
std::string FolderCreationReason(int error);

}  // namespace pellora
