/*
 * One atomic flag; release stores pair with acquire loads, so any thread may set or read it.
 */
#include "engine/core/closing_flag.h"

#include <atomic>

namespace qv {
namespace {
std::atomic<bool> g_closing{false};
}

void SetClosing(bool closing) { g_closing.store(closing, std::memory_order_release); }
bool IsClosing() { return g_closing.load(std::memory_order_acquire); }

}  // namespace qv
