#include "handoff/operaoptions/options_args.h"

#include <curl/curl.h>
#include <memory>

namespace qv::opera {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

struct TCurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TCurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

TOptionsArgs ParseOptionsArgs(const std::vector<std::string>& args) {
  TOptionsArgs parsed;
  for (const std::string& arg : args) {
    if (StartsWithIgnoringCase(arg, "/a")) {
      parsed.About = true;
    } else if (StartsWithIgnoringCase(arg, "/u:")) {
      parsed.Script = arg.substr(3);
    } else if (StartsWithIgnoringCase(arg, "/d:")) {
      parsed.Url = arg.substr(3);
    } else if (StartsWithIgnoringCase(arg, "/l:")) {
      const std::string_view language = std::string_view(arg).substr(3);
      if (StartsWithIgnoringCase(language, "ru")) {
        parsed.Language = olRussian;
      } else if (StartsWithIgnoringCase(language, "es")) {
        parsed.Language = olSpanish;
      } else if (StartsWithIgnoringCase(language, "pt")) {
        parsed.Language = olPortuguese;
      } else {
        parsed.Language = olEnglish;
      }
    }
  }
  return parsed;
}

TUrlHost HostOfUrl(std::string_view url) {
  if (!url.empty() && url.back() == '"') url.remove_suffix(1);
  TUrlHost result;
  if (StartsWithIgnoringCase(url, "javascript:")) {
    result.Kind = TUrlHostKind::Javascript;
    return result;
  }
  std::unique_ptr<CURLU, TCurlUrlFree> handle(curl_url());
  if (!handle) return result;
  const std::string text(url);
  // Any scheme: the browser hands over whatever page it shows.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return result;
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) {
    // A URL without a host (file:///...) names no site either, but it is a valid URL.
    result.Kind = TUrlHostKind::Host;
    return result;
  }
  std::unique_ptr<char, TCurlTextFree> host(raw);
  result.Kind = TUrlHostKind::Host;
  result.Host = host.get();
  return result;
}

}  // namespace qv::opera
