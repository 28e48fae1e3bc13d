// Every program that reads the registry refuses one that is not plainly the user's, as the real
// programs are started: it says why on standard error and ends with its peers' code, and the file is
// neither read nor written. Another local user is played by a child switched to "nobody" (the tests run
// as root), which plants a home folder with a registry of its own; that case skips elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

using qvtest::RunProgram;
using qvtest::TProgramRun;
using qvtest::TRunOptions;

constexpr const char* kScannerClass = "{9DFE2FE9-CF99-4ADF-A28E-9B5ADB8DC74F}";

std::string PageWithALink() {
  const std::string page = qvtest::MakeTempDir("page") + "/page.html";
  qvtest::WriteFile(page, "<html><body><a href='http://quarvel.test/files/abc12'>my file</a></body></html>");
  return page;
}

// No display and no program to hand over to: each one ends by itself.
TRunOptions Options(std::vector<std::pair<std::string, std::string>> env) {
  TRunOptions o;
  o.env = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "offscreen"}, {"QVM_WEB_HOST", "quarvel.test"}};
  o.env.insert(o.env.end(), env.begin(), env.end());
  o.timeout = std::chrono::seconds(60);
  return o;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(RegistryRefusal, EveryProgramThatReadsTheRegistryRefusesOneOthersMayWrite) {
  qvtest::UseFreshFolders();
  const std::string registry = qvtest::MakeTempDir("registry") + "/registry.db";
  const auto made = RunProgram({QVM_QVREG, "set", "HKLM", "Software\\Case", "Library", "sz", "/their/library.so"},
                               Options({{"QVM_REGISTRY", registry}}));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(::chmod(registry.c_str(), 0666), 0);
  const std::string bytes = qvtest::ReadFile(registry);
  ASSERT_FALSE(bytes.empty());
  const std::string reason =
      "cannot use the registry: file " + registry +
      " may be written to by other users (mode 0666); it is not used. Make it private with: chmod go-w '" + registry +
      "'";
  constexpr char kLinksFile[] = "r\0http://quarvel.test/files/abc12\0\0";
  const std::string links = qvtest::MakeTempDir("links") + "/links.bin";
  qvtest::WriteFile(links, std::string(kLinksFile, sizeof kLinksFile - 1));

  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string said;
  };
  const std::string link = "http://quarvel.test/files/abc12";
  const Case cases[] = {
      {{QVM_QVREG, "query", "HKLM", "Software\\Case", "Library"}, 1, "qvreg: " + reason},
      {{QVM_REGSVR, QVM_IE_LIBRARY}, 2, "qv-regsvr: " + reason},
      {{QVM_PAGE_HOST, "--headless", PageWithALink()},
       2,
       "qv-page-host: cannot use the registry, so no component is loaded: file " + registry},
      {{QVM_QV_HELPER, links}, 255, "qvHelper: " + reason},  // its failure code, -1
      {{QVM_SEND_LINKS, link}, 1, "qv-send-links: " + reason},
      {{QVM_SHELL_MENU, "--no-dialogs", "--list", links},
       2,
       "qvexex64: cannot use the registry, so no item is offered: file " + registry},
      // The Opera finder takes the registry as a key it cannot open, and still looks where Linux installs.
      {{QVM_TARNIK}, 0, reason + "\nerror opean key\n"},
      // The browser component's flush answers 1 (not started), and the browser goes on.
      {{QVM_XPCOM_HOST, QVM_XPCOM_LIBRARY, "push", link, "", "", "flush", "1"},
       0,
       "qv-xpcom-host: QV Manager is not started: " + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.front());
    const TProgramRun run = RunProgram(c.argv, Options({{"QVM_REGISTRY", registry}}));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_TRUE(qvtest::ReadFile(registry) == bytes) << "the registry file was changed";
    EXPECT_EQ(ModeOf(registry), 0666u);
    EXPECT_FALSE(qvtest::Exists(registry + "-wal"));
  }
}

// The case that let another user's code run as root: with HOME in a folder of "nobody" (su -m and
// sudo -E keep HOME), nobody registered the page scanner in a registry of its own, and root's
// qv-page-host loaded what it named.
TEST(RegistryRefusal, ARegistryInAnotherUsersHomeIsNeitherReadNorLoadedFrom) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const qvtest::TestFolders folders = qvtest::UseFreshFolders();
  const std::string page = PageWithALink();

  // The registry the other user writes: the page scanner registered, as qv-regsvr registers it.
  const std::string theirs = qvtest::MakeTempDir("theirs") + "/registry.db";
  const auto registered = RunProgram({QVM_REGSVR, "/s", QVM_IE_LIBRARY}, Options({{"QVM_REGISTRY", theirs}}));
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  const std::string bytes = qvtest::ReadFile(theirs);
  ASSERT_FALSE(bytes.empty());
  // Read as one's own, it does get the page marked: the refusal below is all that keeps it out.
  const TProgramRun own = RunProgram({QVM_PAGE_HOST, "--headless", page}, Options({{"QVM_REGISTRY", theirs}}));
  ASSERT_EQ(own.exitCode, 0) << own.err;
  ASSERT_NE(own.out.find("groups 1"), std::string::npos) << own.out;

  const std::string shared = qvtest::MakeTempDir("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string home = shared + "/home", config = home + "/.config", data = config + "/qv-manager",
                    registry = data + "/registry.db";
  const char *h = home.c_str(), *c = config.c_str(), *d = data.c_str(), *r = registry.c_str();
  const char* content = bytes.data();
  const std::size_t size = bytes.size();
  ::chmod(folders.root.c_str(), 0711);
  const auto planted = qvtest::RunAsOtherUser([=] {
    if (::mkdir(h, 0755) != 0 || ::mkdir(c, 0755) != 0 || ::mkdir(d, 0755) != 0) return 1;
    const int fd = ::open(r, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return 1;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, content + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == size ? 0 : 1;
  });
  ::chmod(folders.root.c_str(), 0700);
  ASSERT_TRUE(planted.has_value());
  ASSERT_EQ(*planted, 0) << "the other user could not plant its home";

  const std::string reason =
      "folder " + data + " is reached through " + home + ", which belongs to user " +
      qvtest::UserText(qvtest::kOtherUid) +
      "; it is not used. Use a login shell (su - or sudo -H), or set QVM_HOME to a folder of your own";
  // Root's programs with that HOME and nothing else to go by.
  const TRunOptions asRoot = Options({{"HOME", home}, {"QVM_HOME", ""}, {"QVM_REGISTRY", ""}});
  const TProgramRun host = RunProgram({QVM_PAGE_HOST, "--headless", page}, asRoot);
  EXPECT_EQ(host.exitCode, 2) << host.err;
  EXPECT_NE(host.err.find("qv-page-host: cannot use the registry, so no component is loaded: " + reason),
            std::string::npos)
      << host.err;
  EXPECT_EQ(host.out.find("groups"), std::string::npos) << host.out;
  const TProgramRun query = RunProgram(
      {QVM_QVREG, "query", "HKCR", std::string("CLSID\\") + kScannerClass + "\\InprocServer32", "@"}, asRoot);
  EXPECT_EQ(query.exitCode, 1) << query.err;
  EXPECT_EQ(query.out, "");
  EXPECT_NE(query.err.find("qvreg: cannot use the registry: " + reason), std::string::npos) << query.err;
  const TProgramRun unregister = RunProgram({QVM_REGSVR, "/u", QVM_IE_LIBRARY}, asRoot);
  EXPECT_EQ(unregister.exitCode, 2) << unregister.err;

  // Left as the other user made it: nothing written into it or beside it.
  EXPECT_TRUE(qvtest::ReadFile(registry) == bytes) << "the registry file was changed";
  struct stat st {};
  ASSERT_EQ(::stat(registry.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, qvtest::kOtherUid);
  EXPECT_FALSE(qvtest::Exists(registry + "-wal"));
  EXPECT_FALSE(qvtest::Exists(data + "/qv-manager.profile"));
}

}  // namespace
