/*
 * Builds the set of browser extensions either from the registry or from one library file. TLoader
 * writes into the caller's set and problem list. For each class id it parses the id, finds the
 * library path in the class's InprocServer32 default value, and loads each path once. The set owns
 * the loaded libraries, and every extension points into them, so the set must outlive any use of
 * its extensions.
 */
#include "ie/page_host/browser_extensions.h"

#include <map>

#include "ie/ie_ids.h"
#include "platform/com/registration.h"
#include "platform/guid.h"
#include "platform/registry.h"

namespace qv::pagehost {
namespace {

using platform::Hive;

constexpr const char* kHelperObjectsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr const char* kToolbarKey = "Software\\Microsoft\\Internet Explorer\\Toolbar";
constexpr const char* kExtensionsKey = "Software\\Microsoft\\Internet Explorer\\Extensions";

// Loads each library once, by the path its class key names.
class TLoader {
 public:
  // Keeps references to the caller's set and problem list, so it must not outlive them.
  TLoader(TBrowserExtensions& set, std::vector<std::string>& problems) : set_(set), problems_(problems) {}

  // A text that is not a GUID, or a class with no registered library path, adds one problem line
  // and no extension.
  void Add(TExtensionKind kind, const std::string& clsidText) {
    const auto clsid = platform::GuidFromString(clsidText);
    if (!clsid) {
      problems_.push_back("not a class identifier: " + clsidText);
      return;
    }
    const auto server = platform::RegQueryValue(Hive::ClassesRoot, platform::ClassKeyPath(*clsid) + "\\InprocServer32", "");
    if (!server || server->text.empty()) {
      problems_.push_back(clsidText + " is listed but its class is not registered");
      return;
    }
    const platform::TComServerLibrary* library = Library(server->text);
    if (library) set_.Extensions.push_back({kind, *clsid, library});
  }

  // A failed load is cached as nullptr too. A bad path is therefore tried and reported once, and
  // later classes naming it are skipped without another line.
  const platform::TComServerLibrary* Library(const std::string& path) {
    if (auto found = byPath_.find(path); found != byPath_.end()) return found->second;
    std::string error;
    auto library = platform::TComServerLibrary::Load(path, &error);
    const platform::TComServerLibrary* raw = library.get();
    if (!library) problems_.push_back(error);
    else set_.Libraries.push_back(std::move(library));
    byPath_[path] = raw;
    return raw;
  }

 private:
  TBrowserExtensions& set_;
  std::vector<std::string>& problems_;
  std::map<std::string, const platform::TComServerLibrary*> byPath_;
};

}  // namespace

TBrowserExtensions RegisteredExtensions(std::vector<std::string>& problems) {
  TBrowserExtensions set;
  TLoader loader(set, problems);
  // Extensions are collected in this order: helper objects, then toolbar bands, then command
  // buttons. Only Toolbar values with a non-empty name are used.
  for (const auto& clsid : platform::RegEnumKeys(Hive::LocalMachine, kHelperObjectsKey)) loader.Add(ekHelperObject, clsid);
  for (const auto& clsid : platform::RegEnumValues(Hive::LocalMachine, kToolbarKey)) {
    if (!clsid.empty()) loader.Add(ekToolbarBand, clsid);
  }
  for (const auto& id : platform::RegEnumKeys(Hive::LocalMachine, kExtensionsKey)) {
    const auto clsid = platform::RegQueryValue(Hive::LocalMachine, std::string(kExtensionsKey) + "\\" + id, "ClsidExtension");
    // A ClsidExtension value that is missing or not a string is skipped without a problem line.
    if (clsid && clsid->type == platform::RegType::String) loader.Add(ekCommandButton, clsid->text);
  }
  return set;
}

TBrowserExtensions ExtensionsOfLibrary(const std::string& path, std::vector<std::string>& problems) {
  TBrowserExtensions set;
  TLoader loader(set, problems);
  // The three fixed classes all use this one library, and the registry is not read. If the load
  // fails, the set stays empty and the loader's error is in problems.
  if (const platform::TComServerLibrary* library = loader.Library(path)) {
    set.Extensions = {{ekHelperObject, ie::CLASS_Brenmor_IE_BHO, library},
                      {ekToolbarBand, ie::CLASS_Brenmor_IE_Toolbar, library},
                      {ekCommandButton, ie::CLASS_Ostrel_IE_ToolBtn, library}};
  }
  return set;
}

}  // namespace qv::pagehost
