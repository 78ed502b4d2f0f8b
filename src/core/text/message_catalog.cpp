/*
 * Turns a message id into text: it takes the row at the id's position in the catalog, picks the
 * template for the language, and replaces {n} placeholders with the given arguments. Text uses the
 * process's current language.
 */
#include "core/text/message_catalog.h"

namespace pellora {

std::string_view TemplateIn(TLanguage language, TMessageId id) {
  // Indexing by the id's value relies on the catalog holding one row per id, in id order.
  const TMessageTemplate& row = MessageTemplates()[static_cast<size_t>(id)];
  return language == TLanguage::English ? row.English : row.Japanese;
}

std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  text.reserve(pattern.size());
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    if (open == std::string_view::npos) break;
    text.append(pattern.substr(pos, open - pos));
    size_t end = open + 1;
    size_t number = 0;
    // Reading stops once the number reaches 100. In "{1234}" it reads 123 and stops at '4', which
    // is not '}', so the brace is kept as text.
    while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && number < 100) {
      number = number * 10 + static_cast<size_t>(pattern[end] - '0');
      ++end;
    }
    // "{0}", "{}", "{5}" with only two arguments, and a "{" at the very end all fall through to
    // the else branch.
    if (end > open + 1 && end < pattern.size() && pattern[end] == '}' && number >= 1 &&
        number <= args.size()) {
      // The argument is appended and pos moves past '}', so braces inside an argument are never
      // scanned. For "{1} of {2}" with "a","b" the result is "a of b".
      text.append(*(args.begin() + (number - 1)));
      pos = end + 1;
    } else {
      text += '{';
      pos = open + 1;
    }
  }
  // Copies whatever follows the last placeholder, or the whole pattern when it has no '{'.
  text.append(pattern.substr(pos));
  return text;
}

std::string TextIn(TLanguage language, TMessageId id,
                   std::initializer_list<std::string_view> args) {
  return FillTemplate(TemplateIn(language, id), args);
}

std::string Text(TMessageId id, std::initializer_list<std::string_view> args) {
  return TextIn(CurrentLanguage(), id, args);
}

}  // namespace pellora
