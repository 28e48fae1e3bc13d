// The page scanner's path for a page from the web: any HTML is parsed to a document, scanned, decorated
// and listed as the browser component does it, never a crash; every link group it puts in holds its
// three spans with the next list index, and the address each group shows is a link of the service.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ie/ie_ids.h"
#include "ie/link_expression.h"
#include "platform/browser/html_page.h"
#include "platform/com/server_library.h"

namespace {

using namespace platform;
namespace ie = qv::ie;

constexpr const char* kServiceHost = "quarvel.test";

// The component, loaded once through its exports as a browser loads it.
const TComServerLibrary& Component() {
  static const std::unique_ptr<TComServerLibrary> library = [] {
    ::setenv("QVM_WEB_HOST", kServiceHost, 1);
    std::string error;
    auto lib = TComServerLibrary::Load(QVM_IE_LIBRARY, &error);
    if (!lib) std::abort();
    return lib;
  }();
  return *library;
}

std::vector<TComPtr<IHTMLElement>> SpansOf(IHtmlDocumentHost& host, const char* className) {
  return host.FindElements([&](IHTMLElement& e) { return e.ClassName() == className; });
}

}  // namespace

// The component carries a platform layer of its own but binds to the program's, as every program that
// loads it gives it one: the two copies of the layer's type names are meant.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  static const ie::TLinkExpression expression(kServiceHost);
  auto browser = MakeComObject<TWebBrowser>();
  auto scanner = Component().CreateInstance<IObjectWithSite>(ie::CLASS_Brenmor_IE_BHO);
  if (!scanner || Failed(scanner->SetSite(browser->Identity()))) std::abort();
  browser->Navigate(html, "http://page.test/list.html");

  auto host = browser->Host();
  if (!host) std::abort();
  const auto groups = SpansOf(*host.Get(), ie::kMainSpanClass);
  for (const char* kind : {ie::kLeftSpanClass, ie::kMiddleSpanClass, ie::kRightSpanClass}) {
    const auto spans = SpansOf(*host.Get(), kind);
    if (spans.size() != groups.size()) std::abort();
    for (std::size_t i = 0; i < spans.size(); ++i)
      if (spans[i]->GetAttribute(ie::kListIndexAttr, 0).AsOrdinal() != static_cast<std::int32_t>(i)) std::abort();
  }
  for (const auto& middle : SpansOf(*host.Get(), ie::kMiddleSpanClass))
    if (!expression.Matches(middle->InnerText())) std::abort();
  host->Serialize();
  scanner->SetSite(nullptr);
  return 0;
}
