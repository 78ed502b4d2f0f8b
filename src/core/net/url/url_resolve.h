#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/net/base/sock_error.h"

namespace pellora {

// A redirect that is not followed because its Location is no http or https URL
// the client can ask for. Nothing is requested from it, and trying again gives
// the same answer.
class ERedirectError : public ESockError {
 public:
  using ESockError::ESockError;
};

// A URI reference taken apart into its five components as RFC 3986 (appendix B)
// does; an absent component is nullopt, which is not the same as an empty one
// ("http://h/x?" has an empty query). A scheme is taken only when it has a
// scheme's syntax, so "12:30.jpg" is a path.
struct TUriReference {
  std::optional<std::string> Scheme;
  std::optional<std::string> Authority;
  std::string Path;
  std::optional<std::string> Query;
  std::optional<std::string> Fragment;
};

TUriReference SplitUriReference(std::string_view text);
// The components put back together (RFC 3986, 5.3).
std::string JoinUriReference(const TUriReference& parts);
// "." and ".." segments removed from a path (RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string_view path);
// `reference` resolved against the absolute URI `base` (RFC 3986, 5.2.2, strict).
TUriReference ResolveReference(const TUriReference& base, const TUriReference& reference);
std::string ResolveReference(std::string_view base, std::string_view reference);

// Where the path of a URL begins as the client takes it apart: at the third "/"
// when the URL holds "//" ("http://host/dir/"), else at its first "/"; at its end
// when it has none.
size_t RequestPathStart(std::string_view url);

// A URL as it goes on a request line: the bytes above 0x7F (a UTF-8 path as
// browsers send it) and the control bytes other than CR, LF and NUL (which a
// request refuses) of its path and query as "%XX" in upper-case hex; every other
// byte, "%" included, as it is, so an encoded text is never encoded twice. The
// scheme and the host as they are written.
std::string EncodeRequestUrl(std::string_view url);

// A Location value as it may go into a request: the blanks around it removed,
// blanks inside it and bytes above 0x7F percent-encoded. Throws ERedirectError
// for a control byte (0x00-0x1F, 0x7F) anywhere inside it.
std::string SanitizeLocation(std::string_view location);

// The absolute URL a redirect leads to: `location` sanitised and resolved against
// `requested`, the absolute URL that was asked for, without a fragment. The result
// is "http" or "https" (lower case), a host that can be looked up (a name or a
// bracketed IPv6 address), a port 1-65535 when one is given, and a path of at
// least "/". Throws ERedirectError naming what is wrong otherwise.
std::string RedirectUrl(std::string_view requested, std::string_view location);

}  // namespace pellora
