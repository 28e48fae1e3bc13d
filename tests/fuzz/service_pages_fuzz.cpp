// The readers of the service's pages and answers: any text gives an answer, never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/service_settings.h"
#include "engine/service/loader.h"
#include "engine/service/service_pages.h"

// The service's web host is set once per process, on the first input, by the initializer of a
// function-local static; the comma expression only gives that static a value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = (qv::SetWebHost("quarvel.com"), true);
  (void)once;
  const std::string page(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> links;
  bool loginForm = false, vexa = false, limit = false;
  // Every reader gets the same bytes and its results are dropped: only a crash or a sanitizer
  // fault counts here.
  qv::ParseDownloadPage(page, links, loginForm, vexa, limit);
  std::string error, action, message;
  qv::ParseGatewayForm(page, "abc12", error, action);
  qv::ParseWaitPage(page, message);
  qv::TFileInfo info;
  qv::ParseFileInfoJson(page, info);
  qv::CheckLoginPage(page, error);
  qv::DigitsToInt(page);
  qv::NormalizeSpaces(page);
  return 0;
}
