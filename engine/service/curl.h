// The thin libcurl binding of the loader: error texts, checked option sets and an owning easy handle.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace qv {

// Initialises libcurl once per process (curl_global_init); call from main and test set-up before any
// request thread starts. Further calls do nothing.
void InitCurlGlobal();

// libcurl's text for a result code.
std::string CurlErrorText(int code);

// Sets a text option; an empty text is passed as "" (never as a null pointer).
CURLcode CurlSetOptStr(CURL* handle, CURLoption option, const std::string& text);

// Nothing for CURLE_OK; otherwise throws ECurlError "Curl error %d: %s".
void CurlCheck(CURLcode code);
inline void CurlCheck(CURLMcode) = delete;  // the multi interface has its own codes

struct CurlEasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using TCurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

}  // namespace qv
