// The one way a part of the program attaches its handler to a command of the main window.
#pragma once

#include <functional>
#include <string_view>

class QAction;
class QObject;

namespace qv {

class TMainForm;

// Connects `handler` to the command `name` of the main window (run in a guard: what it throws goes to
// the application's error display) and, with `enable`, enables the command. `owner` ends the
// connection when it goes (the main window when null). A name the window does not define is a
// programming error that must not pass silently: it raises EVyqError "unknown action NAME".
// The property BindAction sets on every command it binds (a command without it has no handler).
inline constexpr const char* kBoundProperty = "BoundHandler";

QAction* BindAction(TMainForm& form, std::string_view name, std::function<void()> handler, bool enable,
                    QObject* owner = nullptr);

}  // namespace qv
