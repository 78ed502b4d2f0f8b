#pragma once

#include <string>
#include <string_view>

namespace pellora {

// Text for a terminal, where a server's bytes (a status line, a Location quoted in
// a message) could otherwise move the cursor, rewrite lines already printed or
// send the terminal commands. Control characters other than line break and tab
// (C0, DEL and C1) and bytes that are not UTF-8 become "\xNN", one per byte;
// everything else stays as it is.
std::string TerminalText(std::string_view text);

}  // namespace pellora
