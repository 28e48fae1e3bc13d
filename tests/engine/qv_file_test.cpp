/*
 * Tests the partial-download file, which holds the data area, one bitmap byte per segment and a
 * 64-byte trailer written by TQvFile. MakePartial builds such files the same way the download
 * controller does. TDownloadManager::OpenQvFile must restore the identifier, the sizes and the
 * segment map from them and keep the file open, and a flushed map must survive a restart. Damaged,
 * duplicate, missing or already-open files must be refused with an error naming the file, leaving
 * nothing queued and no descriptor open. Each test works in its own fresh temporary folder.
 */
#include "engine/download/qv_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "engine/download/download_manager.h"
#include "engine/core/errors.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

int OpenFdCount() {
  int n = 0;
  // The listing of /proc/self/fd also holds ".", "..", and the descriptor opendir itself uses, so
  // only the difference between two calls means anything.
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

// Reads four bytes as a little-endian unsigned value, matching the trailer layout whatever the
// host's byte order.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

class QvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    dir_ = qvtest::MakeTempDir("qv");
  }

  // Makes a partial file as the download controller does: data area reserved, bits set by `isSet`,
  // then the trailer written through TQvFile. Returns its path.
  std::string MakePartial(const std::string& id, std::int64_t size, std::int32_t segmentSize,
                          const std::function<bool(int)>& isSet, const std::string& name = "file.bin.qv") {
    std::string path = dir_ + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // ftruncate reserves size zero bytes, so the trailer writer finds the data area at its full
    // length.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    qv::TFileData item(nullptr, id);
    item.FileSize = size;
    item.SegmentSize = segmentSize;
    // Segment count is ceil(size / segmentSize); for example, 3999 bytes in 1000-byte segments
    // make (3999 + 999) / 1000 = 4.
    item.Bits.assign(static_cast<std::size_t>((size + segmentSize - 1) / segmentSize), false);
    for (int i = 0; i < item.SegmentCount(); ++i) item.Bits[i] = isSet(i);
    // Create attaches the new TQvFile to the item through item.QvFile, which the following check
    // confirms.
    auto& qv = qv::TQvFile::Create(item);
    EXPECT_EQ(item.QvFile.get(), &qv);
    EXPECT_TRUE(qv.WriteTrailer(fd));
    ::close(fd);
    return path;
  }

  std::string dir_;
};

TEST_F(QvFileTest, WriteAndReopenKeepsTheMap) {
  struct Case {
    int segments;
    std::int32_t segmentSize;
    std::int64_t size;
  };
  const std::vector<Case> cases = {{1, 4096, 100},     {3, 4096, 3 * 4096},     {4, 1000, 3999},
                                   {32, 512, 32 * 512}, {33, 512, 32 * 512 + 1}, {100, 4096, 100 * 4096 - 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segments);
    auto pattern = [](int i) { return i % 3 == 0 || i == 31; };
    std::string path = MakePartial("abc" + std::to_string(c.segments), c.size, c.segmentSize, pattern);
    Bytes raw = ReadFile(path);
    // Data, then one bitmap byte per segment, then the 64-byte trailer; for example, 3999 + 4 + 64
    // = 4067 bytes.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(c.size + c.segments + 64));
    const std::size_t t = raw.size() - 64;
    EXPECT_EQ(std::memcmp(raw.data() + t, "VYQFILE\0", 8), 0);
    EXPECT_EQ(U32At(raw, t + 8), 1u);
    EXPECT_EQ(U32At(raw, t + 56), static_cast<std::uint32_t>(c.segments));
    // This field holds the bitmap rounded up to whole 32-bit words, not the per-segment area; for
    // example, 33 segments give (33 + 31) / 32 * 4 = 8.
    EXPECT_EQ(U32At(raw, t + 60), static_cast<std::uint32_t>((c.segments + 31) / 32 * 4));
    EXPECT_EQ(U32At(raw, t + 52), static_cast<std::uint32_t>(c.segmentSize));

    qv::TDownloadManager manager;
    auto& item = manager.OpenQvFile(path);
    EXPECT_EQ(item.FileId, "abc" + std::to_string(c.segments));
    EXPECT_EQ(item.FileSize, c.size);
    EXPECT_EQ(item.SegmentSize, c.segmentSize);
    // A reopened file is queued as waiting. FileName is only the base name, while TempFileName
    // keeps the full path and the descriptor stays open.
    EXPECT_EQ(item.State, qv::fsWaiting);
    EXPECT_EQ(item.FileName, "file.bin.qv");
    EXPECT_EQ(item.TempFileName, path);
    EXPECT_GE(item.FileHandle, 0);
    ASSERT_EQ(item.SegmentCount(), c.segments);
    int done = 0;
    for (int i = 0; i < c.segments; ++i) {
      EXPECT_EQ(item.Bits[i], pattern(i)) << i;
      done += pattern(i);
    }
    EXPECT_EQ(item.DoneSegments, done);
    ASSERT_TRUE(item.QvFile);
    // Owner points back at the manager's item, not at the temporary item MakePartial used.
    EXPECT_EQ(item.QvFile->Owner, &item);
  }
}

TEST_F(QvFileTest, FlushedMapIsReadBackAfterRestart) {
  std::string path = MakePartial("flush1", 10 * 4096, 4096, [](int) { return false; });
  {
    qv::TDownloadManager manager;
    auto& item = manager.OpenQvFile(path);
    item.State = qv::fsPaused;  // a pause leaves state 7 before the flush
    EXPECT_TRUE(item.MarkSegmentDone(2));
    EXPECT_FALSE(item.MarkSegmentDone(2));  // a second delivery counts once
    EXPECT_TRUE(item.MarkSegmentDone(9));
    EXPECT_EQ(item.DoneSegments, 2);
    // Flushing writes every dirty map into its file's bitmap area and clears MapDirty, and that is
    // what the second manager reads back.
    manager.FlushSegmentMaps();
    EXPECT_FALSE(item.MapDirty);
  }
  qv::TDownloadManager again;
  auto& item = again.OpenQvFile(path);
  EXPECT_EQ(item.DoneSegments, 2);
  EXPECT_TRUE(item.Bits[2]);
  EXPECT_TRUE(item.Bits[9]);
  // Segment 0 was never marked, so the first missing segment is 0 even though later ones are done.
  EXPECT_EQ(item.FirstMissingSegment(), 0);
}

TEST_F(QvFileTest, LongIdentifierIsCutTo31) {
  std::string longId(40, 'x');
  std::string path = MakePartial(longId, 5000, 4096, [](int) { return false; });
  qv::TDownloadManager manager;
  // The trailer keeps at most 31 identifier characters, so a 40-character identifier comes back
  // cut to 31.
  EXPECT_EQ(manager.OpenQvFile(path).FileId, std::string(31, 'x'));
}

// Each case damages a good file and expects a clean refusal: nothing queued, no descriptor left open.
TEST_F(QvFileTest, DamagedFilesAreRefused) {
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
  };
  // Offsets count back from the end of the file, inside the trailer: 12 is the segment size, 8 the
  // segment count, 4 the bitmap byte count and 20 the 64-bit file size; 52 is the identifier's
  // length byte with its characters after it, 64 the start of the magic and 57 its eighth byte.
  auto setU32 = [](Bytes& b, std::size_t fromEnd, std::uint32_t v) {
    std::size_t at = b.size() - fromEnd;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto setI64 = [](Bytes& b, std::size_t fromEnd, std::int64_t v) {
    std::size_t at = b.size() - fromEnd;
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  };
  const std::vector<Damage> damages = {
      {"shorter than a trailer", [](Bytes& b) { b.resize(63); }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"bad magic", [](Bytes& b) { b[b.size() - 64] = 'X'; }},
      {"magic without its zero", [](Bytes& b) { b[b.size() - 57] = '!'; }},
      {"truncated by ten bytes", [](Bytes& b) { b.resize(b.size() - 10); }},
      {"trailer cut off the end", [](Bytes& b) { b.resize(b.size() - 64 - 20); }},
      {"segment size zero", [&](Bytes& b) { setU32(b, 12, 0); }},
      {"segment size negative", [&](Bytes& b) { setU32(b, 12, 0x80000000u); }},
      {"segment count mismatch", [&](Bytes& b) { setU32(b, 8, 11); }},
      {"huge bitmap byte count", [&](Bytes& b) { setU32(b, 4, 0xFFFFFFF0u); }},
      {"negative file size", [&](Bytes& b) { setI64(b, 20, -5); }},
      {"file size beyond the file", [&](Bytes& b) { setI64(b, 20, std::int64_t{1} << 40); }},
      {"identifier length above 31", [](Bytes& b) { b[b.size() - 52] = 40; }},
      {"empty identifier", [](Bytes& b) { b[b.size() - 52] = 0; }},
      {"identifier leading elsewhere", [](Bytes& b) {
         const char evil[] = "a/b:8080@x";
         std::size_t at = b.size() - 52;
         b[at] = sizeof evil - 1;
         std::memcpy(b.data() + at + 1, evil, sizeof evil - 1);
       }},
  };
  // A good file of ten 1000-byte segments, the first four done; each case damages a fresh copy of
  // its bytes.
  std::string good = MakePartial("good1", 10 * 1000, 1000, [](int i) { return i < 4; });
  const Bytes original = ReadFile(good);
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes b = original;
    d.apply(b);
    std::string path = dir_ + "/damaged.qv";
    WriteFile(path, b);
    qv::TDownloadManager manager;
    // Counted after the manager is built, so the difference shows only what the refused open might
    // leave behind.
    int fds = OpenFdCount();
    try {
      manager.OpenQvFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const qv::EVyqError& e) {
      // Every refusal must name the file it refused.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(OpenFdCount(), fds);
  }
}

TEST_F(QvFileTest, DuplicateMissingAndBusyFilesAreRefused) {
  std::string path = MakePartial("dup1", 9000, 4096, [](int i) { return i == 1; });
  std::string copy = dir_ + "/copy.qv";
  // The copy carries the same identifier, so opening it as well would queue one download twice.
  WriteFile(copy, ReadFile(path));
  const Bytes before = ReadFile(copy);

  qv::TDownloadManager manager;
  manager.OpenQvFile(path);
  try {
    manager.OpenQvFile(copy);
    ADD_FAILURE();
  } catch (const qv::EVyqError& e) {
    EXPECT_NE(std::string(e.what()).find("dup1"), std::string::npos);
  }
  EXPECT_EQ(manager.Count(), 1u);
  // A refused open must not change the refused file's bytes.
  EXPECT_EQ(ReadFile(copy), before);

  // The same file is open in the first manager: a second opener is refused.
  qv::TDownloadManager other;
  // The first manager still holds path open, so the second manager refuses it; a path that does
  // not exist is refused too.
  EXPECT_THROW(other.OpenQvFile(path), qv::EVyqError);
  EXPECT_THROW(other.OpenQvFile(dir_ + "/nothing.qv"), qv::EVyqError);
  EXPECT_EQ(other.Count(), 0u);
}

TEST_F(QvFileTest, RoundedBitmapAreaIsReadToo) {
  // A writer that left ceil(count / 32) * 4 bytes instead of one per segment.
  const int segments = 40;
  std::string path = MakePartial("rnd1", segments * 100, 100, [](int i) { return i >= 35; });
  Bytes b = ReadFile(path);
  Bytes trailer(b.end() - 64, b.end());
  // Keeps the data and only the first eight bytes after it, drops the rest of the per-segment
  // area, then puts the saved trailer back, giving the word-rounded layout for 40 segments.
  b.resize(segments * 100 + 8);  // data + 8 bitmap bytes (two words), then the trailer
  b.insert(b.end(), trailer.begin(), trailer.end());
  WriteFile(path, b);
  qv::TDownloadManager manager;
  auto& item = manager.OpenQvFile(path);
  // Segments 35 to 39 are the ones set, so five are done and segment 34 is not.
  EXPECT_EQ(item.DoneSegments, 5);
  EXPECT_TRUE(item.Bits[39]);
  EXPECT_FALSE(item.Bits[34]);
}

TEST_F(QvFileTest, TrailerCheckRefusesLengthsThatCannotHoldTheData) {
  qv::TFileData item(nullptr, "len1");
  item.FileSize = 1000;
  item.SegmentSize = 100;
  item.Bits.assign(10, false);
  auto& qv = qv::TQvFile::Create(item);
  const auto trailer = static_cast<std::int64_t>(qv::TQvFile::kTrailerSize);
  // A sound length is exactly the data, plus one byte per segment, plus the trailer: 1000 + 10 +
  // kTrailerSize.
  EXPECT_TRUE(qv::IsSoundTrailer(qv, 1000 + 10 + trailer));
  // Refused: both extremes of std::int64_t, a negative length, zero, the trailer alone, and a
  // length one byte too short for the data plus the trailer.
  for (std::int64_t length : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                              trailer, 1000 + trailer - 1, std::numeric_limits<std::int64_t>::max()})
    EXPECT_FALSE(qv::IsSoundTrailer(qv, length)) << length;
}

}  // namespace
