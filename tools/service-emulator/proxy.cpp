/*
 * Parses a forward-proxy request target and checks its proxy credentials. The host that
 * SplitAbsoluteTarget returns tells the caller which service host the request is for.
 * ProxyAuthorized compares the Proxy-Authorization header with the one built from the configured
 * user and password.
 */
#include "proxy.h"

#include "router.h"

namespace emu {

bool SplitAbsoluteTarget(const std::string& target, std::string& host, std::string& originTarget) {
  static const std::string scheme = "http://";
  if (target.size() < scheme.size() || ToLower(target.substr(0, scheme.size())) != scheme) return false;
  std::string rest = target.substr(scheme.size());
  auto slash = rest.find_first_of("/?");
  host = rest.substr(0, slash);
  originTarget = slash == std::string::npos ? "/" : rest.substr(slash);
  if (!originTarget.empty() && originTarget[0] == '?') originTarget = "/" + originTarget;
  return true;
}

bool ProxyAuthorized(const httplib::Request& req, const ProxyConfig& proxy) {
  if (!proxy.requireAuth) return true;
  const std::string expected = "Basic " + Base64Encode(proxy.user + ":" + proxy.password);
  // The header must match exactly, with no other spelling of the scheme or spacing.
  return req.get_header_value("Proxy-Authorization") == expected;
}

}  // namespace emu
