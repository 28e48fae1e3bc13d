// Where a request that carries the account's name and password (or the session cookie) may be
// redirected. Such requests never let libcurl follow redirects: the program follows them itself, only to
// the host (name, the zone of an IPv6 link-local address, and port) the request was sent to, never from
// https down to http, and from http up to https only on the same host and the standard https port (443).
// A 301, 302 or 303 goes on as a GET without the form body; a 307 or 308 repeats the request with its
// body, which then stays on that same host. A download's transfer follows any redirect, but takes the
// session along only where this allows.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// More redirects than this in one request end it with libcurl's "too many redirects" text.
inline constexpr int kMaxServiceRedirects = 10;

// 301, 302, 303, 307 or 308.
bool IsRedirectStatus(long status);

// An absolute http or https address with a host, as libcurl reads it: one a request can be sent to.
bool IsWebUrl(std::string_view url);

struct TRedirectStep {
  bool Follow = false;  // false: the redirect leads elsewhere and is not followed
  bool AsGet = false;   // the next request is a GET without the form body
  std::string Url;      // the next request's address
};

// The step after a redirect answer `status` to a request sent to `fromUrl`, whose Location resolved to
// `toUrl` (absolute, as libcurl gives it in CURLINFO_REDIRECT_URL).
TRedirectStep NextRedirect(std::string_view fromUrl, long status, std::string_view toUrl);

// The error text of a redirect that was not followed.
std::string RedirectRefusedText(std::string_view toUrl);

}  // namespace qv
