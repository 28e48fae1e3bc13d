/*
 * Sends every request through one handler, whatever its method. The handler works out the host and
 * path, using the absolute target for proxied requests, and sorts the host into web, api, prefixed
 * or unknown. Control paths go straight to the router, with no logging, proxy check or script. Any
 * other request is logged with its secrets masked, checked for proxy authentication and given to a
 * scripted action that may delay, stall, set the status or set the body; otherwise the router
 * answers it. The final status is then written back into the log entry.
 */
#include "server.h"

#include <chrono>

#include "proxy.h"

namespace emu {
namespace {

// Matching ignores case: "FTP_Password" matches because it contains "password", while "passwd"
// matches nothing.
bool IsSecretField(const std::string& name) {
  auto n = ToLower(name);
  return n.find("password") != std::string::npos || n == "pass" || n == "pwd";
}

// A body that is not a form is kept whole up to 4096 bytes, then cut with its full size noted. A
// form body is split on '&' and each secret field's value becomes "***", so "a=1&password=x" gives
// "a=1&password=***".
std::string MaskBody(const std::string& body, const std::string& contentType) {
  // Every body that reads as form fields is masked, whatever type the client claimed.
  const bool form = contentType.find("application/x-www-form-urlencoded") != std::string::npos ||
                    (body.find('=') != std::string::npos && body.find_first_of("{[<\n") == std::string::npos);
  if (!form)
    return body.size() > 4096 ? body.substr(0, 4096) + "...(" + std::to_string(body.size()) + " bytes)" : body;
  std::string out;
  std::size_t start = 0;
  // The "<=" keeps an empty last field, so "a=1&" comes back as "a=1&". An empty body gives an
  // empty result.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string part = body.substr(start, end - start);
    auto eq = part.find('=');
    // The field name is decoded before the check, so a percent-encoded name is masked too.
    if (eq != std::string::npos && IsSecretField(UrlDecode(part.substr(0, eq), true))) part = part.substr(0, eq + 1) + "***";
    // A separator is also written after an empty first field, so "&a=1" stays "&a=1" and is not
    // shortened to "a=1".
    if (!out.empty() || start > 0) out += '&';
    out += part;
    start = end + 1;
  }
  return out;
}

// Every cookie value is masked, whatever its name. Leading spaces are kept, so "a=1; b=2" gives
// "a=***; b=***". An item with no '=' is copied unchanged.
std::string MaskCookies(const std::string& header) {
  std::string out;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(start, end - start);
    auto eq = item.find('=');
    if (eq != std::string::npos) item = item.substr(0, eq + 1) + "***";
    if (!out.empty()) out += ';';
    out += item;
    start = end + 1;
  }
  return out;
}

// The port is dropped before matching. A bracketed IPv6 host keeps everything up to ']', so
// "[::1]:8080" becomes "[::1]".
void Classify(RequestContext& ctx, const Config& config) {
  std::string name = ctx.host;
  if (!name.empty() && name[0] == '[') {
    name = name.substr(0, name.find(']') + 1);
  } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  name = ToLower(name);
  ctx.hostName = name;
  const std::string web = ToLower(config.webHost), api = ToLower(config.apiHost);
  if (name == web || name == "127.0.0.1" || name == "[::1]") {
    ctx.hostKind = kWebHost;
  } else if (name == api) {
    ctx.hostKind = kApiHost;
  } else if (name.size() > web.size() + 1 && name.compare(name.size() - web.size(), web.size(), web) == 0 &&
             name[name.size() - web.size() - 1] == '.' &&
             name.substr(0, name.size() - web.size() - 1).find('.') == std::string::npos) {
    ctx.hostKind = kPrefixedHost;
    ctx.prefix = name.substr(0, name.size() - web.size() - 1);
  } else {
    ctx.hostKind = kUnknownHost;
  }
}

const char* KindName(HostKind kind) {
  switch (kind) {
    case kWebHost: return "web";
    case kPrefixedHost: return "prefixed";
    case kApiHost: return "api";
    default: return "unknown";
  }
}

void Handle(EmulatorState& state, const Router& router, const httplib::Request& req, httplib::Response& res) {
  RequestContext ctx(req, res, state);
  std::string originTarget = req.target;
  std::string absoluteHost;
  ctx.viaProxy = SplitAbsoluteTarget(req.target, absoluteHost, originTarget);
  ctx.host = ctx.viaProxy ? absoluteHost : req.get_header_value("Host");
  ctx.path = UrlDecode(originTarget.substr(0, originTarget.find('?')), false);
  const Config config = state.HostConfig();
  Classify(ctx, config);

  // Control requests are handled here, before logging, so they never appear in the log, need no
  // proxy authentication and are never scripted.
  const bool control = ctx.path.rfind("/__control/", 0) == 0;
  if (control) {
    if (!router.Dispatch(ctx)) ctx.Text("unknown control request\n", 404);
    return;
  }

  // The request is logged before the proxy check so that rejected requests show up too. Its status
  // stays -1 until finish sets it.
  const std::size_t logIndex = state.LogRequest(MaskedLogEntry(req, ctx));
  auto finish = [&](int status) { state.SetLogStatus(logIndex, status); };

  if (ctx.viaProxy && !ProxyAuthorized(req, config.proxy)) {
    res.set_header("Proxy-Authenticate", "Basic realm=\"qv-emulator\"");
    ctx.Text("Proxy authentication required\n", 407);
    finish(407);
    return;
  }

  ScriptAction action = state.TakeScriptAction(req.method, KindName(ctx.hostKind), ctx.hostName, ctx.path);
  // The delay runs first and the stall second. If either Hold returns false, the request ends with
  // 503.
  if (action.delayMs > 0 && !state.Hold(std::chrono::milliseconds(action.delayMs), false)) {
    ctx.Text("stopping\n", 503);
    finish(503);
    return;
  }
  if (action.stall && !state.Hold(std::chrono::milliseconds(action.stallMs), true)) {
    ctx.Text("stopping\n", 503);
    finish(503);
    return;
  }
  // A scripted status wins over a scripted body.
  if (action.status != 0) {
    ctx.Text("Scripted status " + std::to_string(action.status) + "\n", action.status);
    finish(action.status);
    return;
  }
  if (action.body) {
    ctx.Text(*action.body, 200, action.contentType);
    finish(200);
    return;
  }
  if (!router.Dispatch(ctx)) ctx.Text("Not found\n", 404);
  finish(res.status);
}

}  // namespace

nlohmann::json MaskedLogEntry(const httplib::Request& req, const RequestContext& ctx) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    std::string lower = ToLower(name), v = value;
    if (lower == "local_addr" || lower == "local_port" || lower == "remote_addr" || lower == "remote_port") continue;
    // Only the scheme is kept: "Basic abc" is logged as "Basic ***".
    if (lower == "authorization" || lower == "proxy-authorization")
      v = v.substr(0, v.find(' ')) + " ***";
    else if (lower == "cookie")
      v = MaskCookies(v);
    // A header that appears more than once is joined into one value with ", ".
    if (headers.contains(name))
      headers[name] = headers[name].get<std::string>() + ", " + v;
    else
      headers[name] = v;
  }
  auto q = req.target.find('?');
  return nlohmann::json{
      {"time", std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count()},
      {"method", req.method},
      {"host", ctx.host},
      {"hostKind", KindName(ctx.hostKind)},
      {"prefix", ctx.prefix},
      {"target", req.target},
      {"path", ctx.path},
      {"query", q == std::string::npos ? std::string() : req.target.substr(q + 1)},
      {"headers", headers},
      {"body", MaskBody(req.body, req.get_header_value("Content-Type"))},
      {"viaProxy", ctx.viaProxy},
      {"status", -1},
  };
}

// The handler keeps references to state and router, so both must outlive the server. An exception
// thrown by a route becomes a 500 that carries its message.
void InstallPipeline(httplib::Server& server, EmulatorState& state, const Router& router) {
  auto handler = [&state, &router](const httplib::Request& req, httplib::Response& res) { Handle(state, router, req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    res.status = 500;
    res.set_content("emulator error: " + what + "\n", "text/plain");
  });
}

}  // namespace emu
