// The registration tool against a real component library: its exit codes and the component's
// registration reaching the registry.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "support/test_env.h"

namespace {

// Must match the key that the test component's register entry writes, or the existence checks
// prove nothing.
constexpr const char* kBandClassKey = "CLSID\\{6AA40521-14E7-4B1D-B1B4-98528C1388C9}";

class RegsvrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    setenv("QVM_REGISTRY", (qvtest::MakeTempDir("registry") + "/registry.db").c_str(), 1);
    // setenv in one test lasts for the rest of the process, so it is cleared here to keep the
    // component from failing in later tests.
    unsetenv("QVM_TEST_COMPONENT_FAIL");
  }

  static int Run(std::vector<std::string> args) {
    // The tool's own path becomes argv[0].
    args.insert(args.begin(), QVM_REGSVR);
    const pid_t pid = platform::StartProcess(args);
    EXPECT_GT(pid, 0);
    int status = 0;
    // -1 stands for a failed wait or a death by signal, apart from any real exit code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

TEST_F(RegsvrTest, RegistersAndUnregistersTheComponent) {
  EXPECT_EQ(Run({"/s", QVM_TEST_COMPONENT}), 0);
  EXPECT_TRUE(platform::RegKeyExists(platform::Hive::ClassesRoot, kBandClassKey));
  EXPECT_EQ(Run({"/s", "/u", QVM_TEST_COMPONENT}), 0);
  EXPECT_FALSE(platform::RegKeyExists(platform::Hive::ClassesRoot, kBandClassKey));
  // Unregistering again still exits 0, because the component's unregister entry ignores whether
  // the key was there.
  EXPECT_EQ(Run({"-u", "-s", QVM_TEST_COMPONENT}), 0);  // either switch form, any order
}

TEST_F(RegsvrTest, ExitCodesNameWhatFailed) {
  const std::string dir = qvtest::MakeTempDir("regsvr");
  // The name ends in .so but the content is text, so loading it fails.
  const std::string notALibrary = dir + "/Brenmor_IE_COM.so";
  std::ofstream(notALibrary) << "not a shared object\n";

  // 1 means bad arguments: no file, only switches, or two files.
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(Run({"/s"}), 1);
  EXPECT_EQ(Run({"/s", "a.so", "b.so"}), 1);
  // 3 means the file could not be loaded, whether it is missing or is not a shared object.
  EXPECT_EQ(Run({"/s", dir + "/missing.so"}), 3);
  EXPECT_EQ(Run({"/s", notALibrary}), 3);
  // 4 means the library loads but has no register or unregister entry.
  EXPECT_EQ(Run({"/s", QVM_TEST_COMPONENT_BARE}), 4);
  EXPECT_EQ(Run({"/s", "/u", QVM_TEST_COMPONENT_BARE}), 4);

  setenv("QVM_TEST_COMPONENT_FAIL", "1", 1);
  // 5 means the entry reported a failure; a failed register must leave the class key absent.
  EXPECT_EQ(Run({"/s", QVM_TEST_COMPONENT}), 5);
  EXPECT_EQ(Run({"/s", "/u", QVM_TEST_COMPONENT}), 5);
  EXPECT_FALSE(platform::RegKeyExists(platform::Hive::ClassesRoot, kBandClassKey));
}

}  // namespace
