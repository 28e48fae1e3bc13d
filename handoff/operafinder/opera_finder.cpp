#include "handoff/operafinder/opera_finder.h"

#include <sys/stat.h>

#include "platform/registry.h"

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

}  // namespace qv::opera
