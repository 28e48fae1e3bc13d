// Request dispatch. Every request, whatever its method, reaches Router::Dispatch with a context that
// says which of the service's hosts it is for (the Host header, or the target of a proxy request).
// Route groups add their routes in a registration function and announce it with EMU_ROUTE_GROUP in
// their own file, so adding a group never touches another file:
//
//   static void RegisterDownloadRoutes(emu::Router& router) {
//     router.Add("GET", emu::kWebHosts, R"(/files/([A-Za-z0-9]+))", [](emu::RequestContext& c) { ...; return true; });
//   }
//   EMU_ROUTE_GROUP(50, RegisterDownloadRoutes);
//
// Groups register in ascending order; within the router the first route whose method, host and path
// match and whose handler returns true answers. A handler returns false to let a later route answer.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

#include "state.h"

namespace emu {

enum HostKind : unsigned {
  kWebHost = 1,       // "localhost:PORT"
  kPrefixedHost = 2,  // "<label>.localhost:PORT" (a download server or a file's server prefix)
  kApiHost = 4,       // "api.localhost:PORT"
  kUnknownHost = 8,
};
inline constexpr unsigned kWebHosts = kWebHost | kPrefixedHost;
inline constexpr unsigned kAnyHost = kWebHost | kPrefixedHost | kApiHost | kUnknownHost;

struct RequestContext {
  RequestContext(const httplib::Request& request, httplib::Response& response, EmulatorState& emulator)
      : req(request), res(response), state(emulator) {}

  const httplib::Request& req;
  httplib::Response& res;
  EmulatorState& state;
  HostKind hostKind = kUnknownHost;
  std::string host;      // as the client named it, with port
  std::string hostName;  // without port, lower case
  std::string prefix;    // the label of a prefixed host
  std::string path;      // origin-form path without the query
  bool viaProxy = false;
  std::smatch match;  // groups of the route's path pattern (refers to `path`)

  // The request body's form field (application/x-www-form-urlencoded), decoded; empty when absent.
  std::string Form(const std::string& name) const;
  bool HasForm(const std::string& name) const;
  // The query's field, decoded.
  std::string Query(const std::string& name) const;
  std::string Cookie(const std::string& name) const;
  // The web host as the client names it ("localhost:PORT"), for links in pages.
  std::string WebHost() const;
  void Html(const std::string& body, int status = 200);
  void Text(const std::string& body, int status = 200, const std::string& type = "text/plain; charset=utf-8");
};

using RouteHandler = std::function<bool(RequestContext&)>;

class Router {
 public:
  // methods: comma-separated ("GET,POST"), or "*" for any.
  void Add(const std::string& methods, unsigned hosts, const std::string& pathPattern, RouteHandler handler);
  bool Dispatch(RequestContext& ctx) const;

 private:
  struct Route {
    std::vector<std::string> methods;
    unsigned hosts;
    std::regex path;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

using RouteGroup = void (*)(Router&);
struct RouteGroupRegistrar {
  RouteGroupRegistrar(int order, const char* name, RouteGroup group);
};
void RegisterAllRouteGroups(Router& router);

#define EMU_ROUTE_GROUP(order, fn) static ::emu::RouteGroupRegistrar emu_route_group_##fn(order, #fn, fn)

// Helpers for pages and bodies.
std::string UrlDecode(const std::string& text, bool plusIsSpace);
std::vector<std::pair<std::string, std::string>> ParseFormText(const std::string& text);
std::string Base64Encode(const std::string& data);
std::string ToLower(std::string text);

}  // namespace emu
