#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace qvtest {
namespace {

using Clock = std::chrono::steady_clock;

struct TWatched {
  std::string What;
  std::string Test;
  Clock::time_point Start;
  Clock::time_point Deadline;
};

// One thread per test program watches every registered wait. It is made on first use and never
// destroyed: it may still be waiting when the program's static objects go.
class TWatchdog {
 public:
  static TWatchdog& Get() {
    static auto* dog = new TWatchdog;
    return *dog;
  }

  std::uint64_t Add(TWatched watched) {
    std::lock_guard lock(lock_);
    const std::uint64_t id = ++last_;
    waits_.emplace(id, std::move(watched));
    changed_.notify_one();
    return id;
  }

  void Remove(std::uint64_t id) {
    std::lock_guard lock(lock_);
    waits_.erase(id);
  }

 private:
  TWatchdog() { std::thread([this] { Run(); }).detach(); }

  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      if (waits_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = waits_.begin();
      for (auto it = waits_.begin(); it != waits_.end(); ++it)
        if (it->second.Deadline < first->second.Deadline) first = it;
      // A copy: the wait lets go of the lock, and the entry may be gone when it wakes.
      const Clock::time_point deadline = first->second.Deadline;
      if (Clock::now() < deadline) {
        changed_.wait_until(lock, deadline);
        continue;
      }
      // The waiting thread cannot be unwound from here: report and end the program as failed.
      const TWatched& w = first->second;
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w.Start);
      std::fprintf(stderr, "\n%s: FAILED: gave up after %s waiting for %s\n", w.Test.c_str(),
                   SecondsText(waited).c_str(), w.What.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::uint64_t, TWatched> waits_;
  std::uint64_t last_ = 0;
};

}  // namespace

std::string CurrentTestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "(no test)";
  return std::string(info->test_suite_name()) + "." + info->name();
}

std::string SecondsText(std::chrono::milliseconds duration) {
  const long long tenths = (duration.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

TWaitLimit::TWaitLimit(std::string what, std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  id_ = TWatchdog::Get().Add({std::move(what), CurrentTestName(), now, now + limit});
}

TWaitLimit::~TWaitLimit() { TWatchdog::Get().Remove(id_); }

void JoinWithin(std::thread& thread, const std::string& what, std::chrono::milliseconds limit) {
  TWaitLimit watch(what, limit);
  thread.join();
}

}  // namespace qvtest
