// The download lists: column texts, state texts, durations, the column-layout text, deleting selected
// rows, the rows the one-second refresh repaints, check boxes that mirror the selection, and the selection
// of added rows. Real Qt views on the offscreen platform.
#include "ui/download/list_manager.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <fstream>

#include "engine/download/download_manager.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace qv {
namespace {

QApplication& App() { return qvtest::OffscreenApp("ui_download_lists_test"); }

// The views of a fixture are members, so the application exists before any fixture does.
const bool kAppReady = (App(), true);

class DownloadListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    qvtest::UseFreshFolders();
    lists_ = std::make_unique<TListManager>(manager_, &fileList_, &urlList_);
  }
  TFileData& Add(const std::string& id, TFileState state = fsWaiting) {
    manager_.Add(id);
    TFileData& item = *manager_.FindById(id);
    item.State = state;
    lists_->AddFile(item, false);
    return item;
  }
  std::string Cell(TFileData& item, int column, bool urls = true) {
    return TDownloadListModel::ColumnText(urls ? TDownloadListModel::TKind::Urls : TDownloadListModel::TKind::Files,
                                          item, column);
  }

  TDownloadManager manager_;
  QTreeView urlList_, fileList_;
  std::unique_ptr<TListManager> lists_;
};

TEST(DownloadListTexts, Durations) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, ""}, {5, "00:05"}, {425, "07:05"}, {3599, "59:59"}, {3600, "01:00:00"}, {4025, "01:07:05"},
      {86399, "23:59:59"}, {86400, "--"}, {100000, "--"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TEST(DownloadListTexts, States) {
  EXPECT_EQ(DownloadStateText(fsDownloading, false), "Downloading");
  EXPECT_EQ(DownloadStateText(fsWaiting, true), "Scheduler");
  EXPECT_EQ(DownloadStateText(fsPaused, true), "Scheduler");
  EXPECT_EQ(DownloadStateText(fsDownloading, true), "Downloading");
  EXPECT_EQ(DownloadStateText(fsQuotaExceeded, false), "Quota is exceeded");
  EXPECT_EQ(DownloadStateText(static_cast<TFileState>(12), false), "???");
}

TEST_F(DownloadListsTest, ColumnTexts) {
  TFileData& big = Add("big1", fsDownloading);
  big.FileName = "movie.mkv.qv";
  big.FileSize = 5LL * 1024 * 1024 * 1024;  // above 2 GiB
  big.SegmentSize = 4096;
  big.Bits.assign(static_cast<std::size_t>(big.FileSize / 4096), false);
  big.DoneSegments = 786432;  // 3 GiB
  big.ThreadCount = 3;
  for (auto& s : big.Samples) s = 1024 * 1024;
  EXPECT_EQ(Cell(big, 1), "movie.mkv");
  EXPECT_EQ(Cell(big, 2), "Downloading");
  EXPECT_EQ(Cell(big, 3), "60%");
  EXPECT_EQ(Cell(big, 4), "3 Gb");
  EXPECT_EQ(Cell(big, 5), "5 Gb");
  EXPECT_EQ(Cell(big, 6), "1 Mb/s");
  EXPECT_EQ(Cell(big, 10), "34:08");  // the 2 GiB left at 1 MiB/s
  EXPECT_EQ(Cell(big, 12), "3");
  big.TempFileName = "/data/films/movie.mkv.qv";
  big.Url = "http://quarvel.com/files/big1";
  big.Comment = "note";
  big.Referer = "http://page/r";
  const std::pair<int, const char*> urlCells[] = {
      {7, "http://quarvel.com/files/big1"}, {8, "note"}, {11, "http://page/r"}, {13, "/data/films/"}};
  for (const auto& [column, text] : urlCells) EXPECT_EQ(Cell(big, column), text) << column;
  const std::pair<int, const char*> fileCells[] = {
      {0, "big1"}, {1, "movie.mkv"},     {2, "5 Gb"},        {3, "http://quarvel.com/files/big1"},
      {4, "note"}, {5, "http://page/r"}, {6, "/data/films/"}};
  for (const auto& [column, text] : fileCells) EXPECT_EQ(Cell(big, column, false), text) << column;

  TFileData& unknown = Add("unk1", fsWaiting);
  unknown.SizeText = "12.5 Mb";
  EXPECT_EQ(Cell(unknown, 3), "");  // no segments yet
  EXPECT_EQ(Cell(unknown, 5), "12.5 Mb");
  EXPECT_EQ(Cell(unknown, 6), "n/a");
  EXPECT_EQ(Cell(unknown, 10), "");
  unknown.PasswordState = pcsRequired;
  EXPECT_EQ(Cell(unknown, 14), "***");
}

TEST_F(DownloadListsTest, TimeLeftUsesTheWholeRemainingSize) {
  TFileData& item = Add("left1", fsDownloading);
  item.FileSize = 3LL * 1024 * 1024 * 1024;
  item.SegmentSize = 4096;
  item.Bits.assign(786432, false);
  item.DoneSegments = 0;
  for (auto& s : item.Samples) s = 64 * 1024;  // 3 GiB / 64 KiB/s = 49152 s
  EXPECT_EQ(Cell(item, 10), "13:39:12");
  for (auto& s : item.Samples) s = 0;
  EXPECT_EQ(Cell(item, 10), "--");
}

TEST_F(DownloadListsTest, ColumnLayoutRoundTripAndHostileTexts) {
  urlList_.resize(1200, 400);
  const std::string original = TListManager::GetColumnsLayout(&urlList_);
  // The ID column starts wide enough for an identifier beside its check box and state icon.
  int idWidth = 0;
  ASSERT_EQ(std::sscanf(original.c_str(), "0:1:%d;", &idWidth), 1) << original;
  EXPECT_GE(idWidth, 75);
  EXPECT_NE(original.find(";1:1:150;2"), std::string::npos) << original;
  TListManager::SetColumnsLayout(&urlList_, "2:1:90;0:1:60;1:0:40;");
  QHeaderView* h = urlList_.header();
  EXPECT_EQ(h->visualIndex(0), 2);
  EXPECT_EQ(h->sectionSize(0), 90);
  EXPECT_TRUE(h->isSectionHidden(2));
  const std::string saved = TListManager::GetColumnsLayout(&urlList_);
  QTreeView other;
  TDownloadManager m2;
  TListManager l2(m2, nullptr, &other);
  TListManager::SetColumnsLayout(&other, saved);
  EXPECT_EQ(TListManager::GetColumnsLayout(&other), saved);

  // A missing part reads as -1: 3::80 moves column 0 to position 3, shows it, width 80.
  TListManager::SetColumnsLayout(&other, "3::80");
  EXPECT_EQ(other.header()->visualIndex(0), 3);
  EXPECT_EQ(other.header()->sectionSize(0), 80);
  EXPECT_FALSE(other.header()->isSectionHidden(0));
  // Garbage, out-of-range positions, huge or negative widths and too many entries never break it.
  const char* hostile[] = {"x:y:z;", "99:1:100;", "-5:1:-7;", "1:1:999999999;", ";;;;", "0:1:75;" "0:1:75;" "0:1:75;"
                           "0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;0:1:75;"};
  for (const char* text : hostile) {
    TListManager::SetColumnsLayout(&other, text);
    const std::string after = TListManager::GetColumnsLayout(&other);
    EXPECT_EQ(std::count(after.begin(), after.end(), ';'), 15) << text;
    for (int i = 0; i < 15; ++i) EXPECT_LE(other.header()->sectionSize(i), 4000) << text;
  }
  const std::string before = TListManager::GetColumnsLayout(&other);
  TListManager::SetColumnsLayout(&other, "");
  EXPECT_EQ(TListManager::GetColumnsLayout(&other), before);
}

TEST_F(DownloadListsTest, DeleteSelectedDeletesAdjacentRowsAndCountsActiveOnes) {
  const std::string folder = qvtest::MakeTempDir("lists");
  std::vector<TFileData*> items;
  const TFileState states[] = {fsWaiting, fsDownloading, fsStarting, fsPaused, fsAllocating};
  for (int i = 0; i < 5; ++i) items.push_back(&Add("del" + std::to_string(i), states[i]));
  // Row 1 has its partial file open.
  items[1]->TempFileName = folder + "/del1.bin.qv";
  std::ofstream(items[1]->TempFileName) << "partial";
  items[1]->FileHandle = ::open(items[1]->TempFileName.c_str(), O_RDWR);
  auto* selection = urlList_.selectionModel();
  for (int row : {1, 2, 3})
    selection->select(lists_->UrlModel().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(lists_->DeleteSelected(true), 2);
  EXPECT_EQ(manager_.Count(), 2u);
  EXPECT_NE(manager_.FindById("del0"), nullptr);
  EXPECT_NE(manager_.FindById("del4"), nullptr);
  EXPECT_EQ(lists_->UrlModel().rowCount(), 2);
  EXPECT_FALSE(std::ifstream(folder + "/del1.bin.qv").good());
}

// The one-second refresh tells a tree about the rows it shows, not every row: Qt finds the area of a
// changed range row by row from its first row on, which in a long list scrolled to its end took a tenth
// of a second at every tick.
TEST_F(DownloadListsTest, RefreshTellsATreeAboutTheRowsItShows) {
  auto& model = lists_->UrlModel();
  for (int i = 0; i < 1000; ++i) Add("rf" + std::to_string(i));
  QObject context;
  std::vector<std::pair<int, int>> told;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                   [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                     EXPECT_EQ(topLeft.column(), 0);
                     EXPECT_EQ(bottomRight.column(), model.columnCount() - 1);
                     told.emplace_back(topLeft.row(), bottomRight.row());
                   });
  // A hidden tree paints every row it shows when it is shown again.
  lists_->Refresh();
  EXPECT_TRUE(told.empty());

  urlList_.resize(400, 300);
  urlList_.show();
  for (bool end : {true, false}) {
    if (end)
      urlList_.scrollToBottom();
    else
      urlList_.scrollTo(model.index(500, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const QRect area = urlList_.viewport()->rect();
    const QModelIndex top = urlList_.indexAt(QPoint(0, area.top()));
    const QModelIndex bottom = urlList_.indexAt(QPoint(0, area.bottom()));
    ASSERT_TRUE(top.isValid());
    told.clear();
    lists_->Refresh();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, top.row());
    // Below the last row the tree shows nothing: the range ends with the list.
    EXPECT_EQ(told[0].second, bottom.isValid() ? bottom.row() : 999);
    EXPECT_LT(told[0].second - told[0].first, 50) << told[0].first << ".." << told[0].second;
  }
  urlList_.hide();
}

TEST_F(DownloadListsTest, CheckBoxesMirrorTheSelection) {
  TFileData& a = Add("chk1");
  Add("chk2");
  auto& model = lists_->UrlModel();
  int changes = 0;
  lists_->OnCheckChanged = [&] { ++changes; };
  const QModelIndex first = model.index(0, 0);
  EXPECT_EQ(model.data(first, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  urlList_.selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(model.data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(urlList_.selectionModel()->isRowSelected(1, {}));
  EXPECT_TRUE(model.setData(first, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(urlList_.selectionModel()->isRowSelected(0, {}));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(lists_->ItemsOf(true, true), std::vector<TFileData*>{manager_.FindById("chk2")});

  // A double click on FileList runs the open command.
  int opened = 0;
  lists_->OnOpenFile = [&] { ++opened; };
  emit fileList_.doubleClicked(QModelIndex());
  EXPECT_EQ(opened, 1);

  // A finished item moves to the top of FileList.
  a.State = fsDone;
  lists_->MoveToFileList(a);
  EXPECT_EQ(lists_->UrlModel().rowCount(), 1);
  EXPECT_EQ(lists_->FileModel().ItemAt(0), &a);
  EXPECT_EQ(lists_->ItemsInDisplayOrder().back(), &a);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class DownloadListSelection : public DownloadListsTest {
 protected:
  TFileData& AddSelected(const std::string& id, TFileState state = fsCheckAndQueue) {
    manager_.Add(id);
    TFileData& item = *manager_.FindById(id);
    item.State = state;
    lists_->AddFile(item, true);
    return item;
  }
  std::vector<std::string> SelectedIds(bool urls = true) {
    std::vector<std::string> ids;
    for (TFileData* item : lists_->ItemsOf(urls, true)) ids.push_back(item->FileId);
    return ids;
  }
};

TEST_F(DownloadListSelection, RowsAddedWithSelectJoinTheSelectionAndTheLastBecomesCurrent) {
  Add("old0");
  urlList_.selectionModel()->select(lists_->UrlModel().index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  for (int i = 0; i < 5; ++i) AddSelected("new" + std::to_string(i));
  Add("plain");
  // Asking for the selection applies what the additions left pending.
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"old0", "new0", "new1", "new2", "new3", "new4"}));
  EXPECT_EQ(urlList_.currentIndex().row(), 5);
  // The new rows joined the range of the row that was selected before.
  EXPECT_EQ(urlList_.selectionModel()->selection().size(), 1);
  // The check boxes follow.
  EXPECT_EQ(lists_->UrlModel().data(lists_->UrlModel().index(3, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(lists_->UrlModel().data(lists_->UrlModel().index(6, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

// A long batch goes in over many turns of the event loop, each applying the selection of its rows. Qt
// handles a selection range by range (each inserted row, each repaint of the header asks every range), so
// the turns must leave one range, not one each; and only whole selected rows are joined.
TEST_F(DownloadListSelection, RowsSelectedOverManyTurnsStayOneRange) {
  auto& model = lists_->UrlModel();
  QItemSelectionModel& selection = *urlList_.selectionModel();
  for (int turn = 0; turn < 4; ++turn) {
    for (int i = 0; i < 3; ++i) AddSelected("t" + std::to_string(turn) + std::to_string(i));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(selection.selection().size(), 1);
  EXPECT_EQ(SelectedIds().size(), 12u);
  EXPECT_EQ(urlList_.currentIndex().row(), 11);

  // A row that is not selected keeps the next rows apart; so does a row of which some cells only are
  // selected, which stays as it was.
  Add("gap");
  TFileData& partly = Add("partly");
  selection.select(QItemSelection(model.index(13, 1), model.index(13, 2)), QItemSelectionModel::Select);
  AddSelected("after1");
  QCoreApplication::processEvents();
  AddSelected("after2");
  QCoreApplication::processEvents();
  EXPECT_FALSE(selection.isRowSelected(12, {}));
  EXPECT_FALSE(selection.isRowSelected(model.RowOf(&partly), {}));
  EXPECT_FALSE(selection.isSelected(model.index(13, 0)));
  EXPECT_EQ(selection.selection().size(), 3);
  EXPECT_EQ(SelectedIds().size(), 14u);
  EXPECT_EQ(SelectedIds().back(), "after2");
}

// The header highlights no column; asked about the tree's selection, it would walk every selected row
// at each of its repaints.
TEST_F(DownloadListSelection, TheHeaderKeepsOutOfTheSelection) {
  for (int i = 0; i < 3; ++i) AddSelected("h" + std::to_string(i));
  AddSelected("hd", fsDone);
  QCoreApplication::processEvents();
  for (QTreeView* tree : {&urlList_, &fileList_}) {
    EXPECT_TRUE(tree->selectionModel()->hasSelection());
    ASSERT_NE(tree->header()->selectionModel(), nullptr);
    EXPECT_NE(tree->header()->selectionModel(), tree->selectionModel());
    EXPECT_FALSE(tree->header()->selectionModel()->hasSelection());
  }
}

TEST_F(DownloadListSelection, PendingSelectionIsAppliedOnceTheEventLoopRuns) {
  AddSelected("ev1");
  AddSelected("ev2");
  EXPECT_FALSE(urlList_.selectionModel()->hasSelection());
  QCoreApplication::processEvents();
  EXPECT_TRUE(urlList_.selectionModel()->isRowSelected(0, {}));
  EXPECT_TRUE(urlList_.selectionModel()->isRowSelected(1, {}));
}

TEST_F(DownloadListSelection, ClearingAndRemovingDropPendingRows) {
  AddSelected("a1");
  lists_->ClearSelection(true);  // as a scrambled link list does before each record
  AddSelected("a2");
  TFileData& gone = AddSelected("a3");
  lists_->RemoveItem(gone);
  manager_.Delete("a3");
  EXPECT_EQ(SelectedIds(), std::vector<std::string>{"a2"});
  lists_->ClearSelection(true);
  EXPECT_TRUE(SelectedIds().empty());
}

TEST_F(DownloadListSelection, FinishedItemsAreSelectedInFileList) {
  AddSelected("f1", fsDone);
  AddSelected("q1");
  AddSelected("f2", fsDone);  // on top of f1
  EXPECT_EQ(SelectedIds(false), (std::vector<std::string>{"f2", "f1"}));
  EXPECT_EQ(SelectedIds(true), std::vector<std::string>{"q1"});
  EXPECT_EQ(fileList_.currentIndex().row(), 0);
}

TEST_F(DownloadListSelection, OnlyWholeSelectedRowsCount) {
  Add("c1");
  Add("c2");
  auto& model = lists_->UrlModel();
  // Some cells of row 0 only, and the whole of row 1.
  urlList_.selectionModel()->select(QItemSelection(model.index(0, 1), model.index(0, 3)), QItemSelectionModel::Select);
  urlList_.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(SelectedIds(), std::vector<std::string>{"c2"});
  // Overlapping ranges name a row once.
  urlList_.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, model.columnCount() - 1)),
                                    QItemSelectionModel::Select);
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(DownloadListSelection, RowsStayRightWhenTheOrderChanges) {
  TFileData& a = Add("r1");
  TFileData& b = Add("r2");
  TFileData& c = Add("r3");
  EXPECT_EQ(lists_->UrlModel().RowOf(&c), 2);
  lists_->RemoveItem(a);
  EXPECT_EQ(lists_->UrlModel().RowOf(&a), -1);
  EXPECT_EQ(lists_->UrlModel().RowOf(&b), 0);
  EXPECT_EQ(lists_->UrlModel().RowOf(&c), 1);
  c.State = fsDone;
  lists_->MoveToFileList(c);
  b.State = fsDone;
  lists_->MoveToFileList(b);
  EXPECT_EQ(lists_->FileModel().RowOf(&b), 0);
  EXPECT_EQ(lists_->FileModel().RowOf(&c), 1);
  EXPECT_EQ(lists_->UrlModel().RowOf(&b), -1);
  lists_->UrlModel().Clear();
  EXPECT_EQ(lists_->UrlModel().RowOf(&b), -1);
}

}  // namespace
}  // namespace qv
