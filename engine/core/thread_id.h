// The kernel's id of the calling thread, as log lines and trace records show it.
#pragma once

namespace qv {
int CurrentThreadIdForLog();
}
