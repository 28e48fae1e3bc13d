// A referrer as it enters the program, and the same text in a log line. Whatever the text: the cleaned
// referrer holds no control byte, cleaning it again changes nothing, libcurl, given it as a link, finds
// no user name or password in it (a "mailto:" address excepted, whose mailbox libcurl would take for one)
// and neither does a browser's reading; and where libcurl would log in with a password from the text
// itself, the masked text does not hold that login, whatever the password holds, when the user name holds
// nothing that ends an address written in a log line (a blank, a quote, an angle bracket or a control
// byte: "{\"login\":\"bob@example.com\"}" is libcurl's user "{\"login\"" with the password "\"bob").
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/text_ops.h"
#include "engine/log/mask_secrets.h"
#include "engine/service/url_text.h"
#include "support/browser_login.h"

namespace {

struct TLogin {
  std::string User, Password;
};

// The user name and password libcurl's easy interface would log in with, given the text as its link.
std::optional<TLogin> AsLibcurlReadsIt(const std::string& link) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, link.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                CURLUE_OK)
    return std::nullopt;
  const auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  TLogin login{part(CURLUPART_USER), part(CURLUPART_PASSWORD)};
  if (login.User.empty() && login.Password.empty()) return std::nullopt;
  return login;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = qv::CleanReferer(text);
  for (const unsigned char c : cleaned)
    if (c < 0x20 || c == 0x7F) std::abort();
  if (qv::CleanReferer(cleaned) != cleaned) std::abort();
  const bool mailAddress = qv::StartsNoCase(cleaned, "mailto:");
  if (!mailAddress && AsLibcurlReadsIt(cleaned)) std::abort();
  if (qvtest::BrowserLogin(cleaned)) std::abort();

  const std::string masked = qv::MaskSecrets(text);
  // (A text that holds the mask itself would find it again.)
  const bool masksFound = text.find('*') != std::string::npos;
  const auto endsAddress = [](unsigned char c) { return c <= 0x20 || c == 0x7F || std::strchr("\"'<>", c); };
  if (const auto login = masksFound ? std::nullopt : AsLibcurlReadsIt(text);
      login && !login->Password.empty() && !qv::StartsNoCase(text, "mailto:") &&
      std::none_of(login->User.begin(), login->User.end(), endsAddress)) {
    // The same text may come again further on, in a path or a query: one of its copies must go.
    const std::string userinfo = login->User + ":" + login->Password + "@";
    if (Count(masked, userinfo) >= Count(text, userinfo)) std::abort();
  }
  return 0;
}
