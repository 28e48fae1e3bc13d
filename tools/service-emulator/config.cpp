/*
 * Turns the emulator's JSON configuration into a Config with its accounts and file entries.
 * LoadConfig reads and parses the file. ParseConfig then lays the top-level settings over the
 * Config defaults and hands each element of "accounts" and "files" to ParseAccount and
 * ParseFileEntry. A missing key and a JSON null are treated alike, so either one keeps the
 * default. Failed checks throw std::runtime_error, and a value of the wrong JSON type throws a
 * json exception from get.
 */
#include "config.h"

#include <fstream>
#include <stdexcept>

#include "rar_archive.h"

namespace emu {
namespace {

template <typename T>
T Get(const nlohmann::json& j, const char* key, T fallback) {
  auto it = j.find(key);
  // A null counts as absent, so "size": null gives the fallback. A present value of another type
  // makes get<T> throw a json exception.
  if (it == j.end() || it->is_null()) return fallback;
  return it->get<T>();
}

std::optional<std::string> GetOptionalText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Account ParseAccount(const nlohmann::json& j) {
  Account a;
  // at() throws when "login" is missing, so every account has a login. The other keys fall back to
  // defaults.
  a.login = j.at("login").get<std::string>();
  a.password = Get<std::string>(j, "password", "");
  a.tier = Get<std::string>(j, "tier", "free");
  if (a.tier != "free" && a.tier != "premium") throw std::runtime_error("account " + a.login + ": tier must be free or premium");
  a.trialAnswer = GetOptionalText(j, "trialAnswer");
  // The whole source object is kept, so keys this parser does not read stay reachable.
  a.extra = j;
  return a;
}

FileEntry ParseFileEntry(const nlohmann::json& j) {
  FileEntry f;
  f.id = j.at("id").get<std::string>();
  // With no name, id "abc" becomes "abc.bin".
  f.name = Get<std::string>(j, "name", f.id + ".bin");
  f.size = Get<std::int64_t>(j, "size", 0);
  f.source = Get<std::string>(j, "source", "");
  f.seed = Get<std::uint64_t>(j, "seed", 1);
  f.password = Get<std::string>(j, "password", "");
  f.prefix = Get<std::string>(j, "prefix", "");
  f.fault = Get<std::string>(j, "fault", "");
  f.infoBody = GetOptionalText(j, "infoBody");
  // The optional stays empty unless the key holds a value, so a file without it uses the global
  // freeWaitSeconds.
  if (j.contains("freeWaitSeconds") && !j["freeWaitSeconds"].is_null()) f.freeWaitSeconds = j["freeWaitSeconds"].get<int>();
  if (f.size < 0) throw std::runtime_error("file " + f.id + ": negative size");
  if (const std::string content = Get<std::string>(j, "content", ""); content == "rar") {
    // The stem is the name without its last extension: "holiday.rar" gives "holiday", and a name
    // with no dot stays whole. A name like ".rar" leaves an empty stem, so the id is used instead.
    const std::string stem = f.name.substr(0, f.name.rfind('.'));
    // The archive is built here, at parse time, from seed and size. A size too small to hold it
    // throws std::runtime_error from BuildRarArchive.
    f.content = std::make_shared<const std::string>(BuildRarArchive(f.seed, f.size, stem.empty() ? f.id : stem));
  } else if (!content.empty()) {
    throw std::runtime_error("file " + f.id + ": unknown content " + content);
  }
  f.extra = j;
  return f;
}

Config ParseConfig(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("the configuration must be a JSON object");
  Config c;
  c.raw = j;
  c.webHost = Get<std::string>(j, "webHost", c.webHost);
  // This is read after webHost so that the default can be derived from it: webHost "svc.localhost"
  // gives apiHost "api.svc.localhost".
  c.apiHost = Get<std::string>(j, "apiHost", "api." + c.webHost);
  c.version = Get<std::string>(j, "version", c.version);
  c.trialMinutes = Get<int>(j, "trialMinutes", c.trialMinutes);
  c.freeWaitSeconds = Get<int>(j, "freeWaitSeconds", c.freeWaitSeconds);
  c.rateLimit = Get<std::int64_t>(j, "rateLimit", c.rateLimit);
  if (c.rateLimit < 0) throw std::runtime_error("rateLimit must not be negative");
  if (auto it = j.find("accounts"); it != j.end())
    for (const auto& a : *it) c.accounts.push_back(ParseAccount(a));
  if (auto it = j.find("files"); it != j.end())
    for (const auto& f : *it) c.files.push_back(ParseFileEntry(f));
  // Keys under "proxy" are read only when it is an object. Otherwise the proxy settings keep their
  // defaults.
  if (auto it = j.find("proxy"); it != j.end() && it->is_object()) {
    c.proxy.requireAuth = Get<bool>(*it, "requireAuth", false);
    c.proxy.user = Get<std::string>(*it, "user", "");
    c.proxy.password = Get<std::string>(*it, "password", "");
  }
  if (auto it = j.find("scripts"); it != j.end() && it->is_array()) c.scripts = *it;
  return c;
}

Config LoadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open the configuration " + path);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot parse the configuration " + path + ": " + e.what());
  }
  try {
    return ParseConfig(j);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("invalid configuration " + path + ": " + e.what());
  }
}

}  // namespace emu
