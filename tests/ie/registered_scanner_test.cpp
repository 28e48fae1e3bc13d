// qv-page-host as a browser loads the components: only what the registry names. Without a registered
// page scanner nothing marks the page, and the host says so and where to switch it on, so that its
// "groups 0" is not read as a page without links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "page_host_run.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

TEST(RegisteredScanner, TheHostSaysWhetherAPageScannerIsRegistered) {
  qvtest::UseFreshFolders();
  ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
  ::setenv("QVM_REGISTRY", (qvtest::MakeTempDir("registry") + "/registry.db").c_str(), 1);  // nothing set up yet
  ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
  const std::string page = "<html><body><a href='http://quarvel.test/files/abc12'>my file</a></body></html>";
  const std::string library = std::filesystem::canonical(QVM_IE_LIBRARY).string();

  struct TCase {
    const char* name;
    const char* registration;  // the qv-regsvr switch run before, "" for none
    const char* groups;
    bool notice;
  };
  const TCase cases[] = {
      {"fresh_registry", "", "groups 0", true},
      {"switched_on", "/s", "groups 1", false},
      {"switched_off_again", "/u", "groups 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.registration) {
      std::vector<std::string> argv{QVM_REGSVR, "/s"};
      if (std::string(c.registration) == "/u") argv.push_back("/u");
      argv.push_back(library);
      ASSERT_EQ(qvtest::RunProgram(argv).exitCode, 0);
    }
    const auto run = qvtest::RunRegisteredPageHost(page);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.Printed(c.groups));
    const bool said = run.errors.find("no page scanner is registered") != std::string::npos;
    EXPECT_EQ(said, c.notice) << run.errors;
    if (c.notice) {
      EXPECT_NE(run.errors.find("Options > Plugins > Internet Explorer > Turn on"), std::string::npos) << run.errors;
      // The command that registers it names this build's tool and library.
      EXPECT_NE(run.errors.find(library), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("qv-regsvr "), std::string::npos) << run.errors;
    }
  }
}

}  // namespace
