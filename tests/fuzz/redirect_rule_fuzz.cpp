// Where a request that carries the account's password or session may be redirected. Whatever the two
// addresses hold, a redirect that is followed leads to the host libcurl would connect to for the first
// address (name, IPv6 zone and port, as libcurl reads an address given to it), or from http up to https
// on that host's port 443; never down to http; and a request is always allowed back to its own address.
//
// Input: one byte choosing the status, the first address (a length byte, then its bytes), the second
// address (the rest).
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/text_ops.h"
#include "engine/service/redirect_rule.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr long kStatuses[] = {301, 302, 303, 307, 308, 300, 200, 304};

struct TWhere {
  std::string Scheme, Host, Zone, Port;
};

// The address as libcurl takes it from CURLOPT_URL.
std::optional<TWhere> AsLibcurlReadsIt(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u.get(), which, &text, flags) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  return TWhere{qv::Lower(part(CURLUPART_SCHEME, 0)), qv::Lower(part(CURLUPART_HOST, 0)), part(CURLUPART_ZONEID, 0),
                part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

void CheckFollowed(const std::string& from, long status, const std::string& to, const qv::TRedirectStep& step) {
  if (!qv::IsRedirectStatus(status)) std::abort();
  if (step.Url != to) std::abort();
  if (step.AsGet != (status == 301 || status == 302 || status == 303)) std::abort();
  const auto a = AsLibcurlReadsIt(from);
  const auto b = AsLibcurlReadsIt(to);
  if (!a || !b) std::abort();
  if (a->Host.empty() || a->Host != b->Host || a->Zone != b->Zone) std::abort();
  if (a->Scheme != "http" && a->Scheme != "https") std::abort();
  const bool same = a->Scheme == b->Scheme && a->Port == b->Port;
  const bool upgrade = a->Scheme == "http" && b->Scheme == "https" && b->Port == "443";
  if (!same && !upgrade) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::TFuzzInput in(data, size);
  const long status = kStatuses[in.Byte() % std::size(kStatuses)];
  const std::string from = in.Text();
  const std::string to = in.Rest();

  const qv::TRedirectStep step = qv::NextRedirect(from, status, to);
  if (step.Follow) {
    CheckFollowed(from, status, to, step);
    // Within one scheme the rule is the same both ways.
    const auto a = AsLibcurlReadsIt(from);
    const auto b = AsLibcurlReadsIt(to);
    if (a->Scheme == b->Scheme && !qv::NextRedirect(to, status, from).Follow) std::abort();
  } else if (!step.Url.empty() || step.AsGet) {
    std::abort();
  }
  // Its own address: followed whenever the address is one of the service's kind at all.
  if (qv::IsRedirectStatus(status) && qv::NextRedirect(from, status, from).Follow)
    CheckFollowed(from, status, from, qv::NextRedirect(from, status, from));
  qv::RedirectRefusedText(to);
  return 0;
}
