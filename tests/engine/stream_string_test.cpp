/*
 * Tests length-prefixed strings. Each string is written as a four-byte little-endian length
 * followed by its bytes. A reader either reads a whole string or fails, leaving the output string
 * unchanged; with a ByteReader the position is unchanged too. Both the ByteReader and
 * std::iostream overloads are checked.
 */
#include "engine/core/stream_string.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

class StreamStringTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(StreamStringTest, RoundTripAndEmpty) {
  qv::ByteWriter w;
  qv::WriteStreamString(w, "");
  qv::WriteStreamString(w, "abc");
  qv::WriteStreamString(w, std::string("\0x\xff", 3));
  // The empty string is written as just four zero bytes.
  EXPECT_EQ(w.data().substr(0, 4), std::string(4, '\0'));
  // The length 3 is stored low byte first, followed by the three bytes with no terminator.
  EXPECT_EQ(w.data().substr(4, 7), std::string("\x03\x00\x00\x00" "abc", 7));
  qv::ByteReader r(w.data());
  std::string s = "junk";
  ASSERT_TRUE(qv::ReadStreamString(r, s));
  EXPECT_EQ(s, "");
  ASSERT_TRUE(qv::ReadStreamString(r, s));
  EXPECT_EQ(s, "abc");
  ASSERT_TRUE(qv::ReadStreamString(r, s));
  EXPECT_EQ(s, std::string("\0x\xff", 3));
  EXPECT_TRUE(r.atEnd());
  // Reading once the data is exhausted fails.
  EXPECT_FALSE(qv::ReadStreamString(r, s));
}

TEST_F(StreamStringTest, NegativeLengthIsEmpty) {
  // A length of all 0xff bytes is negative; it reads as an empty string and consumes only the four
  // length bytes.
  const std::string data("\xff\xff\xff\xff" "rest", 8);
  qv::ByteReader r(data);
  std::string s = "x";
  ASSERT_TRUE(qv::ReadStreamString(r, s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(r.position(), 4u);
}

// Damaged files: the reader fails without consuming, and a huge length never allocates (ASan would
// report an allocation of 2 GiB as an error).
TEST_F(StreamStringTest, TruncatedAndHugeLengthsFail) {
  // The cases are a cut-off length, a length of 5 with only 3 bytes, a length near 2 GiB and a
  // length of 1 GiB with no data.
  const std::string cases[] = {
      std::string("\x03\x00", 2),
      std::string("\x05\x00\x00\x00" "abc", 7),
      std::string("\xff\xff\xff\x7f" "abc", 7),
      std::string("\x00\x00\x00\x40", 4),
  };
  for (const auto& data : cases) {
    qv::ByteReader r(data);
    std::string s = "kept";
    EXPECT_FALSE(qv::ReadStreamString(r, s));
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(r.position(), 0u);

    // The stream overload must also fail on the same bytes without touching the output.
    std::istringstream in(data);
    EXPECT_FALSE(qv::ReadStreamString(in, s));
    EXPECT_EQ(s, "kept");
  }
}

TEST_F(StreamStringTest, StdStreams) {
  std::stringstream io;
  qv::WriteStreamString(io, "hello");
  qv::WriteStreamString(io, "");
  qv::WriteStreamString(io, "end");  // its bytes are the last of the stream
  std::string s;
  ASSERT_TRUE(qv::ReadStreamString(io, s));
  EXPECT_EQ(s, "hello");
  ASSERT_TRUE(qv::ReadStreamString(io, s));
  EXPECT_EQ(s, "");
  ASSERT_TRUE(qv::ReadStreamString(io, s));
  EXPECT_EQ(s, "end");
  EXPECT_FALSE(qv::ReadStreamString(io, s));
}

}  // namespace
