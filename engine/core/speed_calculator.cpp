/*
 * Meters add themselves to the program's one list when made and leave it when destroyed. AddBytes
 * adds to the slot at Index, Tick moves each active meter's Index one slot on, and AverageSpeed
 * averages only the slots that were counted. The list's mutex guards its vector of pointers, while
 * AddBytes takes no lock.
 */
#include "engine/core/speed_calculator.h"

#include <algorithm>

namespace qv {

TSpeedCalculator::TSpeedCalculator(int slotCount)
    : Samples(static_cast<std::size_t>(std::max(slotCount, 0)), -1) {
  SpeedCalculators().Add(this);
}

TSpeedCalculator::~TSpeedCalculator() { SpeedCalculators().Remove(this); }

std::int64_t TSpeedCalculator::AddBytes(std::int64_t count) {
  if (Samples.empty()) return 0;  // a ring of no seconds counts nothing
  auto& s = Samples[Index];
  // An uncounted slot is set to 0 before adding, so 5 bytes give 5, not 4.
  if (s < 0) s = 0;
  s += count;
  return s;
}

double TSpeedCalculator::AverageSpeed() const {
  double sum = 0;
  int n = 0;
  for (auto s : Samples) {
    if (s < 0) continue;
    sum += static_cast<double>(s);
    ++n;
  }
  // Example: slots {100, -1, 300} give (100 + 300) / 2 = 200.
  return n == 0 ? -1.0 : sum / n;
}

void TSpeedCalculatorList::Tick() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto* m : meters_) {
    if (!m->Active || m->Samples.empty()) continue;
    // With 3 slots, Index 2 wraps to 0. The slot it lands on is set to 0, which drops that old
    // second and counts the new one even if no bytes come.
    m->Index = (m->Index + 1) % m->Samples.size();
    m->Samples[m->Index] = 0;
  }
}

std::size_t TSpeedCalculatorList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return meters_.size();
}

void TSpeedCalculatorList::Add(TSpeedCalculator* meter) {
  std::lock_guard<std::mutex> guard(lock_);
  meters_.push_back(meter);
}

void TSpeedCalculatorList::Remove(TSpeedCalculator* meter) {
  std::lock_guard<std::mutex> guard(lock_);
  // Erase-remove drops every entry equal to the pointer.
  meters_.erase(std::remove(meters_.begin(), meters_.end(), meter), meters_.end());
}

TSpeedCalculatorList& SpeedCalculators() {
  // A function-local static is built once, on the first call, even when several threads call at
  // the same time.
  static TSpeedCalculatorList list;
  return list;
}

}  // namespace qv
