/*
 * Tests the per-second speed meters. A meter adds bytes into the current entry of a ring of
 * per-second counts sized by its constructor. A shared registry's Tick moves only active meters on
 * to the next entry and clears it. AverageSpeed divides the bytes by the seconds counted so far,
 * and gives -1 before any data.
 */
#include "engine/core/speed_calculator.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

TEST(SpeedCalculator, AveragesCountedSecondsOnly) {
  qvtest::UseFreshFolders();
  qv::TSpeedCalculator meter(60);
  EXPECT_EQ(meter.AverageSpeed(), -1);
  // AddBytes returns the running total of the current second.
  EXPECT_EQ(meter.AddBytes(1000), 1000);
  EXPECT_EQ(meter.AddBytes(1000), 2000);
  EXPECT_EQ(meter.AverageSpeed(), 2000);

  qv::SpeedCalculators().Tick();  // inactive: nothing moves
  meter.AddBytes(500);
  EXPECT_EQ(meter.AverageSpeed(), 2500);

  meter.Active = true;
  qv::SpeedCalculators().Tick();
  meter.AddBytes(500);
  // After one tick two seconds are counted: 2500 in the first and 500 in the second give 3000 / 2
  // = 1500.
  EXPECT_EQ(meter.AverageSpeed(), 1500);  // (2500 + 500) / 2
}

TEST(SpeedCalculator, RingWrapsAndForgetsOldSeconds) {
  qvtest::UseFreshFolders();
  qv::TSpeedCalculator meter(3);
  meter.Active = true;
  meter.AddBytes(900);
  // Three ticks on a ring of three land back on the first entry and clear its 900.
  for (int i = 0; i < 3; ++i) qv::SpeedCalculators().Tick();  // back at the first entry, cleared
  meter.AddBytes(30);
  EXPECT_EQ(meter.AverageSpeed(), 10);  // 30, 0, 0
}

TEST(SpeedCalculator, ListFollowsMeterLifetimeAndEmptyRingIsHarmless) {
  qvtest::UseFreshFolders();
  auto before = qv::SpeedCalculators().Count();
  {
    // A ring of size zero registers with the registry but counts nothing: AddBytes returns 0 and
    // the average stays -1.
    qv::TSpeedCalculator empty(0);
    empty.Active = true;
    EXPECT_EQ(qv::SpeedCalculators().Count(), before + 1);
    EXPECT_EQ(empty.AddBytes(10), 0);
    qv::SpeedCalculators().Tick();
    EXPECT_EQ(empty.AverageSpeed(), -1);
  }
  // Destroying the meter removes it from the registry.
  EXPECT_EQ(qv::SpeedCalculators().Count(), before);
}

}  // namespace
