/*
 * Implements the emulator's shared state behind a single mutex: configuration lookups, file
 * content, login sessions, per-path scripts consumed one request at a time, the request log and
 * the wait used for delays and stalls. File content comes from a source file on disk, from inline
 * content, or is generated from a seed. Scripts are parsed once at construction; after that
 * AddScript, ClearScripts and TakeScriptAction change only scripts_. The log is kept in memory
 * and, once SetLogFile has opened a file, also appended to that file. Hold waits on holdCv_, and
 * Release or Stop wake it.
 */
#include "state.h"

#include "uploaded_files.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace emu {

// Missing keys keep the defaults; only "path" is required, and j.at throws without it. A "status"
// key replaces any "statuses" list and sets repeatLast, and an explicit "repeatLast" overrides
// both. For example, {"path":"/a","status":503} answers every request with 503. With
// {"path":"/a","statuses":[503,200]}, the first request gets 503, the second passes on, and later
// ones get no scripted status.
Script ParseScript(const nlohmann::json& j) {
  Script s;
  s.path = j.at("path").get<std::string>();
  s.host = j.value("host", "");
  s.method = j.value("method", "");
  if (auto it = j.find("statuses"); it != j.end())
    for (const auto& v : *it) s.statuses.push_back(v.get<int>());
  if (auto it = j.find("status"); it != j.end()) {  // a single status that stays
    s.statuses = {it->get<int>()};
    s.repeatLast = true;
  }
  s.repeatLast = j.value("repeatLast", s.repeatLast);
  s.delayMs = j.value("delayMs", 0);
  s.stall = j.value("stall", false);
  s.stallMs = j.value("stallMs", 0);
  // A null body counts as absent, so the normal handler answers.
  if (auto it = j.find("body"); it != j.end() && !it->is_null()) s.body = it->get<std::string>();
  s.contentType = j.value("contentType", s.contentType);
  // -1 applies delay, stall and body to every match; a positive count is used up one request at a
  // time in TakeScriptAction.
  s.times = j.value("times", -1);
  return s;
}

// config_.scripts keeps the list as configured; AddScript and ClearScripts change scripts_ only.
EmulatorState::EmulatorState(Config config) : config_(std::move(config)) {
  for (const auto& s : config_.scripts) scripts_.push_back(ParseScript(s));
}

Config EmulatorState::ConfigCopy() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// Only webHost, apiHost and proxy are filled; every other field of the returned Config stays at
// its default.
Config EmulatorState::HostConfig() const {
  std::lock_guard lock(mutex_);
  Config hosts;
  hosts.webHost = config_.webHost;
  hosts.apiHost = config_.apiHost;
  hosts.proxy = config_.proxy;
  return hosts;
}

std::optional<Account> EmulatorState::FindAccount(const std::string& login) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : config_.accounts)
    if (a.login == login) return a;
  return std::nullopt;
}

std::optional<FileEntry> EmulatorState::FindFile(const std::string& id) const {
  std::vector<Account> accounts;
  {
    std::lock_guard lock(mutex_);
    for (const auto& f : config_.files)
      if (f.id == id) return f;
    accounts = config_.accounts;
  }
  // The folder is read outside the lock: the FTP server writes there at its own pace.
  return FindUploadedFile(accounts, id);
}

// index / 8 picks a 64-bit word and index % 8 one of its bytes, lowest first: index 10 is bits 16
// to 23 of word 1, so bytes 8 to 15 share one mixed value.
unsigned char EmulatorState::GeneratedByte(std::uint64_t seed, std::int64_t index) {
  // splitmix64 of (seed, index / 8), one byte of the result per position
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(index / 8) + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<unsigned char>(z >> (8 * (index % 8)));
}

// A source file wins over inline content, which wins over generation; only the source case throws,
// when the file cannot be opened. The result is shorter than length when the content ends first.
std::string EmulatorState::FileBytes(const FileEntry& file, std::int64_t offset, std::size_t length) const {
  if (offset < 0) offset = 0;
  if (!file.source.empty()) {
    std::ifstream in(file.source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.source);
    in.seekg(offset);
    std::string out(length, '\0');
    in.read(out.data(), static_cast<std::streamsize>(length));
    // gcount trims the buffer to what was read, so a range running past the end of the file, or
    // starting beyond it, comes back short or empty.
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
  }
  if (file.content) {
    if (offset >= static_cast<std::int64_t>(file.content->size())) return {};
    return file.content->substr(static_cast<std::size_t>(offset), length);
  }
  // Generated content is clipped to file.size: with size 100, offset 90 and length 50, end is 100
  // and ten bytes come back; an offset at or past size gives an empty string.
  std::int64_t end = std::min<std::int64_t>(file.size, offset + static_cast<std::int64_t>(length));
  std::string out;
  if (end > offset) out.reserve(static_cast<std::size_t>(end - offset));
  for (std::int64_t i = offset; i < end; ++i) out.push_back(static_cast<char>(GeneratedByte(file.seed, i)));
  return out;
}

std::string EmulatorState::WebHostWithPort() const {
  std::lock_guard lock(mutex_);
  return config_.webHost + ":" + std::to_string(port_);
}

std::string EmulatorState::ApiHostWithPort() const {
  std::lock_guard lock(mutex_);
  return config_.apiHost + ":" + std::to_string(port_);
}

// The generator is per thread, so the token is built before the lock; only the map insertion needs
// it.
std::string EmulatorState::NewSession(const std::string& login) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(digits[rng() % 16]);
  std::lock_guard lock(mutex_);
  sessions_[token] = login;
  return token;
}

std::optional<std::string> EmulatorState::SessionLogin(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

// Changes every account with this login; does nothing when there is none.
void EmulatorState::SetAccountTier(const std::string& login, const std::string& tier) {
  std::lock_guard lock(mutex_);
  for (auto& a : config_.accounts)
    if (a.login == login) a.tier = tier;
}

bool EmulatorState::TrialGrantedTo(const std::string& address) const {
  std::lock_guard lock(mutex_);
  return trialAddresses_.count(address) > 0;
}

void EmulatorState::GrantTrial(const std::string& address) {
  std::lock_guard lock(mutex_);
  trialAddresses_.insert(address);
}

// Replacing in place keeps the script's position, which matters because TakeScriptAction acts on
// the first match only; hits restart from the new script's value.
void EmulatorState::AddScript(Script script) {
  std::lock_guard lock(mutex_);
  for (auto& s : scripts_) {
    if (s.path == script.path && s.host == script.host && s.method == script.method) {
      s = std::move(script);
      return;
    }
  }
  scripts_.push_back(std::move(script));
}

void EmulatorState::ClearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

// Scripts are checked in order and only the first match acts. An empty method or host matches any,
// and host may name the kind or the host name. A scripted 200 is reported as 0 so the normal
// answer follows. Statuses are consumed even when times is 0; delay, stall and body then stay at
// their defaults.
ScriptAction EmulatorState::TakeScriptAction(const std::string& method, const std::string& hostKind,
                                             const std::string& hostName, const std::string& path) {
  std::lock_guard lock(mutex_);
  ScriptAction action;
  for (auto& s : scripts_) {
    if (s.path != path) continue;
    if (!s.method.empty() && s.method != method) continue;
    if (!s.host.empty() && s.host != hostKind && s.host != hostName) continue;
    action.matched = true;
    ++s.hits;
    if (!s.statuses.empty()) {
      action.status = s.statuses.front();
      if (action.status == 200) action.status = 0;
      // With repeatLast the last status is never popped: statuses [500, 503] give 500, then 503 on
      // every later request.
      if (!(s.repeatLast && s.statuses.size() == 1)) s.statuses.pop_front();
    }
    if (s.times != 0) {
      action.delayMs = s.delayMs;
      action.stall = s.stall;
      action.stallMs = s.stallMs;
      action.body = s.body;
      action.contentType = s.contentType;
      if (s.times > 0) --s.times;
    }
    break;
  }
  return action;
}

void EmulatorState::SetLogFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  logFile_.open(path, std::ios::app);
  if (!logFile_) throw std::runtime_error("cannot open the request log " + path);
}

// seq is the entry's position in log_ and equals the returned index used by SetLogStatus; after
// ClearLog it restarts at 0 while the file keeps its earlier lines.
std::size_t EmulatorState::LogRequest(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  entry["seq"] = log_.size();
  if (logFile_.is_open()) logFile_ << entry.dump() << '\n' << std::flush;
  log_.push_back(std::move(entry));
  return log_.size() - 1;
}

// The file is only appended to, so a status goes in as a separate {seq, status} line instead of
// rewriting the entry.
void EmulatorState::SetLogStatus(std::size_t index, int status) {
  std::lock_guard lock(mutex_);
  if (index < log_.size()) log_[index]["status"] = status;
  if (logFile_.is_open()) logFile_ << nlohmann::json{{"seq", index}, {"status", status}}.dump() << '\n' << std::flush;
}

nlohmann::json EmulatorState::LogSnapshot() const {
  std::lock_guard lock(mutex_);
  return nlohmann::json(log_);
}

void EmulatorState::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// The generation is read under the lock the wait releases, so a Release after this point wakes the
// hold and one before it does not. wait_for also returns on timeout; the result tells only whether
// stopping began. With ms at 0 or below, every hold lasts 60 seconds at most.
bool EmulatorState::Hold(std::chrono::milliseconds ms, bool untilReleased) {
  std::unique_lock lock(mutex_);
  const auto generation = releaseGeneration_;
  if (ms.count() <= 0) ms = std::chrono::seconds(60);  // never hold a connection forever
  holdCv_.wait_for(lock, ms, [&] { return stopping_.load() || (untilReleased && releaseGeneration_ != generation); });
  return !stopping_.load();
}

// Changing the counter under the mutex means a waiter between checking its predicate and sleeping
// cannot miss the notification; notify_all wakes every stalled request at once.
void EmulatorState::Release() {
  {
    std::lock_guard lock(mutex_);
    ++releaseGeneration_;
  }
  holdCv_.notify_all();
}

// stopping_ is set under the mutex, though atomic, for the same reason as in Release.
void EmulatorState::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  holdCv_.notify_all();
}

}  // namespace emu
