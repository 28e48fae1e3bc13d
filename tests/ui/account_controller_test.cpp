// The Account tab's controller without any window: requests asked once per folder, navigation, the
// cells' texts, the header's order, removal with its questions (never ".." or a folder numbered 0 or
// less), the export of links and the selection that the check boxes mirror.
#include <gtest/gtest.h>

#include "engine/core/byte_count.h"
#include "engine/core/texts.h"
#include "support/account_answers.h"
#include "ui/account/account_controller.h"

namespace qv {
namespace {

using qvtest::AcountFile;
using qvtest::FilesAnswer;
using qvtest::FoldersAnswer;

// One hook call the controller made, as its kind and its argument in text, compared whole so a
// test checks order and arguments at once.
struct TCall {
  std::string What;
  std::string Arg;
  bool operator==(const TCall&) const = default;
};

// Every hook appends to calls, so a test states its expected calls as one list; ConfirmYes answers
// with answerYes.
class AcountController : public testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new controller with the hooks that record what it asked for.
  void Fresh() {
    // Fresh replaces the whole controller, so each case of a table starts with no folders asked
    // for, nothing listed and nothing selected.
    owned_ = std::make_unique<TAcountListManager>();
    m().UserName = "user";
    m().Password = "pw";
    TAcountHooks& h = m().Hooks;
    // The hook checks that the user name and password are passed through, and records only the
    // folder number.
    h.QueueAcountFiles = [this](platform::HWND, const std::string& u, const std::string& p, std::int64_t folder) {
      EXPECT_EQ(u + "/" + p, "user/pw");
      calls.push_back({"files", std::to_string(folder)});
    };
    h.QueueAddFolder = [this](platform::HWND, const std::string&, const std::string&, const std::string& name) {
      calls.push_back({"add folder", name});
    };
    h.QueueFileDelete = [this](platform::HWND, const std::string&, const std::string&, const std::string& keys) {
      calls.push_back({"delete files", keys});
    };
    h.QueueFolderDelete = [this](platform::HWND, const std::string&, const std::string&, const std::string& ids) {
      calls.push_back({"delete folders", ids});
    };
    // Records the busy state after each announced change, so the vector shows which steps were
    // announced.
    h.BusyChanged = [this] { busyChanges.push_back(m().IsBusy()); };
    h.Warning = [this](const std::string& text) { calls.push_back({"warning", text}); };
    h.ConfirmYes = [this](const std::string& text) {
      calls.push_back({"question", text});
      return answerYes;
    };
    // Recorded as the kind, a colon and the keys each after a blank, e.g. "2: aaa ccc".
    h.ExportLinks = [this](const std::vector<std::string>& ids, int kind) {
      std::string text = std::to_string(kind) + ":";
      for (const auto& id : ids) text += " " + id;
      calls.push_back({"export", text});
    };
    h.SelectionChanged = [this](int row) { calls.push_back({"mirror", std::to_string(row)}); };
    h.RefreshActions = [this] { calls.push_back({"refresh actions", ""}); };
    // Decides by the ".zip" ending, so pic.zip reads "ZIP archive" in the type column and every
    // other file reads "other".
    h.TypeNameOf = [](const std::string& name) { return name.ends_with(".zip") ? "ZIP archive" : "other"; };
  }
  // The root with two folders and three files.
  void Fill() {
    // Music gets id 12 and Books id 7. Of the root's files, only Beta.txt has a password and only
    // gamma.iso a download count (9); the sort and removal tables rely on these sizes, ids and
    // keys.
    m().HandleMessage(FoldersAnswer({{"Music", 12}, {"Books", 7}}));
    m().HandleMessage(FilesAnswer(0, {AcountFile(101, "aaa", "alpha.zip", 3000),
                                          AcountFile(102, "bbb", "Beta.txt", 1000, "file_password : 'x'"),
                                          AcountFile(103, "ccc", "gamma.iso", 2000, "download_cnt : 9")}));
  }
  std::vector<std::string> Column0() const {
    std::vector<std::string> names;
    for (int r = 0; r < m().RowCount(); ++r) names.push_back(m().CellText(r, acFileName));
    return names;
  }
  // -1 when no row shows the name.
  int RowOf(const std::string& name) const {
    for (int r = 0; r < m().RowCount(); ++r)
      if (m().CellText(r, acFileName) == name) return r;
    return -1;
  }
  // Clears every row first, so the names given replace any earlier selection.
  void Select(const std::vector<std::string>& names) {
    for (int r = 0; r < m().RowCount(); ++r) m().SetSelected(r, false);
    for (const auto& n : names) m().SetSelected(RowOf(n), true);
  }

  TAcountListManager& m() { return *owned_; }
  const TAcountListManager& m() const { return *owned_; }
  std::unique_ptr<TAcountListManager> owned_;
  std::vector<TCall> calls;
  std::vector<bool> busyChanges;
  bool answerYes = true;
};

TEST_F(AcountController, EachFolderIsAskedForOnceUntilForcedAndTheWaitShowsBusy) {
  m().Refresh();
  m().Refresh();
  // The second Refresh sends nothing, because folder 0 was already asked for.
  EXPECT_EQ(calls, (std::vector<TCall>{{"files", "0"}}));
  EXPECT_TRUE(m().IsBusy());
  m().ForceRefresh();
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(busyChanges, (std::vector<bool>{true}));  // only the step from 0 to 1 is announced
  // Both requests for folder 0 are answered. Afterwards busyChanges holds exactly one step each
  // way.
  m().HandleMessage(FilesAnswer(0, {}));
  m().HandleMessage(FilesAnswer(0, {}));
  EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(m().IsBusy());

  m().MakeFolder("New one");
  EXPECT_EQ(calls.back(), (TCall{"add folder", "New one"}));
}

TEST_F(AcountController, ADoubleClickedFolderIsShownAndTheWayBackLeadsToTheRoot) {
  Fill();
  m().Refresh();
  Select({"Music"});
  // Opening Music switches to its id 12. Until folder 12's answer arrives, the list holds only
  // "..".
  m().OpenSelected();
  EXPECT_EQ(m().CurrentFolder(), 12);
  EXPECT_EQ(Column0(), (std::vector<std::string>{".."}));
  m().HandleMessage(FilesAnswer(12, {AcountFile(201, "song", "song.mp3", 5)}));
  EXPECT_EQ(Column0(), (std::vector<std::string>{"..", "song.mp3"}));

  Select({".."});
  m().OpenSelected();
  EXPECT_EQ(m().CurrentFolder(), 0);
  EXPECT_EQ(Column0(), (std::vector<std::string>{"Books", "Music", "alpha.zip", "Beta.txt", "gamma.iso"}));
  EXPECT_EQ(calls, (std::vector<TCall>{{"files", "0"}, {"files", "12"}}));  // the root was asked for already

  // A file first in the selection opens nothing.
  Select({"alpha.zip", "gamma.iso"});
  m().OpenSelected();
  EXPECT_EQ(m().CurrentFolder(), 0);
}

// A file's row shows its password as "***" rather than its value, and a folder's row leaves the
// key column empty.
TEST_F(AcountController, CellTexts) {
  m().HandleMessage(FilesAnswer(
      0, {AcountFile(5, "Abc5", "pic.zip", 123456,
                     "dt_added : '2024-03-05 07:08:09', dt_expires : '2025-01-02 03:04:05', file_password : 'p', "
                     "download_cnt : 42")}));
  m().HandleMessage(FoldersAnswer({{"Docs", 3}}));
  ASSERT_EQ(Column0(), (std::vector<std::string>{"Docs", "pic.zip"}));
  const std::vector<std::string> expected = {
      "pic.zip", "Abc5", FormatByteCount("", 123456), "2024-03-05 07:08:09", "2025-01-02 03:04:05", "***", "zip",
      "ZIP archive", "42", "???"};
  for (int c = 0; c < static_cast<int>(expected.size()); ++c) EXPECT_EQ(m().CellText(1, c), expected[c]) << c;
  EXPECT_EQ(m().CellText(0, acFileName), "Docs");
  EXPECT_EQ(m().CellText(0, acIdStr), "");

  // A file that left the account while its node is still listed reads "?" in every column.
  m().HandleMessage(FilesAnswer(9, {AcountFile(5, "Abc5", "pic.zip", 1)}));  // moved to folder 9
  m().HandleMessage(FilesAnswer(9, {}));                                    // and gone from there
  ASSERT_EQ(m().RowCount(), 2);
  EXPECT_EQ(m().CellText(1, acFileName), "?");
  EXPECT_EQ(m().CellText(1, acSize), "?");
  EXPECT_EQ(m().ImageIndex(1, acFileName), -1);
}

TEST_F(AcountController, HeaderClicksKeepFoldersFirstByNameInBothDirections) {
  Fill();
  struct Case {
    int click;
    std::vector<std::string> order;
  };
  // The clicks act in sequence, each on the order the one before left. Folders stay first,
  // ascending by name, in every case. Sizes are alpha 3000, Beta 1000 and gamma 2000, so the first
  // size click gives Beta, gamma, alpha and the second reverses it. With a download count only on
  // gamma (9), the first count click puts it last and breaks the tie between alpha and Beta by
  // name.
  const Case cases[] = {
      {acFileName, {"Books", "Music", "gamma.iso", "Beta.txt", "alpha.zip"}},  // the sort column: turned round
      {acSize, {"Books", "Music", "Beta.txt", "gamma.iso", "alpha.zip"}},      // another column: ascending
      {acSize, {"Books", "Music", "alpha.zip", "gamma.iso", "Beta.txt"}},
      {acPassword, {"Books", "Music", "alpha.zip", "gamma.iso", "Beta.txt"}},
      {acDownloadCount, {"Books", "Music", "alpha.zip", "Beta.txt", "gamma.iso"}},
      {acDownloadCount, {"Books", "Music", "gamma.iso", "Beta.txt", "alpha.zip"}},  // ties by name, reversed
      {acTypeName, {"Books", "Music", "Beta.txt", "gamma.iso", "alpha.zip"}},
  };
  for (const auto& c : cases) {
    m().HeaderClick(c.click);
    EXPECT_EQ(Column0(), c.order) << c.click;
  }
  // The selection travels with its node.
  Select({"alpha.zip"});
  // With true, SortBy orders by size here as 3000, 2000, 1000. It returns one entry per row, and
  // alpha.zip keeps its selection at its new row.
  const std::vector<int> order = m().SortBy(acSize, true);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_TRUE(m().IsSelected(RowOf("alpha.zip")));
  EXPECT_EQ(Column0(), (std::vector<std::string>{"Books", "Music", "alpha.zip", "gamma.iso", "Beta.txt"}));
}

TEST_F(AcountController, RemovalAsksTheRightQuestionAndNeverTakesTheWayBackOrAFolderWithoutNumber) {
  struct Case {
    std::vector<std::string> selected;
    bool yes;
    std::vector<TCall> calls;
    std::vector<std::string> left;
  };
  const std::string warning = Text("SNoSelectedFilesForDeletion");
  const std::vector<std::string> all = {"Books", "Music", "alpha.zip", "Beta.txt", "gamma.iso"};
  // Folder ids are joined in id order (7 before 12), whatever the selection order, and each id
  // ends with CR LF. A mixed selection asks one question counting all three objects, then sends
  // the files before the folders. A "no" answer sends nothing and removes nothing. An empty
  // selection only warns.
  const Case cases[] = {
      {{}, true, {{"warning", warning}}, all},
      {{"Music"}, false, {{"question", Text("SDeleteFolderFromAcountConfirm")}}, all},
      {{"Music"}, true, {{"question", Text("SDeleteFolderFromAcountConfirm")}, {"delete folders", "12\r\n"}},
       {"Books", "alpha.zip", "Beta.txt", "gamma.iso"}},
      {{"Music", "Books"}, true,
       {{"question", TextFmt("SDeleteFoldersFromAcountConfirm", {2})}, {"delete folders", "7\r\n12\r\n"}},
       {"alpha.zip", "Beta.txt", "gamma.iso"}},
      {{"gamma.iso"}, true, {{"question", Text("SDeleteFileFromAcountConfirm")}, {"delete files", "103\r\n"}},
       {"Books", "Music", "alpha.zip", "Beta.txt"}},
      {{"alpha.zip", "gamma.iso"}, true,
       {{"question", TextFmt("SDeleteFilesFromAcountConfirm", {2})}, {"delete files", "101\r\n103\r\n"}},
       {"Books", "Music", "Beta.txt"}},
      {{"Books", "alpha.zip", "Beta.txt"}, true,
       {{"question", TextFmt("SDeleteObjectsConfirm", {3})},
        {"delete files", "101\r\n102\r\n"},
        {"delete folders", "7\r\n"}},
       {"Music", "gamma.iso"}},
  };
  // Fresh and Fill for each case, so one case's removals never carry over to the next.
  for (const auto& c : cases) {
    Fresh();
    Fill();
    calls.clear();
    answerYes = c.yes;
    Select(c.selected);
    m().RemoveSelected();
    EXPECT_EQ(calls, c.calls) << testing::PrintToString(c.selected);
    EXPECT_EQ(Column0(), c.left) << testing::PrintToString(c.selected);
  }

  // In a sub-folder ".." alone is nothing to remove; with a file it is left out of the count.
  m().HandleMessage(FilesAnswer(12, {AcountFile(201, "song", "song.mp3", 5)}));
  m().SetFolder(12);
  m().Rebuild();
  calls.clear();
  answerYes = true;
  Select({".."});
  m().RemoveSelected();
  EXPECT_EQ(calls, (std::vector<TCall>{{"warning", warning}}));
  calls.clear();
  Select({"..", "song.mp3"});
  m().RemoveSelected();
  EXPECT_EQ(calls, (std::vector<TCall>{{"question", Text("SDeleteFileFromAcountConfirm")}, {"delete files", "201\r\n"}}));
  EXPECT_EQ(Column0(), (std::vector<std::string>{".."}));
}

// With nothing selected there is no call at all. With a selection, the keys follow row order (aaa
// before ccc, although gamma.iso was selected first), Books is dropped and the kind is passed
// through unchanged.
TEST_F(AcountController, ExportTakesTheSelectedFilesInOrderAndSkipsFolders) {
  Fill();
  m().ExportLinks(0);
  EXPECT_TRUE(calls.empty());
  Select({"Books", "gamma.iso", "alpha.zip"});
  m().ExportLinks(2);
  EXPECT_EQ(calls, (std::vector<TCall>{{"export", "2: aaa ccc"}}));
}

TEST_F(AcountController, ACheckBoxSelectsItsNodeAndTheViewIsToldToFollow) {
  Fill();
  const int row = RowOf("Beta.txt");
  // Checking a box selects the row, then reports the row for the view to mirror and asks for the
  // actions to be refreshed, in that order.
  m().SetChecked(row, true);
  EXPECT_TRUE(m().IsSelected(row));
  EXPECT_EQ(calls, (std::vector<TCall>{{"mirror", std::to_string(row)}, {"refresh actions", ""}}));
  m().SetChecked(row, false);
  EXPECT_FALSE(m().IsSelected(row));
  // A rebuilt list starts with nothing selected.
  m().SetChecked(row, true);
  // Rebuild drops the selection that the check box made.
  m().Rebuild();
  for (int r = 0; r < m().RowCount(); ++r) EXPECT_FALSE(m().IsSelected(r));
}

}  // namespace
}  // namespace qv
