// The emulator's run-time state, shared by every route group: the configuration, sessions, per-path
// scripts, the request log and the means to hold a connection (delay, stall) that ends when the
// emulator stops. All members are safe to use from the server's worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"

namespace emu {

// A per-path script: what the next matching requests get instead of (or before) the normal answer.
//   statuses   consumed one per request; 0 or 200 passes to the normal answer, anything else is answered
//              with that status at once; with repeatLast the last one stays.
//   delayMs    wait before answering (every matching request while `times` lasts)
//   stall      hold the request without answering until /__control/release, the emulator stops, or
//              stallMs passes (0: 60 s at most)
//   body       answer 200 with this text (content type `contentType`) instead of the normal handler
//   times      how many requests delay/stall/body apply to; -1 all
struct Script {
  std::string path;
  std::string host;    // "", "web", "api", "prefixed", or a host name without port
  std::string method;  // "" any
  std::deque<int> statuses;
  bool repeatLast = false;
  int delayMs = 0;
  bool stall = false;
  int stallMs = 0;
  std::optional<std::string> body;
  std::string contentType = "text/html; charset=utf-8";
  int times = -1;
  int hits = 0;
};

Script ParseScript(const nlohmann::json& j);

// What a script decided for one request.
struct ScriptAction {
  bool matched = false;
  int delayMs = 0;
  bool stall = false;
  int stallMs = 0;
  int status = 0;  // 0: no scripted status
  std::optional<std::string> body;
  std::string contentType;
};

class EmulatorState {
 public:
  explicit EmulatorState(Config config);

  // --- configuration (read under the lock; route groups copy what they need) ---
  Config ConfigCopy() const;
  // The host names and the proxy settings only: what every request needs, without copying the file
  // list (which may hold thousands of entries) once per request.
  Config HostConfig() const;
  template <typename F>
  auto WithConfig(F&& f) {
    std::lock_guard lock(mutex_);
    return f(config_);
  }
  std::optional<Account> FindAccount(const std::string& login) const;
  // A configured file, else a file one of the accounts uploaded (uploaded_files.h).
  std::optional<FileEntry> FindFile(const std::string& id) const;

  // Bytes [offset, offset + length) of a file's content: the source file's, its made content (a RAR
  // archive), or generated from the seed
  // (byte i is a fixed function of seed and i, so any range can be served and checked independently).
  std::string FileBytes(const FileEntry& file, std::int64_t offset, std::size_t length) const;
  static unsigned char GeneratedByte(std::uint64_t seed, std::int64_t index);

  // --- listening details ---
  void SetPort(int port) { port_ = port; }
  int Port() const { return port_; }
  void SetDataDir(std::string dir) { dataDir_ = std::move(dir); }
  const std::string& DataDir() const { return dataDir_; }
  std::string WebHostWithPort() const;  // "localhost:PORT"
  std::string ApiHostWithPort() const;

  // --- sessions (login cookies) ---
  std::string NewSession(const std::string& login);
  std::optional<std::string> SessionLogin(const std::string& token) const;
  void SetAccountTier(const std::string& login, const std::string& tier);
  bool TrialGrantedTo(const std::string& address) const;
  void GrantTrial(const std::string& address);

  // --- scripts ---
  void AddScript(Script script);  // replaces a script with the same path, host and method
  void ClearScripts();
  ScriptAction TakeScriptAction(const std::string& method, const std::string& hostKind, const std::string& hostName,
                                const std::string& path);

  // --- request log ---
  void SetLogFile(const std::string& path);
  std::size_t LogRequest(nlohmann::json entry);  // returns the entry's index
  void SetLogStatus(std::size_t index, int status);
  nlohmann::json LogSnapshot() const;
  void ClearLog();

  // --- holding connections ---
  // Sleeps up to `ms` (forever when ms <= 0 and untilReleased), waking early when the emulator stops or,
  // with untilReleased, when Release() is called. Returns false when the emulator is stopping.
  bool Hold(std::chrono::milliseconds ms, bool untilReleased);
  void Release();
  void Stop();
  bool Stopping() const { return stopping_.load(); }

 private:
  mutable std::mutex mutex_;
  Config config_;
  int port_ = 0;
  std::string dataDir_;
  std::map<std::string, std::string> sessions_;
  std::set<std::string> trialAddresses_;
  std::vector<Script> scripts_;
  std::vector<nlohmann::json> log_;
  std::ofstream logFile_;
  std::condition_variable holdCv_;
  std::uint64_t releaseGeneration_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace emu
