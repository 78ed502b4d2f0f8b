#include "core/download/request_input.h"

#include <algorithm>
#include <cctype>

#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"

namespace pellora {

namespace {

constexpr char kInputCaption[] = "入力エラー";

// A text that goes into the requests, with the key and the label of its field.
struct TRequestText {
  const char* Key;
  const char* Label;
  const std::string& Text;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsSchemeChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> UrlScheme(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
    return std::nullopt;
  }
  const std::string_view name = url.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), [](char c) { return IsSchemeChar(c); })) {
    return std::nullopt;
  }
  // "host:8080" and "host:8080/dir" are a host with its port.
  const std::string_view rest = url.substr(colon + 1);
  const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (digits > 0 && (digits == rest.size() || rest[digits] == '/')) return std::nullopt;
  return std::string(name);
}

bool HasRequestBreakingByte(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::vector<TRequestInputError> RequestInputErrors(const TSettings& settings,
                                                   const TSequenceModel& model) {
  std::vector<TRequestInputError> errors;
  const std::string& fromDir = model.From().Dir;
  const std::string& fromFile = model.From().File;
  // The scheme is where the URL begins: in the base, or in the name without one.
  const std::string url = fromDir + fromFile;
  if (const std::optional<std::string> scheme = UrlScheme(url)) {
    const std::string lower = Lower(*scheme);
    if (lower != "http" && lower != "https") {
      errors.push_back({fromDir.empty() ? "Fr_FileName" : "Fr_BaseDir",
                        "「" + *scheme +
                            ":」のアドレスには対応していません。\n"
                            "Fromの基本ディレクトリ(URL)は http:// または https:// "
                            "で始めてください。",
                        kInputCaption});
    }
  }

  static const std::string kUnused;
  const TRequestText texts[] = {
      {"St_ProxyServer", "オプションのProxyサーバ",
       settings.UseProxyServer ? settings.ProxyServer : kUnused},
      {"St_UserID", "オプションのUserID",
       settings.RequireAuthorization ? settings.UserID : kUnused},
      {"St_Password", "オプションのパスワード",
       settings.RequireAuthorization ? settings.Password : kUnused},
      {"St_HeaderAgent", "オプションのAGENT", settings.Agent},
      {"St_HeaderReferer", "オプションのREFERER", settings.Referer},
      {"St_HeaderMailAddr", "オプションのMail Address", settings.MailAddress},
      {"Fr_BaseDir", "Fromの基本ディレクトリ(URL)", fromDir},
      {"Fr_FileName", "Fromのファイル名", fromFile},
  };
  for (const TRequestText& text : texts) {
    if (!HasRequestBreakingByte(text.Text)) continue;
    errors.push_back({text.Key,
                      std::string(text.Label) + "に改行文字またはNUL文字が含まれています。\n"
                                                "取り除いてから再実行してください。",
                      kInputCaption});
  }
  return errors;
}

}  // namespace pellora
