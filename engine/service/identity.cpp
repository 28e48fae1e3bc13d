/*
 * Keeps the program's identity in one heap object that InitIdentity fills: the version, a user
 * agent built from it, whether the build counts as native, and three registered window messages.
 * The accessors only read that object. The version comes from an override, set under a lock by
 * OverrideFileVersionForTest, or else from the build's QVM_VERSION_TEXT. An override takes effect
 * only when InitIdentity runs again.
 */
#include "engine/service/identity.h"

#include <mutex>
#include <sys/utsname.h>


namespace qv {
namespace {

constexpr const char* kUserAgentBase =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Quarvel/FileManager";

#ifdef QVM_VERSION_TEXT
constexpr const char* kBuildVersion = QVM_VERSION_TEXT;
#else
constexpr const char* kBuildVersion = nullptr;
#endif

struct Identity {
  std::string appVersion;
  std::string userAgent;
  bool is32BitSystem = true;
  platform::UINT openFile = 0;
  platform::UINT openUrl = 0;
  platform::UINT uploadFiles = 0;
};

// Never destroyed: detached request threads may read the user agent while the process exits.
Identity& Current() {
  // Allocated and never deleted, so no destructor runs at exit while other threads may still read
  // it.
  static Identity* identity = new Identity;
  return *identity;
}

std::mutex g_overrideLock;
// Separates "overridden with nullopt" from "not overridden". Once this is true, the build's
// version is ignored even when the override is empty.
bool g_overridden = false;
std::optional<std::string> g_override;

bool DetectNativeBuild() {
  // A 64-bit build, or a failed uname, counts as native. Only a 32-bit build whose machine reports
  // x86_64 or aarch64 gives false.
  if (sizeof(void*) >= 8) return true;
  utsname name{};
  if (uname(&name) != 0) return true;
  std::string machine = name.machine;
  return !(machine == "x86_64" || machine == "aarch64");
}

}  // namespace

std::string GetExeFileVersion() {
  std::optional<std::string> carried;
  {
    std::lock_guard lock(g_overrideLock);
    if (g_overridden)
      carried = g_override;
    else if (kBuildVersion)
      carried = std::string(kBuildVersion);
  }
  return carried && !carried->empty() ? *carried : std::string("0.0.0.0");
}

platform::UINT RegisterSharedMessage(const std::string& name) {
  // Who may deliver it is decided by the cross-process layer (same user only), so no filter is needed.
  return platform::RegisterWindowMessage(name);
}

void InitIdentity() {
  Identity& id = Current();
  id.is32BitSystem = DetectNativeBuild();
  id.appVersion = GetExeFileVersion();
  id.userAgent = std::string(kUserAgentBase) + " " + (id.appVersion.empty() ? "no version info" : id.appVersion);
  id.openFile = RegisterSharedMessage("QV-KEL-OPEN-FILE");
  id.openUrl = RegisterSharedMessage("QV-KEL-OPEN-URL");
  id.uploadFiles = RegisterSharedMessage("QV-KEL-UPLOAD-FILES");
}

const std::string& AppVersion() { return Current().appVersion; }
const std::string& UserAgent() { return Current().userAgent; }
bool Is32BitSystem() { return Current().is32BitSystem; }
platform::UINT OpenFileMessage() { return Current().openFile; }
platform::UINT OpenUrlMessage() { return Current().openUrl; }
platform::UINT UploadFilesMessage() { return Current().uploadFiles; }

// Nothing resets g_overridden, so after the first call the build's version stays out of use for
// the rest of the process.
void OverrideFileVersionForTest(std::optional<std::string> version) {
  std::lock_guard lock(g_overrideLock);
  g_overridden = true;
  g_override = std::move(version);
}

}  // namespace qv
