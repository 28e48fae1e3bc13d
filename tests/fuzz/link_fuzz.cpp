// Link recognition and the identifier check: no input crashes them, and they keep one form of
// identifier (whatever a link yields is a valid identifier whose own link gives it back).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/service_settings.h"
#include "engine/service/qv_regexp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = (qv::SetWebHost("quarvel.com"), true);
  (void)once;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qv::TUrlInfo info = qv::ParseUrl(text);
  if (info.Kind == qv::ukServiceFile) {
    if (!qv::IsValidFileId(info.FileId)) std::abort();
    if (qv::ParseUrl(info.Url).FileId != info.FileId) std::abort();
  }
  if (qv::IsValidFileId(text)) {
    if (text.size() > qv::kMaxFileIdLength) std::abort();
    if (qv::ParseUrl(qv::FileIdToUrl(text)).FileId != text) std::abort();
  } else if (!qv::FileIdToUrl(text).empty()) {
    std::abort();
  }
  return 0;
}
