// The control interface for tests and the demo, on any host under /__control/ (never logged, never
// scripted, never behind proxy authentication):
//   POST /__control/script        a script (state.h) or {"scripts": [...]}
//   POST /__control/reset         drop scripts and the request log
//   POST /__control/clear-log     drop the request log
//   GET  /__control/log           the request log as a JSON array
//   POST /__control/release       let every stalled request go on
//   POST /__control/config        change settings at run time: version, trialMinutes, freeWaitSeconds, rateLimit,
//                                 proxy {requireAuth, user, password}, accounts [...] and files [...]
//                                 (added, or replacing the entry with the same login / id)
//   GET  /__control/info          port, hosts and data folder
#include <algorithm>

#include <nlohmann/json.hpp>

#include "router.h"

namespace emu {
namespace {

bool ParseBody(RequestContext& c, nlohmann::json& out) {
  try {
    out = nlohmann::json::parse(c.req.body);
    return true;
  } catch (const std::exception& e) {
    c.Text(std::string("bad JSON: ") + e.what() + "\n", 400);
    return false;
  }
}

void Ok(RequestContext& c) { c.Text("{\"ok\":true}\n", 200, "application/json"); }

bool Script(RequestContext& c) {
  nlohmann::json body;
  if (!ParseBody(c, body)) return true;
  try {
    if (body.contains("scripts"))
      for (const auto& s : body["scripts"]) c.state.AddScript(ParseScript(s));
    else
      c.state.AddScript(ParseScript(body));
  } catch (const std::exception& e) {
    c.Text(std::string("bad script: ") + e.what() + "\n", 400);
    return true;
  }
  Ok(c);
  return true;
}

bool ChangeConfig(RequestContext& c) {
  nlohmann::json body;
  if (!ParseBody(c, body)) return true;
  try {
    std::vector<Account> accounts;
    std::vector<FileEntry> files;
    if (body.contains("accounts"))
      for (const auto& a : body["accounts"]) accounts.push_back(ParseAccount(a));
    if (body.contains("files"))
      for (const auto& f : body["files"]) files.push_back(ParseFileEntry(f));
    c.state.WithConfig([&](Config& cfg) {
      cfg.version = body.value("version", cfg.version);
      cfg.trialMinutes = body.value("trialMinutes", cfg.trialMinutes);
      cfg.freeWaitSeconds = body.value("freeWaitSeconds", cfg.freeWaitSeconds);
      cfg.rateLimit = std::max<std::int64_t>(0, body.value("rateLimit", cfg.rateLimit));
      if (body.contains("proxy")) {
        const auto& p = body["proxy"];
        cfg.proxy.requireAuth = p.value("requireAuth", cfg.proxy.requireAuth);
        cfg.proxy.user = p.value("user", cfg.proxy.user);
        cfg.proxy.password = p.value("password", cfg.proxy.password);
      }
      for (auto& a : accounts) {
        auto it = std::find_if(cfg.accounts.begin(), cfg.accounts.end(), [&](const Account& x) { return x.login == a.login; });
        if (it != cfg.accounts.end()) *it = a; else cfg.accounts.push_back(a);
      }
      for (auto& f : files) {
        auto it = std::find_if(cfg.files.begin(), cfg.files.end(), [&](const FileEntry& x) { return x.id == f.id; });
        if (it != cfg.files.end()) *it = f; else cfg.files.push_back(f);
      }
      for (auto& [key, value] : body.items()) cfg.raw[key] = value;
    });
  } catch (const std::exception& e) {
    c.Text(std::string("bad configuration: ") + e.what() + "\n", 400);
    return true;
  }
  Ok(c);
  return true;
}

void RegisterControlRoutes(Router& router) {
  router.Add("POST", kAnyHost, "/__control/script", Script);
  router.Add("POST", kAnyHost, "/__control/reset", [](RequestContext& c) {
    c.state.ClearScripts();
    c.state.ClearLog();
    Ok(c);
    return true;
  });
  router.Add("POST", kAnyHost, "/__control/clear-log", [](RequestContext& c) {
    c.state.ClearLog();
    Ok(c);
    return true;
  });
  router.Add("GET", kAnyHost, "/__control/log", [](RequestContext& c) {
    c.Text(c.state.LogSnapshot().dump(), 200, "application/json");
    return true;
  });
  router.Add("POST", kAnyHost, "/__control/release", [](RequestContext& c) {
    c.state.Release();
    Ok(c);
    return true;
  });
  router.Add("POST", kAnyHost, "/__control/config", ChangeConfig);
  router.Add("GET", kAnyHost, "/__control/info", [](RequestContext& c) {
    nlohmann::json info{{"port", c.state.Port()},
                        {"webHost", c.state.WebHostWithPort()},
                        {"apiHost", c.state.ApiHostWithPort()},
                        {"dataDir", c.state.DataDir()}};
    c.Text(info.dump(), 200, "application/json");
    return true;
  });
}

}  // namespace

EMU_ROUTE_GROUP(0, RegisterControlRoutes);

}  // namespace emu
