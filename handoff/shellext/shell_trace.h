// The extension's trace lines: each operation of the server, its objects and its menu says what it does
// and the counts it changed. They go to the platform's debug output (platform/debug_output.h), in the
// debug log's form under the type "SHELL", so a host's terminal stays quiet unless QVM_DEBUG_OUTPUT asks.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::shellext {

inline constexpr const char* kTraceType = "SHELL";

void Trace(std::string_view line);
// "  m_RefCount = N": an object's count after it changed.
void TraceRefCount(std::uint32_t count);

}  // namespace qv::shellext
