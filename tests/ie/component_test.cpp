// The component loaded in this process through its exports, as a browser loads it: its class objects
// and unload answer, registration with every key, and the scanner's guard against clicks a page fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ie/ie_ids.h"
#include "platform/browser/html_page.h"
#include "platform/com/class_factory.h"
#include "platform/com/connection_point.h"
#include "platform/com/server_library.h"
#include "platform/com/site.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "receiver_process.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

using namespace platform;
namespace ie = qv::ie;

class ComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
    ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
    std::string error;
    lib = TComServerLibrary::Load(QVM_IE_LIBRARY, &error);
    ASSERT_TRUE(lib) << error;
  }
  std::unique_ptr<TComServerLibrary> lib;
};

// Every registry key and value under the parts of the registry the component writes.
std::vector<std::string> RegistrySnapshot() {
  std::vector<std::string> out;
  std::function<void(Hive, const std::string&)> walk = [&](Hive hive, const std::string& key) {
    if (!RegKeyExists(hive, key)) return;
    out.push_back(HiveName(hive) + "\\" + key);
    for (const auto& v : RegEnumValues(hive, key)) out.push_back(HiveName(hive) + "\\" + key + " = " + v);
    for (const auto& k : RegEnumKeys(hive, key)) walk(hive, key + "\\" + k);
  };
  walk(Hive::ClassesRoot, "CLSID");
  walk(Hive::ClassesRoot, "TypeLib");
  walk(Hive::LocalMachine, "Software\\Microsoft");
  return out;
}

TEST_F(ComponentTest, RegisterWritesEveryKeyAndUnregisterLeavesNothingBehind) {
  // The keys every system has, and a band of another product in the shared toolbar key: all of them
  // must survive our unregistration.
  RegCreateKey(Hive::ClassesRoot, "CLSID");
  RegCreateKey(Hive::ClassesRoot, "TypeLib");
  RegCreateKey(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Extensions");
  RegCreateKey(Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");
  RegSetString(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", "{OTHER}", "");
  const auto before = RegistrySnapshot();
  ASSERT_EQ(qvtest::RunProgram({QVM_REGSVR, "/s", QVM_IE_LIBRARY}).exitCode, 0);

  const std::string bho = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" +
                          GuidToString(ie::CLASS_Brenmor_IE_BHO);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, bho, "")->text, "Quarvel BHO");
  EXPECT_TRUE(RegQueryValue(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar",
                            GuidToString(ie::CLASS_Brenmor_IE_Toolbar)));
  const std::string button =
      "Software\\Microsoft\\Internet Explorer\\Extensions\\" + GuidToString(ie::CLASS_Ostrel_IE_ToolBtn);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "CLSID")->text, "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "ClsidExtension")->text, GuidToString(ie::CLASS_Ostrel_IE_ToolBtn));
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "Default Visible")->text, "Yes");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "ButtonText")->text, "Download all with QV Manager");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "Icon")->text, std::string(QVM_IE_LIBRARY) + ",111");
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, button, "HotIcon")->text, std::string(QVM_IE_LIBRARY) + ",111");
  for (const CLSID& c : {ie::CLASS_Brenmor_IE_BHO, ie::CLASS_Brenmor_IE_Toolbar, ie::CLASS_Ostrel_IE_ToolBtn}) {
    const std::string key = "CLSID\\" + GuidToString(c) + "\\InprocServer32";
    EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key, "")->text, QVM_IE_LIBRARY);
    EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key, "ThreadingModel")->text, "Apartment");
  }
  EXPECT_TRUE(RegKeyExists(Hive::ClassesRoot, "TypeLib\\" + GuidToString(ie::LIBID_Brenmor_IE_COM) + "\\1.0"));

  ASSERT_EQ(qvtest::RunProgram({QVM_REGSVR, "/s", "/u", QVM_IE_LIBRARY}).exitCode, 0);
  EXPECT_EQ(RegistrySnapshot(), before);
  EXPECT_EQ(lib->UnregisterServer(), S_OK);  // unregistering twice is fine
}

TEST_F(ComponentTest, ClassObjectsForTheThreeClassesAndCanUnloadFollowsTheObjects) {
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);
  {
    auto scanner = lib->CreateInstance<IObjectWithSite>(ie::CLASS_Brenmor_IE_BHO);
    ASSERT_TRUE(scanner);
    EXPECT_TRUE(scanner.As<IDispatch>());  // the browser's events reach it through IDispatch
    auto button = lib->CreateInstance<IObjectWithSite>(ie::CLASS_Ostrel_IE_ToolBtn);
    ASSERT_TRUE(button);
    EXPECT_EQ(lib->CanUnloadNow(), S_FALSE);
    TComPtr<IClassFactory> factory;
    ASSERT_EQ(lib->GetClassObject(ie::CLASS_Brenmor_IE_Toolbar, IClassFactory::kIid, factory.Put()), S_OK);
    scanner.Reset();
    button.Reset();
    EXPECT_EQ(lib->CanUnloadNow(), S_FALSE);  // the factory is still held
  }
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);
  TComPtr<IClassFactory> none;
  EXPECT_EQ(lib->GetClassObject(MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), IClassFactory::kIid, none.Put()),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ComponentTest, OnlyAClickOnTheScannersOwnSpanHandsLinksOver) {
  qvtest::ReceiverProcess receiver;
  auto browser = MakeComObject<TWebBrowser>();
  auto scanner = lib->CreateInstance<IObjectWithSite>(ie::CLASS_Brenmor_IE_BHO);
  ASSERT_EQ(scanner->SetSite(browser->Identity()), S_OK);
  EXPECT_EQ(browser->EventSinkCount(), 1u);
  browser->Navigate("<html><body><span id='fake' class='qvfm_left_span'>fake</span>"
                    "<a href='http://quarvel.test/files/dd4'>x</a></body></html>",
                    "http://page.test/");
  auto host = browser->Host();
  auto fake = host->FindElements([](IHTMLElement& e) { return e.GetAttribute("id").ToText() == "fake"; });
  auto ours = host->FindElements([](IHTMLElement& e) { return e.ClassName() == "qvfm_left_span" && e.GetAttribute("id").IsNull(); });
  ASSERT_EQ(fake.size(), 1u);
  ASSERT_EQ(ours.size(), 1u);
  // A script copies our handler onto its own element and "clicks" it.
  fake[0]->SetOnClick(ours[0]->OnClick());
  EXPECT_EQ(host->Click(fake[0].Get()), S_OK);
  EXPECT_EQ(host->Click(ours[0].Get()), S_OK);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), std::vector<std::string>{"http://quarvel.test/files/dd4"});
  EXPECT_EQ(blocks[0].Get("referrer"), "http://page.test/");

  fake[0]->SetOnClick(TVariant());
  EXPECT_EQ(scanner->SetSite(nullptr), S_OK);
  EXPECT_EQ(browser->EventSinkCount(), 0u);  // disconnected from the browser's events
}

// A page's script stand-in: when the browser's download of the page completes it sets the document's
// onreadystatechange to its own handler, as a page does while it loads, and that handler records the
// ready states it is called for.
class TPageScript final : public TComObject<IDispatch> {
 public:
  explicit TPageScript(TWebBrowser& browser) : TComObject(HtmlModule()), browser_(browser) {}
  HRESULT Invoke(DISPID dispId, const TDispParams&, TVariant*) override {
    auto document = browser_.Document().As<IHTMLDocument2>();
    if (!document) return S_OK;
    if (dispId == DISPID_DOWNLOADCOMPLETE) {
      document->SetOnReadyStateChange(TVariant(TComPtr<IDispatch>(static_cast<IDispatch*>(this))));
    } else if (dispId == DISPID_VALUE) {
      auto event = document->ParentWindow()->Event();
      states.push_back((event ? event->Type() : std::string("?")) + " " + document->ReadyState());
    }
    return S_OK;
  }
  std::vector<std::string> states;

 private:
  TWebBrowser& browser_;
};

TEST_F(ComponentTest, APagesOwnReadyStateHandlerIsKept) {
  for (const bool pageHasHandler : {true, false}) {
    SCOPED_TRACE(pageHasHandler ? "the page sets its own handler" : "the page sets none");
    auto browser = MakeComObject<TWebBrowser>();
    auto script = MakeComObject<TPageScript>(*browser.Get());
    const DWORD cookie =
        pageHasHandler ? ConnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, script->Identity()) : 0;
    auto scanner = lib->CreateInstance<IObjectWithSite>(ie::CLASS_Brenmor_IE_BHO);
    ASSERT_EQ(scanner->SetSite(browser->Identity()), S_OK);
    browser->Navigate("<html><body><a href='http://quarvel.test/files/rs5'>x</a></body></html>", "http://page.test/");
    auto document = browser->Document().As<IHTMLDocument2>();
    ASSERT_TRUE(document);
    auto handler = document->OnReadyStateChange().AsDispatch();
    ASSERT_TRUE(handler);
    // The scanner hooks the document only where the page left the property empty.
    EXPECT_EQ(SameObject(handler.Get(), script.Get()), pageHasHandler);
    const std::vector<std::string> calls = {"readystatechange interactive", "readystatechange complete"};
    EXPECT_EQ(script->states, pageHasHandler ? calls : std::vector<std::string>{});
    // Either way the page is scanned once it is complete.
    const auto spans = browser->Host()->FindElements([](IHTMLElement& e) { return e.ClassName() == "qvfm_left_span"; });
    EXPECT_EQ(spans.size(), 1u);
    EXPECT_EQ(scanner->SetSite(nullptr), S_OK);
    if (cookie) DisconnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, cookie);
  }
}

// Stands between the document and the handler the scanner set on it, and notes for each ready state
// whether the page had been scanned ("qvhaslinks" set) once the scanner's handler returned.
class TReadyStateProbe final : public TComObject<IDispatch> {
 public:
  explicit TReadyStateProbe(TWebBrowser& browser) : TComObject(HtmlModule()), browser_(browser) {}
  HRESULT Invoke(DISPID dispId, const TDispParams& params, TVariant* result) override {
    auto document = browser_.Document().As<IHTMLDocument2>();
    if (!document) return S_OK;
    if (dispId == DISPID_DOWNLOADCOMPLETE) {  // after the scanner's own: it has set its handler by now
      scanner_ = document->OnReadyStateChange().AsDispatch();
      document->SetOnReadyStateChange(TVariant(TComPtr<IDispatch>(static_cast<IDispatch*>(this))));
    } else if (dispId == DISPID_VALUE && scanner_) {
      const HRESULT hr = scanner_->Invoke(dispId, params, result);
      TVariant scanned;
      browser_.GetProperty(ie::kPropHasLinks, &scanned);
      states.push_back(document->ReadyState() + (scanned.IsEmptyOrNull() ? " unscanned" : " scanned"));
      return hr;
    }
    return S_OK;
  }
  std::vector<std::string> states;

 private:
  TWebBrowser& browser_;
  TComPtr<IDispatch> scanner_;
};

// The page is scanned by the document's ready state as soon as it is complete, before the browser's
// document event, and not while it is still loading.
TEST_F(ComponentTest, TheReadyStateHandlerScansWhenThePageIsCompleteAndNotBefore) {
  auto browser = MakeComObject<TWebBrowser>();
  auto scanner = lib->CreateInstance<IObjectWithSite>(ie::CLASS_Brenmor_IE_BHO);
  ASSERT_EQ(scanner->SetSite(browser->Identity()), S_OK);
  auto probe = MakeComObject<TReadyStateProbe>(*browser.Get());
  const DWORD cookie = ConnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, probe->Identity());
  browser->Navigate("<html><body><a href='http://quarvel.test/files/rs6'>x</a></body></html>", "http://page.test/");
  EXPECT_EQ(probe->states, (std::vector<std::string>{"interactive unscanned", "complete scanned"}));
  DisconnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, cookie);
  EXPECT_EQ(scanner->SetSite(nullptr), S_OK);
}

}  // namespace
