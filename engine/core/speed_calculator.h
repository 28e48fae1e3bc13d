// Transfer speed meters: a ring of per-second byte counts whose length is given when the meter is made,
// and the list of all meters, advanced together once a second while each is active. The user-interface
// thread owns the meters and calls Tick from its one-second timer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qv {

class TSpeedCalculator {
 public:
  explicit TSpeedCalculator(int slotCount);
  ~TSpeedCalculator();
  TSpeedCalculator(const TSpeedCalculator&) = delete;
  TSpeedCalculator& operator=(const TSpeedCalculator&) = delete;

  // Adds to the current second and returns its new count.
  std::int64_t AddBytes(std::int64_t count);
  // Mean of the counted seconds in bytes per second; -1 when none was counted.
  double AverageSpeed() const;

  std::vector<std::int64_t> Samples;  // -1: a second not counted
  std::size_t Index = 0;
  bool Active = false;  // the ring advances only while set
};

class TSpeedCalculatorList {
 public:
  // Advances every active meter to a new second (the one-second timer).
  void Tick();
  std::size_t Count() const;

 private:
  friend class TSpeedCalculator;
  void Add(TSpeedCalculator* meter);
  void Remove(TSpeedCalculator* meter);
  mutable std::mutex lock_;
  std::vector<TSpeedCalculator*> meters_;  // in creation order
};

// The one list of the program, made on first use.
TSpeedCalculatorList& SpeedCalculators();

}  // namespace qv
