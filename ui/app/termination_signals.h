// A request to end the program from outside (SIGTERM from the session or `kill`, SIGINT, SIGHUP)
// closes the main window the normal way, so the queue and the settings are saved.
#pragma once

#include <functional>

namespace qv {

// Call once on the user-interface thread after the application object exists; `close` then runs on
// that thread, from the event loop, whenever one of the signals arrives.
void CloseOnTerminationSignals(std::function<void()> close);

}  // namespace qv
