#include "engine/core/service_settings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qv {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

std::string CleanHost(std::string host) {
  if (host.rfind("http://", 0) == 0) host.erase(0, 7);
  while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.pop_back();
  while (!host.empty() && host.front() == ' ') host.erase(0, 1);
  return host;
}

struct Settings {
  std::mutex lock;
  std::string webHost = CleanHost(FromEnv("QVM_WEB_HOST", "localhost:8780"));
  std::string apiHost = CleanHost(FromEnv("QVM_API_HOST", "api.localhost:8780"));
  std::array<std::string, 2> prefixes{"dl1.", "dl2."};
  std::array<std::string, 2> probeHosts{"www.example.com", "www.wikipedia.org"};
  std::atomic<std::uint64_t> generation{0};
};

// Never destroyed: worker threads read the hosts until the process ends.
Settings& S() {
  static auto* s = new Settings;
  return *s;
}

}  // namespace

std::string WebHost() {
  std::lock_guard g(S().lock);
  return S().webHost;
}

void SetWebHost(std::string host) {
  auto& s = S();
  std::lock_guard g(s.lock);
  s.webHost = CleanHost(std::move(host));
  s.generation.fetch_add(1);
}

std::string ApiHost() {
  std::lock_guard g(S().lock);
  return S().apiHost;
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

std::uint64_t WebHostGeneration() { return S().generation.load(); }

}  // namespace qv
