// The receiver's read of a mapped payload, driven directly: whatever the message claims, the read never
// goes past the mapping and the atom is always deleted.
#include "handoff/linkbatch/mapped_handoff.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/handoff_receipt.h"
#include "platform/atoms.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "support/address_space_limit.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

class ReadMappedPayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetHandoffLogSink([this](const std::string& line) { logs.push_back(line); });
    name = platform::GuidToString(platform::NewGuid());
    mapping = platform::FileMapping::Create(name, 12);
    const std::uint8_t bytes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0};
    std::memcpy(mapping->data(), bytes, sizeof bytes);
    atom = platform::GlobalAddAtom(name);
    ASSERT_NE(atom, 0);
  }
  void TearDown() override { SetHandoffLogSink({}); }

  std::string name;
  std::unique_ptr<platform::FileMapping> mapping;
  platform::ATOM atom = 0;
  std::vector<std::string> logs;
};

TEST_F(ReadMappedPayloadTest, CopiesExactlyTheClaimedBytes) {
  const auto read = ReadMappedPayload(atom, 12, kLinksPayloadHeaderBytes);
  EXPECT_EQ(read.status, ReceiveStatus::Ok);
  EXPECT_EQ(read.name, name);
  EXPECT_EQ(read.bytes.size(), 12u);
  EXPECT_FALSE(platform::GlobalGetAtomName(atom).has_value());
  // A payload is read once: its name is gone although the sender still holds the mapping.
  EXPECT_EQ(platform::FileMapping::Open(name), nullptr);
  EXPECT_EQ(std::memcmp(mapping->data(), read.bytes.data(), 12), 0);

  const std::string other = platform::GuidToString(platform::NewGuid());
  auto longer = platform::FileMapping::Create(other, 12);
  const auto shorter = platform::GlobalAddAtom(other);
  EXPECT_EQ(ReadMappedPayload(shorter, 9, kLinksPayloadHeaderBytes).bytes.size(), 9u);
}

struct SizeCase {
  const char* name;
  platform::LPARAM claimed;
};

class ClaimedSizeTest : public ReadMappedPayloadTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ClaimedSizeTest, OutOfRangeIsDroppedAndTheAtomDeleted) {
  const auto read = ReadMappedPayload(atom, GetParam().claimed, kLinksPayloadHeaderBytes);
  EXPECT_EQ(read.status, ReceiveStatus::SizeOutOfRange);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_FALSE(read.error.empty());
  EXPECT_EQ(logs.size(), 1u);
  EXPECT_FALSE(platform::GlobalGetAtomName(atom).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimedSizeTest,
                         ::testing::Values(SizeCase{"one_past_the_mapping", 13}, SizeCase{"a_page_more", 4096 + 12},
                                           SizeCase{"above_the_cap", static_cast<platform::LPARAM>(kMaxPayloadBytes) + 1},
                                           SizeCase{"negative", -1}, SizeCase{"below_the_header", 7},
                                           SizeCase{"zero", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadMappedPayloadTest, MappingGoneMeansThePayloadIsLost) {
  mapping.reset();  // the sender's second has passed
  const auto read = ReadMappedPayload(atom, 12, kLinksPayloadHeaderBytes);
  EXPECT_EQ(read.status, ReceiveStatus::MappingGone);
  EXPECT_FALSE(platform::GlobalGetAtomName(atom).has_value());
}

// A mapping that is there but cannot be mapped into memory is a failure of this system, not a payload
// the sender lost: it is told apart and carries the system's message, and the atom still goes.
TEST_F(ReadMappedPayloadTest, AMappingThatCannotBeMappedCarriesTheSystemsMessage) {
  const std::string name = platform::GuidToString(platform::NewGuid());
  auto large = platform::FileMapping::Create(name, kMaxPayloadBytes);
  std::memcpy(large->data(), mapping->data(), 12);
  const auto atom = platform::GlobalAddAtom(name);
  ASSERT_NE(atom, 0);
  MappedPayloadRead read;
  {
    // The receiver maps the whole object: with room for a quarter of it, that fails.
    qvtest::TAddressSpaceLimit limit(kMaxPayloadBytes / 4);
    ASSERT_TRUE(limit.Active());
    read = ReadMappedPayload(atom, 12, kLinksPayloadHeaderBytes);
  }
  EXPECT_EQ(read.status, ReceiveStatus::ViewFailed);
  EXPECT_EQ(read.systemError, std::generic_category().message(ENOMEM));
  EXPECT_NE(read.error.find(read.systemError), std::string::npos) << read.error;
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_EQ(logs.size(), 1u);
  EXPECT_FALSE(platform::GlobalGetAtomName(atom).has_value());

  // With the memory there again, the same mapping is read.
  const auto again = platform::GlobalAddAtom(name);
  const auto receipt = ReceiveLinksPayload(again, 12);
  ASSERT_EQ(receipt.status, ReceiveStatus::Ok);
  EXPECT_EQ(receipt.content.links, std::vector<std::string>{"a"});
}

TEST_F(ReadMappedPayloadTest, AtomsThatNameNoPayloadAreRefused) {
  EXPECT_EQ(ReadMappedPayload(0, 12, 8).status, ReceiveStatus::AtomUnreadable);
  EXPECT_EQ(ReadMappedPayload(0x1'0000 + atom, 12, 8).status, ReceiveStatus::AtomUnreadable);
  const auto other = platform::GlobalAddAtom("/home/u/not-a-guid");
  EXPECT_EQ(ReadMappedPayload(other, 12, 8).status, ReceiveStatus::NotPayloadName);
  EXPECT_FALSE(platform::GlobalGetAtomName(other).has_value());
}

TEST_F(ReadMappedPayloadTest, LinksReceiptParsesTheCopy) {
  const auto receipt = ReceiveLinksPayload(atom, 12);
  ASSERT_EQ(receipt.status, ReceiveStatus::Ok);
  EXPECT_EQ(receipt.content.count, 1);
  EXPECT_EQ(receipt.content.flag, 1);
  EXPECT_EQ(receipt.content.links, std::vector<std::string>{"a"});
}

TEST_F(ReadMappedPayloadTest, UploadReceiptOfGarbageKeepsWhatItReadBeforeTheBadEntry) {
  // The links bytes read as an upload payload: one entry of one unit (U+0001), then a length of
  // 0x00610000, which ends the list.
  const auto receipt = ReceiveUploadPayload(atom, 12);
  EXPECT_EQ(receipt.status, ReceiveStatus::Ok);
  EXPECT_EQ(receipt.paths, std::vector<std::string>{"\x01"});
  EXPECT_TRUE(receipt.truncated);
  EXPECT_FALSE(receipt.error.empty());
}

}  // namespace
}  // namespace qv::handoff
