/*
 * Tests how new download streams are placed over a file's segment map. CalculateThreadPositions
 * fills TFileData.Slots up to a thread count and sets the indexes of the newly started slots in a
 * TSlotSet. It also writes one ALG log line with the resulting slots, which the test captures
 * through a log listener. LargestGapPosition picks the single segment where one more stream should
 * start. Each case builds the map from written ranges and existing slot segments.
 */
#include "engine/download/segment_placement.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/log/log.h"
#include "support/test_env.h"

namespace {

// One layout: the map size, what is written, which slots exist, how many streams are wanted, and
// the slots and started indexes expected afterwards.
struct PlacementCase {
  const char* name;
  int segments;
  std::vector<std::pair<int, int>> written;  // [first, last] runs already written
  // Existing slots are listed in slot order; the expected list keeps them in place and appends the
  // new ones after them.
  std::vector<int> slots;                    // segments of the existing slots (-1 idle)
  int threadCount;
  std::vector<int> expectedSlots;
  std::vector<int> expectedStarted;
  // Cases where nothing is placed, such as a fully written file or no idle slot, expect no log
  // line at all.
  bool logged = true;  // one ALG line with the slots as they are left
};

TEST(SegmentPlacement, GapLayouts) {
  qvtest::UseFreshFolders();
  // Slot indexes above 255 are placed but not reported as started.
  std::vector<int> manySlots, manyStarted;
  // These are 300 evenly spread starts: slot 1 at 33, slot 299 at 9966. The existing slot 0 stays
  // at 0.
  for (int i = 0; i < 300; ++i) manySlots.push_back(10000 * i / 300);
  // Only indexes 1 to 255 are expected, because slot 0 already ran and the set is read only up to
  // 255.
  for (int i = 1; i <= 255; ++i) manyStarted.push_back(i);
  // Worked case: with 10 to 49 written, the gaps are 0 to 9 (10 segments) and 50 to 99 (50
  // segments), so both streams go to the longer one, at 50 and 75.
  const std::vector<PlacementCase> cases = {
      {"one running stream, two wanted", 100, {}, {0}, 2, {0, 50}, {1}},
      {"one running stream, three wanted", 100, {}, {0}, 3, {0, 33, 66}, {1, 2}},
      {"two gaps, longer one takes both", 100, {{10, 49}}, {}, 2, {50, 75}, {0, 1}},
      {"gap at zero with only idle slots", 100, {}, {}, 2, {-1, -1}, {}},
      {"equal gaps, earlier wins", 40, {{0, 4}, {15, 24}, {35, 39}}, {}, 1, {5}, {0}},
      {"everything written", 10, {{0, 9}}, {3}, 4, {3}, {}, false},
      {"candidate two after a running stream", 52, {{0, 47}}, {48, -1}, 2, {48, -1}, {}},
      {"candidate three after a running stream", 54, {{0, 47}}, {48, -1}, 2, {48, 51}, {1}},
      {"no idle slot", 100, {}, {0, 50}, 2, {0, 50}, {}, false},
      {"running streams counted in their gap", 100, {{40, 59}}, {0, 60}, 3, {0, 60, 20}, {2}},
      {"more streams than the started set holds", 10000, {}, {0}, 300, manySlots, manyStarted},
  };
  std::mutex lock;
  std::vector<std::string> lines;
  // The ALG category is switched on and lines are gathered under a mutex, because the listener may
  // be called from another thread.
  qv::SetLogEnabled(qv::LOG_ALG, true);
  qv::SetLogListener([&](qv::LogCategory category, const std::string& line) {
    std::lock_guard g(lock);
    if (category == qv::LOG_ALG) lines.push_back(line);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard g(lock);
      lines.clear();
    }
    // Every case starts from a new item, so no slots or bits carry over between cases.
    qv::TFileData item(nullptr, "abc");
    item.Bits.assign(c.segments, false);
    for (auto [first, last] : c.written)
      for (int i = first; i <= last; ++i) item.Bits[i] = true;
    for (int s : c.slots) item.Slots.push_back({s, {}});
    qv::TSlotSet started;
    started.set(200);  // cleared by the call
    qv::CalculateThreadPositions(item, c.threadCount, started);
    std::vector<int> segments;
    for (const auto& slot : item.Slots) segments.push_back(slot.Segment);
    EXPECT_EQ(segments, c.expectedSlots);
    std::vector<int> startedList;
    // Reads the started set back as a sorted list of indexes, for comparison with the expected
    // vector.
    for (int i = 0; i < 256; ++i)
      if (started.test(i)) startedList.push_back(i);
    EXPECT_EQ(startedList, c.expectedStarted);
    std::lock_guard g(lock);
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      // The logged slot list must match the slots as they are left, rendered by IntArrayToStr.
      EXPECT_NE(
          lines[0].find(": CalculateThreadPositions finised, Current = " + qv::IntArrayToStr(item.Slots) + "\r\n"),
          std::string::npos)
          << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  // Restores the global logging state, so later tests see neither this listener nor ALG switched
  // on.
  qv::SetLogListener({});
  qv::SetLogEnabled(qv::LOG_ALG, false);
}

TEST(SegmentPlacement, NeverPlacesOnWrittenOrHeldSegments) {
  qvtest::UseFreshFolders();
  // A scattered map: every placed stream starts on a missing segment no other slot holds.
  qv::TFileData item(nullptr, "abc");
  item.Bits.assign(300, false);
  // Segments divisible by 7, and 101 to 179, are written. The existing slots at 1 and 250 fall on
  // missing segments.
  for (int i = 0; i < 300; ++i) item.Bits[i] = (i % 7 == 0) || (i > 100 && i < 180);
  item.Slots = {{1, {}}, {-1, {}}, {250, {}}};
  qv::TSlotSet started;
  qv::CalculateThreadPositions(item, 8, started);
  // Eight streams are wanted, so the call extends the three existing slots to eight.
  EXPECT_EQ(item.Slots.size(), 8u);
  std::vector<int> held;
  for (std::size_t i = 0; i < item.Slots.size(); ++i) {
    int s = item.Slots[i].Segment;
    if (s < 0) continue;
    EXPECT_FALSE(item.Bits[s]) << "slot " << i;
    // No two slots may hold the same segment.
    for (int h : held) EXPECT_NE(h, s);
    held.push_back(s);
  }
  EXPECT_GT(started.count(), 0u);
}

// One more stream placed now (a staggered slot waking up): the longest stretch nobody works through, or
// the second half of the longest stretch a stream still has ahead of it.
TEST(SegmentPlacement, LargestGapForOneMoreStream) {
  qvtest::UseFreshFolders();
  struct Case {
    const char* name;
    int segments;
    std::vector<std::pair<int, int>> written;
    std::vector<int> slots;  // -1 idle, -2 waiting: neither holds anything
    int expected;
  };
  // Worked case: with 0 to 9 and 30 to 39 written and a stream at 10, half of its stretch 10 to 29
  // is 10 segments. The unworked run 40 to 59 counts whole as 20 segments, so 40 wins.
  const std::vector<Case> cases = {
      {"nothing started, nothing written", 100, {}, {-1, -2}, 0},
      {"one stream through the whole file", 100, {}, {0, -2}, 50},
      {"one stream that went on, waiting slots ignored", 100, {{0, 59}}, {60, -2, -2}, 80},
      {"two streams: the first of two equal halves", 100, {{0, 59}}, {60, 80, -1}, 70},
      {"the longest stretch ahead of a stream is shared", 100, {{20, 39}}, {0, 40, -1}, 70},
      {"a run nobody works through beats half of a stream's stretch", 100, {{30, 59}}, {60, -1}, 0},
      {"a run after the written part", 100, {{0, 49}}, {-1}, 50},
      {"a run nobody works through counts whole, a stream's stretch half", 60, {{0, 9}, {30, 39}}, {10, -1}, 40},
      {"too little ahead of a stream to share", 10, {{0, 6}}, {7, -1}, -1},
      {"everything written", 10, {{0, 9}}, {-2}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::TFileData item(nullptr, "abc");
    item.Bits.assign(c.segments, false);
    for (auto [first, last] : c.written)
      for (int i = first; i <= last; ++i) item.Bits[i] = true;
    for (int s : c.slots) item.Slots.push_back({s, {}});
    EXPECT_EQ(qv::LargestGapPosition(item), c.expected);
  }
}

}  // namespace
