#include "handoff/operafinder/opera_finder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/env.h"
#include "platform/registry.h"

extern char** environ;

namespace qv::opera {
namespace {

// The longest sub-key name the enumeration reads; a longer one ends the walk.
constexpr std::size_t kMaxSubKeyName = 259;
constexpr std::size_t kMaxDisplayNameBytes = 32768;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::optional<std::string> PlainString(const std::string& key, const char* name) {
  const auto value = platform::RegQueryValue(platform::Hive::LocalMachine, key, name);
  if (!value || value->type != platform::RegType::String) return std::nullopt;
  return value->text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const char* name) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder + name;
  return folder + "/" + name;
}

// Strips the last path element (and the separator before it); false when there is no separator.
bool RemoveLastElement(std::string& path) {
  const auto sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return false;
  path.resize(sep);
  return true;
}

namespace fs = std::filesystem;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitList(const char* text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = text ? text : ""; ; ++p) {
    if (*p == ':' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// Ends every process of the group `leader` leads: the leader (still running, or ended and not yet
// reaped, which keeps the group's number reserved) and whatever it started, such as the browser a
// launcher script runs. Then reaps the leader.
void EndProcessGroup(pid_t leader) {
  ::kill(-leader, SIGKILL);
  int status = 0;
  while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
  }
}

// Whether the child has ended, without reaping it.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The standard output of `program --version`, read for at most `timeout`. The program runs in a process
// group of its own, which is ended whole afterwards: a browser that opens a window instead of answering,
// or a launcher whose children hang, must neither hold Tarnik nor live on after it.
std::string AskVersion(const std::string& program, std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a new group, numbered by the child
  const std::string flag = "--version";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(flag.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool finished = false;
  while (!finished && text.size() < 4096) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) finished = true;
    else text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // A moment to end by itself after its answer; a version query has nothing more to do after that.
  const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!HasEnded(pid) && std::chrono::steady_clock::now() < grace) ::usleep(10000);
  EndProcessGroup(pid);
  return text;
}

// The program an opera*.desktop file starts: the first word of its Exec line, found on PATH when it is
// not a full path.
std::optional<std::string> DesktopProgram(const std::string& file, const std::vector<std::string>& pathFolders) {
  std::ifstream in(file);
  std::string line;
  bool entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') entry = line == "[Desktop Entry]";
    if (!entry || line.rfind("Exec=", 0) != 0) continue;
    std::string exec = line.substr(5);
    std::string program;
    if (!exec.empty() && exec[0] == '"') {
      const auto close = exec.find('"', 1);
      program = exec.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
      program = exec.substr(0, exec.find(' '));
    }
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) return program;
    for (const auto& folder : pathFolders) {
      if (IsExecutableFile(folder + "/" + program)) return folder + "/" + program;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> OperaDisplayVersion(std::string_view name) {
  constexpr std::string_view kPrefix = "Opera";
  if (name.substr(0, kPrefix.size()) != kPrefix || name.size() == kPrefix.size()) return std::nullopt;
  const char next = name[kPrefix.size()];
  if (next != ' ' && (next < '0' || next > '9')) return std::nullopt;
  std::size_t pos = kPrefix.size();
  while (pos < name.size() && name[pos] == ' ') ++pos;
  // Digits, then an optional fraction; read without the locale, which may use a decimal comma.
  double version = 0;
  bool any = false;
  for (; pos < name.size() && name[pos] >= '0' && name[pos] <= '9'; ++pos) {
    version = version * 10 + (name[pos] - '0');
    any = true;
  }
  if (any && pos < name.size() && name[pos] == '.') {
    double scale = 0.1;
    for (++pos; pos < name.size() && name[pos] >= '0' && name[pos] <= '9'; ++pos, scale /= 10) {
      version += (name[pos] - '0') * scale;
    }
  }
  return version;
}

std::optional<std::string> FolderFromUninstallString(std::string_view uninstall) {
  if (uninstall.find("MsiExec.exe") != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start < uninstall.size() && uninstall[start] == ' ') ++start;
  std::string program;
  if (start < uninstall.size() && uninstall[start] == '"') {
    const auto close = uninstall.find('"', start + 1);
    program = std::string(uninstall.substr(start + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                      : close - start - 1));
  } else {
    const auto blank = uninstall.find(' ', start);
    program = std::string(uninstall.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                                  : blank - start));
  }
  if (!RemoveLastElement(program)) return std::nullopt;        // the file name
  if (!program.empty() && IsSeparator(program.back())) program.pop_back();
  if (!RemoveLastElement(program)) return std::nullopt;        // one more level
  if (program.empty()) return std::nullopt;
  return program;
}

TOperaInstall FindNewestOpera(std::FILE* diagnostics) {
  TOperaInstall best;
  // A registry in another user's reach could name any folder as Opera's: its key counts as not opened.
  if (const auto refused = platform::RegistryRefusal()) {
    std::fprintf(diagnostics, "cannot use the registry: %s\n", refused->c_str());
    std::fprintf(diagnostics, "error opean key\n");
    return best;
  }
  if (!platform::RegKeyExists(platform::Hive::LocalMachine, kUninstallKey)) {
    std::fprintf(diagnostics, "error opean key\n");
    return best;
  }
  for (const std::string& sub : platform::RegEnumKeys(platform::Hive::LocalMachine, kUninstallKey)) {
    if (sub.size() > kMaxSubKeyName) break;
    const std::string key = std::string(kUninstallKey) + "\\" + sub;
    const auto displayName = PlainString(key, "DisplayName");
    if (!displayName || displayName->size() >= kMaxDisplayNameBytes) continue;
    const auto version = OperaDisplayVersion(*displayName);
    if (!version || *version <= best.Version) continue;
    std::optional<std::string> folder = PlainString(key, "InstallLocation");
    if (!folder) {
      if (const auto uninstall = PlainString(key, "UninstallString")) folder = FolderFromUninstallString(*uninstall);
    }
    if (!folder) continue;
    std::fprintf(diagnostics, "opera version = %0.02f\n", *version);
    std::fprintf(diagnostics, "%s = %s\n", "InstallLocation", folder->c_str());
    if (FileExists(Join(*folder, kOperaExecutable))) {
      best.Version = *version;
      best.Folder = *folder;
    }
  }
  return best;
}

TLinuxSearch DefaultLinuxSearch() {
  TLinuxSearch search;
  search.PathFolders = SplitList(std::getenv("PATH"));
  search.InstallFolders.push_back("/usr/lib/x86_64-linux-gnu/opera");
  std::error_code ec;
  std::vector<std::string> opt;
  for (const auto& entry : fs::directory_iterator("/opt", ec)) {
    if (entry.path().filename().string().rfind("opera", 0) == 0) opt.push_back(entry.path().string());
  }
  std::sort(opt.begin(), opt.end());
  search.InstallFolders.insert(search.InstallFolders.end(), opt.begin(), opt.end());
  search.InstallFolders.push_back("/snap/bin");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) search.DesktopFolders.push_back(std::string(dataHome) + "/applications");
  else if (home && *home) search.DesktopFolders.push_back(std::string(home) + "/.local/share/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (const auto& dir : SplitList(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share")) {
    search.DesktopFolders.push_back(dir + "/applications");
  }
  search.DesktopFolders.push_back("/var/lib/snapd/desktop/applications");
  return search;
}

std::optional<double> VersionFromOutput(std::string_view output) {
  for (std::size_t pos = 0; pos < output.size(); ++pos) {
    if (output[pos] < '0' || output[pos] > '9') continue;
    // A number that starts a word: "Opera 107.0" and "107.0.5045" alike, never the digits inside a name.
    if (pos > 0 && (std::isalnum(static_cast<unsigned char>(output[pos - 1])) || output[pos - 1] == '.')) continue;
    double version = 0;
    for (; pos < output.size() && output[pos] >= '0' && output[pos] <= '9'; ++pos) version = version * 10 + (output[pos] - '0');
    if (pos < output.size() && output[pos] == '.') {
      double scale = 0.1;
      for (++pos; pos < output.size() && output[pos] >= '0' && output[pos] <= '9'; ++pos, scale /= 10) {
        version += (output[pos] - '0') * scale;
      }
    }
    return version;
  }
  return std::nullopt;
}

TOperaInstall FindLinuxOpera(const TLinuxSearch& search, TOperaInstall best, std::FILE* diagnostics) {
  std::vector<std::string> candidates;
  for (const auto& folder : search.PathFolders) candidates.push_back(folder + "/" + kLinuxExecutable);
  for (const auto& folder : search.InstallFolders) candidates.push_back(folder + "/" + kLinuxExecutable);
  for (const auto& folder : search.DesktopFolders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    // The folders come from the environment (su keeps XDG_DATA_HOME): a desktop file that someone else
    // may have put there must not choose what runs here.
    if (const auto refused = platform::TrustedFolderRefusal(folder)) {
      std::fprintf(diagnostics, "desktop files skipped: %s\n", refused->c_str());
      continue;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("opera", 0) == 0 && entry.path().extension() == ".desktop") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (const auto refused = platform::TrustedFileRefusal(file)) {
        std::fprintf(diagnostics, "desktop file skipped: %s\n", refused->c_str());
        continue;
      }
      if (auto program = DesktopProgram(file, search.PathFolders)) candidates.push_back(*program);
    }
  }

  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    if (!IsExecutableFile(candidate)) continue;
    // It runs as this user: only a program that nobody else may change.
    if (const auto refused = platform::TrustedFileRefusal(candidate)) {
      std::fprintf(diagnostics, "not run: %s\n", refused->c_str());
      continue;
    }
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !seen.insert(real.string()).second) continue;  // one installation, several ways to it
    // A link to the browser names the browser's folder; a launcher of another name (the snap one) is
    // the installation as far as this machine shows it.
    const std::string folder = real.filename().string().rfind(kLinuxExecutable, 0) == 0
                                   ? real.parent_path().string()
                                   : fs::path(candidate).parent_path().string();
    const auto version = VersionFromOutput(AskVersion(candidate, search.VersionTimeout));
    if (!version) {
      std::fprintf(diagnostics, "%s: no version in its answer to --version\n", candidate.c_str());
      continue;
    }
    std::fprintf(diagnostics, "opera version = %0.02f\n", *version);
    std::fprintf(diagnostics, "%s = %s\n", "InstallLocation", folder.c_str());
    if (*version > best.Version) {
      best.Version = *version;
      best.Folder = folder;
    }
  }
  return best;
}

}  // namespace qv::opera
