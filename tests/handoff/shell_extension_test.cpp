// The file-manager extension as a host meets it: the real library loaded through its exports, the
// registry as the main program writes it, and a receiver window in this process that reads what the
// extension hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <cstdio>
#include <iostream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "handoff/linkbatch/command_line.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "handoff/linkbatch/upload_payload.h"
#include "handoff/linkbatch/utf.h"
#include "handoff/shellext/context_menu.h"
#include "handoff/shellext/extension.h"
#include "platform/com/object.h"
#include "platform/com/server_library.h"
#include "platform/registry.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell_ext.h"
#include "platform/window.h"
#include "receiver_escape.h"
#include "receiver_process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

namespace {

struct TBox {
  std::string text;
  std::string caption;
  unsigned type = 0;
};
std::mutex boxesLock;
std::vector<TBox> boxes;

}  // namespace

// This process is the extension's host: its message boxes are recorded here.
extern "C" __attribute__((visibility("default"))) int QvShellMessageBoxHandler(const char* text, const char* caption,
                                                                             unsigned type) {
  std::lock_guard guard(boxesLock);
  boxes.push_back({text, caption, type});
  return platform::IDOK;
}

namespace qv::shellext {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::HRESULT;
using platform::TComPtr;

std::vector<TBox> TakeBoxes() {
  std::lock_guard guard(boxesLock);
  return std::exchange(boxes, {});
}

class ShellExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) platform::RegDeleteKey(hive, kSettingsKey);
    platform::RegDeleteKey(Hive::LocalMachine, handoff::kInstallKey);
    ::setenv("XDG_DATA_HOME", qvtest::MakeTempDir("data-home").c_str(), 1);
    TakeBoxes();
    std::string error;
    server_ = platform::TComServerLibrary::Load(QVM_SHELLEXT_LIBRARY, &error);
    ASSERT_TRUE(server_) << error;
  }

  struct TObject {
    TComPtr<platform::IShellExtInit> init;
    TComPtr<platform::IContextMenu> menu;
  };
  TObject NewObject() {
    TObject object;
    object.init = server_->CreateInstance<platform::IShellExtInit>(kExtensionClsid);
    object.menu = object.init.As<platform::IContextMenu>();
    return object;
  }
  HRESULT Initialize(TObject& object, std::vector<std::string> files) {
    auto data = platform::MakeFileListDataObject(hostModule_, std::move(files));
    return object.init->Initialize(nullptr, data.Get(), nullptr);
  }
  // The item's text, or "" when the extension adds none.
  std::string MenuText(TObject& object) {
    platform::TMenu menu;
    const HRESULT added = object.menu->QueryContextMenu(&menu, 0, 100, 200, platform::CMF_NORMAL);
    if (added != 1 || menu.Items.size() != 1) return "";
    EXPECT_EQ(menu.Items[0].Id, 100u);
    return handoff::Utf16ToUtf8(menu.Items[0].Text).value_or("?");
  }
  HRESULT Invoke(TObject& object) {
    platform::CMINVOKECOMMANDINFO info;
    info.lpVerb = platform::MakeIntVerb(0);
    return object.menu->InvokeCommand(&info);
  }
  std::string File(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << name;
    return path;
  }

  platform::TComModule hostModule_;
  std::unique_ptr<platform::TComServerLibrary> server_;
  std::string folder_ = qvtest::MakeTempDir("files");
};

TEST_F(ShellExtensionTest, ThreeFilesArriveInOrderAsOnePayloadOfTheExactSize) {
  qvtest::ReceiverProcess receiver;
  const std::vector<std::string> files = {File("first.bin"), File("zweite Datei.txt"), File("трети.dat")};
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, files), platform::S_OK);
  EXPECT_EQ(MenuText(object), "Add to QV Manager");
  EXPECT_EQ(Invoke(object), platform::S_OK);
  EXPECT_TRUE(TakeBoxes().empty());

  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("message"), "upload");
  EXPECT_EQ(blocks[0].Get("status"), "ok");
  std::size_t units = 0;
  for (const auto& f : files) units += handoff::Utf8ToUtf16(f)->size();
  EXPECT_EQ(blocks[0].Get("size"), std::to_string(4 + 3 * 4 + 2 * units));
  EXPECT_EQ(blocks[0].All("path"), (std::vector<std::string>{qvtest::EscapeReceived(files[0]), qvtest::EscapeReceived(files[1]), qvtest::EscapeReceived(files[2])}));
}

TEST_F(ShellExtensionTest, TheSwitchOfTheMainProgramHidesTheItem) {
  const std::string file = File("a.txt");
  struct {
    std::optional<std::uint32_t> value;
    bool shown;
  } cases[] = {{1, false}, {7, false}, {0, true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    platform::RegDeleteValue(Hive::CurrentUser, kSettingsKey, kDisableExtensionValue);
    if (c.value) platform::RegSetDword(Hive::CurrentUser, kSettingsKey, kDisableExtensionValue, *c.value);
    auto object = NewObject();
    EXPECT_EQ(Initialize(object, {file}), c.shown ? platform::S_OK : platform::E_INVALIDARG) << c.value.value_or(99);
  }
}

// A registry that others may write to is not read: Initialize refuses the selection as it does for a
// switched-off extension, and the file manager shows no item.
TEST_F(ShellExtensionTest, ARegistryOthersMayWriteOffersNoItem) {
  const std::string registry = qvtest::MakeTempDir("shared") + "/registry.db";
  ASSERT_TRUE(qvtest::WriteFile(registry, "", 0666));
  const char* own = std::getenv("QVM_REGISTRY");
  const std::string kept = own ? own : "";
  ::setenv("QVM_REGISTRY", registry.c_str(), 1);
  auto object = NewObject();
  const HRESULT refused = Initialize(object, {File("a.txt")});
  if (kept.empty())
    ::unsetenv("QVM_REGISTRY");
  else
    ::setenv("QVM_REGISTRY", kept.c_str(), 1);
  EXPECT_EQ(refused, platform::E_INVALIDARG);
  EXPECT_EQ(Initialize(object, {File("a.txt")}), platform::S_OK);
}

TEST_F(ShellExtensionTest, TextsComeFromTheLanguageFileInItsCodePage) {
  // "Добавить в QV Manager" and its help text in code page 1251.
  const std::string cp1251 = qvtest::MakeTempDir("lang") + "/ru.lang";
  std::ofstream(cp1251, std::ios::binary) << "[Info]\r\nName=Russian\r\nCodepage=1251\r\n[IeIntegration]\r\n"
                                          << "MenuText=\xC4\xEE\xE1\xE0\xE2\xE8\xF2\xFC \xE2 QV Manager\r\n"
                                          << "CommandString=\xCF\xEE\xEC\xEE\xF9\xFC\r\n";
  platform::RegSetString(Hive::CurrentUser, kSettingsKey, kLanguageValue, cp1251);
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, {File("a.txt")}), platform::S_OK);
  EXPECT_EQ(MenuText(object), "Добавить в QV Manager");
  char16_t wide[64] = {};
  ASSERT_EQ(object.menu->GetCommandString(0, platform::GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 64),
            platform::S_OK);
  EXPECT_EQ(std::u16string(wide), u"Помощь");
  char narrow[64] = {};
  ASSERT_EQ(object.menu->GetCommandString(0, platform::GCS_HELPTEXTA, nullptr, narrow, 64), platform::S_OK);
  EXPECT_EQ(std::string(narrow), "Помощь");
  // Cut to the caller's buffer, the 8-bit form never inside a character.
  ASSERT_EQ(object.menu->GetCommandString(0, platform::GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 4),
            platform::S_OK);
  EXPECT_EQ(std::u16string(wide), u"Пом");
  ASSERT_EQ(object.menu->GetCommandString(0, platform::GCS_HELPTEXTA, nullptr, narrow, 6), platform::S_OK);
  EXPECT_EQ(std::string(narrow), "По");
  EXPECT_EQ(object.menu->GetCommandString(1, platform::GCS_HELPTEXTW, nullptr, narrow, 64), platform::E_INVALIDARG);
  EXPECT_EQ(object.menu->GetCommandString(0, platform::GCS_VERBA, nullptr, narrow, 64), platform::E_INVALIDARG);

  // The main program switches to a file without the section: the next selection shows the defaults.
  const std::string english = qvtest::MakeTempDir("lang") + "/en.lang";
  std::ofstream(english) << "[Info]\nName=English\n";
  platform::RegSetString(Hive::CurrentUser, kSettingsKey, kLanguageValue, english);
  platform::RegSetString(Hive::LocalMachine, kSettingsKey, kLanguageValue, cp1251);  // the user's value wins
  auto next = NewObject();
  ASSERT_EQ(Initialize(next, {File("b.txt")}), platform::S_OK);
  EXPECT_EQ(MenuText(next), "Add to QV Manager");
  // Local machine's value when the user has none.
  platform::RegDeleteValue(Hive::CurrentUser, kSettingsKey, kLanguageValue);
  auto third = NewObject();
  ASSERT_EQ(Initialize(third, {File("c.txt")}), platform::S_OK);
  EXPECT_EQ(MenuText(third), "Добавить в QV Manager");
  // Neither hive names a language: the defaults again.
  platform::RegDeleteValue(Hive::LocalMachine, kSettingsKey, kLanguageValue);
  auto fourth = NewObject();
  ASSERT_EQ(Initialize(fourth, {File("d.txt")}), platform::S_OK);
  EXPECT_EQ(MenuText(fourth), "Add to QV Manager");
}

TEST_F(ShellExtensionTest, TheShippedLanguageFilesCarryTheMenuTexts) {
  // The files the program ships, each in its own code page: the menu follows the chosen language.
  const struct {
    const char* file;
    const char* menu;
  } cases[] = {{"ru.lang", "Добавить в QV Manager"},
               {"es.lang", "Añadir a QV Manager"},
               {"pt.lang", "Adicionar ao QV Manager"},
               {"default.lang", "Add to QV Manager"},
               {"en.lang", "Add to QV Manager"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(QVM_SOURCE_DIR) + "/lang/" + c.file;
    platform::RegSetString(Hive::CurrentUser, kSettingsKey, kLanguageValue, path);
    auto object = NewObject();
    ASSERT_EQ(Initialize(object, {File("a.txt")}), platform::S_OK);
    EXPECT_EQ(MenuText(object), c.menu);
  }
}

TEST_F(ShellExtensionTest, WithoutTheProgramTheWarningIsShownAndTheCallSucceeds) {
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, {File("a.txt")}), platform::S_OK);
  EXPECT_EQ(Invoke(object), platform::S_OK);
  const auto shown = TakeBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "QV manager is not running. Please, start.");
  EXPECT_EQ(shown[0].caption, "QV Manager");
  EXPECT_EQ(shown[0].type, platform::MB_ICONWARNING);
}

// A 64-bit file manager's install may be recorded under the second key only: the program is started
// from it.
TEST_F(ShellExtensionTest, TheProgramIsStartedFromTheSecondInstallKey) {
  const std::string out = qvtest::MakeTempDir("started") + "/received.txt";
  std::string commandLine;
  for (const auto& arg : qvtest::ReceiverArgv(out)) commandLine += handoff::QuoteCommandLineArgument(arg) + " ";
  ASSERT_TRUE(
      platform::RegSetString(Hive::LocalMachine, handoff::kInstallKeyWow64, handoff::kExePathValue, commandLine));
  ASSERT_TRUE(platform::RegSetString(Hive::LocalMachine, handoff::kInstallKeyWow64, handoff::kInstallDirValue,
                                     qvtest::MakeTempDir("install")));
  const std::string file = File("a.txt");
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, {file}), platform::S_OK);
  EXPECT_EQ(Invoke(object), platform::S_OK);
  EXPECT_TRUE(TakeBoxes().empty());
  const auto blocks = qvtest::WaitForBlocks(out, 1);
  qvtest::CloseReceiver(platform::FindWindow(handoff::kQvManagerWindowTitle));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("path"), std::vector<std::string>{qvtest::EscapeReceived(file)});
}

TEST_F(ShellExtensionTest, FilesThatCannotBeHandedOverAreNamedWithTheirReasonAndTheOthersGo) {
  qvtest::ReceiverProcess receiver;
  const std::string lang = qvtest::MakeTempDir("lang") + "/x.lang";
  std::ofstream(lang) << "[IeIntegration]\nErrorText=Fehler %s %n %x %d!\n";
  platform::RegSetString(Hive::CurrentUser, kSettingsKey, kLanguageValue, lang);
  const std::string tooLong = "/" + std::string(300, 'x');
  // A name in another encoding (Latin-1 "café"), as a file manager hands it over: bytes, not UTF-8.
  const std::string latin1 = folder_ + "/caf\xE9.txt";
  std::ofstream(latin1) << "x";

  struct TCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> named;  // the warning names these, with their reasons
    bool sent;
  };
  const std::string kept = File("kept.txt");
  const TCase cases[] = {
      {"too_long_alone", {tooLong}, {tooLong + " (its path is longer than 260 characters)"}, false},
      {"not_utf8_alone",
       {latin1},
       {folder_ + "/caf\\xE9.txt (its name is not UTF-8 text, which the hand-off cannot carry)"},
       false},
      {"both_beside_a_good_one",
       {tooLong, latin1, kept},
       {tooLong + " (its path is longer than 260 characters)",
        folder_ + "/caf\\xE9.txt (its name is not UTF-8 text, which the hand-off cannot carry)"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = NewObject();
    ASSERT_EQ(Initialize(object, c.files), platform::S_OK);
    EXPECT_EQ(Invoke(object), platform::S_OK);
    const auto shown = TakeBoxes();
    // One warning, no "Error # 6": the files were there, and each one is named with the true reason.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, platform::MB_ICONWARNING);
    for (const auto& line : c.named) EXPECT_NE(shown[0].text.find("\n" + line), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].text.find("Fehler"), std::string::npos);
    if (c.sent) {
      const auto blocks = receiver.WaitForBlocks(1);
      ASSERT_EQ(blocks.size(), 1u);  // the invocations before sent nothing
      EXPECT_EQ(blocks[0].All("path"), std::vector<std::string>{qvtest::EscapeReceived(kept)});
    }
  }

  // An empty selection is the one "no files" case: its code reaches the language file's error text, in
  // which only "%d" is replaced; the rest is shown as it stands.
  auto empty = NewObject();
  ASSERT_EQ(Initialize(empty, {}), platform::S_OK);
  EXPECT_EQ(Invoke(empty), platform::S_OK);
  const auto shown = TakeBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Fehler %s %n %x 6!");
  EXPECT_EQ(shown[0].type, platform::MB_ICONERROR);
}

TEST_F(ShellExtensionTest, MenuRequestsTheExtensionDeclines) {
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, {File("a.txt")}), platform::S_OK);
  platform::TMenu menu;
  EXPECT_EQ(object.menu->QueryContextMenu(&menu, 0, 1, 10, platform::CMF_DEFAULTONLY), 0);
  EXPECT_TRUE(menu.Items.empty());
  platform::CMINVOKECOMMANDINFO byText;
  static const char verb[] = "open";
  byText.lpVerb = reinterpret_cast<platform::UINT_PTR>(verb);
  EXPECT_EQ(object.menu->InvokeCommand(&byText), platform::E_INVALIDARG);
  platform::CMINVOKECOMMANDINFO other;
  other.lpVerb = platform::MakeIntVerb(1);
  EXPECT_EQ(object.menu->InvokeCommand(&other), platform::E_INVALIDARG);
  // The item goes where the host asks, with its bitmap.
  platform::TMenu hostMenu;
  platform::InsertMenu(&hostMenu, 0, platform::MF_BYPOSITION, 1, u"Open");
  platform::InsertMenu(&hostMenu, 1, platform::MF_BYPOSITION, 2, u"Delete");
  ASSERT_EQ(object.menu->QueryContextMenu(&hostMenu, 1, 50, 60, platform::CMF_NORMAL), 1);
  ASSERT_EQ(hostMenu.Items.size(), 3u);
  EXPECT_EQ(hostMenu.Items[1].Id, 50u);
  ASSERT_TRUE(hostMenu.Items[1].UncheckedBitmap);
  EXPECT_EQ(hostMenu.Items[1].UncheckedBitmap->Width, 13);
  EXPECT_EQ(hostMenu.Items[1].UncheckedBitmap->Bgr.size(), 13u * 13u * 3u);
  EXPECT_FALSE(hostMenu.Items[1].CheckedBitmap);
  // No data object: no selection.
  auto empty = NewObject();
  EXPECT_EQ(empty.init->Initialize(nullptr, nullptr, nullptr), platform::E_INVALIDARG);
}

// A host's data object that offers no file list (a selection of something other than files).
class TNoFileListDataObject final : public platform::TComObject<platform::IDataObject> {
 public:
  using TComObject::TComObject;
  HRESULT GetData(const platform::FORMATETC&, platform::STGMEDIUM* medium) override {
    if (medium) *medium = {};
    return platform::DV_E_FORMATETC;
  }
};

// Each selection replaces the one before; a selection that cannot be read whole leaves none, so choosing
// the item then hands nothing over.
TEST_F(ShellExtensionTest, ASelectionIsTakenWholeOrNotAtAll) {
  qvtest::ReceiverProcess receiver;
  const std::string first = File("first.txt");
  const std::function<HRESULT(TObject&)> unreadable[] = {
      [&](TObject& object) {
        return Initialize(object, {first, ""});
      },  // a name that cannot be read
      [&](TObject& object) {
        auto data = platform::MakeComObject<TNoFileListDataObject, platform::IDataObject>(hostModule_);
        return object.init->Initialize(nullptr, data.Get(), nullptr);
      }};
  for (const auto& initialize : unreadable) {
    auto object = NewObject();
    ASSERT_EQ(Initialize(object, {first}), platform::S_OK);
    EXPECT_EQ(initialize(object), platform::E_INVALIDARG);
    EXPECT_EQ(Invoke(object), platform::S_OK);
    const auto shown = TakeBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Error # 6 in PassFiles().");
  }
  auto object = NewObject();
  ASSERT_EQ(Initialize(object, {first}), platform::S_OK);
  const std::string second = File("second.txt");
  ASSERT_EQ(Initialize(object, {second}), platform::S_OK);
  EXPECT_EQ(Invoke(object), platform::S_OK);
  // The program's first block: nothing was handed over before.
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0].All("path"), std::vector<std::string>{qvtest::EscapeReceived(second)});
}

TEST_F(ShellExtensionTest, ObjectsAndFactoriesKeepTheLibraryLoaded) {
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_OK);
  TComPtr<platform::IClassFactory> factory;
  ASSERT_EQ(server_->GetClassObject(kExtensionClsid, platform::IClassFactory::kIid, factory.Put()), platform::S_OK);
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_FALSE);
  TComPtr<platform::IContextMenu> menu;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::IContextMenu::kIid, menu.Put()), platform::S_OK);
  TComPtr<platform::IUnknown> outer = menu.As<platform::IUnknown>();
  void* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), platform::IUnknown::kIid, &aggregated), platform::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(true), platform::S_OK);
  factory.Reset();
  // One count for both interfaces: a reference taken through one is returned through the other.
  auto init = menu.As<platform::IShellExtInit>();
  ASSERT_TRUE(init);
  EXPECT_TRUE(platform::SameObject(init.Get(), menu.Get()));
  EXPECT_EQ(menu->AddRef(), 4u);  // menu, outer, init and this one
  EXPECT_EQ(init->Release(), 3u);
  menu.Reset();
  init.Reset();
  outer.Reset();
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_FALSE);  // still locked
  TComPtr<platform::IClassFactory> again;
  ASSERT_EQ(server_->GetClassObject(kExtensionClsid, platform::IClassFactory::kIid, again.Put()), platform::S_OK);
  again->LockServer(false);
  again.Reset();
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_OK);

  void* none = nullptr;
  EXPECT_EQ(server_->GetClassObject(platform::IUnknown::kIid, platform::IClassFactory::kIid, &none),
            platform::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_OK);
}

// The lines the extension wrote to the debug output, without their "ThreadId = N, Type = SHELL: " heads.
std::vector<std::string> TraceLines(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(qvtest::ReadFile(file));
  for (std::string line; std::getline(in, line);) {
    const auto head = line.find("Type = SHELL: ");
    if (head != std::string::npos) lines.push_back(line.substr(head + 14));
  }
  return lines;
}

TEST_F(ShellExtensionTest, EveryServerOperationTracesItselfAndTheCountItChanged) {
  const std::string debugFile = qvtest::MakeTempDir("debug") + "/debug.txt";
  ::setenv("QVM_DEBUG_OUTPUT", debugFile.c_str(), 1);
  TComPtr<platform::IClassFactory> factory;
  ASSERT_EQ(server_->GetClassObject(kExtensionClsid, platform::IClassFactory::kIid, factory.Put()), platform::S_OK);
  TComPtr<platform::IContextMenu> menu;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::IContextMenu::kIid, menu.Put()), platform::S_OK);
  void* none = nullptr;
  EXPECT_EQ(menu->QueryInterface(platform::IClassFactory::kIid, &none), platform::E_NOINTERFACE);
  EXPECT_EQ(menu->AddRef(), 2u);
  EXPECT_EQ(menu->Release(), 1u);
  menu.Reset();
  factory.Reset();
  EXPECT_EQ(server_->CanUnloadNow(), platform::S_OK);
  ::unsetenv("QVM_DEBUG_OUTPUT");

  // In order, among the object's other lines (the factory's own references, the menu's lines).
  const std::vector<std::string> expected = {
      "DllGetClassObject",         "IFactory::QueryInterface",  "  return S_OK",     "IFactory::CreateInstance",
      "Extension::Extension",      "Extension::QueryInterface", "  m_RefCount = 2",  "  return S_OK",
      "Extension::QueryInterface", "  return E_NOINTERFACE",    "Extension::AddRef", "  m_RefCount = 2",
      "  return m_RefCount",       "Extension::Release",        "  m_RefCount = 1",  "  return m_RefCount",
      "Extension::Release",        "  m_RefCount = 0",          "  delete this",     "Extension::~Extension",
      "IFactory::Release",         "  m_RefCount = 0",          "  delete this",     "DllCanUnloadNow"};
  const auto lines = TraceLines(debugFile);
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(at, lines.end()) << "\"" << line << "\" in order in:\n" << qvtest::ReadFile(debugFile);
    ++at;
  }
}

// Each menu operation the host calls opens what it traces with its own name, before the menu's work.
TEST_F(ShellExtensionTest, EveryMenuOperationTracesItsName) {
  const std::string debugFile = qvtest::MakeTempDir("debug") + "/debug.txt";
  auto object = NewObject();
  const std::string file = File("a.txt");
  platform::TMenu menu;
  char16_t help[64] = {};
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"Extension::Initialize", [&] { return Initialize(object, {file}); }},
      {"Extension::QueryContextMenu",
       [&] { return object.menu->QueryContextMenu(&menu, 0, 100, 200, platform::CMF_NORMAL); }},
      {"Extension::GetCommandString",
       [&] {
         return object.menu->GetCommandString(0, platform::GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(help), 64);
       }},
      {"Extension::InvokeCommand", [&] { return Invoke(object); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    fs::remove(debugFile);
    ::setenv("QVM_DEBUG_OUTPUT", debugFile.c_str(), 1);
    const HRESULT result = call();
    ::unsetenv("QVM_DEBUG_OUTPUT");
    EXPECT_TRUE(platform::Succeeded(result)) << result;
    const auto lines = TraceLines(debugFile);
    ASSERT_FALSE(lines.empty()) << "nothing traced";
    EXPECT_EQ(lines.front(), name) << qvtest::ReadFile(debugFile);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(name)), 1) << qvtest::ReadFile(debugFile);
  }
  TakeBoxes();  // the invocation's warning that no program runs
}

// Where the hooks go for this user: the file managers look there.
std::string KdeServiceMenuPath() {
  return std::string(std::getenv("XDG_DATA_HOME")) + "/kio/servicemenus/qv-manager-add-files.desktop";
}
std::string GnomeScriptPath() { return std::string(std::getenv("XDG_DATA_HOME")) + "/nautilus/scripts/Add to QV Manager"; }

using qvtest::ReadFile;

TEST_F(ShellExtensionTest, RegisterThenUnregisterLeavesNothing) {
  const std::string clsid = platform::GuidToString(kExtensionClsid);
  const std::string classKey = "CLSID\\" + clsid;
  const std::string handler = std::string("*\\ShellEx\\ContextMenuHandlers\\") + kRegistrationName;
  const std::string kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
  const auto entries = [&] {
    std::vector<std::string> found;
    if (platform::RegQueryValue(Hive::LocalMachine, kApprovedKey, clsid)) found.push_back("approved");
    if (platform::RegKeyExists(Hive::ClassesRoot, classKey)) found.push_back("class");
    if (platform::RegKeyExists(Hive::ClassesRoot, classKey + "\\InprocServer32")) found.push_back("server");
    if (platform::RegKeyExists(Hive::ClassesRoot, handler)) found.push_back("handler");
    if (fs::exists(KdeServiceMenuPath())) found.push_back("kde");
    if (fs::exists(GnomeScriptPath())) found.push_back("gnome");
    return found;
  };

  // On a fresh registry (nothing set up, not even the approval list) the registration makes what it needs.
  platform::RegDeleteKey(Hive::LocalMachine, kApprovedKey);
  ASSERT_FALSE(platform::RegKeyExists(Hive::LocalMachine, kApprovedKey));
  ASSERT_EQ(server_->RegisterServer(), platform::S_OK);
  EXPECT_EQ(entries(), (std::vector<std::string>{"approved", "class", "server", "handler", "kde", "gnome"}));
  EXPECT_EQ(platform::RegQueryValue(Hive::LocalMachine, kApprovedKey, clsid)->text, kRegistrationName);
  EXPECT_EQ(platform::RegQueryValue(Hive::ClassesRoot, classKey, "")->text, kRegistrationName);
  EXPECT_EQ(platform::RegQueryValue(Hive::ClassesRoot, classKey + "\\InprocServer32", "")->text,
            fs::canonical(QVM_SHELLEXT_LIBRARY).string());
  EXPECT_EQ(platform::RegQueryValue(Hive::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel")->text,
            "Apartment");
  EXPECT_EQ(platform::RegQueryValue(Hive::ClassesRoot, handler, "")->text, clsid);
  const std::string host = fs::path(QVM_SHELLEXT_LIBRARY).parent_path().string() + "/qv-shell-menu";
  EXPECT_NE(ReadFile(KdeServiceMenuPath()).find("Exec=\"" + host + "\" --invoke -- %F"), std::string::npos);
  EXPECT_NE(ReadFile(KdeServiceMenuPath()).find("Name=Add to QV Manager"), std::string::npos);
  EXPECT_NE(ReadFile(GnomeScriptPath()).find("exec '" + host + "' --invoke -- \"$@\""), std::string::npos);
  EXPECT_TRUE((fs::status(GnomeScriptPath()).permissions() & fs::perms::owner_exec) != fs::perms::none);

  EXPECT_EQ(server_->UnregisterServer(), platform::S_OK);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(platform::RegKeyExists(Hive::LocalMachine, kApprovedKey));  // the system's key stays
  EXPECT_EQ(server_->UnregisterServer(), platform::S_OK);                 // on a clean registry too

  // A file of the user's own under the hook's name is not touched.
  fs::create_directories(fs::path(GnomeScriptPath()).parent_path());
  std::ofstream(GnomeScriptPath()) << "#!/bin/sh\necho mine\n";
  EXPECT_EQ(server_->UnregisterServer(), platform::S_OK);
  EXPECT_TRUE(fs::exists(GnomeScriptPath()));
}

// The hooks are written only into the user's own data folder, and never through a link: su keeps
// XDG_DATA_HOME, so root's registration may be handed the folder of another user, who could have put a
// link to a file of root's in the place of the file being written.
TEST_F(ShellExtensionTest, HooksGoOnlyIntoTheUsersOwnFolderAndNeverThroughALink) {
  const std::string victimFolder = qvtest::MakeTempDir("victim"), victim = victimFolder + "/root-only";
  constexpr char kVictim[] = "root's own\n";
  const std::string kde = "/kio/servicemenus/qv-manager-add-files.desktop";
  const std::string gnome = "/nautilus/scripts/Add to QV Manager";
  // What stands in the hooks' places before the registration: a link to the victim, or a file of the
  // other user's; "theirs" makes the data folder itself the other user's.
  struct TCase {
    const char* what;
    bool theirs;
    std::vector<std::string> links;  // below the data folder
    std::string othersFile;          // below the data folder
    bool written;
  };
  const TCase cases[] = {
      {"the other user's data folder, with links at the new files' names",
       true,
       {kde + ".new", gnome + ".new"},
       "",
       false},
      {"the other user's data folder, with links at the hooks' names", true, {kde, gnome}, "", false},
      {"the user's own folder with links left at the new files' names",
       false,
       {kde + ".new", gnome + ".new"},
       "",
       true},
      {"the user's own folder with links at the hooks' names", false, {kde, gnome}, "", true},
      {"the user's own folder with a file of the other user's at a new file's name", false, {}, kde + ".new", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.theirs || !c.othersFile.empty()) && !qvtest::CanActAsOtherUser()) {
      std::cout << "skipped without root (needs another user): " << c.what << "\n";
      continue;
    }
    ASSERT_TRUE(qvtest::WriteFile(victim, kVictim, 0600));
    std::string home = qvtest::MakeTempDir("data-home");
    const auto makeFolders = [](const std::string& top) {
      return qvtest::MakeFolder(top + "/kio", 0755) && qvtest::MakeFolder(top + "/kio/servicemenus", 0755) &&
             qvtest::MakeFolder(top + "/nautilus", 0755) && qvtest::MakeFolder(top + "/nautilus/scripts", 0755);
    };
    if (c.theirs) {
      // The other user's folders in a sticky folder open to everyone, with the links that user made.
      ASSERT_TRUE(qvtest::MakeFolder(home + "/shared", 01777));
      home += "/shared/theirs";
      const std::string h = home, v = victim;
      std::vector<std::string> links;
      for (const auto& link : c.links) links.push_back(home + link);
      const std::string kio = home + "/kio", menus = kio + "/servicemenus", naut = home + "/nautilus",
                        scripts = naut + "/scripts";
      const char *ph = h.c_str(), *pk = kio.c_str(), *pm = menus.c_str(), *pn = naut.c_str(), *ps = scripts.c_str(),
                 *pv = v.c_str(), *l0 = links[0].c_str(), *l1 = links[1].c_str();
      ASSERT_TRUE(qvtest::PlantAsOtherUser([=] {
        for (const char* folder : {ph, pk, pm, pn, ps})
          if (mkdir(folder, 0755) != 0) return 1;
        return symlink(pv, l0) | symlink(pv, l1);
      }));
    } else {
      ASSERT_TRUE(makeFolders(home));
      for (const auto& link : c.links) ASSERT_EQ(symlink(victim.c_str(), (home + link).c_str()), 0);
      if (!c.othersFile.empty()) {
        ASSERT_TRUE(qvtest::WriteFile(home + c.othersFile, "theirs", 0644));
        ASSERT_EQ(chown((home + c.othersFile).c_str(), qvtest::kOtherUid, qvtest::kOtherGid), 0);
      }
    }
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_EQ(server_->RegisterServer(), c.written ? platform::S_OK : platform::E_FAIL);
    EXPECT_EQ(ReadFile(victim), kVictim);
    struct stat st {};
    ASSERT_EQ(lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const std::string& hook : {kde, gnome}) {
      const bool file = lstat((home + hook).c_str(), &st) == 0 && S_ISREG(st.st_mode);
      EXPECT_EQ(file, c.written) << hook;
      if (c.written) {
        EXPECT_EQ(st.st_mode & 07777, 0755u) << hook;
        EXPECT_NE(ReadFile(home + hook).find("QV Manager file-manager extension"), std::string::npos) << hook;
        EXPECT_FALSE(qvtest::Exists(home + hook + ".new")) << hook;
      }
    }
    EXPECT_EQ(server_->UnregisterServer(), platform::S_OK);
  }
}

// A registration that cannot be completed (here the file managers' data folder is a file, so the menu
// hooks cannot be written) fails and takes back what it had written.
TEST_F(ShellExtensionTest, ARegistrationThatCannotBeCompletedFailsAndLeavesNothing) {
  const std::string blocked = qvtest::MakeTempDir("blocked") + "/data";
  std::ofstream(blocked) << "a file where a folder belongs";
  ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  const std::string clsid = platform::GuidToString(kExtensionClsid);
  EXPECT_EQ(server_->RegisterServer(), platform::E_FAIL);
  EXPECT_FALSE(platform::RegQueryValue(
      Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", clsid));
  EXPECT_FALSE(platform::RegKeyExists(Hive::ClassesRoot, "CLSID\\" + clsid));
  EXPECT_FALSE(
      platform::RegKeyExists(Hive::ClassesRoot, std::string("*\\ShellEx\\ContextMenuHandlers\\") + kRegistrationName));
}

}  // namespace
}  // namespace qv::shellext
