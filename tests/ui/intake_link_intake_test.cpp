// The link intake without a window: a real download manager and settings, and hooks that record what
// the window would show. Every road ends in AddLink and announces its batch once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>
#include <utility>

#include "engine/core/service_settings.h"
#include "engine/core/sys_error.h"
#include "engine/core/texts.h"
#include "engine/service/messages.h"
#include "engine/service/qv_regexp.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/atoms.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "support/address_space_limit.h"
#include "support/test_env.h"
#include "ui/common/error_display.h"
#include "ui/intake/handoff_receiver.h"
#include "ui/intake/link_intake.h"

namespace qv {
namespace {

class Intake : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetWebHost("quarvel.com");
    prefs.Folder = "/downloads";
    TLinkIntakeHooks h;
    h.AddRow = [this](TFileData& item, bool select) { rows.push_back(item.FileId + (select ? "+" : "")); };
    h.RemoveRow = [this](const TFileData& item) { removed.push_back(item.FileId); };
    h.PostCheckInfo = [this] { ++checkInfo; };
    h.PostCheckJob = [this] { ++checkJob; };
    h.QueryFileInfo = [this](const std::string& id, const std::string& ref) { queried.push_back(id + "|" + ref); };
    h.ShowError = [this](const std::string& text) { errors.push_back(text); };
    h.ShowTrayMessage = [this](const std::string& text) { trays.push_back(text); };
    h.SaveSettings = [this] { ++saves; };
    h.AskLinks = [this](const TAddLinkRequest& request) -> std::optional<TAddLinkChoice> {
      requests.push_back(request);
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      if (duringDialog) duringDialog();
      --depth;
      if (answers.empty()) return std::nullopt;
      auto answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    h.SilentChoices = [this] { return silent; };
    h.AddDialogVisible = [this] { return dialogVisible; };
    h.ReadClipboard = [this]() -> std::optional<TClipboardText> { return clip; };
    h.ImportLinkFiles = [this](const std::vector<std::string>& paths) { imported = paths; };
    h.ShowQueueList = [this] { ++queueShown; };
    h.ShowDownloadList = [this] { ++downloadListShown; };
    h.MainWindowVisible = [this] { return windowVisible; };
    intake = std::make_unique<TLinkIntake>(manager, prefs, std::move(h));
  }

  static std::string Link(const std::string& id) { return "http://quarvel.com/files/" + id; }
  TFileData* Item(const std::string& id) { return manager.FindById(id); }

  TDownloadManager manager;
  TPreferences prefs;
  std::unique_ptr<TLinkIntake> intake;
  std::vector<std::string> rows, removed, queried, errors, trays, imported;
  std::vector<TAddLinkRequest> requests;
  std::vector<std::optional<TAddLinkChoice>> answers;
  std::function<void()> duringDialog;
  TAddLinkChoice silent;
  TClipboardText clip;
  bool dialogVisible = false;
  bool windowVisible = true;
  int checkInfo = 0, checkJob = 0, saves = 0, depth = 0, maxDepth = 0, queueShown = 0, downloadListShown = 0;
};

TEST_F(Intake, AddLinkMakesAnItemFromTheLinkAsGiven) {
  EXPECT_TRUE(intake->AddLink("quarvel.com/files/Ab1", "note", "http://page", true, true, "/f"));
  TFileData* item = Item("Ab1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Url, "http://quarvel.com/files/Ab1");
  EXPECT_EQ(item->State, fsCheckAndQueue);
  EXPECT_EQ(item->Comment, "note");
  EXPECT_EQ(item->Referer, "http://page");
  EXPECT_EQ(item->Folder, "/f");
  EXPECT_EQ(rows, std::vector<std::string>{"Ab1+"});

  EXPECT_TRUE(intake->AddLink(Link("held"), "", "", false, false, "/f"));
  EXPECT_EQ(Item("held")->State, fsCheckAndHold);
  EXPECT_EQ(checkInfo, 0);  // the caller announces its batch
}

TEST_F(Intake, AddLinkRefusesWhatItCannotAdd) {
  EXPECT_FALSE(intake->AddLink("http://other.com/files/x1", "", "", true, true, ""));
  EXPECT_EQ(errors, std::vector<std::string>{"The URL is not a Quarvel URL."});
  ASSERT_TRUE(intake->AddLink(Link("dup1"), "", "", true, true, ""));
  EXPECT_FALSE(intake->AddLink(Link("dup1"), "", "", true, true, ""));
  EXPECT_FALSE(intake->AddLink(Link("DUP1"), "", "", true, true, ""));  // identifiers ignore case
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(manager.Count(), 1u);
}

// A link whose identifier could never be downloaded (nor kept in the list) is not a service link.
TEST_F(Intake, AddLinkTakesOnlyIdentifiersThatCanBeDownloaded) {
  const struct {
    const char* link;
    const char* id;  // nullptr: refused with the message
  } cases[] = {
      {"http://www.www.quarvel.com/files/a", nullptr},
      {"http://www/www.quarvel.com/files/ac1", nullptr},
      {"http://wwws3.quarvel.com/files/abc", "wwws3.abc"},
      {"http://wwwxabc.quarvel.com/files/abc12", "wwwxabc.abc12"},
      {"http://www.quarvel.com/files/good1", "good1"},
      {"http://s3.quarvel.com/files/good2", "s3.good2"},
      {"http://www.s3.quarvel.com/files/good3", "s3.good3"},
  };
  std::size_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(intake->AddLink(c.link, "", "", true, true, "/f"), c.id != nullptr);
    if (c.id) {
      ASSERT_NE(Item(c.id), nullptr);
      EXPECT_TRUE(IsValidFileId(c.id));
    } else {
      ++refused;
    }
    EXPECT_EQ(errors.size(), refused);
  }
  EXPECT_EQ(errors, std::vector<std::string>(refused, "The URL is not a Quarvel URL."));
  EXPECT_EQ(manager.Count(), std::size(cases) - refused);
  EXPECT_EQ(Item("www.a"), nullptr);
  EXPECT_EQ(Item("3.abc"), nullptr);
  EXPECT_EQ(Item("abc.abc12"), nullptr);
}

TEST_F(Intake, AFinishedItemComesBackWithItsOwnDataAndCountsAsNotAdded) {
  ASSERT_TRUE(intake->AddLink(Link("done1"), "old comment", "http://old", false, true, "/old"));
  Item("done1")->State = fsDone;
  EXPECT_FALSE(intake->AddLink(Link("done1"), "new", "http://new", true, false, "/new"));
  TFileData* item = Item("done1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->State, fsCheckAndQueue);
  EXPECT_EQ(item->Comment, "old comment");
  EXPECT_EQ(item->Referer, "http://old");
  EXPECT_EQ(item->Folder, "/old");
  EXPECT_EQ(removed, std::vector<std::string>{"done1"});
}

TEST_F(Intake, SilentTextIntakeCountsAddsAnnouncesOnceAndSaves) {
  ASSERT_TRUE(intake->AddLink(Link("have1"), "", "", false, true, ""));
  silent.AutoStart = false;
  silent.Comment = "from the paste dialog";
  intake->AddLinksFromText("", "quarvel.com/files/have1\r\nquarvel.com/files/n1 junk quarvel.com/files/n2", "http://ref",
                           false, false);
  EXPECT_EQ(trays, std::vector<std::string>{"2 link(s) from 3 was added."});
  EXPECT_EQ(checkInfo, 1);
  EXPECT_EQ(saves, 1);
  ASSERT_NE(Item("n2"), nullptr);
  EXPECT_EQ(Item("n2")->State, fsCheckAndHold);
  EXPECT_EQ(Item("n2")->Comment, "from the paste dialog");
  EXPECT_EQ(Item("n2")->Referer, "http://ref");
  EXPECT_EQ(Item("n2")->Folder, "/downloads");
}

TEST_F(Intake, TheConfirmedDialogsChoicesAreCarriedThrough) {
  answers.push_back(TAddLinkChoice{{Link("c1"), " " + Link("c2") + " ", ""}, "/chosen", false, "my comment"});
  intake->AddLinksFromText("<html/>", "text", "http://ref", false, true);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Folder, "/downloads");
  EXPECT_FALSE(requests[0].FromMonitor);
  for (const char* id : {"c1", "c2"}) {
    ASSERT_NE(Item(id), nullptr) << id;
    EXPECT_EQ(Item(id)->State, fsCheckAndHold);
    EXPECT_EQ(Item(id)->Comment, "my comment");
    EXPECT_EQ(Item(id)->Folder, "/chosen");
  }
  EXPECT_TRUE(trays.empty());  // a dialog's batch shows no count
  EXPECT_EQ(checkInfo, 1);
}

TEST_F(Intake, ACancelledDialogAddsAndSavesNothing) {
  intake->AddLinksFromText("", Link("x1"), "", false, true);
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_EQ(checkInfo, 0);
  EXPECT_EQ(saves, 0);
}

TEST_F(Intake, AHandOffDuringAnOpenDialogWaitsAndIsTakenAfterIt) {
  answers.push_back(TAddLinkChoice{{Link("first1")}, "/f", true, ""});
  answers.push_back(TAddLinkChoice{{Link("second1")}, "/f", true, ""});
  duringDialog = [this] {
    if (requests.size() != 1) return;
    intake->ReceiveLinks({Link("second1")}, "http://second", true);
    EXPECT_EQ(intake->PendingBatches(), 1u);
    EXPECT_EQ(Item("second1"), nullptr);
  };
  intake->ReceiveLinks({Link("first1")}, "http://first", true);
  EXPECT_EQ(maxDepth, 1);  // the dialog was never entered again while open
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Text, Link("second1") + "\r\n");
  EXPECT_EQ(intake->PendingBatches(), 0u);
  ASSERT_NE(Item("second1"), nullptr);
  EXPECT_EQ(Item("second1")->Referer, "http://second");
  EXPECT_EQ(checkInfo, 2);
}

TEST_F(Intake, AHandOffBatchWithoutAskAddsEveryLinkWithTheBatchReferrer) {
  intake->ReceiveLinks({Link("r1"), Link("r2"), Link("r3")}, "http://only-second", false);
  for (const char* id : {"r1", "r2", "r3"}) {
    ASSERT_NE(Item(id), nullptr);
    EXPECT_EQ(Item(id)->Referer, "http://only-second");
  }
  EXPECT_EQ(trays, std::vector<std::string>{"3 link(s) was added."});
  EXPECT_EQ(checkInfo, 1);
  intake->ReceiveLinks({}, "", false);  // an empty batch still announces, adds nothing
  EXPECT_EQ(checkInfo, 2);
  EXPECT_EQ(manager.Count(), 3u);
}

// "Download all" of a page hands over every anchor the scanner matched: here a redirect that carries a
// service link, a link of another site, and a plain service link. Each is decided once: added without a
// word, or reported and left out.
class HandedOverLinks : public Intake, public testing::WithParamInterface<bool> {};

TEST_P(HandedOverLinks, AreDecidedOnceEitherAddedOrReported) {
  const bool ask = GetParam();
  const std::string redirect = "http://example.com/go?u=http://quarvel.com/files/redir8";
  const std::string other = "http://example.com/files/elsewhere";
  if (ask) answers.push_back(TAddLinkChoice{{Link("redir8"), Link("plain1")}, "/f", true, ""});
  intake->ReceiveLinks({redirect, other, Link("plain1")}, "http://example.com/page", ask);
  EXPECT_NE(Item("redir8"), nullptr);
  EXPECT_NE(Item("plain1"), nullptr);
  EXPECT_EQ(manager.Count(), 2u);
  EXPECT_EQ(errors, std::vector<std::string>{"The URL is not a Quarvel URL.\r\n" + other});
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndInTheDialog, HandedOverLinks, testing::Bool());

TEST_F(Intake, DroppedLinksAreTakenOnceHeldAndCounted) {
  intake->AddDroppedLinks({"HREF:" + Link("d1"), "TEXT:" + Link("D1"), "HTML:quarvel.com/files/d2"}, "Drag And Drop",
                          "http://src");
  EXPECT_EQ(manager.Count(), 2u);
  EXPECT_EQ(Item("d1")->State, fsCheckAndHold);
  EXPECT_EQ(Item("d2")->Comment, "Drag And Drop");
  EXPECT_EQ(trays, std::vector<std::string>{"2 link(s) was added."});
  EXPECT_EQ(checkInfo, 1);
}

struct ClipboardCase {
  const char* name;
  int behavior;
  bool addOneLink;
  std::string text;
  bool dialogVisible;
  // expected
  std::vector<std::string> queried;  // the fast path's file-information requests
  std::size_t dialogs;
  std::size_t items;
};

class ClipboardDecision : public Intake, public testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardDecision, FollowsTheMonitorSettings) {
  const auto& c = GetParam();
  prefs.ClipboardMonitor.Behavior = static_cast<std::uint8_t>(c.behavior);
  prefs.ClipboardMonitor.AddOneLink = c.addOneLink;
  dialogVisible = c.dialogVisible;
  clip = {"Version:1\r\nSourceURL:http://src/page\r\n", c.text, "http://src/page"};
  answers.push_back(std::nullopt);
  // The first change after start-up already counts: Qt gives no notice when the monitor starts.
  intake->UpdateClipboard(true);
  EXPECT_EQ(queried, c.queried);
  EXPECT_EQ(requests.size(), c.dialogs);
  EXPECT_EQ(manager.Count(), c.items);
  if (!c.queried.empty()) {
    TFileData* item = manager.Items().front().get();
    EXPECT_EQ(item->State, fsCheckAndHold);
    EXPECT_EQ(item->Folder, "/downloads");
    EXPECT_EQ(trays, std::vector<std::string>{"The file with id = " + item->FileId + " was added to list"});
    EXPECT_EQ(checkInfo, 0);
  }
  if (c.dialogs > 0) {
    EXPECT_TRUE(requests[0].FromMonitor);
  }
}

const std::string kOne = "  http://quarvel.com/files/one1 \r\n";
const std::string kTwo = "http://quarvel.com/files/one1\r\nhttp://quarvel.com/files/two2";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardDecision,
    testing::Values(ClipboardCase{"off", 0, false, kOne, false, {}, 0, 0},
                    ClipboardCase{"offButOneLink", 0, true, kOne, false, {"one1|http://src/page"}, 0, 1},
                    ClipboardCase{"dialogOneLinkFast", 1, true, kOne, false, {"one1|http://src/page"}, 0, 1},
                    ClipboardCase{"dialogOneLink", 1, false, kOne, false, {}, 1, 0},
                    ClipboardCase{"dialogTwoLinks", 1, true, kTwo, false, {}, 1, 0},
                    ClipboardCase{"silentOneLink", 2, false, kOne, false, {"one1|http://src/page"}, 0, 1},
                    ClipboardCase{"silentTwoLinks", 2, true, kTwo, false, {}, 0, 2},
                    ClipboardCase{"noLink", 2, true, "nothing here", false, {}, 0, 0},
                    ClipboardCase{"whileDialogOpen", 2, true, kOne, true, {}, 0, 0}),
    [](const testing::TestParamInfo<ClipboardCase>& info) { return std::string(info.param.name); });

// A referrer reaches the list, and from there the service, as a browser would send it, whichever road
// brought it: no user name or password (however loosely the address is written), no fragment, no line
// break to end the header it goes into.
TEST_F(Intake, EveryRoadKeepsTheReferrerAsABrowserSendsIt) {
  const std::pair<std::string, std::string> referrers[] = {
      {"http://alice:Secret@forum.example/page#part", "http://forum.example/page"},
      {"http://forum.example/a\r\nX-Injected: 1\r\n", "http://forum.example/aX-Injected: 1"},
      {"http:/alice:Secret@forum.example/page", "http:/forum.example/page"},
      {"//alice:Secret@forum.example/page #part", "//forum.example/page"},
  };
  using Road = std::function<void(const std::string& id, const std::string& ref)>;
  const std::pair<const char*, Road> roads[] = {
      {"AddLink",
       [&](const std::string& id, const std::string& ref) { intake->AddLink(Link(id), "", ref, true, true, "/f"); }},
      {"text", [&](const std::string& id,
                   const std::string& ref) { intake->AddLinksFromText("", Link(id), ref, false, false); }},
      {"dialog",
       [&](const std::string& id, const std::string& ref) {
         answers.push_back(TAddLinkChoice{{Link(id)}, "/f", true, ""});
         intake->AddLinksFromText("", Link(id), ref, false, true);
       }},
      {"drop", [&](const std::string& id,
                   const std::string& ref) { intake->AddDroppedLinks({"HREF:" + Link(id)}, "Drag And Drop", ref); }},
      {"hand-off",
       [&](const std::string& id, const std::string& ref) { intake->ReceiveLinks({Link(id)}, ref, false); }},
      {"clipboard",
       [&](const std::string& id, const std::string& ref) {
         prefs.ClipboardMonitor.Behavior = 2;
         clip = {"", Link(id), ref};
         intake->UpdateClipboard(true);
       }},
  };
  int n = 0;
  for (const auto& [name, road] : roads) {
    for (const auto& [given, kept] : referrers) {
      SCOPED_TRACE(std::string(name) + ": " + given);
      const std::string id = "ref" + std::to_string(++n);
      queried.clear();
      road(id, given);
      ASSERT_NE(Item(id), nullptr);
      EXPECT_EQ(Item(id)->Referer, kept);
      for (const auto& q : queried) EXPECT_EQ(q, id + "|" + kept);
    }
  }
}

TEST_F(Intake, TheClipboardDoesNothingWithoutTextOrWhileABatchRuns) {
  prefs.ClipboardMonitor.Behavior = 2;
  clip.Text = Link("c1");
  intake->UpdateClipboard(false);
  EXPECT_EQ(manager.Count(), 0u);
  answers.push_back(std::nullopt);
  duringDialog = [this] { intake->UpdateClipboard(true); };
  intake->AddLinksFromText("", Link("z1"), "", false, true);
  EXPECT_EQ(manager.Count(), 0u);
}

TEST_F(Intake, TheFastPathDoesNotAddAnIdentifierTwice) {
  prefs.ClipboardMonitor.Behavior = 2;
  clip.Text = Link("once1");
  intake->UpdateClipboard(true);
  intake->UpdateClipboard(true);
  EXPECT_EQ(queried.size(), 1u);
  EXPECT_EQ(manager.Count(), 1u);
}

// The tray message of a batch: nothing when the batch added nothing, whatever it counted.
TEST_F(Intake, TheAddedCountIsShownOnlyWhenSomethingWasAdded) {
  const struct {
    int added, total;
    std::vector<std::string> trays;
  } cases[] = {
      {0, 0, {}},
      {0, 3, {}},
      {3, 3, {"3 link(s) was added."}},
      {2, 3, {"2 link(s) from 3 was added."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.added) + " of " + std::to_string(c.total));
    trays.clear();
    intake->ShowAddedCount(c.added, c.total);
    EXPECT_EQ(trays, c.trays);
  }
  // A silent batch of links that are all in the queue already, and a drop of them.
  ASSERT_TRUE(intake->AddLink(Link("known1"), "", "", false, true, ""));
  ASSERT_TRUE(intake->AddLink(Link("known2"), "", "", false, true, ""));
  trays.clear();
  intake->ReceiveLinks({Link("known1"), Link("known2")}, "", false);
  intake->AddDroppedLinks({"HREF:" + Link("known1")}, "Drag And Drop", "");
  EXPECT_TRUE(trays.empty()) << trays.front();
  EXPECT_EQ(checkInfo, 2);  // each batch is still announced
}

// After a batch that added links the download tab's queue list comes to the front, when the window
// shows at all; the clipboard's one-link fast path brings it forward in any case.
TEST_F(Intake, TheQueueListComesForwardAfterABatchThatAddedLinks) {
  ASSERT_TRUE(intake->AddLink(Link("old1"), "", "", false, true, ""));
  const struct {
    const char* what;
    bool visible;
    std::function<void()> road;
    int shown;
  } cases[] = {
      {"silent batch", true, [&] { intake->ReceiveLinks({Link("s1")}, "", false); }, 1},
      {"silent batch, window hidden", false, [&] { intake->ReceiveLinks({Link("s2")}, "", false); }, 0},
      {"silent batch of a known link", true, [&] { intake->ReceiveLinks({Link("old1")}, "", false); }, 0},
      {"dialog batch",
       true,
       [&] {
         answers.push_back(TAddLinkChoice{{Link("d1")}, "/f", true, ""});
         intake->AddLinksFromText("", Link("d1"), "", false, true);
       },
       1},
      {"clipboard's one link, window hidden",
       false,
       [&] {
         prefs.ClipboardMonitor.Behavior = 2;
         clip = {"", Link("c1"), ""};
         intake->UpdateClipboard(true);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    downloadListShown = 0;
    windowVisible = c.visible;
    c.road();
    EXPECT_EQ(downloadListShown, c.shown);
  }
}

// One partial file that cannot be opened is reported by its own message; several in one summary.
TEST_F(Intake, OpenQvFilesShowsOneErrorAloneAndSeveralInASummary) {
  const std::string dir = qvtest::MakeTempDir("openqv");
  std::ofstream(dir + "/broken.qv") << "not a partial download";
  const std::string missing = TextFmt("SCanNotOpenFile", {dir + "/missing.qv", SysErrorText(ENOENT)});
  const std::string broken = TextFmt("SQvFileIsCorrrupted", {dir + "/broken.qv"});
  const struct {
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {{dir + "/missing.qv"}, missing},
      {{dir + "/broken.qv"}, broken},
      {{dir + "/missing.qv", dir + "/broken.qv"}, "2 errors:\r\n" + missing + "\n\r" + broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    errors.clear();
    checkJob = 0;
    intake->OpenQvFiles(c.paths);
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_EQ(checkJob, 1);
  }
  EXPECT_EQ(manager.Count(), 0u);
}

TEST_F(Intake, OpenFilesSortsByExtensionAndCollectsEveryError) {
  const std::string dir = qvtest::MakeTempDir("open");
  std::ofstream(dir + "/broken.Qv") << "not a partial download";
  intake->OpenFiles({dir + "/missing.qv", dir + "/broken.Qv", dir + "/list.CSV", dir + "/movie.avi", dir + "/l.qvlink"});
  EXPECT_EQ(imported, (std::vector<std::string>{dir + "/list.CSV", dir + "/l.qvlink"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("2 errors:\r\n", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("\n\r"), std::string::npos);
  EXPECT_EQ(checkJob, 1);
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_EQ(queueShown, 1);

  // The file a second start hands over is opened the same way, and the window keeps its page.
  imported.clear();
  intake->OpenFilesByExtension({dir + "/-minimize", dir + "/notes.txt", dir + "/more.Csv"});
  EXPECT_EQ(imported, std::vector<std::string>{dir + "/more.Csv"});
  EXPECT_EQ(queueShown, 1);
}

TEST_F(Intake, DownloadAgainRequeuesFinishedItemsAndStartsThem) {
  ASSERT_TRUE(intake->AddLink(Link("f1"), "c", "", false, true, "/f"));
  ASSERT_TRUE(intake->AddLink(Link("f2"), "", "", false, true, "/f"));
  Item("f1")->State = fsDone;
  intake->DownloadAgain({Item("f1"), Item("f2")});
  EXPECT_EQ(Item("f1")->State, fsCheckAndQueue);
  EXPECT_EQ(removed, std::vector<std::string>{"f1"});
  EXPECT_EQ(checkInfo, 1);
  EXPECT_EQ(checkJob, 1);
  intake->DownloadAgain({Item("f2")});  // not finished: nothing
  EXPECT_EQ(checkJob, 1);
}

// A hand-off whose mapping cannot be mapped into memory is this system's failure: the error box shows
// the system's message, and nothing reaches the queues. A mapping the sender has let go is only logged.
TEST(HandoffReceiver, AMappingThatCannotBeMappedIsShownWithTheSystemsMessage) {
  qvtest::UseFreshFolders();
  std::vector<std::string> shown;
  SetErrorDisplay([&](const std::string& message) { shown.push_back(message); });
  int handed = 0;
  THandoffReceiver::THooks hooks;
  hooks.Links = [&](std::vector<std::string>, std::string, bool) { ++handed; };
  hooks.UploadFiles = [&](const std::vector<std::string>&) { ++handed; };
  THandoffReceiver receiver(std::move(hooks));

  const std::uint8_t links[12] = {1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0};
  const std::uint8_t files[12] = {1, 0, 0, 0, '/', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  struct Case {
    const char* what;
    const std::uint8_t* payload;
    bool (THandoffReceiver::*receive)(platform::WPARAM, platform::LPARAM);
  };
  const Case cases[] = {{"links", links, &THandoffReceiver::ReceiveLinks},
                        {"files", files, &THandoffReceiver::ReceiveUploadFiles}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    const std::string name = platform::GuidToString(platform::NewGuid());
    auto mapping = platform::FileMapping::Create(name, handoff::kMaxPayloadBytes);
    std::memcpy(mapping->data(), c.payload, 12);
    bool handled = true;
    {
      // The receiver maps the whole object: with room for a quarter of it, that fails.
      qvtest::TAddressSpaceLimit limit(handoff::kMaxPayloadBytes / 4);
      ASSERT_TRUE(limit.Active());
      handled = (receiver.*c.receive)(platform::GlobalAddAtom(name), 12);
    }
    EXPECT_FALSE(handled);
    EXPECT_EQ(shown, std::vector<std::string>{std::generic_category().message(ENOMEM)});

    // The same payload is taken once there is memory for it; a mapping that is gone shows nothing.
    EXPECT_TRUE((receiver.*c.receive)(platform::GlobalAddAtom(name), 12));
    EXPECT_EQ(handed, &c == cases ? 1 : 2);
    mapping.reset();
    EXPECT_FALSE((receiver.*c.receive)(platform::GlobalAddAtom(name), 12));
    EXPECT_EQ(shown.size(), 1u);
  }
  SetErrorDisplay({});
}

}  // namespace
}  // namespace qv
