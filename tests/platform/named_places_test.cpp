// What the environment names for a program to load or read as settings (QVM_PROGRAM_DIR, QVM_CA_FILE, a
// library found there) is used only where nobody but the user and root may change it: su -m and sudo -E
// carry another user's variables into root's programs. Another local user is played by a child process
// switched to "nobody" (the tests run as root); those cases skip elsewhere.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/library_file.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

namespace {

class NamedPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    library_ = qvtest::ReadFile(QVM_COM_TEST_SERVER);
    ASSERT_FALSE(library_.empty());
    dir_ = qvtest::MakeTempDir("named");
    own_ = dir_ + "/own";
    shared_ = dir_ + "/shared";  // sticky and open to everyone, like /tmp
    ASSERT_TRUE(qvtest::MakeFolder(own_, 0755));
    ASSERT_TRUE(qvtest::MakeFolder(shared_, 01777));
    ASSERT_TRUE(qvtest::WriteFile(own_ + "/lib.so", library_, 0755));
    if (const char* value = std::getenv("QVM_PROGRAM_DIR")) saved_ = value;
  }
  void TearDown() override {
    if (saved_)
      setenv("QVM_PROGRAM_DIR", saved_->c_str(), 1);
    else
      unsetenv("QVM_PROGRAM_DIR");
  }
  // The library as another user's file `path` (in a folder that user may write to).
  bool PlantLibrary(const std::string& path) {
    const char* where = path.c_str();
    const char* bytes = library_.data();
    const std::size_t size = library_.size();
    return qvtest::PlantAsOtherUser([=] { return qvtest::MakeFileWith(where, bytes, size, 0755); });
  }

  std::string library_, dir_, own_, shared_;
  std::optional<std::string> saved_;
};

TEST_F(NamedPlacesTest, WhatOthersMayChangeIsNeitherLoadedNorRead) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const std::string other = qvtest::UserText(qvtest::kOtherUid);
  struct TCase {
    const char* what;
    std::function<std::string()> plant;  // the file's path
    std::string why;                     // a part of the refusal
  };
  const TCase cases[] = {
      {"a library in a folder of the other user's",
       [&] {
         const std::string folder = shared_ + "/theirs";
         const char* f = folder.c_str();
         qvtest::PlantAsOtherUser([=] { return mkdir(f, 0755); });
         PlantLibrary(folder + "/lib.so");
         return folder + "/lib.so";
       },
       "which belongs to user " + other + "; it is not used. Use a login shell (su - or sudo -H)"},
      {"a library of the other user's in a sticky folder open to everyone",
       [&] {
         PlantLibrary(shared_ + "/lib.so");
         return shared_ + "/lib.so";
       },
       "file " + shared_ + "/lib.so belongs to user " + other},
      {"the other user's link to a library of ours",
       [&] {
         const std::string link = shared_ + "/link.so", target = own_ + "/lib.so";
         const char *l = link.c_str(), *t = target.c_str();
         qvtest::PlantAsOtherUser([=] { return symlink(t, l); });
         return link;
       },
       "is reached through the link " + shared_ + "/link.so, which belongs to user " + other},
      {"a library of ours that others may write to",
       [&] {
         qvtest::WriteFile(own_ + "/open.so", library_, 0757);
         return own_ + "/open.so";
       },
       "may be written to by other users (mode 0757)"},
      {"a library of ours in a folder others may write to",
       [&] {
         qvtest::MakeFolder(dir_ + "/open", 0777);
         qvtest::WriteFile(dir_ + "/open/lib.so", library_, 0755);
         return dir_ + "/open/lib.so";
       },
       "which may be written to by other users (mode 0777)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.plant();
    if (HasFailure()) return;
    const auto refused = platform::TrustedFileRefusal(path);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find(c.why), std::string::npos) << *refused;
    std::string error;
    void* handle = platform::OpenSharedLibrary(path, &error);
    EXPECT_EQ(handle, nullptr);
    if (handle) dlclose(handle);
    EXPECT_EQ(error, *refused);
  }
}

TEST_F(NamedPlacesTest, WhatOnlyTheUserAndRootMayChangeIsLoaded) {
  // A link of the user's (as /usr/bin holds many), a sticky folder open to everyone with the user's own
  // file in it, and the user's own folder.
  ASSERT_EQ(symlink((own_ + "/lib.so").c_str(), (own_ + "/link.so").c_str()), 0);
  ASSERT_TRUE(qvtest::WriteFile(shared_ + "/lib.so", library_, 0755));
  for (const std::string& path : {own_ + "/lib.so", own_ + "/link.so", shared_ + "/lib.so"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::TrustedFileRefusal(path), std::nullopt);
    std::string error;
    void* handle = platform::OpenSharedLibrary(path, &error);
    EXPECT_NE(handle, nullptr) << error;
    if (handle) dlclose(handle);
  }
}

TEST_F(NamedPlacesTest, AProgramFolderOfAnotherUserIsNotUsed) {
  setenv("QVM_PROGRAM_DIR", own_.c_str(), 1);
  EXPECT_EQ(platform::ProgramDir(), own_);
  EXPECT_EQ(platform::FindProgramComponent("lib.so"), own_ + "/lib.so");
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const std::string theirs = shared_ + "/theirs";
  const char* t = theirs.c_str();
  ASSERT_TRUE(qvtest::PlantAsOtherUser([=] { return mkdir(t, 0755); }));
  ASSERT_TRUE(PlantLibrary(theirs + "/lib.so"));
  setenv("QVM_PROGRAM_DIR", theirs.c_str(), 1);
  EXPECT_NE(platform::ProgramDir(), theirs);
  EXPECT_NE(platform::FindProgramComponent("lib.so"), theirs + "/lib.so");
}

TEST_F(NamedPlacesTest, AProgramOnThePathThatAnotherUserMayChangeIsPassedOver) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  // The other user's folder comes first on PATH, with a program of the name the caller runs.
  const std::string theirs = shared_ + "/bin", ran = shared_ + "/ran";
  const std::string script = "#!/bin/sh\nid -u > '" + ran + "'\nexit 3\n";
  const std::string program = theirs + "/qvm-named-probe";
  const char *t = theirs.c_str(), *p = program.c_str(), *bytes = script.data();
  const std::size_t size = script.size();
  ASSERT_TRUE(qvtest::PlantAsOtherUser([=] { return mkdir(t, 0755) | qvtest::MakeFileWith(p, bytes, size, 0755); }));
  ASSERT_TRUE(qvtest::WriteFile(own_ + "/qvm-named-probe", "#!/bin/sh\nexit 7\n", 0755));
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (theirs + ":" + own_ + ":" + savedPath).c_str(), 1);
  const pid_t pid = platform::StartProcess({"qvm-named-probe"});
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_GT(pid, 0);
  // A script that exits at once; the limit is only there so that a hanging one fails the test.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the started program did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_FALSE(qvtest::Exists(ran)) << "the other user's program ran";
}

}  // namespace
