/*
 * Reads and writes job files. Saving writes a header, a "SetType = SN" line and one "key = value"
 * line per job-file key, each ending in CRLF. The text is encoded as CP932 when it converts, and
 * as UTF-8 with a BOM otherwise. Loading decodes the bytes, splits the lines, refuses text that
 * does not look like a job file, and applies each known line through ApplySettingValue, so the
 * model's rules run as they do for edits. The Describe functions turn reading, writing and value
 * errors into messages in the current language.
 */
#include "core/settings/settings_file.h"

#include <cerrno>

#include "core/platform/file_system.h"
#include "core/platform/text_codec.h"
#include "core/settings/settings_keys.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Blanks and control characters, as the trimming of a key or value counts them.
bool IsBlank(char c) {
  // The unsigned cast keeps bytes of 0x80 and above, such as the parts of UTF-8 characters, from
  // counting as blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the lines are a job file's: its header or a known key on some line, or
// nothing but blanks.
bool IsSettingsText(const std::vector<std::string>& lines) {
  // A file of blanks alone counts as a job file, so loading it changes nothing instead of failing.
  bool blank = true;
  for (const std::string& line : lines) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) continue;
    blank = false;
    // One recognised line is enough; the other lines may hold anything.
    if (trimmed == kSettingsFileHeader) return true;
    const std::optional<TSettingsLine> parts = SplitSettingsLine(trimmed);
    if (parts && FindSettingKey(parts->Key)) return true;
  }
  return blank;
}

}  // namespace

ENotSettingsFileError::ENotSettingsFileError(const std::string& path)
    : EFileError(path, 0, "'" + path + "' is not a settings file") {}

ESettingsValueError::ESettingsValueError(size_t line, std::string key, std::string value)
    : EConvertError("line " + std::to_string(line) + ": the value '" + value + "' of " + key +
                    " is not an integer"),
      Line(line),
      Key(std::move(key)),
      Value(std::move(value)) {}

std::string MakeSettingsFileText(const TSettings& settings, const TSequenceModel& model) {
  std::string text = std::string(kSettingsFileHeader) + "\r\nSetType = SN\r\n";
  for (const TSettingKey& key : SettingKeys()) {
    if (!key.InJobFiles) continue;
    text += key.Name;
    text += " = ";
    text += SettingValue(key, settings, model);
    text += "\r\n";
  }
  return text;
}

std::string EncodeSettingsFile(std::string_view text) {
  // CP932 is tried first, so a text whose characters all convert is written without a BOM.
  if (std::optional<std::string> cp932 = Utf8ToCp932(text)) return *cp932;
  return std::string(kUtf8Bom) + std::string(text);
}

std::string DecodeSettingsFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  // Without a BOM, valid UTF-8 is taken as it is; only other bytes are read as CP932.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Cp932ToUtf8(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // "\r\n" counts as one break, and a lone "\r" or "\n" as one each. "a\r\nb\n" gives "a" and
    // "b", while "a\n\nb" keeps the empty line between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a break is kept, and a trailing break adds no empty line.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::optional<TSettingsLine> SplitSettingsLine(std::string_view line) {
  // The line splits at the first "=", so a value may itself hold "=".
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return TSettingsLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

bool ApplySettingsLine(std::string_view line, TSettings& settings, TSequenceModel& model) {
  const std::optional<TSettingsLine> parts = SplitSettingsLine(line);
  const TSettingKey* key = parts ? FindSettingKey(parts->Key) : nullptr;
  // A user's own preference in a job file is known but not taken.
  if (key && key->InJobFiles) ApplySettingValue(*key, parts->Value, settings, model);
  // Returns true for any known key, even one left unapplied because it is not a job-file key.
  return key != nullptr;
}

void SaveSettingsFile(const std::string& path, const TSettings& settings,
                      const TSequenceModel& model) {
  const std::string bytes = EncodeSettingsFile(MakeSettingsFileText(settings, model));
  // A file that holds a password is kept from other users.
  const bool holdsPassword = settings.PasswordSaving && !settings.Password.empty();
  WriteFileAtomically(path, bytes, holdsPassword);
}

std::string SettingsFileToOpen(const std::string& typed) {
  const size_t slash = typed.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(typed)
                                    : std::string_view(typed).substr(slash + 1);
  // The extension is added only when the part after the last "/" has no dot and the typed path
  // does not exist. "jobs/comic" becomes "jobs/comic." followed by kSettingsFileExtension.
  if (name.empty() || name.find('.') != std::string_view::npos || PathExists(typed)) return typed;
  return typed + "." + kSettingsFileExtension;
}

void LoadSettingsFile(const std::string& path, TSettings& settings, TSequenceModel& model) {
  const std::vector<std::string> lines =
      SplitLines(DecodeSettingsFile(ReadSmallFile(path, kMaxSettingsFileSize)));
  if (!IsSettingsText(lines)) throw ENotSettingsFileError(path);
  // Lines are applied in order, so lines before a bad value stay applied when the exception
  // leaves.
  for (size_t i = 0; i < lines.size(); ++i) {
    try {
      ApplySettingsLine(lines[i], settings, model);
    } catch (const EConvertError&) {
      const TSettingsLine parts = *SplitSettingsLine(lines[i]);
      // i + 1 is the 1-based line number shown in the message, with the trimmed key and value.
      throw ESettingsValueError(i + 1, std::string(parts.Key), std::string(parts.Value));
    }
  }
}

namespace {

std::string SettingsFileReason(int error) {
  if (error == EFBIG) {
    // The size limit is shown in KiB.
    return Text(TMessageId::SettingsFileTooLarge, {std::to_string(kMaxSettingsFileSize / 1024)});
  }
  if (error == EINVAL) return Text(TMessageId::FileNotRegular);
  return DescribeFileError(error);
}

}  // namespace

std::string DescribeSettingsFileReadError(const EFileError& error) {
  // The not-a-settings-file error carries code 0, so it is recognised by its type instead of its
  // code.
  const std::string reason = dynamic_cast<const ENotSettingsFileError*>(&error)
                                 ? Text(TMessageId::NotSettingsFile)
                                 : SettingsFileReason(error.Error);
  return Text(TMessageId::SettingsFileUnreadable, {error.Path, reason});
}

std::string DescribeSettingsFileWriteError(const EFileError& error) {
  return Text(TMessageId::SettingsFileUnsaved, {error.Path, SettingsFileReason(error.Error)});
}

std::string DescribeSettingsValueError(const std::string& path, const ESettingsValueError& error) {
  return Text(TMessageId::SettingsValueNotInteger,
              {path, std::to_string(error.Line), error.Key, error.Value});
}

}  // namespace pellora
