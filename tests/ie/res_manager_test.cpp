// The extracted page resources: one folder shared by every process of the user, filled by the first and
// removed by the last, with the count in a named shared block.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ie/common_utils.h"
#include "ie/ie_module.h"
#include "ie/res_manager.h"
#include "ie/resources.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using namespace qv::ie;
namespace fs = std::filesystem;

using qvtest::ReadFile;

// The runtime folder points at a new temp folder, so each test starts with no resource folder and
// no holders.
class ResManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QVM_RUNTIME_DIR", qvtest::MakeTempDir("run").c_str(), 1);
    // The trailing "/" matches the form that GetFolder returns.
    folder = std::string(std::getenv("QVM_RUNTIME_DIR")) + "/" + kResFolderName + "/";
  }
  std::string folder;
};

// The first holder extracts the files. A later holder reuses them, and the folder is removed only
// when the last holder goes.
TEST_F(ResManagerTest, TheFirstExtractsTheSecondLeavesTheFilesAndTheLastRemovesTheFolder) {
  auto first = std::make_unique<TQVPlugin_ResManager>();
  ASSERT_TRUE(first->FolderValid());
  EXPECT_EQ(first->GetFolder(), folder);
  for (const char* f : {"main.css", "left.png", "middle.png", "right.png"}) EXPECT_TRUE(fs::exists(folder + f)) << f;
  EXPECT_EQ(ReadFile(folder + "main.css"), std::string(*FindResourceData("STYLES")));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Only the owning user may read, write or enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // If the second holder extracted again, "touched" would be overwritten, so reading it back
  // proves reuse.
  std::ofstream(folder + "main.css") << "touched";  // a second holder does not extract again
  auto second = std::make_unique<TQVPlugin_ResManager>();
  EXPECT_EQ(ReadFile(folder + "main.css"), "touched");
  // The second holder still exists, so the files stay.
  first.reset();
  EXPECT_TRUE(fs::exists(folder + "left.png"));
  second.reset();
  EXPECT_FALSE(fs::exists(folder));
}

// A leftover folder is cleaned on start: plain files are deleted and subfolders are kept. A
// symlink where a resource belongs is replaced, not written through.
TEST_F(ResManagerTest, AStaleFolderLosesItsStrayFilesButNotItsSubfoldersAndLinksAreNotFollowed) {
  fs::create_directories(folder + "keep");
  std::ofstream(folder + "stray.txt") << "old";
  const std::string outside = qvtest::MakeTempDir("outside") + "/precious";
  std::ofstream(outside) << "mine";
  fs::create_symlink(outside, folder + "left.png");  // a planted link where a resource goes
  {
    TQVPlugin_ResManager manager;
    EXPECT_FALSE(fs::exists(folder + "stray.txt"));
    EXPECT_TRUE(fs::exists(folder + "keep"));
    EXPECT_FALSE(fs::is_symlink(folder + "left.png"));
    // The link's target is untouched both while the manager lives and after it is destroyed.
    EXPECT_EQ(ReadFile(outside), "mine");
  }
  EXPECT_EQ(ReadFile(outside), "mine");
}

// GetResManager hands out one shared manager. Once all handles are dropped the folder is gone, and
// the next call builds a new manager.
TEST_F(ResManagerTest, TheProcessWideManagerLivesWhileHeld) {
  auto a = GetResManager();
  auto b = GetResManager();
  EXPECT_EQ(a.get(), b.get());
  a.reset();
  b.reset();
  EXPECT_FALSE(fs::exists(folder));
  auto c = GetResManager();
  EXPECT_TRUE(c->FolderValid());
}

// Paths shorter than "/a" plus one level, and regular files, are refused, and the file is left in
// place.
TEST_F(ResManagerTest, DeleteFolderRefusesShortPathsAndFiles) {
  EXPECT_FALSE(DeleteFolder("/", true, false, true, true));
  EXPECT_FALSE(DeleteFolder("/a", true, false, true, true));
  const std::string file = qvtest::MakeTempDir("f") + "/file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(DeleteFolder(file, true, false, true, true));
  EXPECT_TRUE(fs::exists(file));
}

// A message without a caption of its own is titled with the component's folder.
TEST_F(ResManagerTest, AMessageWithoutACaptionIsTitledWithTheComponentsFolder) {
  std::vector<std::pair<std::string, std::string>> shown;
  TIeUiHooks hooks;
  hooks.ShowInfo = [&](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); };
  SetUiHooks(hooks);
  ShowInfoMessage("plain");
  ShowInfoMessageFmt("host %s added", "a.test", "Own title");
  // The hook captures the local "shown", so a no-op hook replaces it before the vector goes out of
  // scope.
  hooks.ShowInfo = [](const std::string&, const std::string&) {};  // nothing here outlives the test
  SetUiHooks(hooks);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, "plain");
  ASSERT_FALSE(shown[0].second.empty());
  // Without a caption, the title is the library's folder with a trailing "/"; canonical() compares
  // the folders regardless of how the path is spelled.
  EXPECT_EQ(shown[0].second.back(), '/');
  EXPECT_EQ(fs::canonical(shown[0].second), fs::canonical(fs::path(QVM_IE_LIBRARY).parent_path()));
  EXPECT_EQ(shown[1], std::make_pair(std::string("host a.test added"), std::string("Own title")));
}

}  // namespace
