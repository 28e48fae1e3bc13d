// TDiagnosticsSide binds the diagnostics subsystem to the main window: it owns the subsystem's parts and wires them in.
//
// The diagnostics windows bound to the main window: made at start and kept hidden, fed by the trace,
// log and error-log entry points from the start, and shown by the Debug commands.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace qv {

class TMainForm;
class TVerboseForm;
class TLogForm;
class TErrorLogForm;

class TDiagnosticsSide : public QObject {
 public:
  explicit TDiagnosticsSide(TMainForm& form);
  ~TDiagnosticsSide() override;

  TVerboseForm& Verbose() { return *verbose_; }
  TLogForm& LogWindow() { return *log_; }
  TErrorLogForm& ErrorLog() { return *errors_; }

  void DebugShowVerboseActionExecute();
  void DebugActionExecute();

  // What the Debug command logs about the downloads, gathered by the main window from their owners.
  struct TDebugFacts {
    int ActiveDownloads = 0;
    double Speed = 0;
    bool ServiceWait = false;
  };
  std::function<TDebugFacts()> DebugFacts;
  // Runs after the Debug command's log lines (the account list is built again).
  std::function<void()> AfterDebug;

 private:
  void BindActions();

  TMainForm& form_;
  std::unique_ptr<TVerboseForm> verbose_;
  std::unique_ptr<TLogForm> log_;
  std::unique_ptr<TErrorLogForm> errors_;
};

}  // namespace qv
