/*
 * Holds the service's host settings in one process-wide record, which is filled from environment
 * variables on first use and guarded by one mutex. Getters copy a value under the lock, and
 * setters replace it under the lock; the host setters normalise their text through CleanHost. The
 * text parsers fall back to built-in defaults on anything malformed. A counter records each
 * web-host change for readers that cache derived values.
 */
#include "engine/core/service_settings.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/env.h"

namespace qv {
namespace {

// An empty variable counts as unset and gives the fallback.
std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

struct THost {
  std::string Scheme = "http";
  std::string Name;
};

THost CleanHost(std::string host) {
  THost out;
  while (!host.empty() && host.front() == ' ') host.erase(0, 1);
  auto startsNoCase = [&](std::string_view prefix) {
    if (host.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(host[i])) != prefix[i]) return false;
    return true;
  };
  if (startsNoCase("https://")) {
    out.Scheme = "https";
    host.erase(0, 8);
  } else if (startsNoCase("http://")) {
    host.erase(0, 7);
  }
  while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.pop_back();
  out.Name = host;
  return out;
}

// "dl1.,dl2." -> {"dl1.", "dl2."}; the defaults unless there are exactly two labels.
std::array<std::string, 2> PrefixesFrom(std::string_view text) {
  std::array<std::string, 2> prefixes{"dl1.", "dl2."};
  // Only the first comma splits, so "a.,b.,c." leaves "b.,c.", whose comma fails the character
  // check, and the defaults are returned.
  const auto comma = text.find(',');
  if (comma == std::string::npos) return prefixes;
  std::array<std::string, 2> parts{std::string(text.substr(0, comma)), std::string(text.substr(comma + 1))};
  for (auto& p : parts) {
    while (!p.empty() && p.back() == ' ') p.pop_back();
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    // A missing dot is added, so " dl3 , dl4" gives "dl3." and "dl4."; a label with an inner dot,
    // such as "a.b.", is refused.
    if (!p.empty() && p.back() != '.') p += '.';
    if (p.size() < 2 || p.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
                            std::string::npos || p.find('.') != p.size() - 1)
      return prefixes;
  }
  return parts;
}

// "host[:port],host[:port]" -> the two hosts (one named host stands for both); the outside defaults
// unless it names one.
std::array<std::string, 2> ProbeHostsOf(std::string_view text) {
  std::vector<std::string> hosts;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string host(text.substr(0, comma));
    while (!host.empty() && host.back() == ' ') host.pop_back();
    while (!host.empty() && host.front() == ' ') host.erase(0, 1);
    // Empty entries between commas are skipped, and hosts after the second are ignored.
    if (!host.empty()) hosts.push_back(std::move(host));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  if (hosts.empty()) return {"www.example.com", "www.wikipedia.org"};
  return {hosts[0], hosts.size() > 1 ? hosts[1] : hosts[0]};
}

// Members are initialised from the environment when S() first runs, so later changes to the
// environment are not seen.
struct Settings {
  std::mutex lock;
  THost webHost = CleanHost(FromEnv("QVM_WEB_HOST", "localhost:8780"));
  THost apiHost = CleanHost(FromEnv("QVM_API_HOST", "api.localhost:8780"));
  std::string caFile = FromEnv("QVM_CA_FILE", "");
  std::array<std::string, 2> prefixes = PrefixesFrom(FromEnv("QVM_DOWNLOAD_PREFIXES", ""));
  std::array<std::string, 2> probeHosts = ProbeHostsOf(FromEnv("QVM_PROBE_HOSTS", ""));
  // Atomic so that WebHostGeneration can read it without the lock; only SetWebHost increments it.
  std::atomic<std::uint64_t> generation{0};
};

// Never destroyed: worker threads read the hosts until the process ends.
Settings& S() {
  static auto* s = new Settings;
  return *s;
}

}  // namespace

std::array<std::string, 2> ParseDownloadServerPrefixes(std::string_view text) { return PrefixesFrom(text); }

std::array<std::string, 2> ParseProbeHosts(std::string_view text) { return ProbeHostsOf(text); }

std::string WebHost() {
  std::lock_guard g(S().lock);
  return S().webHost.Name;
}

std::string WebScheme() {
  std::lock_guard g(S().lock);
  return S().webHost.Scheme;
}

std::string WebUrl(std::string_view path, std::string_view prefix) {
  std::lock_guard g(S().lock);
  return S().webHost.Scheme + "://" + std::string(prefix) + S().webHost.Name + std::string(path);
}

std::string ApiUrl(std::string_view path) {
  std::lock_guard g(S().lock);
  return S().apiHost.Scheme + "://" + S().apiHost.Name + std::string(path);
}

std::string CaFile() {
  std::string file;
  {
    // The path is copied under the lock and checked after it, so the file-system check does not
    // hold the settings lock.
    std::lock_guard g(S().lock);
    file = S().caFile;
  }
  // Its certificates are trusted as the system's are: only a file that nobody else may change (the
  // variable may come from another user's environment). Without it only the system's are trusted.
  if (file.empty()) return file;
  if (const auto refused = platform::TrustedFileRefusal(file, "set QVM_CA_FILE to a file in a folder of your own")) {
    platform::ReportRefusalOnce("QVM_CA_FILE", *refused + " (only the system's certificates are trusted)");
    return {};
  }
  return file;
}

void SetCaFile(std::string path) {
  std::lock_guard g(S().lock);
  S().caFile = std::move(path);
}

void SetWebHost(std::string host) {
  auto& s = S();
  std::lock_guard g(s.lock);
  s.webHost = CleanHost(std::move(host));
  // Bumped only here, so a new API host or new prefixes do not count as a change.
  s.generation.fetch_add(1);
}

std::string ApiHost() {
  std::lock_guard g(S().lock);
  return S().apiHost.Name;
}

void SetApiHost(std::string host) {
  std::lock_guard g(S().lock);
  S().apiHost = CleanHost(std::move(host));
}

std::array<std::string, 2> DownloadServerPrefixes() {
  std::lock_guard g(S().lock);
  return S().prefixes;
}

void SetDownloadServerPrefixes(std::array<std::string, 2> prefixes) {
  std::lock_guard g(S().lock);
  S().prefixes = std::move(prefixes);
}

std::array<std::string, 2> ProbeHosts() {
  std::lock_guard g(S().lock);
  return S().probeHosts;
}

void SetProbeHosts(std::array<std::string, 2> hosts) {
  std::lock_guard g(S().lock);
  S().probeHosts = std::move(hosts);
}

// Read without the lock; compare it with a saved count to know whether the web host has changed
// since then.
std::uint64_t WebHostGeneration() { return S().generation.load(); }

}  // namespace qv
