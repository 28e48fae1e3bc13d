// The upload side of the service: the FTP server list, the FTP-password page, the account's list of
// uploaded files and the FTP safe-mode switch. The FTP servers themselves are real ones started beside
// the emulator (tests: pyftpdlib); the emulator only names them.
//
// Configuration (the file's "upload" section, or POST /__control/config {"upload": {...}} at run time):
//   "ftpServers":     [{"name": "127.0.0.1:2121", "load": 10, "extra": "words"}, ...]
//   "serverListBody": the server-list page verbatim (overrides ftpServers; for malformed lists)
//   "homeLanguage":   "de": the home page "/" redirects to "/de/" (the site-language prefix)
// Per account (entries of "accounts"):
//   "ftpPassword":    the password the FTP-password page shows (default "Ftp" + login)
//   "ftpRoot":        a folder whose files are listed as the account's uploaded files (the FTP server's
//                     home of that user), each with an identifier made from its name and size; the
//                     download pages serve them under that identifier (uploaded_files.h)
//   "uploadedFiles":  further rows [{"date": "2010-05-17 10:00:00", "size": 1, "id": "abc", "name": "x"}]
// Control: GET /__control/upload gives {"safeMode": {login: true|false}}.
#include <ctime>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "router.h"
#include "uploaded_files.h"

namespace emu {
namespace {

constexpr const char* kSessionCookie = "qvsession";  // the account routes' session

struct UploadState {
  std::mutex lock;
  std::map<std::string, bool> safeMode;
};

UploadState& Uploads() {
  static UploadState state;
  return state;
}

nlohmann::json UploadConfig(RequestContext& c) {
  return c.state.WithConfig([](Config& cfg) {
    auto it = cfg.raw.find("upload");
    return it != cfg.raw.end() && it->is_object() ? *it : nlohmann::json::object();
  });
}

std::optional<Account> SessionAccount(RequestContext& c) {
  const std::string token = c.Cookie(kSessionCookie);
  if (token.empty()) return std::nullopt;
  auto login = c.state.SessionLogin(token);
  if (!login) return std::nullopt;
  return c.state.FindAccount(*login);
}

// Pages that need a session send the client to the login page, as the service does.
void ToLoginPage(RequestContext& c) {
  c.res.status = 302;
  c.res.set_header("Location", "http://" + c.WebHost() + "/en/login.php?return=" + UrlDecode(c.path, false));
  c.res.set_content("", "text/html");
}

std::string Page(const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quarvel</title></head><body>\n" + body +
         "\n</body></html>\n";
}

std::string FtpPasswordOf(const Account& a) {
  return a.extra.is_object() ? a.extra.value("ftpPassword", "Ftp" + a.login) : "Ftp" + a.login;
}

// GET /get_ftp_la.php: "name[ extra]<TAB>load" per line.
bool ServerList(RequestContext& c) {
  const nlohmann::json cfg = UploadConfig(c);
  if (cfg.contains("serverListBody") && cfg["serverListBody"].is_string()) {
    c.Text(cfg["serverListBody"].get<std::string>());
    return true;
  }
  std::string body;
  if (cfg.contains("ftpServers") && cfg["ftpServers"].is_array()) {
    for (const auto& s : cfg["ftpServers"]) {
      const std::string extra = s.value("extra", "");
      body += s.value("name", "") + (extra.empty() ? "" : " " + extra) + "\t" + std::to_string(s.value("load", 0)) + "\r\n";
    }
  }
  c.Text(body);
  return true;
}

std::string FormatDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string UploadedFileLines(const Account& a) {
  std::string body;
  if (!a.extra.is_object()) return body;
  for (const auto& f : UploadedFilesOf(a))
    body += FormatDate(f.modified) + "\t" + std::to_string(f.size) + "\t0\t" + f.id + "\t" + f.name + "\r\n";
  if (a.extra.contains("uploadedFiles") && a.extra["uploadedFiles"].is_array()) {
    for (const auto& f : a.extra["uploadedFiles"])
      body += f.value("date", FormatDate(std::time(nullptr))) + "\t" + std::to_string(f.value("size", 0)) + "\t0\t" +
              f.value("id", "") + "\t" + f.value("name", "") + "\r\n";
  }
  return body;
}

std::string PasswordPage(const Account& a) {
  return Page("<h1>FTP access</h1>\n<p>Login: <b class=\"html_download_api-ftp_login\">" + a.login +
              "</b></p>\n<p>Password: <b class=\"html_download_api-ftp_password\">" + FtpPasswordOf(a) + "</b></p>");
}

// {prefix}/vexa/ftp.php: the FTP page. "?api=fm" lists the uploaded files; "?action=add" (and a plain
// GET) shows the FTP password; a POST with "safemodeftp" switches safe mode.
bool FtpPage(RequestContext& c) {
  auto account = SessionAccount(c);
  if (!account) {
    ToLoginPage(c);
    return true;
  }
  if (c.Query("api") == "fm") {
    c.Text(UploadedFileLines(*account));
    return true;
  }
  if (c.req.method == "POST" && c.HasForm("safemodeftp")) {
    const bool on = c.Form("safemodeftp_on") == "1";
    {
      std::lock_guard guard(Uploads().lock);
      Uploads().safeMode[account->login] = on;
    }
    c.Html(Page(std::string("<p>FTP safe mode is ") + (on ? "on" : "off") + ".</p>"));
    return true;
  }
  c.Html(PasswordPage(*account));
  return true;
}

// "/" redirects to the configured site language, as the service does for a visitor from abroad.
bool HomeLanguage(RequestContext& c) {
  const std::string language = UploadConfig(c).value("homeLanguage", "");
  if (language.size() != 2) return false;
  c.res.status = 302;
  c.res.set_header("Location", "http://" + c.WebHost() + "/" + language + "/");
  c.res.set_content("", "text/html");
  return true;
}

bool UploadControl(RequestContext& c) {
  nlohmann::json safe = nlohmann::json::object();
  {
    std::lock_guard guard(Uploads().lock);
    for (const auto& [login, on] : Uploads().safeMode) safe[login] = on;
  }
  c.Text(nlohmann::json{{"safeMode", safe}}.dump(), 200, "application/json");
  return true;
}

void RegisterUploadRoutes(Router& router) {
  router.Add("GET", kAnyHost, "/__control/upload", UploadControl);
  router.Add("GET", kWebHost, "/get_ftp_la\\.php", ServerList);
  router.Add("GET,POST", kWebHost, "(?:/[a-z][a-z])?/vexa/ftp\\.php", FtpPage);
  router.Add("GET", kWebHost, "/", HomeLanguage);
}

}  // namespace

// Before the account routes, so that the home page's language redirect is seen first.
EMU_ROUTE_GROUP(5, RegisterUploadRoutes);

}  // namespace emu
