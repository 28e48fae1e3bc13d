#include "engine/service/redirect_rule.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "engine/core/format.h"
#include "engine/core/text_ops.h"
#include "engine/log/mask_secrets.h"

namespace qv {
namespace {

constexpr std::string_view kStandardHttpsPort = "443";

struct TOrigin {
  std::string Scheme;
  std::string Host;
  std::string Zone;  // an IPv6 link-local address's interface: the same address on another link is another host
  std::string Port;
};

std::optional<TOrigin> OriginOf(std::string_view url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || url.empty()) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  // Absent unless the host is an IPv6 address with a zone; interface names keep their case.
  auto zone = part(CURLUPART_ZONEID, 0);
  TOrigin origin{Lower(*scheme), Lower(*host), zone.value_or(""), *port};
  if (origin.Scheme != "http" && origin.Scheme != "https") return std::nullopt;
  return origin;
}

}  // namespace

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsWebUrl(std::string_view url) { return OriginOf(url).has_value(); }

TRedirectStep NextRedirect(std::string_view fromUrl, long status, std::string_view toUrl) {
  TRedirectStep step;
  if (!IsRedirectStatus(status)) return step;
  const auto from = OriginOf(fromUrl);
  const auto to = OriginOf(toUrl);
  if (!from || !to || from->Host != to->Host || from->Zone != to->Zone) return step;
  const bool sameOrigin = from->Scheme == to->Scheme && from->Port == to->Port;
  // An upgrade to https on the same host keeps the secret as safe as before, but only on the standard
  // port: another port of the host may be another program. A downgrade is never followed.
  const bool upgrade = from->Scheme == "http" && to->Scheme == "https" && to->Port == kStandardHttpsPort;
  if (!sameOrigin && !upgrade) return step;
  step.Follow = true;
  step.AsGet = status == 301 || status == 302 || status == 303;
  step.Url = std::string(toUrl);
  return step;
}

std::string RedirectRefusedText(std::string_view toUrl) {
  return Format(
      "The service sent the request on to %s, which is not the host it was sent to; it was not "
      "followed, so the account's password stays with the service.",
      {MaskSecrets(toUrl)});  // the text is shown and logged: an address's user name and password are not
}

}  // namespace qv
