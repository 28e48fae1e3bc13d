#include "engine/upload/ftp_cookies.h"

#include <mutex>
#include <vector>

#include "engine/core/service_settings.h"

namespace qv {
namespace {

struct CookieJar {
  std::mutex lock;
  std::vector<std::string> cookies;
  std::string language;
  std::string login;
};

CookieJar& Jar() {
  static CookieJar jar;
  return jar;
}

}  // namespace

std::string GetSiteLanguage() {
  std::lock_guard guard(Jar().lock);
  return Jar().language;
}

void SetSiteLanguageFromUrl(std::string_view url) {
  const std::string host = WebHost();
  if (host.empty()) return;
  const auto at = url.find(host);
  if (at == std::string_view::npos) return;
  std::string_view rest = url.substr(at + host.size());
  if (rest.size() < 3 || rest[0] != '/') return;
  if (rest.size() > 3 && rest[3] != '/') return;
  std::lock_guard guard(Jar().lock);
  Jar().language = std::string(rest.substr(0, 3));
}

void AddCookie(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = text.substr(0, eq + 1);
  std::lock_guard guard(Jar().lock);
  for (auto& cookie : Jar().cookies) {
    if (std::string_view(cookie).substr(0, name.size()) == name) {
      cookie = std::string(text);
      return;
    }
  }
  Jar().cookies.emplace_back(text);
}

std::string GetCookieText() {
  std::lock_guard guard(Jar().lock);
  std::string text;
  for (const auto& cookie : Jar().cookies) text += cookie;
  return text;
}

void ApplyCookies(CURL* transfer) {
  const std::string text = GetCookieText();
  if (!text.empty()) curl_easy_setopt(transfer, CURLOPT_COOKIE, text.c_str());  // libcurl copies it
}

void UseCookiesOfLogin(std::string_view login) {
  std::lock_guard guard(Jar().lock);
  if (Jar().login == login) return;
  Jar().login = std::string(login);
  Jar().cookies.clear();
}

void ClearCookies() {
  std::lock_guard guard(Jar().lock);
  Jar().cookies.clear();
  Jar().login.clear();
}

}  // namespace qv
