// The account and single-file requests of the service: login with its session cookie, the start page
// that shows the account's tier, the file-information JSON, the version, the premium trial and the
// free user's wait page.
#include <nlohmann/json.hpp>

#include "router.h"

namespace emu {
namespace {

constexpr const char* kSessionCookie = "qvsession";

std::string Page(const std::string& body, const std::string& title = "Quarvel") {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n" + body +
         "\n</body></html>\n";
}

std::string LoginForm(const std::string& error) {
  return "<div class=\"login\">\n<form method=\"post\" action=\"/en/login.php\">\n"
         "<input type=\"hidden\" name=\"go\" value=\"1\">\n<input name=\"login\"> <input type=\"password\" name=\"password\">\n"
         "<input type=\"submit\" value=\"Log in\">\n</form>\n" +
         (error.empty() ? std::string() : "<p class=\"error\">" + error + "</p>\n") + "</div>";
}

// The account the request's session cookie belongs to, when it is valid.
std::optional<Account> SessionAccount(RequestContext& c) {
  std::string token = c.Cookie(kSessionCookie);
  if (token.empty()) return std::nullopt;
  auto login = c.state.SessionLogin(token);
  if (!login) return std::nullopt;
  return c.state.FindAccount(*login);
}

// POST /en/login.php (also on a file's server host, where the download walk logs in): "go=1&login=..&password=..".
bool Login(RequestContext& c) {
  const std::string login = c.Form("login"), password = c.Form("password");
  auto account = c.state.FindAccount(login);
  if (!account || account->password != password || login.empty()) {
    c.Html(Page(LoginForm("Invalid username or password")));
    return true;
  }
  std::string token = c.state.NewSession(login);
  c.res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
  // The client recognises an accepted login by this link to the web host exactly as it names it.
  // The upload worker recognises an accepted login by the "Redirecting" title.
  c.Html(Page("<p>Welcome, " + login + ".</p>\n<a id=\"redirect\" href=\"http://" + c.WebHost() + "/\">Continue</a>",
              "Redirecting"));
  return true;
}

// GET or POST / : the start page; its user block tells free and premium accounts apart.
bool StartPage(RequestContext& c) {
  auto account = SessionAccount(c);
  if (!account) {
    c.Html(Page(LoginForm("")));
    return true;
  }
  if (account->tier == "premium")
    c.Html(Page("<div class=\"loginoruser loginoruser_vexa\">" + account->login + " (VEXA)</div>"));
  else
    c.Html(Page("<div class=\"loginoruser\">" + account->login + "</div>"));
  return true;
}

// GET /api/get_download_info.php?id=<id>&format=json on the web host or a file's server host.
bool FileInfo(RequestContext& c) {
  auto file = c.state.FindFile(c.Query("id"));
  if (!file) {
    c.Text(nlohmann::json{{"fault", "file_not_found"}}.dump(), 200, "application/json");
    return true;
  }
  if (file->infoBody) {
    c.Text(*file->infoBody, 200, "application/json");
    return true;
  }
  std::string fault = file->fault;
  if (fault.empty() && !file->password.empty()) fault = "password_check";
  nlohmann::json answer{{"file_info", {{"name", file->name}, {"size", std::to_string(file->size)}}}, {"fault", fault}};
  c.Text(answer.dump(), 200, "application/json");
  return true;
}

// GET /api/get_downloader_version.php on the API host.
bool Version(RequestContext& c) {
  c.Text(c.state.WithConfig([](const Config& cfg) { return cfg.version; }));
  return true;
}

// POST /api/get_downloader_free_vexa.php on the API host: "login=..&password=..". One trial per address.
bool Trial(RequestContext& c) {
  const std::string login = c.Form("login"), password = c.Form("password");
  auto account = c.state.FindAccount(login);
  std::string answer;
  if (!account || account->password != password) {
    answer = "FAIL=UNKNOWN_MEMBER";
  } else if (account->trialAnswer) {
    answer = *account->trialAnswer;
  } else if (account->tier == "premium") {
    answer = "FAIL=MEMBER_ALREADY_VEXA";
  } else if (c.state.TrialGrantedTo(c.req.remote_addr)) {
    answer = "FAIL=IP_ALREADY_GOT_VEXA";
  } else {
    c.state.GrantTrial(c.req.remote_addr);
    c.state.SetAccountTier(login, "premium");
    answer = "OK=" + std::to_string(c.state.WithConfig([](const Config& cfg) { return cfg.trialMinutes; }));
  }
  c.Text(answer);
  return true;
}

// POST /files/<id> with "gateway_result=1": the free user's wait page. Declines other posts to the
// file page, which belong to the download pages.
bool FreeWaitPage(RequestContext& c) {
  if (c.Form("gateway_result") != "1" || c.HasForm("login") || c.HasForm("file_password")) return false;
  auto file = c.state.FindFile(c.match[1].str());
  if (!file) {
    c.Html(Page("<p>File not found</p>"), 404);
    return true;
  }
  int seconds = file->freeWaitSeconds.value_or(c.state.WithConfig([](const Config& cfg) { return cfg.freeWaitSeconds; }));
  if (seconds == 0) {
    c.Html(Page("<a id=\"download_url\" href=\"http://" + c.WebHost() + "/files/" + file->id + "\">Download</a>"));
  } else if (seconds > 0) {
    c.Html(Page("<div class=\"ipbg\">\n<p>Free users have to wait.</p>\n<strong>\n   " + std::to_string(seconds) +
                "   seconds\n</strong>\n</div>"));
  } else {
    c.Html(Page("<p>Nothing to wait for.</p>"));
  }
  return true;
}

void RegisterAccountRoutes(Router& router) {
  router.Add("POST,GET", kWebHosts, R"(/(?:[a-z][a-z]/)?login\.php)", Login);
  router.Add("GET,POST", kWebHost, R"(/(?:[a-z][a-z]/?)?)", StartPage);
  router.Add("GET", kWebHosts, R"(/api/get_download_info\.php)", FileInfo);
  router.Add("GET", kApiHost, R"(/api/get_downloader_version\.php)", Version);
  router.Add("POST", kApiHost, R"(/api/get_downloader_free_vexa\.php)", Trial);
  router.Add("POST", kWebHosts, R"(/(?:[a-z][a-z]/)?files/([A-Za-z0-9]+)/?)", FreeWaitPage);
}

}  // namespace

EMU_ROUTE_GROUP(10, RegisterAccountRoutes);

}  // namespace emu
