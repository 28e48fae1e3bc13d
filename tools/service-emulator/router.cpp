/*
 * Holds the shared request helpers and the route table. Route groups in other files construct a
 * RouteGroupRegistrar at static initialisation, which adds them to a list. RegisterAllRouteGroups
 * then sorts that list and lets each group call Router::Add. Router::Dispatch tries the stored
 * routes in insertion order, filling RequestContext::match for the handler. The form, query and
 * cookie helpers parse the raw body, target or headers anew on each call.
 */
#include "router.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace emu {
namespace {

struct GroupEntry {
  int order;
  std::string name;
  RouteGroup group;
};

// A function-local static is built on first use. Registrars running during static initialisation
// in other files therefore never find it unconstructed.
std::vector<GroupEntry>& Groups() {
  static std::vector<GroupEntry> groups;
  return groups;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, which UrlDecode uses to leave the escape as it stands.
  return -1;
}

std::string FieldOf(const std::string& text, const std::string& name) {
  // The first field with this name wins. An absent field and an empty one both give "", which is
  // why HasForm exists.
  for (auto& [k, v] : ParseFormText(text))
    if (k == name) return v;
  return {};
}

}  // namespace

std::string UrlDecode(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a full escape with two hex digits is decoded. A trailing "%4" or "%zz" is copied
    // literally.
    if (c == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Because the decoded escape skips this step, "a%2Bb+c" with plusIsSpace becomes "a+b c".
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseFormText(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    // Empty segments are skipped, so "a=1&&b" yields two fields: ("a","1") and ("b","").
    // Duplicates are kept in order.
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      if (eq == std::string::npos)
        fields.emplace_back(UrlDecode(part, true), "");
      else
        fields.emplace_back(UrlDecode(part.substr(0, eq), true), UrlDecode(part.substr(eq + 1), true));
    }
    // After the last segment, start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return fields;
}

std::string Base64Encode(const std::string& data) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  while (i + 2 < data.size()) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    // Each 3 bytes become 4 characters of 6 bits each. A trailing 1 or 2 bytes are padded with "="
    // below, so "ab" gives "YWI=".
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    i += 3;
  }
  if (i + 1 == data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

std::string ToLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string RequestContext::Form(const std::string& name) const { return FieldOf(req.body, name); }

bool RequestContext::HasForm(const std::string& name) const {
  for (auto& [k, v] : ParseFormText(req.body))
    if (k == name) return true;
  return false;
}

std::string RequestContext::Query(const std::string& name) const {
  auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : FieldOf(req.target.substr(q + 1), name);
}

std::string RequestContext::Cookie(const std::string& name) const {
  for (std::size_t n = 0; n < req.get_header_value_count("Cookie"); ++n) {
    std::string header = req.get_header_value("Cookie", n);
    std::stringstream ss(header);
    std::string item;
    while (std::getline(ss, item, ';')) {
      auto b = item.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      item = item.substr(b);
      auto eq = item.find('=');
      // Leading spaces are stripped, and the name must match exactly. The value is returned
      // undecoded, and the first match across all Cookie headers wins.
      if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    }
  }
  return {};
}

std::string RequestContext::WebHost() const {
  // On the web host, the client's own spelling of host and port is echoed back. Other hosts use
  // the configured one.
  if (hostKind == kWebHost) return host;
  return state.WebHostWithPort();
}

void RequestContext::Html(const std::string& body, int status) {
  res.status = status;
  res.set_content(body, "text/html; charset=utf-8");
}

void RequestContext::Text(const std::string& body, int status, const std::string& type) {
  res.status = status;
  res.set_content(body, type);
}

void Router::Add(const std::string& methods, unsigned hosts, const std::string& pathPattern, RouteHandler handler) {
  Route r;
  std::stringstream ss(methods);
  std::string m;
  while (std::getline(ss, m, ',')) r.methods.push_back(m);
  r.hosts = hosts;
  // The pattern is compiled once here. An invalid one throws std::regex_error at registration, not
  // per request.
  r.path = std::regex(pathPattern);
  r.handler = std::move(handler);
  routes_.push_back(std::move(r));
}

bool Router::Dispatch(RequestContext& ctx) const {
  for (const auto& r : routes_) {
    // hosts is a bit mask, so one route can cover several host kinds.
    if (!(r.hosts & ctx.hostKind)) continue;
    bool methodOk = false;
    for (const auto& m : r.methods)
      if (m == "*" || m == ctx.req.method || (m == "GET" && ctx.req.method == "HEAD")) methodOk = true;
    if (!methodOk) continue;
    // regex_match needs the whole path to match. On success, ctx.match holds the groups for the
    // handler.
    if (!std::regex_match(ctx.path, ctx.match, r.path)) continue;
    // A handler that returns false lets the search go on to later routes. Dispatch returns false
    // when none answered.
    if (r.handler(ctx)) return true;
  }
  return false;
}

RouteGroupRegistrar::RouteGroupRegistrar(int order, const char* name, RouteGroup group) {
  Groups().push_back({order, name, group});
}

void RegisterAllRouteGroups(Router& router) {
  // The list is sorted as a copy. stable_sort keeps groups with equal order in the order they
  // registered.
  auto groups = Groups();
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  for (const auto& g : groups) g.group(router);
}

}  // namespace emu
