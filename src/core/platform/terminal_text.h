#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellora {

// Text for a terminal or a window, where a server's bytes (a status line, a
// Location quoted in a message) could otherwise move the cursor, rewrite lines
// already printed, send the terminal commands or turn the text around. Control
// characters other than line break and tab (C0, DEL and C1), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and bytes that
// are not UTF-8 become "\xNN", one per byte; everything else stays as it is.
std::string TerminalText(std::string_view text);

// Whether the character `code` is one that TerminalText escapes: a control other
// than line break and tab, or a bidirectional control.
bool IsTerminalControl(uint32_t code);

// The columns a terminal gives text that TerminalText has made safe: two for wide
// characters (CJK, kana, full-width forms, most emoji), one for every other
// character. Never fewer than a terminal uses, so a line that fits by this count
// fits on screen.
size_t TerminalColumns(std::string_view text);

// `text` cut from its start to at most `columns` columns, with "…" where it was
// cut, keeping its end (the interesting part of a URL); never splits a character.
// Empty when not even "…" and one character fit.
std::string KeepEndColumns(std::string_view text, size_t columns);

}  // namespace pellora
