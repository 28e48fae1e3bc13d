/*
 * Tests the property stream with upload-list records. A byte fixture kept on disk must equal what
 * the writer emits for a filled record; reading it must consume every byte and give the same
 * stored fields, and writing that result again must reproduce the fixture. Other tests cover the
 * integer forms, the ten-byte extended-float conversion, truncated or malformed input (which must
 * raise EReadError), case-insensitive property names, integer values for float fields, and how
 * invalid UTF-8 and UTF-16 are replaced. Each test starts from fresh folders.
 */
#include "engine/core/property_stream.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/extended_float.h"
#include "engine/upload/upload_file.h"
#include "support/test_env.h"

namespace {

// The stored fields of two upload-list files are the same.
bool SameStoredFields(const qv::TUploadFile& a, const qv::TUploadFile& b) {
  // Only the fields the stream stores are compared, so fields the reader never sets cannot make
  // two equal records differ.
  return a.States == b.States && a.Id == b.Id && a.PossibleIds == b.PossibleIds && a.Filepath == b.Filepath &&
         a.FtpServer == b.FtpServer && a.FileSize == b.FileSize && a.UploadSize == b.UploadSize &&
         a.UploadName == b.UploadName && a.CompleteTime == b.CompleteTime;
}

// Each value is picked to drive one particular encoding, as the trailing comments say, so a single
// record covers every string and number form in the fixture.
void FillFixtureItem(qv::TUploadFile& item) {
  item.States = {qv::ufsComplete, qv::ufsChecked};
  item.Id = "abc12";
  item.Filepath = "/home/u/\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.rar";  // Cyrillic: UTF-8 form
  item.FtpServer = std::string(300, 'x');                             // long ASCII form
  item.FileSize = 3000000000;                                         // 64-bit form
  item.UploadName = "\xE6\x97\xA5\xE6\x9C\xAC";                       // CJK: UTF-16 form
  item.CompleteTime = 45000.5;                                        // extended float
}

// A literal's bytes, embedded zeros included.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  // N - 1 drops the literal's terminating zero but keeps embedded zeros; built from a plain const
  // char*, "\x02\x00" would stop at its first zero.
  return std::string(s, N - 1);
}

std::string Fixture() {
  // QVM_SOURCE_DIR comes from the build. A missing file leaves the stream empty, so the size
  // assertion below fails instead of a byte comparison.
  std::ifstream in(std::string(QVM_SOURCE_DIR) + "/tests/engine/fixtures/upload_item.bin", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PropertyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(PropertyStreamTest, WritesTheFixtureByteForByteAndReadsItBack) {
  const std::string fixture = Fixture();
  // Checked first so that a missing or changed fixture reports its size before any byte
  // comparison.
  ASSERT_EQ(fixture.size(), 454u);
  qv::TUploadFile item;
  FillFixtureItem(item);
  qv::ByteWriter w;
  qv::WriteObjectToStream(w, item);
  EXPECT_EQ(w.data(), fixture);

  qv::TUploadFile read;
  qv::ByteReader r(fixture);
  qv::ReadUploadFileFromStream(r, read);
  // atEnd proves the reader consumed the whole record and did not stop early on a property it
  // skipped.
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(SameStoredFields(read, item));
  qv::ByteWriter again;
  qv::WriteObjectToStream(again, read);
  EXPECT_EQ(again.data(), fixture);
}

TEST_F(PropertyStreamTest, EmptyItemWritesOnlyTheSet) {
  qv::ByteWriter w;
  // A default record writes only the States property with an empty set; no other field appears in
  // the output.
  qv::WriteObjectToStream(w, qv::TUploadFile{});
  EXPECT_EQ(w.data(), Bytes("\x06" "States" "\x0b\x00\x00"));
}

TEST_F(PropertyStreamTest, IntegerForms) {
  // Each value sits at or just past the edge of a signed 8-, 16- or 32-bit range: 127 fits in one
  // byte after the tag but 128 needs two, and 2147483648, one past the 32-bit maximum, needs
  // eight.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, Bytes("\x02\x00")},
      {-128, "\x02\x80"},
      {127, "\x02\x7f"},
      {128, Bytes("\x03\x80\x00")},
      {-32769, "\x04\xff\x7f\xff\xff"},
      {2147483648LL, Bytes("\x13\x00\x00\x00\x80\x00\x00\x00\x00")},
  };
  for (const auto& [value, bytes] : cases) {
    qv::ByteWriter w;
    qv::TMyWriter(w).WriteInteger(value);
    EXPECT_EQ(w.data(), bytes) << value;
  }
}

TEST_F(PropertyStreamTest, ExtendedFloatConversion) {
  const auto b = qv::DoubleToExtended(45000.5);
  EXPECT_EQ(std::string(b.begin(), b.end()), Bytes("\x00\x00\x00\x00\x00\x80\xc8\xaf\x0e\x40"));
  // The list includes both signed zeros, the smallest subnormal, the smallest normal, the largest
  // double and infinity. signbit is checked because -0.0 == 0.0 holds, so EXPECT_EQ alone cannot
  // tell them apart.
  const double values[] = {0.0, -0.0, 1.0, -0.125, 45000.5, 1e300, -1e-300, 4.9e-324, 2.2250738585072014e-308,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()};
  for (double v : values) {
    const double back = qv::ExtendedToDouble(qv::DoubleToExtended(v));
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  // NaN never compares equal to itself, so only isnan can confirm that it survives the conversion.
  EXPECT_TRUE(std::isnan(qv::ExtendedToDouble(qv::DoubleToExtended(std::nan("")))));
  // An extended value beyond double's range becomes infinity, a tiny one zero.
  std::array<std::uint8_t, 10> big{0, 0, 0, 0, 0, 0, 0, 0x80, 0xfe, 0x7f};
  EXPECT_TRUE(std::isinf(qv::ExtendedToDouble(big)));
  std::array<std::uint8_t, 10> tiny{0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00};
  EXPECT_EQ(qv::ExtendedToDouble(tiny), 0.0);
}

TEST_F(PropertyStreamTest, DamagedStreamsRaiseReadErrors) {
  const std::string fixture = Fixture();
  // Every cut of the fixture fails cleanly (no crash, no huge allocation).
  for (std::size_t n = 0; n < fixture.size(); ++n) {
    qv::TUploadFile item;
    qv::ByteReader r(std::string_view(fixture).substr(0, n));
    EXPECT_THROW(qv::ReadObjectFromStream(r, item), qv::EReadError) << n;
  }
  const std::string bad[] = {
      Bytes("\x07" "Unknown" "\x02\x01\x00"),                 // not a property
      Bytes("\x02" "Id" "\x02\x01\x00"),                       // integer for a string
      Bytes("\x06" "States" "\x0b\x05" "bogus" "\x00\x00"),   // not a member
      Bytes("\x02" "Id" "\x0c\xff\xff\xff\x7f" "ab\x00"),     // huge length
      Bytes("\x02" "Id" "\x12\xff\xff\xff\x7f" "ab\x00"),     // huge UTF-16 length
      Bytes("\x08" "FileSize" "\x06\x01" "1\x00"),            // string for an integer
  };
  for (const auto& data : bad) {
    qv::TUploadFile item;
    qv::ByteReader r(data);
    EXPECT_THROW(qv::ReadObjectFromStream(r, item), qv::EReadError);
  }
}

TEST_F(PropertyStreamTest, NamesIgnoreCaseAndFloatsTakeIntegers) {
  // "ID" and "completetime" differ in case from the field names, and CompleteTime is given in
  // integer form, which must read as 3.0.
  const std::string data = Bytes("\x02" "ID" "\x06\x01" "z" "\x0c" "completetime" "\x02\x03" "\x00");
  qv::TUploadFile item;
  qv::ByteReader r(data);
  qv::ReadObjectFromStream(r, item);
  EXPECT_EQ(item.Id, "z");
  EXPECT_EQ(item.CompleteTime, 3.0);
}

TEST_F(PropertyStreamTest, InvalidUtf8IsReplacedNotPassedOn) {
  // An invalid UTF-8 byte and a lone high surrogate each become one replacement character, while a
  // valid four-byte sequence survives the trip through a surrogate pair unchanged.
  EXPECT_EQ(qv::Utf16ToUtf8(qv::Utf8ToUtf16("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(qv::Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(qv::Utf16ToUtf8(qv::Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}

}  // namespace
