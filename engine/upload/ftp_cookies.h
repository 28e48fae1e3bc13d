// The FTP worker's own cookie list for the service's pages, and the site-language prefix ("/ru") that
// the service's home page revealed. One lock guards both; they live for one run and are never stored.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace qv {

std::string GetSiteLanguage();
// When url holds the web host followed by "/", two characters and then the end or "/", the prefix
// becomes "/" and those two characters; otherwise it stays.
void SetSiteLanguageFromUrl(std::string_view url);
// text is "name=value;": replaces the stored cookie of that name, else appends; ignored without "=".
void AddCookie(std::string_view text);
// Every stored cookie in order, nothing between them (each ends with its own ";").
std::string GetCookieText();
// Sets the cookie header of the transfer when cookies are stored.
void ApplyCookies(CURL* transfer);
// The cookies belong to one account's session: a request for another login starts with none, so the
// service never sees the previous account's session for it.
void UseCookiesOfLogin(std::string_view login);
void ClearCookies();

}  // namespace qv
