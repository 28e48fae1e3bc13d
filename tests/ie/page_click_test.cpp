// Clicks on the span groups, the toolbar and the command-bar button, with a stand-in main program
// receiving the hand-offs: which links go, with which flag, and when the user is asked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ie/link_list.h"
#include "page_host_run.h"
#include "receiver_process.h"
#include "support/test_env.h"

namespace {

using qvtest::ReadBlocks;
using qvtest::ReceiverProcess;
using qvtest::RunPageHost;

const std::string kTwoLinks =
    "<html><body><p><a href='http://quarvel.test/files/aa1'>one</a> and quarvel.test/files/bb2</p></body></html>";
const std::vector<std::string> kBoth = {"http://quarvel.test/files/aa1", "http://quarvel.test/files/bb2"};

class PageClickTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fresh folders and a fresh QVM_HOME per test mean a setting stored by one test, such as
    // don't-show-again, cannot reach the next. QVM_WEB_HOST sets the host the links are matched
    // against.
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
    ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
  }
  // What the receiver got once the host has finished.
  static std::vector<qvtest::ReceivedBlock> Received(const ReceiverProcess& receiver) {
    return ReadBlocks(receiver.out());
  }
};

TEST_F(PageClickTest, TheLeftSpanSendsAllLinksToBeConfirmedWithoutAsking) {
  ReceiverProcess receiver;
  const auto run = RunPageHost(kTwoLinks, {"--click", "left:1"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.Printed("asked"));
  const auto blocks = Received(receiver);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("count"), "2");
  EXPECT_EQ(blocks[0].Get("flag"), "0");
  EXPECT_EQ(blocks[0].All("link"), kBoth);
  EXPECT_EQ(blocks[0].Get("referrer").rfind("file:///", 0), 0u);  // the page's address goes as referrer
}

TEST_F(PageClickTest, TheOtherSpansAskAndFollowTheAnswer) {
  struct Case {
    const char* span;
    const char* answer;
    std::vector<std::string> links;  // empty: nothing sent
    const char* flag;
  };
  // The number after the colon is the link's list index: 1 is bb2, 0 is aa1. In this table answer
  // 6 sends only the clicked link with flag 1, 10 sends both with flag 0, and 2 sends nothing.
  const Case cases[] = {
      {"middle:1", "6", {"http://quarvel.test/files/bb2"}, "1"},
      {"right:0", "6", {"http://quarvel.test/files/aa1"}, "1"},
      {"right:0", "10", kBoth, "0"},
      {"middle:0", "2", {}, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own receiver, so blocks sent in one case are not counted in the next.
    ReceiverProcess receiver;
    const auto run = RunPageHost(kTwoLinks, {"--answer", c.answer, "--click", c.span});
    ASSERT_EQ(run.exitCode, 0) << c.span << " " << c.answer;
    EXPECT_TRUE(run.Printed("asked")) << c.span;
    const auto blocks = Received(receiver);
    if (c.links.empty()) {
      EXPECT_TRUE(blocks.empty()) << c.span << " " << c.answer;
      continue;
    }
    ASSERT_EQ(blocks.size(), 1u) << c.span << " " << c.answer;
    EXPECT_EQ(blocks[0].All("link"), c.links) << c.span << " " << c.answer;
    EXPECT_EQ(blocks[0].Get("flag"), c.flag) << c.span << " " << c.answer;
  }
}

TEST_F(PageClickTest, DontShowAgainIsStoredAndTheNextClickSendsWithoutAsking) {
  ReceiverProcess receiver;
  const auto first = RunPageHost(kTwoLinks, {"--answer", "2", "--dont-show", "--click", "middle:0"});
  // Answer 2 sends nothing here, yet the checked box is still stored.
  EXPECT_TRUE(first.Printed("asked"));  // cancelled, but the check box is kept
  // Answer 10 would send both links with flag 0. Getting only bb2 with flag 1 shows the dialog was
  // skipped and its answer unused.
  const auto second = RunPageHost(kTwoLinks, {"--answer", "10", "--click", "middle:1"});
  EXPECT_FALSE(second.Printed("asked"));
  const auto blocks = Received(receiver);
  // One block only, because the cancelled first click sent nothing.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), std::vector<std::string>{"http://quarvel.test/files/bb2"});
  EXPECT_EQ(blocks[0].Get("flag"), "1");
}

TEST_F(PageClickTest, TheToolbarAndTheButtonSendAllLinksAndAPageWithoutLinksSaysSo) {
  {
    ReceiverProcess receiver;
    // Both actions happen in one run, so two blocks arrive, each with both links and flag 0.
    const auto run = RunPageHost(kTwoLinks, {"--toolbar", "--button"});
    ASSERT_EQ(run.exitCode, 0);
    const auto blocks = Received(receiver);
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) {
      EXPECT_EQ(b.All("link"), kBoth);
      EXPECT_EQ(b.Get("flag"), "0");
    }
  }
  ReceiverProcess receiver;
  const auto run = RunPageHost("<p>nothing here</p>", {"--button"});
  // Only the page without links prints this message, and nothing reaches the receiver.
  EXPECT_TRUE(run.Printed("message: There are no quarvel links on this page."));
  EXPECT_TRUE(Received(receiver).empty());
}

TEST_F(PageClickTest, WithoutAMainProgramNothingIsSentAndTheUserIsNotBothered) {
  // No ReceiverProcess exists here, so nothing listens for the hand-off.
  const auto run = RunPageHost(kTwoLinks, {"--answer", "6", "--click", "left:0"});
  EXPECT_EQ(run.exitCode, 0);
  // A line starting with "message:" would mean the user was shown a message box.
  for (const auto& line : run.lines) EXPECT_EQ(line.rfind("message:", 0), std::string::npos) << line;
}

// The hand-off client itself: whether the links reached the main program, and a send that did not
// reach it leaves nothing behind for the next one.
TEST_F(PageClickTest, ASendThatFindsNoMainProgramIsFalseAndTheNextCarriesOnlyItsOwnLinks) {
  // Drives the hand-off client directly, without the page host.
  qv::ie::TQVManager client;
  qv::ie::TLinkList list;
  list.Add("http://quarvel.test/files/lost1", "http://page.test/a", "lost");
  // No receiver is running yet, so this send returns false.
  EXPECT_FALSE(client.SendLinks(list, qv::ie::kFlagAskUser));
  ReceiverProcess receiver;
  // The receiver is up now, but an empty list still returns false.
  EXPECT_FALSE(client.SendLinks(qv::ie::TLinkList(), qv::ie::kFlagAskUser));  // an empty list sends nothing
  qv::ie::TLinkList next;
  const auto& item = next.Add("http://quarvel.test/files/got2", "http://page.test/b", "got");
  EXPECT_TRUE(client.SendLink(item, qv::ie::kFlagAddAtOnce));
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  // A count of 1 and only got2 show that lost1 from the failed send was not carried over.
  EXPECT_EQ(blocks[0].Get("count"), "1");
  EXPECT_EQ(blocks[0].Get("flag"), "1");
  EXPECT_EQ(blocks[0].All("link"), std::vector<std::string>{"http://quarvel.test/files/got2"});
  EXPECT_EQ(blocks[0].Get("referrer"), "http://page.test/b");
  // Reading the output again still finds one block, so nothing arrived after the wait.
  EXPECT_EQ(Received(receiver).size(), 1u);
}

}  // namespace
