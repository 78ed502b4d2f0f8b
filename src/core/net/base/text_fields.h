#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace pellora {

// The n-th field (counted from 1) of the text cut at every delimiter; adjacent
// delimiters make an empty field, and a missing field is empty.
std::string NthWord(std::string_view text, char delimiter, int n);

// The 1-based position of the n-th delimiter, or the length plus 1 when there are
// fewer than n of them.
size_t NthPos(std::string_view text, char delimiter, int n);

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// The text with its ASCII letters in lower or upper case; other bytes as they are.
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// A server's text in a message, inert and cut where it would fill the dialog: its
// control characters shown as escapes (TerminalText), then "..." after at most 100
// bytes of that, never inside a character or an escape. Quoted puts it in double
// quotes.
std::string Shortened(std::string_view text);
std::string Quoted(std::string_view text);

// The next line of `text` without its CR LF (or LF); `text` moves past it.
std::string_view NextLine(std::string_view& text);

// `text` without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

// Writes the text followed by CR LF.
void StreamLn(std::ostream& stream, std::string_view text);

}  // namespace pellora
