// The Account tab's controller fed with the worker's result messages, without any window: new, updated
// and vanished files, answers for another folder, the folder list, and the busy count of its requests.
#include <gtest/gtest.h>

#include "support/account_answers.h"
#include "ui/account/account_controller.h"

namespace qv {
namespace {

using qvtest::AcountFile;
using qvtest::FilesAnswer;

TEST(AcountMerge, AnswersAreMergedByFolder) {
  TAcountListManager manager;
  int busyChanges = 0, resets = 0;
  manager.Hooks.BusyChanged = [&] { ++busyChanges; };
  manager.Hooks.AfterReset = [&] { ++resets; };
  manager.Hooks.TypeNameOf = [](const std::string& name) { return "type of " + name; };

  manager.BeginBusy();
  manager.HandleMessage(FilesAnswer(0, {AcountFile(1, "aaa", "one.zip", 10), AcountFile(2, "bbb", "two.pdf", 20)}));
  EXPECT_FALSE(manager.IsBusy());
  EXPECT_EQ(busyChanges, 2);
  ASSERT_EQ(manager.FileCount(), 2u);
  const TFileInAcount* kept = manager.FindFile("aaa");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Ext, "zip");
  EXPECT_EQ(kept->TypeName, "type of one.zip");
  EXPECT_EQ(manager.RowCount(), 2);

  // The same file listed again keeps its object and takes the new values; one missing is dropped.
  manager.HandleMessage(FilesAnswer(0, {AcountFile(1, "aaa", "renamed.tar", 11)}));
  EXPECT_EQ(manager.FindFile("aaa"), kept);
  EXPECT_EQ(kept->FileName, "renamed.tar");
  EXPECT_EQ(kept->Ext, "tar");
  EXPECT_EQ(kept->TypeName, "type of renamed.tar");
  EXPECT_EQ(kept->Size, 11);
  EXPECT_EQ(manager.FindFile("bbb"), nullptr);
  EXPECT_EQ(manager.RowCount(), 1);

  // Another folder's answer updates the stored files but not the list showing folder 0.
  const int resetsBefore = resets;
  manager.HandleMessage(FilesAnswer(5, {AcountFile(3, "ccc", "three.txt", 30)}));
  EXPECT_NE(manager.FindFile("ccc"), nullptr);
  EXPECT_EQ(manager.FileCount(), 2u);
  EXPECT_EQ(manager.RowCount(), 1);
  EXPECT_EQ(resets, resetsBefore);
  EXPECT_EQ(busyChanges, 2);  // never below zero

  // In the sub-folder the list shows the way back and the folder's files.
  manager.SetFolder(5);
  manager.Rebuild();
  ASSERT_EQ(manager.RowCount(), 2);
  EXPECT_EQ(manager.CellText(0, acFileName), "..");
  EXPECT_EQ(manager.CellText(1, acFileName), "three.txt");

  // Other kinds are dropped; a failed folder answer only ends the busy state.
  auto other = std::make_unique<TFtpUploadMessage>();
  other->Kind = fmkDone;
  manager.HandleMessage(std::move(other));
  EXPECT_EQ(manager.FileCount(), 2u);
}

TEST(AcountMerge, FolderAnswersFillTheRootAndAFailedOneEndsTheWait) {
  TAcountListManager manager;
  manager.HandleMessage(qvtest::FoldersAnswer({{"Music", 12}, {"Books", 7}}));
  ASSERT_EQ(manager.Folders().size(), 2u);
  ASSERT_EQ(manager.RowCount(), 2);
  EXPECT_EQ(manager.CellText(0, acFileName), "Books");  // by name, whatever the order of the page
  EXPECT_EQ(manager.CellText(0, acSize), "");

  manager.BeginBusy();
  auto failed = qvtest::FoldersAnswer({});
  failed->ErrorText = "timed out";
  manager.HandleMessage(std::move(failed));
  EXPECT_FALSE(manager.IsBusy());
  EXPECT_EQ(manager.Folders().size(), 2u);
}

}  // namespace
}  // namespace qv
