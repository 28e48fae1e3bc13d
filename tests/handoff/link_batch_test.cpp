/*
 * Checks LinkBatch as a growing links payload: an 8-byte header, then one record per add, each
 * record three strings that each end in NUL. Tests read the bytes back through Payload(), Count()
 * or ParseLinksPayload. SetUp sends hand-off log lines to a sink that drops them, and TearDown
 * resets the sink to empty.
 */
#include "handoff/linkbatch/link_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "handoff/linkbatch/links_payload.h"
#include "platform/registry.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

class LinkBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetHandoffLogSink([](const std::string&) {});
  }
  void TearDown() override { SetHandoffLogSink({}); }
};

TEST_F(LinkBatchTest, StartsEmptyAndGrowsByEachRecord) {
  LinkBatch batch;
  EXPECT_EQ(batch.Payload(), std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(LinkBatchAdd(batch, nullptr, nullptr, nullptr), 0);
  // A record of three absent strings is three NUL bytes, so 8 header bytes plus 3 gives 11.
  EXPECT_EQ(batch.Payload().size(), 11u);
  EXPECT_EQ(LinkBatchAdd(batch, "ab", "c", "d"), 0);
  // The characters 2+1+1 plus 3 NULs add 7 bytes, making 18.
  EXPECT_EQ(batch.Payload().size(), 11u + 2 + 1 + 1 + 3);
  EXPECT_EQ(batch.Count(), 2);
}

// All 8 × 200 adds must parse as whole records: an add lost or interleaved with another would show
// as a smaller count or as truncated.
TEST_F(LinkBatchTest, AddsFromManyThreadsAreSerialised) {
  LinkBatch batch;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&batch, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string link = "http://quarvel.test/files/t" + std::to_string(t) + "n" + std::to_string(i);
        LinkBatchAdd(batch, link.c_str(), "r", "");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto content = ParseLinksPayload(batch.Payload());
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->count, kThreads * kPerThread);
  EXPECT_EQ(content->links.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_FALSE(content->truncated);
}

TEST_F(LinkBatchTest, AFailedAddLeavesTheBatchUnchanged) {
  LinkBatch batch;
  LinkBatchAdd(batch, "keep", nullptr, nullptr);
  const auto before = batch.Payload();
  // This link alone, with the header and NULs, is over the payload cap, so the add fails and must
  // write none of the record.
  const std::string huge(kMaxPayloadBytes, 'x');
  EXPECT_EQ(LinkBatchAdd(batch, huge.c_str(), nullptr, nullptr), kLinkBatchAddFailed);
  EXPECT_EQ(batch.Payload(), before);
}

TEST_F(LinkBatchTest, SendWithoutTheProgramKeepsTheRecordsForTheNextSend) {
  // With no install key, no program can be found or started.
  platform::RegDeleteKey(platform::Hive::LocalMachine, kInstallKey);
  LinkBatch batch;
  LinkBatchAdd(batch, "first", nullptr, nullptr);
  EXPECT_EQ(LinkBatchSend(batch, 1), kHandoffNoProgram);
  LinkBatchAdd(batch, "second", nullptr, nullptr);
  const auto content = ParseLinksPayload(batch.Payload());
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->links, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace qv::handoff
