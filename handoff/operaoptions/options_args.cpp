/*
 * Parses the options helper's arguments into TOptionsArgs, and takes a URL's host with libcurl's
 * URL parser; both curl resources are held by unique_ptr with the two deleters below, so every
 * early return frees them.
 */
#include "handoff/operaoptions/options_args.h"

#include <curl/curl.h>
#include <memory>

#include "engine/core/text_ops.h"

namespace qv::opera {
namespace {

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
    // Any argument starting with "/a", such as "/about", sets About.
    if (StartsNoCase(arg, "/a")) {
      parsed.About = true;
    } else if (StartsNoCase(arg, "/u:")) {
      parsed.Script = arg.substr(3);
    } else if (StartsNoCase(arg, "/d:")) {
      parsed.Url = arg.substr(3);
    } else if (StartsNoCase(arg, "/l:")) {
      const std::string_view language = std::string_view(arg).substr(3);
      // Only the first two letters count: "/l:RU-ru" gives Russian, while "/l:" or "/l:de" gives
      // English.
      if (StartsNoCase(language, "ru")) {
        parsed.Language = olRussian;
      } else if (StartsNoCase(language, "es")) {
        parsed.Language = olSpanish;
      } else if (StartsNoCase(language, "pt")) {
        parsed.Language = olPortuguese;
      } else {
        parsed.Language = olEnglish;
      }
    }
  }
  return parsed;
}

TUrlHost HostOfUrl(std::string_view url) {
  // Only one trailing quote is dropped, before the javascript: test.
  if (!url.empty() && url.back() == '"') url.remove_suffix(1);
  TUrlHost result;
  if (StartsNoCase(url, "javascript:")) {
    result.Kind = TUrlHostKind::Javascript;
    return result;
  }
  std::unique_ptr<CURLU, TCurlUrlFree> handle(curl_url());
  if (!handle) return result;
  const std::string text(url);
  // Any scheme: the browser hands over whatever page it shows.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return result;
  char* raw = nullptr;
  // Host kind with an empty Host, unlike Invalid, which means curl rejected the text.
  if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) {
    // A URL without a host (file:///...) names no site either, but it is a valid URL.
    result.Kind = TUrlHostKind::Host;
    return result;
  }
  std::unique_ptr<char, TCurlTextFree> host(raw);
  result.Kind = TUrlHostKind::Host;
  // Copies curl's text before the deleter frees it.
  result.Host = host.get();
  return result;
}

}  // namespace qv::opera
