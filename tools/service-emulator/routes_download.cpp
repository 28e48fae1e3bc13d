// The download pages and the download servers.
//
// Link page: GET (or POST, as after a login or with "file_password") /files/<id> on the web host or a
// file's server host. What it shows depends on the file's entry (its "extra" fields) and on the
// account of the session cookie (guest, free, premium):
//   "page"        "links" (default), "not_exists", "need_password", "temporary_unavailable",
//                 "limit_parallel", "limit_country", "vexa_traffic_limit", "limit_interval", "garbage"
//   "pageFor"     {"guest"|"free"|"premium": page}: the page for one tier
//   "intervalSeconds"  the wait of "limit_interval" (default 60)
//   "gateway"     true: the page first shows the gateway form, whose POST "gateway_result=1" to
//                 /files/<id>/gateway answers with the link page
//   "password"    (the entry's own field) the link page needs "file_password" first
// The link page lists one link per download-server prefix (raw["download"]["prefixes"], default
// ["dl1", "dl2"]): http://<prefix>.<web host>/get/<id>/<name>.
//
// Download server: GET /get/<id>/<name> on a prefixed host serves the file, "Range: bytes=N-" with
// 206 and Content-Range, streamed from its source file or generated. Entry fields:
//   "redirectTo"  answer 302 to this address (another server, such as nginx in the benchmarks)
//   "rateLimit"   bytes per second per connection (default: the configuration's "rateLimit", or
//                 --rate; 0 none)
// and fault modes, applied to the first "faultTimes" transfer requests of the file (default: all):
//   "guestLimit" / "downloadError"  400 with the header "Guest-Limit:" / "Download-Error:"
//   "transferStatus"   answer this status with a short body
//   "dropAfter"   close the connection after N bytes of the body
//   "stallAfter"  stop sending after N bytes until /__control/release (or "stallMs")
//   "rangeAs200"  answer a ranged request with 200 and the whole file
//   "wrongRangeStart"  answer a ranged request with a 206 that starts one byte later
//   "noLength"    send the body chunked, without Content-Length
#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "router.h"

namespace emu {
namespace {

constexpr const char* kSessionCookie = "qvsession";
constexpr std::size_t kChunk = 64 * 1024;

std::string Page(const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quarvel</title></head><body>\n" + body +
         "\n</body></html>\n";
}

std::string Span(const std::string& kind, const std::string& text) {
  return "<span class=\"html_download_api-" + kind + "\">" + text + "</span>";
}

// The tier of the request's session: "guest", "free" or "premium"; login set for the latter two.
std::string Tier(RequestContext& c, std::string& login) {
  std::string token = c.Cookie(kSessionCookie);
  if (token.empty()) return "guest";
  auto name = c.state.SessionLogin(token);
  if (!name) return "guest";
  auto account = c.state.FindAccount(*name);
  if (!account) return "guest";
  login = account->login;
  return account->tier == "premium" ? "premium" : "free";
}

std::string EscapeName(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

std::vector<std::string> Prefixes(RequestContext& c) {
  return c.state.WithConfig([](const Config& cfg) {
    std::vector<std::string> out = {"dl1", "dl2"};
    if (cfg.raw.contains("download") && cfg.raw["download"].contains("prefixes"))
      out = cfg.raw["download"]["prefixes"].get<std::vector<std::string>>();
    return out;
  });
}

// The link page (or what stands in its place) for a file, as this request sees it.
void ServeLinkPage(RequestContext& c, const FileEntry& file, bool afterGateway) {
  std::string login;
  const std::string tier = Tier(c, login);
  const auto& x = file.extra;
  std::string page = x.value("page", std::string("links"));
  if (x.contains("pageFor") && x["pageFor"].contains(tier)) page = x["pageFor"][tier].get<std::string>();
  if (page == "links" && !file.password.empty() && !afterGateway) {
    if (c.Form("file_password") != file.password) page = "need_password";
  }
  if (page == "links" && x.value("gateway", false) && !afterGateway) page = "gateway";

  std::string body;
  if (tier == "premium")
    body += "<div class=\"loginoruser loginoruser_vexa\">" + login + " (VEXA)</div>\n";
  else if (tier == "free")
    body += "<div class=\"loginoruser\">" + login + "</div>\n";
  else
    body += "<div class=\"login\"><a href=\"/en/login.php\">Log in</a></div>\n";
  body += "<h1>" + file.name + "</h1>\n";

  if (page == "links") {
    for (const auto& prefix : Prefixes(c))
      body += "<p><a href=\"http://" + prefix + "." + c.WebHost() + "/get/" + file.id + "/" + EscapeName(file.name) +
              "\">Download from " + prefix + "</a></p>\n";
  } else if (page == "gateway") {
    // The identifier stands in the form's action, where the client looks for it.
    body += "<form method=\"post\" action=\"/files/" + file.id + "/gateway\">\n"
            "<input type=\"hidden\" name=\"gateway_result\" value=\"1\">\n"
            "<input type=\"submit\" value=\"Free download\">\n</form>\n";
  } else if (page == "need_password") {
    body += Span("need_password", "This file is protected by a password.") +
            "\n<form method=\"post\"><input type=\"password\" name=\"file_password\"></form>\n";
  } else if (page == "limit_interval") {
    body += Span("limit_interval", std::to_string(x.value("intervalSeconds", 60))) + " seconds to wait\n";
  } else if (page == "not_exists" || page == "temporary_unavailable" || page == "limit_parallel" ||
             page == "limit_country" || page == "vexa_traffic_limit") {
    body += Span(page, "Sorry.") + "\n";
  } else {
    body += "<p>Something this client does not know.</p>\n";
  }
  c.Html(Page(body));
}

// GET or POST /files/<id>: the link page. A POST carrying only "gateway_result" belongs to the
// free-user wait page of another route group.
bool DownloadPage(RequestContext& c) {
  auto file = c.state.FindFile(c.match[1].str());
  if (!file) {
    c.Html(Page(Span("not_exists", "The file does not exist.")));
    return true;
  }
  ServeLinkPage(c, *file, false);
  return true;
}

// POST /files/[<prefix>.]<id>/gateway with "gateway_result=1": the link page behind the gateway form.
bool GatewayPost(RequestContext& c) {
  auto file = c.state.FindFile(c.match[1].str());
  if (!file || c.Form("gateway_result") != "1") {
    c.Html(Page("<p>Bad request</p>"), 400);
    return true;
  }
  ServeLinkPage(c, *file, true);
  return true;
}

// How many transfer requests each file has had, for faults that apply to the first few only.
int NextTransferNumber(const std::string& id) {
  static std::mutex lock;
  static std::map<std::string, int> counts;
  std::lock_guard guard(lock);
  return counts[id]++;
}

struct Served {
  FileEntry file;
  EmulatorState* state = nullptr;
  std::int64_t dataStart = 0;  // file offset of the body's first byte
  std::int64_t rate = 0;
  std::int64_t dropAfter = -1;
  std::int64_t stallAfter = -1;
  int stallMs = 0;
  std::shared_ptr<std::ifstream> source;

  // Up to `want` body bytes from body offset `offset`; empty with `keepGoing` false when the
  // connection is to end here.
  std::string Next(std::size_t offset, std::size_t want, bool& keepGoing) {
    keepGoing = true;
    auto sent = static_cast<std::int64_t>(offset);
    if (dropAfter >= 0 && sent >= dropAfter) {
      keepGoing = false;
      return {};
    }
    if (stallAfter >= 0 && sent >= stallAfter) {
      state->Hold(std::chrono::milliseconds(stallMs), true);
      keepGoing = false;
      return {};
    }
    std::size_t n = std::min(want, kChunk);
    if (dropAfter >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(dropAfter - sent));
    if (stallAfter >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(stallAfter - sent));
    if (rate > 0) {
      n = std::min<std::size_t>(n, static_cast<std::size_t>(std::max<std::int64_t>(rate / 10, 1)));
      auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(n) * 1000 / rate);
      // Hold() takes 0 for its longest wait, so a wait that rounds to nothing is skipped.
      if (ms.count() > 0 && !state->Hold(ms, false)) {
        keepGoing = false;
        return {};
      }
    }
    const std::int64_t at = dataStart + sent;
    if (source) {
      std::string out(n, '\0');
      source->clear();
      source->seekg(at);
      source->read(out.data(), static_cast<std::streamsize>(n));
      out.resize(static_cast<std::size_t>(source->gcount()));
      return out;
    }
    return state->FileBytes(file, at, n);
  }
};

bool ParseRange(const std::string& header, std::int64_t& start) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return false;
  std::string range = header.substr(prefix.size());
  auto dash = range.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  auto [end, ec] = std::from_chars(range.data(), range.data() + dash, start);
  return ec == std::errc() && end == range.data() + dash && start >= 0;
}

// GET /get/<id>/<name> on a download server.
bool Transfer(RequestContext& c) {
  auto found = c.state.FindFile(c.match[1].str());
  if (!found) {
    c.Text("no such file\n", 404);
    return true;
  }
  const FileEntry file = *found;
  const auto& x = file.extra;
  if (x.contains("redirectTo")) {
    c.res.status = 302;
    c.res.set_header("Location", x["redirectTo"].get<std::string>());
    return true;
  }
  const int number = NextTransferNumber(file.id);
  const int faultTimes = x.value("faultTimes", -1);
  const bool fault = faultTimes < 0 || number < faultTimes;
  if (fault && x.contains("guestLimit")) {
    c.res.set_header("Guest-Limit", x["guestLimit"].get<std::string>());
    c.Text("limit\n", 400);
    return true;
  }
  if (fault && x.contains("downloadError")) {
    c.res.set_header("Download-Error", x["downloadError"].get<std::string>());
    c.Text("error\n", 400);
    return true;
  }
  if (fault && x.contains("transferStatus")) {
    c.Text("status\n", x["transferStatus"].get<int>());
    return true;
  }

  const std::int64_t size = file.size;
  std::int64_t start = 0;
  const bool ranged = c.req.has_header("Range") && ParseRange(c.req.get_header_value("Range"), start);
  // The answer's range is decided here (including the faulty ones), so the server library must not
  // slice the body a second time.
  const_cast<httplib::Request&>(c.req).ranges.clear();
  if (ranged && start >= size) {
    c.res.set_header("Content-Range", "bytes */" + std::to_string(size));
    c.Text("", 416);
    return true;
  }

  auto served = std::make_shared<Served>();
  served->file = file;
  served->state = &c.state;
  served->rate = x.value("rateLimit", c.state.WithConfig([](const Config& cfg) { return cfg.rateLimit; }));
  if (fault) {
    served->dropAfter = x.value("dropAfter", static_cast<std::int64_t>(-1));
    served->stallAfter = x.value("stallAfter", static_cast<std::int64_t>(-1));
  }
  served->stallMs = x.value("stallMs", 0);
  if (!file.source.empty()) {
    served->source = std::make_shared<std::ifstream>(file.source, std::ios::binary);
    if (!*served->source) {
      c.Text("source missing\n", 500);
      return true;
    }
  }

  int status = 200;
  if (ranged && !(fault && x.value("rangeAs200", false))) {
    status = 206;
    served->dataStart = start + ((fault && x.value("wrongRangeStart", false)) ? 1 : 0);
    served->dataStart = std::min(served->dataStart, size);
    c.res.set_header("Content-Range", "bytes " + std::to_string(served->dataStart) + "-" + std::to_string(size - 1) +
                                          "/" + std::to_string(size));
  }
  c.res.status = status;
  c.res.set_header("Accept-Ranges", "bytes");
  const auto length = static_cast<std::size_t>(size - served->dataStart);
  const std::string type = "application/octet-stream";
  if (fault && x.value("noLength", false)) {
    c.res.set_chunked_content_provider(type, [served, length](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= length) {
        sink.done();
        return true;
      }
      bool keepGoing = true;
      std::string data = served->Next(offset, length - offset, keepGoing);
      if (!keepGoing || data.empty()) return false;
      return sink.write(data.data(), data.size());
    });
    return true;
  }
  if (length == 0) {
    c.res.set_content("", type);
    return true;
  }
  c.res.set_content_provider(length, type, [served](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
    bool keepGoing = true;
    std::string data = served->Next(offset, want, keepGoing);
    if (!keepGoing || data.empty()) return false;
    return sink.write(data.data(), data.size());
  });
  return true;
}

void RegisterDownloadRoutes(Router& router) {
  router.Add("GET,POST", kWebHosts, R"(/(?:[a-z][a-z]/)?files/([A-Za-z0-9]+)/?)", DownloadPage);
  router.Add("POST", kWebHosts, R"(/files/(?:[A-Za-z0-9-]+\.)?([A-Za-z0-9]+)/gateway)", GatewayPost);
  router.Add("GET", kPrefixedHost, R"(/get/([A-Za-z0-9]+)/([^/]*))", Transfer);
}

}  // namespace

EMU_ROUTE_GROUP(50, RegisterDownloadRoutes);

}  // namespace emu
