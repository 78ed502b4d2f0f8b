#include "core/download/request_input.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/net/url/url_text.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

// A text that goes into the requests, with the key and the label of its field.
struct TRequestText {
  const char* Key;
  TMessageId Label;
  const std::string& Value;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the client takes a URL's host and port from: the third "/"-field when the
// URL holds "//", else the first; up to a query or fragment.
std::pair<size_t, size_t> AuthoritySpan(std::string_view url) {
  size_t start = 0;
  if (const size_t slashes = url.find("//"); slashes != std::string_view::npos) {
    start = url.find('/', url.find('/') + 1);  // the second "/" of the URL
    start = start == std::string_view::npos ? url.size() : start + 1;
  }
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  return {start, end};
}

}  // namespace

bool HasUserInfo(std::string_view url) {
  const auto [start, end] = AuthoritySpan(url);
  return url.substr(start, end - start).find('@') != std::string_view::npos;
}

std::string HiddenUserInfo(std::string_view url) {
  if (!HasUserInfo(url)) return std::string(url);
  const auto [start, end] = AuthoritySpan(url);
  const size_t at = url.substr(0, end).rfind('@');
  return std::string(url.substr(0, start)) + "(hidden)" + std::string(url.substr(at));
}

std::vector<TRequestInputError> RequestInputErrors(const TSettings& settings,
                                                   const TSequenceModel& model,
                                                   bool namesSettingKeys) {
  std::vector<TRequestInputError> errors;
  const std::string inputCaption = Text(TMessageId::CaptionInputError);
  const std::string& fromDir = model.From().Dir;
  const std::string& fromFile = model.From().File;
  // The scheme is where the URL begins: in the base, or in the name without one.
  const std::string url = fromDir + fromFile;
  const char* const urlKey = fromDir.empty() ? "Fr_FileName" : "Fr_BaseDir";
  const std::optional<std::string> scheme = UrlScheme(url);
  if (scheme && Lower(*scheme) != "http" && Lower(*scheme) != "https") {
    errors.push_back({urlKey, Text(TMessageId::SchemeUnsupported, {*scheme}), inputCaption});
  } else if (HasUserInfo(url)) {
    // The client would take "user:password@host" for a host and a port, and the
    // password would go to the name lookup; Basic authorization has its own fields.
    errors.push_back({urlKey,
                      Text(namesSettingKeys ? TMessageId::UserInfoInAddressKeys
                                            : TMessageId::UserInfoInAddressOptions),
                      inputCaption, HiddenUserInfo(fromDir.empty() ? fromFile : fromDir)});
  }

  static const std::string kUnused;
  const TRequestText texts[] = {
      {"St_ProxyServer", TMessageId::LabelProxyServer,
       settings.UseProxyServer ? settings.ProxyServer : kUnused},
      {"St_UserID", TMessageId::LabelUserId,
       settings.RequireAuthorization ? settings.UserID : kUnused},
      {"St_Password", TMessageId::LabelPassword,
       settings.RequireAuthorization ? settings.Password : kUnused},
      {"St_HeaderAgent", TMessageId::LabelAgent, settings.Agent},
      {"St_HeaderReferer", TMessageId::LabelReferer, settings.Referer},
      {"St_HeaderMailAddr", TMessageId::LabelMailAddress, settings.MailAddress},
      {"Fr_BaseDir", TMessageId::LabelFromDir, fromDir},
      {"Fr_FileName", TMessageId::LabelFromFile, fromFile},
  };
  for (const TRequestText& text : texts) {
    if (HasRequestBreakingByte(text.Value)) {
      errors.push_back(
          {text.Key, Text(TMessageId::LineBreakInText, {Text(text.Label)}), inputCaption});
    } else if (&text.Value == &settings.UserID && text.Value.find(':') != std::string::npos) {
      // Basic authorization sends "user:password": the server takes the user to
      // end at the first colon (RFC 7617), so the rest would become the password.
      errors.push_back(
          {text.Key, Text(TMessageId::ColonInUserId, {Text(text.Label)}), inputCaption});
    }
  }
  return errors;
}

}  // namespace pellora
