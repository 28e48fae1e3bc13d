#include "engine/download/archive_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A RAR 1.5-4.x block head with its CRC (the low 16 bits of the CRC-32 of the head from its type on).
Bytes Block(std::uint8_t type, std::uint16_t flags, const Bytes& fields) {
  Bytes b(7, 0);
  b[2] = type;
  Put16(b, 3, flags);
  b.insert(b.end(), fields.begin(), fields.end());
  Put16(b, 5, static_cast<std::uint16_t>(b.size()));
  auto crc = crc32(0, b.data() + 2, static_cast<uInt>(b.size() - 2));
  Put16(b, 0, static_cast<std::uint16_t>(crc));
  return b;
}

const Bytes kMarker = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};

Bytes MainHead() { return Block(0x73, 0, Bytes(6, 0)); }

// A stored file member: head with PACK_SIZE (the added size), then the packed data.
// With `high` set, the head carries the 64-bit size flag and HIGH_PACK_SIZE / HIGH_UNP_SIZE.
Bytes FileBlock(const std::string& name, const Bytes& data, std::uint32_t highPack = 0, bool high = false) {
  Bytes f;
  Append32(f, static_cast<std::uint32_t>(data.size()));  // PACK_SIZE
  Append32(f, static_cast<std::uint32_t>(data.size()));  // UNP_SIZE
  f.push_back(2);                                        // HOST_OS
  Append32(f, crc32(0, data.data(), static_cast<uInt>(data.size())));
  Append32(f, 0);  // FTIME
  f.push_back(29);  // UNP_VER
  f.push_back(0x30);  // METHOD: store
  f.push_back(static_cast<std::uint8_t>(name.size()));
  f.push_back(0);
  Append32(f, 0x20);  // ATTR
  if (high) {
    Append32(f, highPack);
    Append32(f, highPack);
  }
  f.insert(f.end(), name.begin(), name.end());
  std::uint16_t flags = 0x8000 | (high ? 0x0100 : 0);
  Bytes b = Block(0x74, flags, f);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes EndBlock() { return Block(0x7B, 0x4000, {}); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ArchiveCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    dir_ = qvtest::MakeTempDir("rar");
  }
  std::string Write(const std::string& name, const Bytes& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::string dir_;
};

struct RarCase {
  const char* name;
  Bytes content;
  std::uint8_t expected;
};

TEST_F(ArchiveCheckTest, VerdictsOfHandBuiltArchives) {
  const Bytes data(1000, 0x5A);
  const Bytes good = Concat({kMarker, MainHead(), FileBlock("a.txt", data), FileBlock("b.txt", Bytes(3, 1)),
                             EndBlock()});
  Bytes cutInData(good.begin(), good.begin() + 7 + 13 + 40 + 500);
  Bytes trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  // A head announcing an added size, with the file ending 2 bytes after the head.
  Bytes longHeadCut = Concat({kMarker, MainHead()});
  Bytes h = Block(0x74, 0x8000, {});
  longHeadCut.insert(longHeadCut.end(), h.begin(), h.end());
  longHeadCut.insert(longHeadCut.end(), {0, 0});
  // A head whose size is smaller than its own fixed part.
  Bytes tinyHead = Concat({kMarker, Block(0x73, 0, Bytes(6, 0))});
  Put16(tinyHead, 7 + 5, 3);
  Bytes zeroHead = Concat({kMarker, Block(0x73, 0, Bytes(6, 0))});
  Put16(zeroHead, 7 + 5, 0);
  // An added size that would wrap a 32-bit sum must not lead the walk backwards or around in circles.
  Bytes wrap = Concat({kMarker, MainHead(), FileBlock("w", Bytes(10, 0))});
  std::size_t addAt = 7 + 13 + 7;
  for (int i = 0; i < 4; ++i) wrap[addAt + i] = 0xFF;
  // The last member's data two bytes short of its packed size.
  Bytes cutNearEnd = Concat({kMarker, MainHead(), FileBlock("a.txt", data)});
  cutNearEnd.resize(cutNearEnd.size() - 2);
  // A head with an added size whose whole block (head 7 + added 2) is smaller than the 11 bytes read of
  // it; read as 9 bytes, what follows would look like an end block.
  Bytes longHeadTooSmall = Concat({kMarker, Block(0x74, 0x8000, {}), {2, 0, 0, 0}, {0x7B, 0, 0, 7, 0}});
  const Bytes rar5 = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00, 0x33, 0x92, 0xB5, 0xE5};
  // A 43-byte file: one file head whose sizes sum past 2^64 (head 37 + added 2^32 - 1 + high half
  // (2^32 - 1) x 2^32) and would wrap to exactly the 36 bytes left.
  Bytes beyond64 = kMarker;
  {
    Bytes head(36, 0);
    head[2] = 0x74;
    Put16(head, 3, 0x8000 | 0x0100);
    Put16(head, 5, 37);
    for (int i = 0; i < 4; ++i) head[7 + i] = 0xFF;   // added (packed) size
    for (int i = 0; i < 4; ++i) head[32 + i] = 0xFF;  // high half of the packed size
    beyond64.insert(beyond64.end(), head.begin(), head.end());
  }

  const std::vector<RarCase> cases = {
      {"marker only", kMarker, qv::rarGood},
      {"good archive", good, qv::rarGood},
      {"six bytes", Bytes(kMarker.begin(), kMarker.begin() + 6), qv::rarNotRar},
      {"empty", {}, qv::rarNotRar},
      {"zip", {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}, qv::rarNotRar},
      {"rar 5", rar5, qv::rarNotRar},
      {"cut in packed data", cutInData, qv::rarDamaged},
      {"three trailing bytes", trailing, qv::rarDamaged},
      {"long head cut", longHeadCut, qv::rarDamaged},
      {"cut two bytes before the end of the data", cutNearEnd, qv::rarDamaged},
      {"long head smaller than what was read of it", longHeadTooSmall, qv::rarDamaged},
      {"head size below seven", tinyHead, qv::rarDamaged},
      {"head size zero", zeroHead, qv::rarDamaged},
      {"wrapping added size", wrap, qv::rarDamaged},
      {"sizes beyond 64 bits", beyond64, qv::rarDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qv::TestRar(Write("case.rar", c.content)), c.expected);
  }
}

TEST_F(ArchiveCheckTest, SixtyFourBitSizeFlagIsWalked) {
  // A member flagged as large whose high half is 0 describes exactly its data: good.
  const Bytes data(77, 7);
  Bytes large = Concat({kMarker, MainHead(), FileBlock("big.bin", data, 0, true), EndBlock()});
  EXPECT_EQ(qv::TestRar(Write("large.rar", large)), qv::rarGood);
  // The same member with a high half of 1 announces 4 GiB more than the file holds.
  Bytes huge = Concat({kMarker, MainHead(), FileBlock("big.bin", data, 1, true), EndBlock()});
  EXPECT_EQ(qv::TestRar(Write("huge.rar", huge)), qv::rarDamaged);
}

TEST_F(ArchiveCheckTest, SparseArchiveAboveFourGigabytesIsGood) {
  // A member of 4 GiB + 100 bytes packed: only its head and the end block are written, the data is a
  // hole, so the test needs no disk space.
  std::string path = dir_ + "/sparse.rar";
  const std::uint64_t packed = (std::uint64_t{1} << 32) + 100;
  Bytes head = Concat({kMarker, MainHead()});
  Bytes fb = FileBlock("huge.iso", {}, 1, true);
  // PACK_SIZE low half = 100.
  fb[7] = 100;
  head.insert(head.end(), fb.begin(), fb.end());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  }
  Bytes end = EndBlock();
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(head.size() + packed));
    out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
  }
  EXPECT_EQ(qv::TestRar(path), qv::rarGood);
}

TEST_F(ArchiveCheckTest, MissingFileHasItsOwnVerdict) {
  EXPECT_EQ(qv::TestRar(dir_ + "/gone.rar"), qv::rarCannotOpen);
}

// The check runs on its own thread and answers with one posted message whose record the receiver
// owns; a file that cannot be opened is answered too.
TEST_F(ArchiveCheckTest, ThreadPostsOneVerdictPerFile) {
  std::vector<std::pair<std::string, int>> answers;
  platform::HWND window = platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    if (msg == 5442) {
      std::unique_ptr<qv::TRarMessageArg> arg(reinterpret_cast<qv::TRarMessageArg*>(w));
      EXPECT_EQ(arg->Result, l);
      answers.emplace_back(arg->FileName, arg->Result);
    }
    return platform::LRESULT{0};
  });
  const std::string good = Write("good.rar", Concat({kMarker, MainHead(), EndBlock()}));
  const std::string gone = dir_ + "/moved-away.rar";
  ASSERT_TRUE(qv::StartTestRar(good, window, 5442));
  ASSERT_TRUE(qv::StartTestRar(gone, window, 5442));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline)
    platform::queue::PumpOnce(std::chrono::milliseconds(20));
  ASSERT_EQ(answers.size(), 2u);
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers[0], std::make_pair(good, int{qv::rarGood}));
  EXPECT_EQ(answers[1], std::make_pair(gone, int{qv::rarCannotOpen}));
  platform::DestroyWindow(window);
}

}  // namespace
