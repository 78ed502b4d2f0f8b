/*
 * Keeps the one table that ties each job-file key and per-user store name to where its value
 * lives: a bool, int32_t or string field of TSettings, a text field of the sequence model, or a
 * side's folder depth. Each row's Target is a variant, and the small visitor structs below choose
 * the handling for each alternative, so Kind, SettingValue and ApplySettingValue are each a single
 * std::visit. ApplySettingValue must run three steps in order: write the value through the reader,
 * clamp integer options to the row's range, then hand the option record's sequence options to the
 * model.
 */
#include "core/settings/settings_keys.h"

#include <algorithm>

#include "core/platform/int_conversion.h"
#include "core/sequence/mapping.h"

namespace pellora {

namespace {

using TFlag = bool TSettings::*;
using TInteger = int32_t TSettings::*;
using TText = std::string TSettings::*;

// Job-file key, store value name, where the value lives, what it means.
constexpr TSettingKey kKeys[] = {
    {"St_SyncFileName", "FileSync", &TSettings::FileSync,
     "the To file-name pattern follows Fr_FileName"},
    {"St_SyncNumRange", "NumSync", &TSettings::NumSync,
     "the To start and end follow Fr_StartPoint and Fr_EndPoint"},
    {"St_AddSlash", "AutoSlash", &TSettings::AutoSlash,
     "append a / to Fr_BaseDir when it does not end in one"},
    {"St_SkipIfExist", "NotLoadIfExist", &TSettings::NotLoadIfExist,
     "skip numbers whose local file already exists, without a request"},
    {"St_ShowCaution", "ShowCaution", &TSettings::ShowCaution,
     "ask what to do when a remote file is missing"},
    {"St_NumberPack", "NumPack", &TSettings::NumPack,
     "a missing file uses up no local number (local numbers are closed up)"},
    {"St_SaveErrMsg", "SaveErrorMessage", &TSettings::SaveErrorMessage,
     "store the server's error page under the local name of a missing file"},
    {"St_TimeOut", "TimeOut", &TSettings::TimeOut,
     "time-out of each network wait in milliseconds (0 to 600000; 0: none)", 0, 600000},
    {"St_UseProxy", "UseProxyServer", &TSettings::UseProxyServer,
     "send the requests through St_ProxyServer and St_ProxyPort"},
    {"St_ProxyServer", "ProxyServer", &TSettings::ProxyServer, "proxy host"},
    {"St_ProxyPort", "ProxyPort", &TSettings::ProxyPort, "proxy port (0 to 65535)", 0, 65535},
    {"St_RequireAuth", "RequireAuthorization", &TSettings::RequireAuthorization,
     "send Basic authorization with St_UserID and St_Password"},
    {"St_UserID", "UserID", &TSettings::UserID, "user name for Basic authorization"},
    {"St_SavePassword", "PasswordSaving", &TSettings::PasswordSaving,
     "keep St_Password when the job is saved"},
    {"St_Password", "Password", &TSettings::Password, "password for Basic authorization"},
    {"St_HeaderAgent", "Agent", &TSettings::Agent, "text of the User-Agent request header"},
    {"St_HeaderReferer", "Referer", &TSettings::Referer,
     "text of the Referer request header (empty: none sent)"},
    {"St_HeaderMailAddr", "Mail-Address", &TSettings::MailAddress,
     "mail address sent as the From request header (empty: none sent)"},
    {"St_TrustedCaFile", "TrustedCaFile", &TSettings::TrustedCaFile,
     "PEM file of CA certificates trusted for https besides the system's (empty: none)"},
    {"St_CookieFile", "CookieFile", &TSettings::CookieFile,
     "cookies file in the tab-separated format browsers export, read at the start of each run "
     "(empty: none)"},
    {"St_Connections", "Connections", &TSettings::Connections,
     "files fetched at the same time (1 to 100): streams of one connection where the server "
     "speaks HTTP/2, otherwise each over its own connection, at most 16 of them at once",
     1, 100},
    {"St_Retries", "Retries", &TSettings::Retries,
     "further tries of a file after a network failure, a 5xx or a 429 reply (0 to 10)", 0, 10},
    {"St_StopAfterMissing", "StopAfterMissing", &TSettings::StopAfterMissing,
     "end the run normally after this many missing files in a row (0: never)", 0, INT32_MAX},
    {"St_RequestInterval", "RequestInterval", &TSettings::RequestInterval,
     "least milliseconds between the starts of two requests (0 to 600000)", 0, 600000},
    {"St_KeepAlive", "KeepAlive", &TSettings::KeepAlive,
     "with one connection, keep the http connection for the next file as well (https and "
     "several connections always keep theirs)"},
    {"St_RateLimit", "RateLimit", &TSettings::RateLimit,
     "most KiB per second that a run receives, all its connections together (0 to 1048576; 0: "
     "no limit)",
     0, 1048576},
    {"St_Http2", "Http2", &TSettings::Http2,
     "offer HTTP/2 to https servers; where a server takes it, the run's files go as streams "
     "of one connection"},
    {"St_DetectPlaceholder", "DetectPlaceholder", &TSettings::DetectPlaceholder,
     "before a run, ask for a number that cannot exist; when the server answers it with 200, "
     "the same reply for a number of the run counts as missing (a placeholder), not as a file"},
    {"St_Language", "Language", &TSettings::Language,
     "language of the window and the messages: 0 the locale's (Japanese for ja and for no or the "
     "C locale, English for any other), 1 Japanese, 2 English; read at start, kept per user, "
     "never in job files",
     0, 2, false},
    {"Fr_BaseDir", "FromDir", TFieldId::FromDir, "remote base directory (URL)"},
    {"Fr_FileName", "FromFile", TFieldId::FromFile,
     "remote file-name pattern: ? a digit of the zero-padded number, * the whole number, \\? "
     "and \\* a ? and a * themselves"},
    {"Fr_StartPoint", "FromStart", TFieldId::FromStart, "first remote number"},
    {"Fr_EndPoint", "FromEnd", TFieldId::FromEnd, "last remote number"},
    {"Fr_Max", "FromMax", TFieldId::FromMax,
     "remote files per numbered folder (無制限: no folders)"},
    {"Fr_Depth", "FromDepth", TSide::From,
     "levels of remote numbered folders (0 to 127, at least what Fr_EndPoint needs)", kMinDepth,
     kMaxDepth},
    {"To_BaseDir", "ToDir", TFieldId::ToDir, "local base folder"},
    {"To_FileName", "ToFile", TFieldId::ToFile, "local file-name pattern, as Fr_FileName"},
    {"To_StartPoint", "ToStart", TFieldId::ToStart, "local number of the first file stored"},
    {"To_EndPoint", "ToEnd", TFieldId::ToEnd,
     "last local number (follows the ranges unless St_NumberPack is on)"},
    {"To_Max", "ToMax", TFieldId::ToMax, "local files per numbered folder (無制限: no folders)"},
    {"To_Depth", "ToDepth", TSide::To,
     "levels of local numbered folders (0 to 127, at least what To_EndPoint needs)", kMinDepth,
     kMaxDepth},
};

// Picks a row's kind from its Target alone: a job field (Fr_StartPoint too) counts as text, a
// side's depth as an integer.
struct TKindOf {
  TSettingKind operator()(TFlag) const { return TSettingKind::Flag; }
  TSettingKind operator()(TInteger) const { return TSettingKind::Integer; }
  TSettingKind operator()(TText) const { return TSettingKind::Text; }
  TSettingKind operator()(TFieldId) const { return TSettingKind::Text; }
  TSettingKind operator()(TSide) const { return TSettingKind::Integer; }
};

// Renders a value for a job-file line; flags give "true"/"false" and integers give IntToStr's
// decimal text.
struct TValueWriter {
  const TSettings& Settings;
  const TSequenceModel& Model;
  std::string operator()(TFlag flag) const { return Settings.*flag ? "true" : "false"; }
  std::string operator()(TInteger integer) const { return IntToStr(Settings.*integer); }
  std::string operator()(TText text) const {
    // With PasswordSaving off the password is written as empty text; loading that line back stores
    // the empty text, because TValueReader copies any value for a text row.
    if (text == &TSettings::Password && !Settings.PasswordSaving) return {};
    return Settings.*text;
  }
  std::string operator()(TFieldId field) const { return Model.Text(field); }
  std::string operator()(TSide side) const { return IntToStr(Model.Depth(side)); }
};

// Value is a view into the caller's line, so a reader must not outlive the line it was built from.
struct TValueReader {
  TSettings& Settings;
  TSequenceModel& Model;
  std::string_view Value;
  void operator()(TFlag flag) const {
    // Matching is exact and case-sensitive: "True", "1" or an empty value match neither test, and
    // the flag keeps its old value.
    if (Value == "true") Settings.*flag = true;
    if (Value == "false") Settings.*flag = false;
  }
  // StrToInt throws EConvertError before anything is stored; a value that does convert may be out
  // of range until ClampToRange runs after the visit.
  void operator()(TInteger integer) const { Settings.*integer = StrToInt(Value); }
  void operator()(TText text) const { Settings.*text = std::string(Value); }
  void operator()(TFieldId field) const { Model.SetText(field, std::string(Value)); }
  // The depth goes to the model as converted; ClampToRange handles only int32_t member pointers,
  // so the kMinDepth/kMaxDepth of these rows are not applied in this file.
  void operator()(TSide side) const { Model.SetDepth(side, StrToInt(Value)); }
};

}  // namespace

TSettingKind TSettingKey::Kind() const {
  return std::visit(TKindOf{}, Target);
}

std::span<const TSettingKey> SettingKeys() {
  return kKeys;
}

// Linear scan in table order with an exact, case-sensitive comparison, so "st_timeout" is unknown.
// It does not look at InJobFiles, so St_Language is found like any other key.
const TSettingKey* FindSettingKey(std::string_view name) {
  for (const TSettingKey& key : kKeys) {
    if (name == key.Name) return &key;
  }
  return nullptr;
}

std::string SettingValue(const TSettingKey& key, const TSettings& settings,
                         const TSequenceModel& model) {
  // The writer holds references only, so it costs nothing to build for each call.
  return std::visit(TValueWriter{settings, model}, key.Target);
}

void ApplySettingValue(const TSettingKey& key, std::string_view value, TSettings& settings,
                       TSequenceModel& model) {
  // If the conversion throws, the clamp and SetOptions below are skipped and the option record and
  // the model are left as they were.
  std::visit(TValueReader{settings, model, value}, key.Target);
  // For example St_TimeOut=900000 is stored as 600000, and St_Connections=0 as 1.
  ClampToRange(key, settings);
  // This runs for every key, fields included, and after the clamp, so the model always sees the
  // options as they are now, with values already in range.
  model.SetOptions(settings.SequenceOptions());
}

void ClampToRange(const TSettingKey& key, TSettings& settings) {
  // get_if yields a pointer to the member pointer only when Target holds int32_t TSettings::*; for
  // flags, texts, fields and depths it is null and nothing changes.
  if (const auto* integer = std::get_if<TInteger>(&key.Target)) {
    // settings.**integer is settings.*(*integer): dereference the stored member pointer, then
    // apply it to settings.
    settings.** integer = std::clamp(settings.**integer, key.Minimum, key.Maximum);
  }
}

}  // namespace pellora
