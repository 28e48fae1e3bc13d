/*
 * Small helpers over libcurl: a one-time global init guarded by std::call_once, texts for result
 * codes, and CurlCheck, which turns any failing CURLcode into an ECurlError carrying the code and
 * its text.
 */
#include "engine/service/curl.h"

#include <mutex>

#include "engine/core/errors.h"
#include "engine/core/format.h"

namespace qv {

void InitCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CurlErrorText(int code) {
  const char* text = curl_easy_strerror(static_cast<CURLcode>(code));
  // A null text from libcurl becomes an empty string.
  return text ? text : "";
}

CURLcode CurlSetOptStr(CURL* handle, CURLoption option, const std::string& text) {
  return curl_easy_setopt(handle, option, text.c_str());
}

void CurlCheck(CURLcode code) {
  if (code == CURLE_OK) return;
  throw ECurlError(code, Format("Curl error %d: %s", {static_cast<int>(code), CurlErrorText(code)}));
}

}  // namespace qv
