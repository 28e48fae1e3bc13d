// The companion programs as a person or a script starts them: each one's usage, registering the
// components from a fresh registry and by a relative name, and libraries that are not whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "handoff/shellext/context_menu.h"
#include "handoff/shellext/extension.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using qvtest::RunProgram;
using qvtest::TRunOptions;

// Lists every path under the folder at any depth, so comparing with an empty vector shows a
// program left nothing behind; a folder that cannot be opened also gives an empty list, because
// the error_code form of the iterator yields no entries instead of throwing.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) names.push_back(e.path().string());
  return names;
}

class CompanionProgramsTest : public ::testing::Test {
 protected:
  // QVM_REGISTRY is set in this process as well as in the children's environment, so the registry
  // queries made by the tests here and the programs they start name the same file.
  void SetUp() override {
    qvtest::UseFreshFolders();
    // A registry file that does not exist yet: nothing has been set up, as on a fresh machine.
    registry_ = qvtest::MakeTempDir("registry") + "/registry.db";
    ::setenv("QVM_REGISTRY", registry_.c_str(), 1);
    dataHome_ = qvtest::MakeTempDir("data-home");
  }
  // Each child is pointed at this test's registry file and at its data home through XDG_DATA_HOME;
  // callers add further variables to env.
  TRunOptions Options(const std::string& workDir = {}) const {
    TRunOptions o;
    o.workDir = workDir;
    o.env = {{"QVM_REGISTRY", registry_}, {"XDG_DATA_HOME", dataHome_}};
    return o;
  }
  // "kde" gives the KDE service-menu file under the data home; any other name gives the nautilus
  // script.
  std::string Hook(const std::string& which) const {
    return dataHome_ + (which == "kde" ? "/kio/servicemenus/qv-manager-add-files.desktop"
                                       : "/nautilus/scripts/Add to QV Manager");
  }

  std::string registry_;
  std::string dataHome_;
};

// For each program and both help flags: the program runs in empty work, home and runtime folders,
// must exit 0, and must print a usage line starting with its own file name with nothing on
// standard error. No folder may gain an entry, and the registry file must never be created.
TEST_F(CompanionProgramsTest, EveryProgramPrintsItsUsageAndTouchesNothing) {
  const std::string programs[] = {QVM_QV_HELPER,     QVM_SEND_LINKS, QVM_TARNIK,  QVM_OPERA_OPTIONS, QVM_SHELL_MENU,
                                  QVM_XPCOM_HOST,    QVM_PAGE_HOST,  QVM_REGSVR,  QVM_QVREG};
  for (const std::string& program : programs) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(program + " " + ask);
      const std::string work = qvtest::MakeTempDir("work");
      const std::string home = qvtest::MakeTempDir("home");
      const std::string runtime = qvtest::MakeTempDir("runtime");
      TRunOptions o = Options(work);
      // Nothing to show windows on and nothing to hand over to: the usage needs neither.
      o.env.insert(o.env.end(), {{"QVM_HOME", home}, {"QVM_RUNTIME_DIR", runtime}, {"HOME", home},
                                 {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
      // A program that hangs ends as a timedOut failure instead of stopping the test run.
      o.timeout = std::chrono::seconds(30);
      const auto run = RunProgram({program, ask}, o);
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // rfind with position 0 gives 0 only when the output starts with the text; filename() drops
      // the folder, so a program given as /a/b/prog must print "usage: prog".
      EXPECT_EQ(run.out.rfind("usage: " + fs::path(program).filename().string(), 0), 0u) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Entries(work), std::vector<std::string>{});
      EXPECT_EQ(Entries(home), std::vector<std::string>{});
      EXPECT_EQ(Entries(runtime), std::vector<std::string>{});
      EXPECT_EQ(Entries(dataHome_), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(registry_));
    }
  }
}

// The library is registered by its bare file name from its own folder; the checks show the
// registry and both hooks hold the full canonical path, and that /u removes the class key and both
// hooks.
TEST_F(CompanionProgramsTest, TheFileManagerMenuRegistersByARelativeNameOnAFreshRegistry) {
  const fs::path library = fs::canonical(QVM_SHELLEXT_LIBRARY);
  const std::string host = (library.parent_path() / "qv-shell-menu").string();
  const auto run = RunProgram({QVM_REGSVR, library.filename().string()}, Options(library.parent_path().string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The InprocServer32 default value (the empty name) must be the canonical path, not the relative
  // name given on the command line.
  const std::string classKey = "CLSID\\" + platform::GuidToString(qv::shellext::kExtensionClsid);
  EXPECT_EQ(platform::RegQueryValue(Hive::ClassesRoot, classKey + "\\InprocServer32", "")->text, library.string());
  EXPECT_TRUE(platform::RegQueryValue(Hive::LocalMachine,
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                                      platform::GuidToString(qv::shellext::kExtensionClsid)));
  // Both hooks start the host by its full path, from whatever folder the file manager runs them in.
  EXPECT_NE(qvtest::ReadFile(Hook("kde")).find("Exec=\"" + host + "\" --invoke -- %F"), std::string::npos)
      << qvtest::ReadFile(Hook("kde"));
  EXPECT_NE(qvtest::ReadFile(Hook("gnome")).find("exec '" + host + "' --invoke"), std::string::npos);
  // A "./" in the KDE hook would make it depend on the folder the file manager runs it in.
  EXPECT_EQ(qvtest::ReadFile(Hook("kde")).find("./"), std::string::npos);

  const auto undo = RunProgram({QVM_REGSVR, "/u", library.filename().string()}, Options(library.parent_path().string()));
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(platform::RegKeyExists(Hive::ClassesRoot, classKey));
  EXPECT_FALSE(fs::exists(Hook("kde")));
  EXPECT_FALSE(fs::exists(Hook("gnome")));
}

// The same rule for the page-scanner library: each of its three class ids must record the full
// path after a registration by relative name.
TEST_F(CompanionProgramsTest, ThePageScannerRecordsItsFullPathWhenRegisteredByARelativeName) {
  const fs::path library = fs::canonical(QVM_IE_LIBRARY);
  const auto run = RunProgram({QVM_REGSVR, "/s", library.filename().string()}, Options(library.parent_path().string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* clsid : {"{9DFE2FE9-CF99-4ADF-A28E-9B5ADB8DC74F}", "{6AA40521-14E7-4B1D-B1B4-98528C1388C9}",
                            "{D5AD327A-A089-4F04-89FD-4EA9812B3913}"}) {
    SCOPED_TRACE(clsid);
    const auto server = platform::RegQueryValue(Hive::ClassesRoot, std::string("CLSID\\") + clsid + "\\InprocServer32", "");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->text, library.string());
  }
  // Unregistering by the full path, with no working folder given, must also succeed.
  EXPECT_EQ(RunProgram({QVM_REGSVR, "/s", "/u", library.string()}, Options()).exitCode, 0);
}

// Each library is copied cut to 1000 bytes, 64 bytes, half its size and all but its last byte; the
// program must refuse each copy with its own cannot-load code and name the file with "is cut
// short" on standard error.
TEST_F(CompanionProgramsTest, ALibraryCutShortIsRefusedWithTheLoadErrorNotABusError) {
  const std::string dir = qvtest::MakeTempDir("cut");
  struct TCase {
    const char* name;
    std::string program;
    std::string library;
    int exitCode;  // the program's "cannot load" code
  };
  const TCase cases[] = {
      {"regsvr_shell_extension", QVM_REGSVR, QVM_SHELLEXT_LIBRARY, 3},
      {"regsvr_page_scanner", QVM_REGSVR, QVM_IE_LIBRARY, 3},
      {"xpcom_host", QVM_XPCOM_HOST, QVM_XPCOM_LIBRARY, 1},
  };
  for (const auto& c : cases) {
    const std::string whole = qvtest::ReadFile(c.library);
    // More than 4096 bytes makes every one of the four lengths a real cut shorter than the file.
    ASSERT_GT(whole.size(), 4096u);
    for (const std::size_t keep : {std::size_t{1000}, std::size_t{64}, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(std::string(c.name) + " keeping " + std::to_string(keep) + " bytes");
      const std::string cut = dir + "/" + c.name + "-" + std::to_string(keep) + ".so";
      // The temporary stream is flushed and closed at the end of the statement, before the program
      // reads the file.
      std::ofstream(cut, std::ios::binary) << whole.substr(0, keep);
      const auto run = RunProgram({c.program, cut}, Options(dir));
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_NE(run.err.find(cut), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("is cut short"), std::string::npos) << run.err;
    }
  }
}

TEST_F(CompanionProgramsTest, DebugLinesReachTheTerminalOnlyWhenAskedFor) {
  // The components' traces are debug output: a terminal shows only what is meant for the user, unless
  // QVM_DEBUG_OUTPUT asks for them (1: standard error, else a file).
  const std::string library = fs::canonical(QVM_SHELLEXT_LIBRARY).string();
  const std::string file = qvtest::MakeTempDir("files") + "/selected.bin";
  std::ofstream(file) << "x";
  const std::string debugFile = qvtest::MakeTempDir("debug") + "/debug.txt";
  using Lines = std::vector<std::string>;
  struct TCase {
    const char* name;
    Lines argv;
    std::string debugOutput;  // QVM_DEBUG_OUTPUT
    std::string out;          // exactly, or "*" for anything
    Lines traces;             // trace lines that must appear where asked for, in this order
  };
  // An empty debugOutput means traces go nowhere: standard error must stay empty and no debug file
  // may appear.
  const TCase cases[] = {
      {"register_silently", {QVM_REGSVR, "/s", library}, "", "", {}},
      {"unregister_silently", {QVM_REGSVR, "/s", "/u", library}, "", "", {}},
      {"register", {QVM_REGSVR, library}, "", "DllRegisterServer in " + library + " succeeded.\n", {}},
      {"menu_items", {QVM_SHELL_MENU, "--list", file}, "", "*", {}},
      {"register_traced_to_stderr",
       {QVM_REGSVR, "/s", library},
       "1",
       "",
       {"AttachProcess", "DllRegisterServer", "RegisterServer", "RegisterContextMenuHandler", "DetachProcess"}},
      {"unregister_traced_to_a_file",
       {QVM_REGSVR, "/s", "/u", library},
       debugFile,
       "",
       // The last one comes while the process ends, after its static objects have gone.
       {"DllUnregisterServer", "UnregisterContextMenuHandler", "UnregisterServer", "DetachProcess"}},
      {"menu_items_traced_to_a_file",
       {QVM_SHELL_MENU, "--list", file},
       debugFile,
       "*",
       {"DllGetClassObject", "IFactory::CreateInstance", "Extension::Extension", "Extension::Initialize",
        "Extension::QueryContextMenu", "Extension::~Extension"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps traces from an earlier case from passing this case's checks,
    // or failing its no-file check.
    fs::remove(debugFile);
    TRunOptions o = Options();
    // An empty QVM_DEBUG_OUTPUT is passed explicitly, so a value inherited from the environment
    // running the tests cannot turn traces on.
    o.env.insert(o.env.end(), {{"QVM_DEBUG_OUTPUT", c.debugOutput}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    const auto run = RunProgram(c.argv, o);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (c.out != "*") EXPECT_EQ(run.out, c.out);
    if (c.debugOutput != "1") EXPECT_EQ(run.err, "");
    if (c.debugOutput.empty()) EXPECT_FALSE(fs::exists(debugFile));
    // With "1" the traces are read from standard error; otherwise from the debug file, which an
    // empty setting must not have created.
    const std::string traced = c.debugOutput == "1" ? run.err : qvtest::ReadFile(debugFile);
    // at carries over between lines, so each trace must be found at or after the previous one; a
    // trace logged out of order fails even when all of them are present.
    std::size_t at = 0;
    for (const auto& line : c.traces) {
      at = traced.find("Type = SHELL: " + line + "\n", at);
      ASSERT_NE(at, std::string::npos) << line << " in order in:\n" << traced;
    }
  }
}

}  // namespace
