// The Account tab's controller fed with the worker's result messages: new, updated and vanished files,
// answers for another folder, and the busy count of its requests.
#include <QTreeView>

#include "daily_form_fixture.h"
#include "ui/account/account_controller.h"

namespace qv {
namespace {

std::string File(int key, const std::string& id, const std::string& name, int size) {
  return std::to_string(key) + " : { id : " + std::to_string(key) + ", id_str : '" + id + "', filename_source : '" +
         name + "', size : " + std::to_string(size) + " }";
}

std::string Body(const std::vector<std::string>& files) {
  std::string body = "{ Files : { ";
  for (std::size_t i = 0; i < files.size(); ++i) body += (i ? ", " : "") + files[i];
  return body + " } }";
}

TFtpUploadMessage Answer(std::int32_t folder, const std::string& body) {
  TFtpUploadMessage m;
  m.Kind = fmkAcountFiles;
  m.FolderId = folder;
  m.Body = body;
  return m;
}

TEST(AcountMerge, AnswersAreMergedByFolder) {
  qvtest::DailyApp("ui_account_merge_test");
  TAcountListManager manager;
  QTreeView tree;
  manager.Setup(&tree);
  int busyChanges = 0;
  manager.BusyChanged = [&] { ++busyChanges; };

  manager.BeginBusy();
  manager.FilesReceived(Answer(0, Body({File(1, "aaa", "one.zip", 10), File(2, "bbb", "two.pdf", 20)})));
  EXPECT_FALSE(manager.IsBusy());
  EXPECT_EQ(busyChanges, 2);
  ASSERT_EQ(manager.FileCount(), 2u);
  const TFileInAcount* kept = manager.FindFile("aaa");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Ext, "zip");
  EXPECT_EQ(tree.model()->rowCount(), 2);

  // The same file listed again keeps its object and takes the new values; one missing is dropped.
  manager.FilesReceived(Answer(0, Body({File(1, "aaa", "renamed.zip", 11)})));
  EXPECT_EQ(manager.FindFile("aaa"), kept);
  EXPECT_EQ(kept->FileName, "renamed.zip");
  EXPECT_EQ(kept->Size, 11);
  EXPECT_EQ(manager.FindFile("bbb"), nullptr);
  EXPECT_EQ(tree.model()->rowCount(), 1);

  // Another folder's answer updates the stored files but not the tree showing folder 0.
  manager.FilesReceived(Answer(5, Body({File(3, "ccc", "three.txt", 30)})));
  EXPECT_NE(manager.FindFile("ccc"), nullptr);
  EXPECT_EQ(manager.FileCount(), 2u);
  EXPECT_EQ(tree.model()->rowCount(), 1);
  EXPECT_EQ(busyChanges, 2);  // never below zero

  // In the sub-folder the tree shows the way back and the folder's files.
  manager.SetFolder(5);
  manager.Rebuild();
  EXPECT_EQ(tree.model()->rowCount(), 2);
}

}  // namespace
}  // namespace qv
