#include "handoff/shellext/shell_trace.h"

#include <cstdio>
#include <string>

#include "platform/debug_output.h"
#include "platform/process.h"

namespace qv::shellext {

// Written straight to the debug output, with nothing of its own that a static destructor could have
// taken away: the library's unload is traced too.
void Trace(std::string_view line) {
  if (!platform::DebugOutputWanted()) return;
  char head[64];
  std::snprintf(head, sizeof head, "ThreadId = %4d, Type = %5s: ", platform::CurrentThreadId(), kTraceType);
  std::string text(head);
  text.append(line);
  text += '\n';
  platform::OutputDebugString(text);
}

void TraceRefCount(std::uint32_t count) { Trace("  m_RefCount = " + std::to_string(count)); }

}  // namespace qv::shellext
