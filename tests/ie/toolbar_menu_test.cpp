// The toolbar band's menu and the component's refusal to work inside the desktop's file manager, through
// qv-page-host as a browser runs them: what a person reads in the message boxes and what the options
// file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ie/plugin_options.h"
#include "page_host_run.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunPageHost;

constexpr const char* kPage = "<p>Get <a href='http://quarvel.test/files/abc12'>my file</a> now</p>";

class ToolbarMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);  // a fresh options file per test
    ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
  }
  std::string OptionsFile() const { return std::string(std::getenv("QVM_HOME")) + "/qvplug.opt"; }
};

TEST_F(ToolbarMenuTest, IgnoreThisDomainAddsThePagesHostOnceWithItsTwoMessages) {
  const std::vector<std::string> onNews = {"--url", "http://www.news.example/today.html"};
  auto args = onNews;
  args.push_back("--ignore-site");

  const auto first = RunPageHost(kPage, args);
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_TRUE(first.Printed("groups 1"));  // the page itself keeps its buttons until it is shown again
  EXPECT_TRUE(first.Printed(
      "message: The host news.example has been added to ignore list. To remove highlight refresh the page."));
  const std::string saved = qvtest::ReadFile(OptionsFile());
  EXPECT_NE(saved.find("name=\"news.example\""), std::string::npos) << saved;

  const auto again = RunPageHost(kPage, args);
  EXPECT_TRUE(again.Printed("message: The ignore list already contains the host of the current page."));
  EXPECT_EQ(qvtest::ReadFile(OptionsFile()), saved);  // nothing written the second time

  // Shown again, the page on that host keeps its links listed but undecorated.
  const auto reloaded = RunPageHost(kPage, onNews);
  EXPECT_TRUE(reloaded.Printed("groups 0"));
  EXPECT_TRUE(reloaded.Printed("haslinks 1"));
}

TEST_F(ToolbarMenuTest, AboutShowsTheComponentsVersion) {
  const auto run = RunPageHost(kPage, {"--about"});
  ASSERT_EQ(run.exitCode, 0);
  std::string text;
  for (const auto& line : run.lines) text += line + "\n";
  EXPECT_TRUE(std::regex_search(text, std::regex("message: Quarvel extension\r?\nVersion [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << text;
}

// Ticking "do not ask again" before any options file exists stores the flag with the default ignore
// list, so the service's own pages stay undecorated; an options file holding only the flag would read
// as an empty list and the service's pages would start showing buttons as a side effect.
TEST_F(ToolbarMenuTest, StoringTheQuestionFlagKeepsTheServicesOwnHostIgnored) {
  ASSERT_FALSE(fs::exists(OptionsFile()));
  qv::ie::SetDontShow(true);
  const auto options = qv::ie::LoadOptions(std::chrono::milliseconds(1000));
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->dontshow);
  EXPECT_NE(options->IgnoreList().IndexOf(qv::ie::ServiceHost()), -1);
}

// The desktop's file manager on the system the component comes from runs as "explorer.exe"; inside it
// the component's objects refuse to attach. A copy of the host under that name is such a process.
TEST_F(ToolbarMenuTest, NoObjectAttachesInsideTheFileManagersProcess) {
  const std::string page = qvtest::MakeTempDir("page") + "/page.html";
  std::ofstream(page) << kPage;
  const std::string folder = qvtest::MakeTempDir("explorer");
  for (const char* name : {"explorer.exe", "EXPLORER.EXE", "explorer.exe.bak"}) {
    SCOPED_TRACE(name);
    const std::string copy = folder + "/" + name;
    fs::copy_file(QVM_PAGE_HOST, copy, fs::copy_options::overwrite_existing);
    qvtest::TRunOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    const auto run = qvtest::RunProgram({copy, "--headless", "--plugin", QVM_IE_LIBRARY, "--toolbar", page}, options);
    fs::remove(copy);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const bool inside = std::string(name) != "explorer.exe.bak";
    EXPECT_EQ(run.out.rfind(inside ? "groups 0\nhaslinks 0\n" : "groups 1\nhaslinks 1\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err.find("did not attach") != std::string::npos, inside) << run.err;
  }
}

// Every entry point of the band and the button that checks for the file manager refuses inside it, and
// works under any other name; the button's status is the same in both: supported and enabled.
TEST_F(ToolbarMenuTest, TheBandAndTheButtonRefuseTheirCheckedCallsInsideTheFileManager) {
  const std::string folder = qvtest::MakeTempDir("explorer");
  const std::vector<std::string> checked = {"band.SetSite",     "band.GetWindow",     "band.ShowDW",
                                            "band.GetBandInfo", "band.UIActivateIO",  "band.HasFocusIO",
                                            "band.CloseDW",     "band.SetSite(none)", "button.SetSite"};
  for (const char* name : {"explorer.exe", "EXPLORER.EXE", "explorer.exe.bak"}) {
    SCOPED_TRACE(name);
    const std::string copy = folder + "/" + name;
    fs::copy_file(QVM_BAND_ENTRY_PROBE, copy, fs::copy_options::overwrite_existing);
    qvtest::TRunOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    const auto run = qvtest::RunProgram({copy}, options);
    fs::remove(copy);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const bool inside = std::string(name) != "explorer.exe.bak";
    std::map<std::string, std::string> results;
    std::istringstream lines(run.out);
    for (std::string call, code; lines >> call >> code;) {
      results[call] = code;
      if (call == "button.QueryStatus") {
        std::string word, flags;
        lines >> word >> flags;
        EXPECT_EQ(code + " " + word + " " + flags, "00000000 flags 3");
      }
    }
    for (const auto& call : checked) {
      ASSERT_TRUE(results.count(call)) << call << " not called:\n" << run.out;
      if (inside)
        EXPECT_EQ(results[call], "80004005") << call;
      else
        EXPECT_TRUE(results[call] == "00000000" || (call == "band.HasFocusIO" && results[call] == "00000001"))
            << call << " " << results[call];
    }
    EXPECT_TRUE(results.count("button.QueryStatus")) << run.out;
    EXPECT_EQ(results["button.SetSite(browserless)"], "80004005");  // a site without a browser is refused everywhere
  }
}

}  // namespace
