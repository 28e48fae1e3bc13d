// The archive check of a finished download: walks the block chain of a RAR archive (the 1.5 to 4.x
// layout) and says whether the chain ends exactly at the end of the file. It runs on a short thread of
// its own and ends by posting one message with the verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window.h"

namespace qv {

enum TRarTestResult : std::uint8_t {
  rarGood = 0,        // the chain ends exactly at the end of the file
  rarDamaged = 1,     // the chain runs past the end or is broken
  rarNotRar = 2,      // shorter than 7 bytes or no RAR 1.5-4.x marker (a RAR 5 archive too)
  rarShortRead = 3,   // a read returned fewer bytes than asked
  rarCannotOpen = 4,  // the file cannot be opened (moved or deleted after finishing)
};

struct TTestRarArg {
  std::string FileName;
  platform::HWND Window = 0;
  platform::UINT Message = 0;
};

// The answer, posted in the word parameter (the receiver adopts and frees it); the long parameter
// carries Result as well.
struct TRarMessageArg {
  std::uint8_t Result = rarGood;
  std::string FileName;
};

constexpr std::size_t kTestRarStackSize = 2082816;

// Starts the check on its own thread; false when the thread cannot start (nothing is posted then).
bool StartTestRar(const std::string& fileName, platform::HWND window, platform::UINT message);
// The thread's body: tests, posts the answer, returns the result.
int TestRarThread(std::unique_ptr<TTestRarArg> arg);
std::uint8_t TestRar(const std::string& fileName);

}  // namespace qv
