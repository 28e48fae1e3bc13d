/*
 * Checks the text scrambler. Scrambling must keep the length, and unscrambling must restore every
 * byte. A prefix of the scrambled text must unscramble to the same prefix of the text. Parts
 * unscrambled in place at their own offsets must rebuild the whole text. A run of equal bytes must
 * not stay visible after scrambling.
 */
#include "engine/core/scrambler.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

class ScramblerTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(ScramblerTest, RoundTripKeepsLength) {
  std::string all;
  // Holds every byte value from 0 to 255; it is doubled below so that one input runs past 256
  // bytes.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string texts[] = {"", "a", "password", std::string(1000, 'x'), all + all, "\xd0\x9f\xd0\xb0\xd1\x80"};
  for (const auto& t : texts) {
    const auto s = qv::ScrambleText(t);
    EXPECT_EQ(s.size(), t.size());
    EXPECT_EQ(qv::UnscrambleText(s), t);
    // Only inputs of four or more bytes are required to differ once scrambled; shorter ones are
    // checked for the round trip alone.
    if (t.size() >= 4) {
      EXPECT_NE(s, t);
    }
  }
}

// The profile keeps only the first 31 bytes of a scrambled password.
TEST_F(ScramblerTest, PrefixOfScrambledGivesPrefixOfText) {
  const std::string text = "a rather long password of forty-two bytes!";
  const auto scrambled = qv::ScrambleText(text);
  for (std::size_t n : {0u, 1u, 16u, 31u}) EXPECT_EQ(qv::UnscrambleText(scrambled.substr(0, n)), text.substr(0, n));
}

// A long file is unscrambled a part at a time as it is read.
TEST_F(ScramblerTest, PartsUnscrambledInAnyOrderGiveTheText) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7));
  std::string parts = qv::ScrambleText(text);
  const std::size_t cuts[][2] = {{500, 1000}, {0, 1}, {17, 500}, {1, 17}};
  // The last argument is the part's offset in the whole text; the four cuts cover 0 to 1000 once
  // each, taken out of order.
  for (const auto& [from, to] : cuts) qv::UnscramblePartInPlace(parts.data() + from, to - from, from);
  EXPECT_EQ(parts, text);
}

TEST_F(ScramblerTest, RunsDoNotShowThrough) {
  const auto s = qv::ScrambleText(std::string(32, 'a'));
  int equalNeighbours = 0;
  for (std::size_t i = 1; i < s.size(); ++i) equalNeighbours += s[i] == s[i - 1];
  // Thirty-two equal bytes may leave at most three equal neighbours in the scrambled text.
  EXPECT_LT(equalNeighbours, 4);
}

}  // namespace
