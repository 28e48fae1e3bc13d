// What a browser window loads into itself, as the registry says: the browser helper objects, the toolbar
// bands and the command-bar buttons registered for the browser, each made from the in-process server
// its class key names. Registering a component adds it to every window opened afterwards; unregistering
// it takes it out, so a switched-off component does nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/server_library.h"

namespace qv::pagehost {

enum TExtensionKind { ekHelperObject, ekToolbarBand, ekCommandButton };

struct TBrowserExtension {
  TExtensionKind Kind = ekHelperObject;
  platform::CLSID Clsid{};
  const platform::TComServerLibrary* Library = nullptr;  // owned by the set
};

// The libraries and the classes to make in each window.
struct TBrowserExtensions {
  std::vector<std::unique_ptr<platform::TComServerLibrary>> Libraries;
  std::vector<TBrowserExtension> Extensions;
};

// Reads the registry:
//   local machine "Software\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{clsid}"
//   local machine "Software\Microsoft\Internet Explorer\Toolbar", one value per band named "{clsid}"
//   local machine "Software\Microsoft\Internet Explorer\Extensions\{id}", value "ClsidExtension"
//   classes root  "CLSID\{clsid}\InprocServer32" (default): the library
// A class whose library cannot be loaded is left out with a line in `problems`.
TBrowserExtensions RegisteredExtensions(std::vector<std::string>& problems);

// The development override: the three classes of the page-scanner component from one library file,
// whatever the registry says.
TBrowserExtensions ExtensionsOfLibrary(const std::string& path, std::vector<std::string>& problems);

}  // namespace qv::pagehost
