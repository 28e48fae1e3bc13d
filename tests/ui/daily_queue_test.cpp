// The queue commands on a real main window (offscreen): start, pause, delete, move, forced start,
// properties, clear links and the free-space rows act on the right items, and a pause of a starting
// item survives the loader's late reports.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTabWidget>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "daily_form_fixture.h"
#include "engine/download/archive_check.h"
#include "engine/download/download_manager.h"
#include "engine/log/log.h"
#include "engine/service/loader.h"
#include "engine/service/messages.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "platform/desktop.h"
#include "platform/window.h"
#include "ui/commands/command_side.h"
#include "ui/commands/free_space_report.h"
#include "ui/download/list_manager.h"
#include "ui/commands/queue_commands.h"
#include "ui/commands/second_timer.h"
#include "ui/commands/tray_icon.h"
#include "ui/commands/warning_dialog.h"

namespace qv {
namespace {

// Fixture for the queue commands: each test gets its own main window from MakeForm, with check-job
// messages counted and check-info messages swallowed, so the commands' effects can be read from
// item states, boxes and that count.
class QueueCommands : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    // DailyApp builds the application on its first call only; later calls return that same
    // instance, so the name passed here counts only once per process.
    qvtest::DailyApp("ui_daily_queue_test");
    // Nothing listens here: a transfer a command starts fails at once and reaches no service.
    SetWebHost("127.0.0.1:1");
    // MakeForm must run before the Bind calls below, because it is what creates form.
    MakeForm();
    // Each KEL_CHECK_JOB that reaches the window bumps checkJobs; tests compare the count to see
    // how many rechecks a command posted for a whole batch, not per item.
    form->Messages().Bind(KEL_CHECK_JOB, [this](platform::WPARAM, platform::LPARAM) {
      ++checkJobs;
      return platform::LRESULT{0};
    });
    // KEL_CHECK_INFO gets a handler that does nothing and answers 0, so those messages are
    // consumed without effect.
    form->Messages().Bind(KEL_CHECK_INFO, [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  }
  // Items "f0".."fN-1" in UrlList with the given states.
  std::vector<TFileData*> Queue(const std::vector<TFileState>& states) {
    // Items are appended in order, so item "fi" sits on row i of UrlList; the tests' Select calls
    // rely on that pairing.
    std::vector<TFileData*> items;
    for (std::size_t i = 0; i < states.size(); ++i) {
      const std::string id = "f" + std::to_string(i);
      EXPECT_TRUE(Side().AddLink(id));
      TFileData* item = Side().Manager().FindById(id);
      // The state is written straight into the item, not reached through commands, so each test
      // starts from exactly the states it lists.
      item->State = states[i];
      items.push_back(item);
    }
    return items;
  }
  std::vector<std::string> UrlOrder() {
    std::vector<std::string> ids;
    // ItemsOf(true) yields the URL list's items in row order; with a second true, as in the move
    // test, it yields only the selected ones.
    for (TFileData* item : Side().Lists().ItemsOf(true)) ids.push_back(item->FileId);
    return ids;
  }
  // Posted messages such as KEL_CHECK_JOB reach their handlers only when the queue is pumped, so
  // tests pump before reading checkJobs.
  void Pump() { platform::queue::PumpPending(); }
  TQueueCommands& Q() { return form->Commands()->Queue(); }

  // gtest builds a new fixture for every test, so this count starts at zero in each.
  int checkJobs = 0;
};

TEST_F(QueueCommands, StartTurnsStoppedItemsIntoWaitingAndLeavesTheOthers) {
  // The login state is set before the command, since StartItems reads it to decide what may start.
  Side().Login.State = asVexa;
  auto items = Queue({fsPaused, fsError, fsQuotaExceeded, fsCheckAndHold, fsDone, fsInvalidUrl, fsWaiting});
  Select(form->UrlList(), {0, 1, 2, 3, 4, 5, 6});
  Q().StartItems(false);
  Pump();
  // Traced per row: paused, failed and quota-stopped items become waiting, a held item becomes
  // check-and-queue, done and invalid items stay, and a waiting item is already where a start puts
  // it.
  const TFileState expected[] = {fsWaiting, fsWaiting, fsWaiting, fsCheckAndQueue, fsDone, fsInvalidUrl, fsWaiting};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->State, expected[i]) << i;
  // Several items changed, yet one recheck covers the whole batch.
  EXPECT_EQ(checkJobs, 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(QueueCommands, StartForAGuestWithOnlyWaitingItemsSaysThereIsNothingToStart) {
  Side().Login.State = asNotLoggedIn;
  auto items = Queue({fsWaiting, fsWaiting, fsPaused});
  // Only the two waiting items are chosen, which a start leaves as they are, so there is nothing
  // to start; the paused third row is outside the selection.
  Select(form->UrlList(), {0, 1});
  Q().StartItems(false);
  // The box is asserted after the pump, so the refusal is not a queued message still in flight.
  Pump();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "No links for downloading...");
  EXPECT_EQ(checkJobs, 0);
  EXPECT_EQ(items[2]->State, fsPaused);  // not selected, untouched

  // While logging in nothing starts at all.
  boxes.clear();
  // In the logging-in state the command refuses before looking at the selection, and the box is
  // there at once without a pump.
  Side().Login.State = asLoggingIn;
  Q().StartItems(true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Can not start downloading while login in progress.");
  EXPECT_EQ(items[2]->State, fsPaused);
}

// A guest's or free user's Start goes on when the chosen items hold one that a start changes (held,
// paused, failed or stopped by a quota); with only others it says there is nothing to start.
TEST_F(QueueCommands, StartForAGuestOrFreeUserStartsEveryStoppedItemAndRefusesTheRest) {
  // Every state but none of the unreadable ones: the loop tries each state alone under both a
  // guest and a free account.
  const TFileState states[] = {fsInvalidUrl, fsCheckAndQueue, fsCheckAndHold, fsWaiting, fsAllocating, fsStarting,
                               fsDownloading, fsPaused, fsError, fsDone, fsQuotaExceeded};
  int row = 0;
  // Rows keep counting across both accounts, because items of earlier cases stay in the list.
  for (const TAccountState account : {asNotLoggedIn, asFree}) {
    for (const TFileState state : states) {
      SCOPED_TRACE(std::to_string(account) + " " + std::to_string(state));
      Side().Login.State = account;
      const std::string id = "s" + std::to_string(row);
      ASSERT_TRUE(Side().AddLink(id));
      TFileData* item = Side().Manager().FindById(id);
      item->State = state;
      // The new item is always the last row, which is row before the increment.
      Select(form->UrlList(), {row++});
      // Both counters are reset so each case is judged only by what its own Start did.
      boxes.clear();
      checkJobs = 0;
      Q().StartItems(false);
      Pump();
      // The states a Start changes for these accounts: held, paused, failed and quota-stopped.
      const bool startable =
          state == fsCheckAndHold || state == fsPaused || state == fsError || state == fsQuotaExceeded;
      if (startable) {
        // gtest evaluates the streamed text only on failure, so boxes.front() is read only when
        // the list is not empty.
        EXPECT_TRUE(boxes.empty()) << boxes.front().Text;
        // StartedState gives the state a start leads to, e.g. paused to waiting and held to
        // check-and-queue, as the first test traced.
        EXPECT_EQ(item->State, StartedState(state));
        EXPECT_EQ(checkJobs, 1);
      } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, "No links for downloading...");
        EXPECT_EQ(item->State, state);
        EXPECT_EQ(checkJobs, 0);
      }
      // A done item is neither started nor refused in later cases, since only the newest row is
      // selected each time.
      item->State = fsDone;  // out of the later cases' way
    }
  }
}

TEST_F(QueueCommands, PauseActsOnTheSelectedItemsOnlyAndRestartsTheMapCount) {
  // Six items with the last one outside the selection, so the pause must leave it running.
  auto items = Queue({fsDownloading, fsDownloading, fsAllocating, fsCheckAndQueue, fsWaiting, fsDownloading});
  Select(form->UrlList(), {0, 1, 2, 3, 4});
  // Ten timer ticks first, so the zero map counter read at the end comes from the pause itself.
  for (int i = 0; i < 10; ++i) form->Commands()->Timer().Tick();
  Q().PauseItems(false);
  Pump();
  // Traced: downloading and waiting items pause, the check-and-queue item is held, the allocating
  // one is left alone, and the unselected last item keeps downloading.
  const TFileState expected[] = {fsPaused, fsPaused, fsAllocating, fsCheckAndHold, fsPaused, fsDownloading};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->State, expected[i]) << i;
  EXPECT_EQ(checkJobs, 1);  // one for both freed places
  // The controller still counts two transfers after the pause.
  EXPECT_EQ(Side().Controller().ActiveCount(), 2);  // the allocating and the unselected one
  EXPECT_EQ(form->Commands()->Timer().SegmentMapCounter(), 0);
}

// A pause while the item is starting, followed by the loader's reports of that same start, which
// carry the item's generation 3.
TEST_F(QueueCommands, APausedStartingItemStaysPausedWhenTheLoadersLateReportsArrive) {
  auto items = Queue({fsStarting});
  TFileData& item = *items[0];
  // Generation 3 is matched by every late report below, so they belong to the start the pause
  // interrupted.
  item.Generation = 3;
  Select(form->UrlList(), {0});
  Q().PauseItems(false);
  // No pump is needed: the pause sets the state at once.
  ASSERT_EQ(item.State, fsPaused);
  TDownloadController& c = Side().Controller();

  auto malloc = std::make_unique<TMallocDiskSpaceInfo>();
  malloc->FileId = item.FileId;
  malloc->FileName = "late.bin";
  malloc->FileSize = 10000;
  // The space report for the paused item is taken without bringing it back to a running state.
  c.KelMallocDiskSpaceInfo(std::move(malloc));
  EXPECT_EQ(item.State, fsPaused);

  // The start report brings the reserved file of that start; nobody adopts it, so it goes.
  const std::string temp = qvtest::MakeTempDir("late") + "/late.bin.qv";
  auto init = std::make_unique<TInitDownloadInfo>();
  init->FileId = item.FileId;
  init->FileSize = 10000;
  init->TempFileName = temp;
  // O_CREAT with O_EXCL creates a new file and fails if one is there, so the file that must vanish
  // is surely this test's own.
  init->FileHandle.Reset(::open(temp.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600));
  // A failed open gives a negative handle; the test stops there rather than check the removal of a
  // file that never existed.
  ASSERT_GE(init->FileHandle.Get(), 0);
  init->Generation = 3;
  init->SegmentSize = 4096;
  // After the report the item holds no handle (-1) and the reserved file is deleted, as the next
  // checks show.
  c.KelInitDownloadInfo(std::move(init));
  EXPECT_EQ(item.State, fsPaused);
  EXPECT_EQ(item.FileHandle, -1);
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A segment of that start is told to stop.
  TDownloadInfo segment;
  segment.FileId = item.FileId;
  segment.Generation = 3;
  // Sixteen zero bytes as the segment's data; only the report's item and generation decide the
  // answer.
  const char data[16] = {};
  segment.Data = data;
  segment.Length = 16;
  // KelDownload answers -1 to a segment of the paused item and the active count drops to zero.
  EXPECT_EQ(c.KelDownload(segment), -1);
  EXPECT_EQ(item.State, fsPaused);
  EXPECT_EQ(c.ActiveCount(), 0);
}

TEST_F(QueueCommands, DeleteAsksWithTheCountAndRemovesOnlyTheSelectedItems) {
  auto items = Queue({fsWaiting, fsDownloading, fsPaused, fsWaiting});
  Select(form->UrlList(), {1, 2});
  // The answer hook replaces the fixture's default Yes/OK; the message box handler calls it for
  // every box.
  answer = [](const std::string&, int) { return mbNo; };
  Q().Delete();
  ASSERT_EQ(boxes.size(), 1u);
  // The question names the count of selected rows, here rows 1 and 2.
  EXPECT_EQ(boxes[0].Text, "Are you sure to delete 2 items?");
  EXPECT_EQ(boxes[0].Buttons, mbYes | mbNo);
  // With No nothing is removed.
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f0", "f1", "f2", "f3"}));

  answer = [](const std::string&, int) { return mbYes; };
  Q().Delete();
  // The pump delivers the recheck posted because the downloading item f1 was removed.
  Pump();
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f0", "f3"}));
  EXPECT_EQ(Side().Manager().FindById("f1"), nullptr);
  EXPECT_EQ(Side().Manager().FindById("f2"), nullptr);
  EXPECT_EQ(checkJobs, 1);  // an active item went

  boxes.clear();
  // After the removal the rows are f0 and f3, so row 1 is now f3.
  Select(form->UrlList(), {1});
  Q().Delete();
  ASSERT_EQ(boxes.size(), 1u);
  // With one item the question uses its singular text; the answer is still Yes, so f3 goes.
  EXPECT_EQ(boxes[0].Text, "Are you sure to delete the item?");
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f0"}));
}

TEST_F(QueueCommands, MoveShiftsTheSelectedRowsAndKeepsThemSelected) {
  Queue({fsWaiting, fsWaiting, fsWaiting, fsWaiting, fsWaiting});
  Select(form->UrlList(), {0, 2, 4});
  // Qt's trigger does nothing on a disabled action, so the action is enabled first rather than
  // through RefreshActions.
  form->Action("MoveUpAction")->setEnabled(true);
  form->Action("MoveUpAction")->trigger();
  // Traced from f0..f4 with rows 0, 2 and 4 chosen: f0 is already first and stays, f2 goes above
  // f1, f4 goes above f3.
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f0", "f2", "f1", "f4", "f3"}));
  std::vector<std::string> selected;
  for (TFileData* item : Side().Lists().ItemsOf(true, true)) selected.push_back(item->FileId);
  EXPECT_EQ(selected, (std::vector<std::string>{"f0", "f2", "f4"}));

  // Moving down from f0,f2,f1,f4,f3 with f0, f2 and f4 chosen: f4 drops to last, f2 below f1, then
  // f0 below f1, giving f1,f0,f2,f3,f4.
  form->Commands()->MoveSelected(false);
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f1", "f0", "f2", "f3", "f4"}));
}

TEST_F(QueueCommands, ForcedStartStartsOnlyAnItemThatHoldsNoTransfer) {
  // The top account tier, which CanForceStart below shows is needed for some states.
  Side().Login.State = asVexa;
  auto items = Queue({fsDownloading, fsAllocating, fsPaused, fsWaiting});
  // The controller's start is recorded, not run: no transfer thread outlives the test.
  std::vector<std::string> started;
  Q().Hooks.StartDownload = [&](TFileData& item) { started.push_back(item.FileId); };
  // Rows 0 and 1 hold a downloading and an allocating item; a forced start must not begin a second
  // transfer for either.
  for (int row : {0, 1}) {
    Select(form->UrlList(), {row});
    Q().ForcedStart();
  }
  EXPECT_TRUE(started.empty()) << "no second transfer beside a running one";
  Select(form->UrlList(), {2});
  // The paused item holds no transfer, so the hook records its start.
  Q().ForcedStart();
  EXPECT_EQ(started, std::vector<std::string>{"f2"});

  // Two items chosen: the command refuses with a box and the waiting item keeps its state.
  Select(form->UrlList(), {2, 3});
  Q().ForcedStart();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().Text, "You can make forced start only for one file");
  EXPECT_EQ(items[3]->State, fsWaiting);

  // CanForceStart decides from the state and the account alone: a waiting item for a free account
  // is refused, a quota-stopped one for the top tier is allowed.
  EXPECT_FALSE(CanForceStart(fsWaiting, asFree));
  EXPECT_TRUE(CanForceStart(fsQuotaExceeded, asVexa));
}

TEST_F(QueueCommands, PropertiesMergeTheSelectedItemsAndWriteOnlyChangedFields) {
  auto items = Queue({fsWaiting, fsWaiting, fsWaiting, fsWaiting, fsWaiting});
  for (auto* item : items) {
    item->Comment = "same";
    item->Folder = "/data/x";
    item->LinkPassword = "pw";
  }
  items[4]->Comment = "other";
  // Item f0 has two mirror lines and its base is the second, so its mirror index should be 1.
  items[0]->Links = "http://dl1.host/get/a\nhttp://dl2.host/get/a";
  items[0]->BaseUrl = "http://dl2.host/get/a";

  TPropertyParams one;
  Select(form->UrlList(), {0});
  // CollectProperties merges the selected rows of the URL list into one set of fields.
  ASSERT_TRUE(Q().CollectProperties(TDownloadList::Url, one));
  EXPECT_FALSE(one.Multiple);
  // The base URL matches the second line of Links, giving index 1.
  EXPECT_EQ(one.MirrorIndex, 1);
  EXPECT_EQ(one.Comment, "same");

  TPropertyParams five;
  Select(form->UrlList(), {0, 1, 2, 3, 4});
  ASSERT_TRUE(Q().CollectProperties(TDownloadList::Url, five));
  // With five items the dialog fields are merged: links and mirror are blank or -1, and the
  // comment is blank because f4's differs.
  EXPECT_TRUE(five.Multiple);
  EXPECT_EQ(five.Links, "");
  EXPECT_EQ(five.MirrorIndex, -1);
  EXPECT_EQ(five.Comment, "");
  // Only folder and password agree across all five, so only those bits are set.
  EXPECT_EQ(five.SameFields, pfFolder | pfPassword);
  // The folder is compared with GetFolder, the item's own reading of its folder, not with the raw
  // field.
  EXPECT_EQ(five.Folder, items[0]->GetFolder());

  // Only the password bit is marked changed, so only passwords are written and the differing
  // comments stay.
  five.ChangedFields = pfPassword;
  five.Password = "";
  Q().ApplyProperties(TDownloadList::Url, five);
  EXPECT_EQ(items[4]->Comment, "other");
  EXPECT_EQ(items[0]->Comment, "same");
  for (auto* item : items) {
    EXPECT_EQ(item->LinkPassword, "");
    // Clearing the password also leaves its check state at pcsNone.
    EXPECT_EQ(item->PasswordState, pcsNone);
  }

  // A mirror change of a waiting item is dropped; of a downloading one it restarts on the new line.
  items[1]->Links = items[0]->Links;
  items[1]->BaseUrl = "http://dl2.host/get/a";
  items[1]->State = fsDownloading;
  Select(form->UrlList(), {0, 1});
  TPropertyParams mirror;
  // Only the mirror bit is set; index 0 is the first line of Links.
  mirror.ChangedFields = pfMirror;
  mirror.MirrorIndex = 0;
  std::vector<std::string> restarted;
  Q().Hooks.StartDownload = [&](TFileData& item) { restarted.push_back(item.FileId); };
  Q().ApplyProperties(TDownloadList::Url, mirror);
  // The waiting f0 keeps its second mirror.
  EXPECT_EQ(items[0]->BaseUrl, "http://dl2.host/get/a");
  EXPECT_EQ(items[1]->BaseUrl, "http://dl1.host/get/a");
  EXPECT_EQ(items[1]->MirrorIndex, 0);
  // Only the downloading f1 moves to the first mirror and is started again through the hook.
  EXPECT_EQ(restarted, std::vector<std::string>{"f1"});
}

TEST_F(QueueCommands, ClearLinksRemovesTheMatchingItemsAfterOneQuestion) {
  auto items = Queue({fsInvalidUrl, fsError, fsWaiting});
  const std::string folder = qvtest::MakeTempDir("done");
  // Two done items go straight into the finished-file list through the manager and AddFile, not
  // through AddLink.
  for (const char* id : {"d1", "d2"}) {
    ASSERT_TRUE(Side().Manager().Add(id));
    TFileData* item = Side().Manager().FindById(id);
    item->State = fsDone;
    item->TempFileName = folder + "/" + id + ".bin.qv";
    Side().Lists().AddFile(*item, false);
  }
  // Only d1 has a file at its name without the .qv suffix.
  std::ofstream(folder + "/d1.bin") << "kept";  // d2's file is gone

  struct Case {
    int bits;
    std::vector<std::string> removed;
  };
  // Each case on a fresh copy of the same queue would need new items; checked one after the other
  // from the narrowest choice.
  EXPECT_TRUE(MatchesClearLinks(*items[0], TDownloadList::Url, 1));
  EXPECT_FALSE(MatchesClearLinks(*items[1], TDownloadList::Url, 1));
  EXPECT_TRUE(MatchesClearLinks(*items[1], TDownloadList::Url, 2));
  EXPECT_FALSE(MatchesClearLinks(*items[2], TDownloadList::Url, 1 | 2 | 4 | 8));
  EXPECT_FALSE(MatchesClearLinks(*Side().Manager().FindById("d1"), TDownloadList::File, 4));
  EXPECT_TRUE(MatchesClearLinks(*Side().Manager().FindById("d2"), TDownloadList::File, 4));
  EXPECT_TRUE(MatchesClearLinks(*Side().Manager().FindById("d1"), TDownloadList::File, 8));

  // This is the same Hooks object as Q().Hooks.
  auto& dialog = form->Commands()->Queue().Hooks;
  int bits = 2;
  // The hook reads bits by reference, so each later change of bits sets the next ClearLinks'
  // choice.
  dialog.ExecuteClearLinks = [&] { return bits; };
  // Choice 2 matches only the failed f1, so one singular question, and f1 is removed while f0
  // stays.
  Q().ClearLinks();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Are you sure to delete the item?");
  EXPECT_EQ(Side().Manager().FindById("f1"), nullptr);
  EXPECT_NE(Side().Manager().FindById("f0"), nullptr);

  // Invalid links plus done items whose file is gone: f0 and d2 match, so the question counts two.
  bits = 1 | 4;
  Q().ClearLinks();
  EXPECT_EQ(boxes.back().Text, "Are you sure to delete 2 items?");
  EXPECT_EQ(Side().Manager().FindById("f0"), nullptr);
  EXPECT_EQ(Side().Manager().FindById("d2"), nullptr);
  EXPECT_NE(Side().Manager().FindById("d1"), nullptr);
  // Removing d1's item would have been wrong here, and its file on disk is kept too.
  EXPECT_TRUE(std::filesystem::exists(folder + "/d1.bin"));

  // Nothing matches: no question at all.
  boxes.clear();
  // Everything those bits could take is gone, so no question is shown.
  bits = 1 | 2 | 4;
  Q().ClearLinks();
  EXPECT_TRUE(boxes.empty());
  // A result of -1 also shows no question.
  bits = -1;
  Q().ClearLinks();
  EXPECT_TRUE(boxes.empty());
}

// "Delete Invalid Links" takes the links found invalid, never items still being checked; "Delete
// Errors" takes the failed ones only.
TEST_F(QueueCommands, ClearLinksChoicesOnTheQueueTakeOnlyTheirOwnStates) {
  // Every state but fsDone, one item each, f0 being the invalid link.
  const TFileState states[] = {fsInvalidUrl, fsCheckAndQueue, fsCheckAndHold, fsWaiting, fsAllocating, fsStarting,
                               fsDownloading, fsPaused, fsError, fsQuotaExceeded};
  auto items = Queue(std::vector<TFileState>(std::begin(states), std::end(states)));
  for (TFileData* item : items) {
    SCOPED_TRACE(std::to_string(item->State));
    // Bit 1 matches only fsInvalidUrl and bit 2 only fsError; the two check states match neither.
    EXPECT_EQ(MatchesClearLinks(*item, TDownloadList::Url, 1), item->State == fsInvalidUrl);
    EXPECT_EQ(MatchesClearLinks(*item, TDownloadList::Url, 2), item->State == fsError);
  }
  // The command itself: one question for the one invalid link; the items being checked stay.
  Q().Hooks.ExecuteClearLinks = [] { return 1; };
  Q().ClearLinks();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Are you sure to delete the item?");
  // Only f0 went; f1 and f2, the items in check states, are still there.
  EXPECT_EQ(UrlOrder(), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}));
}

TEST_F(QueueCommands, FreeSpaceCountsQueuedFilesOnTheirFilesystemAndAnUnknownSizeAsZero) {
  auto items = Queue({fsWaiting, fsPaused, fsWaiting, fsDownloading});
  const std::string folder = qvtest::MakeTempDir("space");
  // All four items share one folder, so they land on one volume.
  for (auto* item : items) item->Folder = folder;
  items[0]->FileSize = 5000;
  // The second item has no file size; its size text "2 kb" is counted as 2048 bytes.
  items[1]->SizeText = "2 kb";
  // An unreadable size text counts as zero.
  items[2]->SizeText = "?";
  std::vector<TVolumeData> volumes;
  for (auto* item : items) AddReportItem(volumes, *item);
  ASSERT_EQ(volumes.size(), 1u);
  // Three files, because the downloading f3 is not counted.
  EXPECT_EQ(volumes[0].TotalFiles, 3);
  // Total: 5000 from f0, 2048 from f1, 0 from f2.
  EXPECT_EQ(volumes[0].TotalSize, 5000 + 2048);
  // The two waiting items f0 and f2 form the waiting part: 5000 + 0 bytes.
  EXPECT_EQ(volumes[0].WaitFiles, 2);
  EXPECT_EQ(volumes[0].WaitSize, 5000);
  // TotalBytes is read from the real filesystem of the temp folder, so only its being above zero
  // is checked.
  EXPECT_GT(volumes[0].TotalBytes, 0);

  TVolumeData tight;
  tight.FreeBytes = 6000;
  tight.WaitSize = 5000;
  tight.TotalSize = 7048;
  // Free space 6000 covers the waiting 5000 but not the total 7048; the flag chooses which sum is
  // compared, giving 0 with true and 2 with false.
  EXPECT_EQ(VolumeStateImage(tight, true), 0);
  EXPECT_EQ(VolumeStateImage(tight, false), 2);

  // A mount table of only proc, tmpfs and a read-only iso9660 disc yields no volumes.
  const auto mounts = VolumesFromMounts("proc /proc proc rw 0 0\ntmpfs /run tmpfs rw 0 0\n/dev/sr0 /media/cd iso9660 ro 0 0\n");
  EXPECT_TRUE(mounts.empty());
}

// An item whose partial file exists has taken its space already: the report counts only the files
// still to be reserved.
TEST_F(QueueCommands, FreeSpaceLeavesOutItemsWhosePartialFileExists) {
  const std::string folder = qvtest::MakeTempDir("reserved");
  // Each case pairs a queue state with whether the partial file exists, and whether the report
  // should count it.
  const struct {
    TFileState state;
    bool partialFileExists;
    bool counted;
  } cases[] = {
      {fsWaiting, false, true}, {fsPaused, false, true}, {fsWaiting, true, false}, {fsPaused, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + (c.partialFileExists ? " with its partial file" : " named only"));
    // Every case adds its own item, r0 to r3, so no case sees another's file.
    ASSERT_TRUE(Side().Manager().Add("r" + std::to_string(n)));
    TFileData& item = *Side().Manager().FindById("r" + std::to_string(n));
    item.State = c.state;
    item.Folder = folder;
    item.FileSize = 4096;
    // n is raised here, after the id has been used, so the item's id and its file name carry the
    // same number.
    item.TempFileName = folder + "/r" + std::to_string(n++) + ".bin.qv";
    // Writing the .qv file is what makes the partial file exist.
    if (c.partialFileExists) std::ofstream(item.TempFileName) << "reserved";
    std::vector<TVolumeData> volumes;
    AddReportItem(volumes, item);
    // A counted item makes one volume; one whose partial file exists makes none.
    EXPECT_EQ(volumes.size(), c.counted ? 1u : 0u);
    if (c.counted && !volumes.empty()) {
      EXPECT_EQ(volumes[0].TotalSize, 4096);
    }
  }
}

TEST_F(QueueCommands, ADamagedArchiveAddsFourWarningRowsAndTheStatusIconBlinks) {
  // The warning dialog of the main window collects rows that the later checks read back.
  TWarningDialog& warnings = form->Commands()->Warnings();
  // Every other verdict leaves no row: a good archive, a file that is no RAR archive (what nearly every
  // download gives), a short read, a file gone before the check.
  for (const int result : {rarGood, rarNotRar, rarShortRead, rarCannotOpen}) {
    // Each of these verdicts leaves the dialog with no warnings.
    AddArchiveWarnings(warnings, result, "/data/ok.rar");
    EXPECT_FALSE(warnings.HasWarnings()) << result;
  }
  // The verdict 1 adds the four rows checked below.
  AddArchiveWarnings(warnings, 1, "/data/dir/bad.rar");
  ASSERT_EQ(warnings.Rows().size(), 4u);
  EXPECT_EQ(warnings.Rows()[0].Text, "The RAR archive CRC fail:");
  EXPECT_EQ(warnings.Rows()[1].Text, "File name is bad.rar");
  // The folder row shows the path with a trailing slash and links to the full file path.
  EXPECT_EQ(warnings.Rows()[2].Text, "Folder is /data/dir/");
  EXPECT_EQ(warnings.Rows()[2].Link, "/data/dir/bad.rar");
  // The fourth row is empty, text and link alike.
  EXPECT_EQ(warnings.Rows()[3].Text, "");
  EXPECT_EQ(warnings.Rows()[3].Link, "");
  // Each timer tick switches panel 4's image, 29 after the first and 30 after the second.
  form->Commands()->Timer().Tick();
  EXPECT_EQ(form->StatusPanel(4)->property("ImageIndex").toInt(), 29);
  form->Commands()->Timer().Tick();
  EXPECT_EQ(form->StatusPanel(4)->property("ImageIndex").toInt(), 30);
}

TEST_F(QueueCommands, EveryArchiveVerdictIsLoggedAndOnlyADamagedOneIsWarned) {
  // The real check on real files, its answers handled by the main window's own handlers.
  const std::string folder = qvtest::MakeTempDir("archives");
  const std::string good = folder + "/good.rar";
  const std::string bad = folder + "/bad.rar";
  // std::string with an explicit length keeps the embedded zero byte, which a plain C string would
  // cut short.
  std::ofstream(good, std::ios::binary) << std::string("Rar!\x1A\x07\x00", 7);
  std::ofstream(bad, std::ios::binary) << std::string("Rar!\x1A\x07\x00\x01\x02\x03", 10);
  // The log listener may be called off the main thread, so lines is guarded by this mutex for both
  // writer and reader.
  std::mutex mutex;
  std::vector<std::string> lines;
  SetLogListener([&](LogCategory, const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  auto logged = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  const std::string text = folder + "/notes.txt";
  const std::string gone = folder + "/gone.rar";
  std::ofstream(text) << "plain text, no archive";
  // gone.rar is never created; its check still starts and is expected to log its own verdict.
  // Results go to the main window as KEL_RAR_TEST_RESULT.
  for (const auto& file : {good, bad, text, gone}) ASSERT_TRUE(StartTestRar(file, form->Handle(), KEL_RAR_TEST_RESULT));
  const bool all = RunUntil([&] {
    return logged("Archive check 0: " + good) && logged("Archive check 1: " + bad) &&
           logged("Archive check 2: " + text) && logged("Archive check 4: " + gone);
  });
  // The listener captures locals by reference, so it is removed before the ASSERT below can leave
  // the test.
  SetLogListener({});
  ASSERT_TRUE(all) << "waited for the log lines of all four archive checks";
  const auto& rows = form->Commands()->Warnings().Rows();
  // Only the damaged archive adds rows; the other three verdicts add none.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].Text, "File name is bad.rar");
  std::filesystem::remove_all(folder);
}

TEST_F(QueueCommands, TrayBalloonsFollowTheSettingAndActiveListFollowsThePages) {
  // The first balloon is shown while the setting allows balloons.
  form->ShowTrayMessage("done");
  // With NoMessageInTray set, the second call records nothing.
  Side().Preferences.NoMessageInTray = true;
  form->ShowTrayMessage("hidden");
  const auto& balloons = form->Commands()->Tray().Balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].Text, "done");
  EXPECT_EQ(balloons[0].Title, "Quarvel");
  EXPECT_EQ(balloons[0].Kind, bkInfo);
  // Each balloon keeps its text, title, kind and a timeout of 10000 ms.
  EXPECT_EQ(balloons[0].TimeoutMs, 10000);
  // No tray icon was added in this window: the balloon was shown nowhere, and says so.
  EXPECT_EQ(balloons[0].Place, TTrayIcon::TBalloonPlace::None);

  // On the first pages the URL list is active.
  EXPECT_EQ(form->ActiveList(), form->UrlList());
  // Page 1 of the download pages makes the file list active.
  form->PageControl()->setCurrentIndex(1);
  EXPECT_EQ(form->ActiveList(), form->FileList());
  form->MainPageControl()->setCurrentIndex(1);
  // Main page 1 with upload page 2 gives the finished-file list; main page 2 gives the account
  // list.
  form->UploadPageControl()->setCurrentIndex(2);
  EXPECT_EQ(form->ActiveList(), form->FinishedFileList());
  form->MainPageControl()->setCurrentIndex(2);
  EXPECT_EQ(form->ActiveList(), form->AcountList());
}

TEST_F(QueueCommands, ActionStatesFollowThePageTheSelectionAndTheTier) {
  Side().Login.State = asVexa;
  Queue({fsPaused, fsDownloading, fsWaiting});
  // The paused first row: Start and Forced start are on, Pause is off, and Move up is off because
  // row 0 cannot go up.
  Select(form->UrlList(), {0});
  form->RefreshActions();
  EXPECT_TRUE(form->Action("StartAction")->isEnabled());
  EXPECT_FALSE(form->Action("PauseAction")->isEnabled());
  EXPECT_TRUE(form->Action("ForcedStartAction")->isEnabled());
  EXPECT_FALSE(form->Action("MoveUpAction")->isEnabled());
  EXPECT_TRUE(form->Action("MoveDownAction")->isEnabled());
  // The downloading second row turns Start and Forced start off and Pause on, and Move up on since
  // it is no longer the first row.
  Select(form->UrlList(), {1});
  form->RefreshActions();
  EXPECT_FALSE(form->Action("StartAction")->isEnabled());
  EXPECT_TRUE(form->Action("PauseAction")->isEnabled());
  EXPECT_FALSE(form->Action("ForcedStartAction")->isEnabled());
  EXPECT_TRUE(form->Action("MoveUpAction")->isEnabled());

  // While logging in Start all is off but Pause all stays on.
  Side().Login.State = asLoggingIn;
  form->RefreshActions();
  EXPECT_FALSE(form->Action("StartAllAction")->isEnabled());
  EXPECT_TRUE(form->Action("PauseAllAction")->isEnabled());

  // ComputeActionStates works on plain inputs, here the file list page with three rows and row 1
  // chosen.
  TActionInputs files;
  files.DownloadTab = files.FileListPage = true;
  files.ActiveNodes = 3;
  files.ActiveSelectedRows = {1};
  files.FileListSelected = 1;
  auto states = ComputeActionStates(files);
  // With one chosen file Open and Download again are shown, Forced start is hidden and Start all
  // is off.
  EXPECT_TRUE(*states["OpenAction"].Visible);
  EXPECT_TRUE(*states["DownloadAgainAction"].Visible);
  EXPECT_FALSE(*states["ForcedStartAction"].Visible);
  EXPECT_FALSE(*states["StartAllAction"].Enabled);
  // Two chosen rows, 0 and 2, hide Open and enable both moves.
  files.ActiveSelectedRows = {0, 2};
  files.FileListSelected = 2;
  states = ComputeActionStates(files);
  EXPECT_FALSE(*states["OpenAction"].Visible);
  EXPECT_TRUE(*states["MoveUpAction"].Enabled);
  EXPECT_TRUE(*states["MoveDownAction"].Enabled);
}

// Start, Pause and Forced start by the state of a selected item; the scheduler command is checked when
// every selected item is scheduled, and so also when none is selected.
TEST_F(QueueCommands, StartPauseAndForcedStartFollowTheSelectedItemsState) {
  const TFileState states[] = {fsInvalidUrl, fsCheckAndQueue, fsCheckAndHold, fsWaiting, fsAllocating, fsStarting,
                               fsDownloading, fsPaused, fsError, fsDone, fsQuotaExceeded};
  // One chosen row on the URL list page for the top tier; only the chosen item's state changes
  // from case to case.
  TActionInputs in;
  in.DownloadTab = in.UrlListPage = true;
  in.ActiveNodes = 1;
  in.ActiveSelectedRows = {0};
  in.Account = asVexa;
  for (const TFileState state : states) {
    SCOPED_TRACE(std::to_string(state));
    in.UrlSelectedStates = {state};
    in.UrlSelectedScheduled = {false};
    auto out = ComputeActionStates(in);
    const auto any = [state](std::initializer_list<TFileState> set) {
      return std::find(set.begin(), set.end(), state) != set.end();
    };
    // Start is on only for paused, failed and quota-stopped items.
    EXPECT_EQ(*out["StartAction"].Enabled, any({fsPaused, fsError, fsQuotaExceeded}));
    // Pause is on for waiting, starting and downloading items.
    EXPECT_EQ(*out["PauseAction"].Enabled, any({fsWaiting, fsStarting, fsDownloading}));
    // Forced start is on for waiting items and for the same states as Start.
    EXPECT_EQ(*out["ForcedStartAction"].Enabled, any({fsWaiting, fsPaused, fsError, fsQuotaExceeded}));
  }
  const struct {
    std::vector<bool> scheduled;
    bool checked;
  } schedules[] = {{{}, true}, {{true}, true}, {{true, true}, true}, {{true, false}, false}, {{false}, false}};
  for (const auto& c : schedules) {
    SCOPED_TRACE(c.scheduled.size());
    in.UrlSelectedScheduled = c.scheduled;
    // States and rows are resized to the scheduled list so all three inputs describe the same
    // chosen items.
    in.UrlSelectedStates.assign(c.scheduled.size(), fsWaiting);
    in.ActiveSelectedRows.assign(c.scheduled.size(), 0);
    auto out = ComputeActionStates(in);
    // The command stays enabled in every case; only its check mark moves.
    EXPECT_EQ(*out["SchedulerAction"].Checked, c.checked);
    EXPECT_TRUE(*out["SchedulerAction"].Enabled);
  }
  // On the window: nothing selected, the command shows checked.
  Queue({fsWaiting});
  Select(form->UrlList(), {});
  form->RefreshActions();
  EXPECT_TRUE(form->Action("SchedulerAction")->isChecked());
  // The new waiting item is unscheduled, so choosing it unchecks the command.
  Select(form->UrlList(), {0});
  form->RefreshActions();
  EXPECT_FALSE(form->Action("SchedulerAction")->isChecked());
}

// A desktop back end that records what it is asked to open or reveal and reports success for each;
// the power calls return a default result.
class RecordingDesktop : public platform::DesktopBackend {
 public:
  bool Open(const std::string& what, platform::TLateFailure) override {
    opened.push_back(what);
    return true;
  }
  bool Reveal(const std::string& what, platform::TLateFailure) override {
    revealed.push_back(what);
    return true;
  }
  platform::PowerResult Suspend() override { return {}; }
  platform::PowerResult PowerOff() override { return {}; }
  std::vector<std::string> opened, revealed;
};

TEST_F(QueueCommands, CopyAndOpenTakeTheSelectedItemsLinksAndAskBeforeManyPages) {
  auto items = Queue({fsWaiting, fsWaiting, fsWaiting, fsWaiting, fsWaiting});
  // Two items share a referrer, one has none, so the referrer copy must drop the duplicate and the
  // empty one.
  items[0]->Referer = "http://forum.example/t1";
  items[1]->Referer = "http://forum.example/t1";
  items[2]->Referer = "";
  items[3]->Referer = "https://blog.example/p";
  items[4]->Referer = "http://x.example/";
  Select(form->UrlList(), {0, 1, 2, 3});
  Q().CopyLinks(true);
  // The first four rows' referrers with the duplicate and the empty one left out, joined by
  // newlines, no trailing newline.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "http://forum.example/t1\nhttps://blog.example/p");
  Q().CopyLinks(false);
  // Without the flag the items' own URLs are copied, all four in row order.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            items[0]->Url + "\n" + items[1]->Url + "\n" + items[2]->Url + "\n" + items[3]->Url);

  auto desktop = std::make_shared<RecordingDesktop>();
  // The recording back end replaces the real one, and the old one is kept to be put back at the
  // end.
  auto old = platform::SetDesktopBackend(desktop);
  // Three referrers (duplicates kept): no question.
  Q().OpenReferers();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(desktop->opened.size(), 3u);
  // Four service pages: the question, and No opens nothing.
  answer = [](const std::string&, int) { return mbNo; };
  // Four service pages need the question, formatted with the count 4 and Yes, No and Cancel; the
  // No answer opens nothing.
  Q().OpenQuarvelPages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, TextFmt("SHardWorkForBrowser", {4}));
  EXPECT_EQ(boxes[0].Buttons, mbYes | mbNo | mbCancel);
  EXPECT_EQ(desktop->opened.size(), 3u);
  Select(form->UrlList(), {2});
  // Row 2 has an empty referrer, so there is nothing to open and a box says so.
  Q().OpenReferers();
  EXPECT_EQ(boxes.back().Text, "There are no refers for selected files");
  platform::SetDesktopBackend(old);
}

}  // namespace
}  // namespace qv
