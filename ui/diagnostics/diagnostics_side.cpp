/*
 * Owns the three diagnostics windows for as long as the main window lives and ties them to the
 * trace, log and error-log entry points, so entries reach them even while they are hidden. The
 * constructor registers the window handles and the destructor clears them. The Debug menu actions
 * show and raise the windows, and one of them writes download facts to the log. The verbose
 * window's Export All takes its text from all three windows' lists through a callback set here.
 */
#include "ui/diagnostics/diagnostics_side.h"

#include <QAction>
#include <cstdio>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/thread_id.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/log/trace.h"
#include "engine/service/messages.h"
#include "ui/app/main_form.h"
#include "ui/app/bind_action.h"
#include "ui/common/qv_application.h"
#include "ui/diagnostics/diagnostics_forms.h"

namespace qv {
namespace {

// The speed as the debug line shows it: "### ##0.000 000" (blanks between groups of three digits).
std::string SpeedText(double speed) {
  // Rounds to the nearest millionth, halves away from zero. For 1234.5678 that is 1234567800
  // micros, so the whole part is "1234" and the fraction is "567800", giving "1 234.567 800".
  const long long micro = static_cast<long long>(speed * 1e6 + (speed < 0 ? -0.5 : 0.5));
  const bool negative = micro < 0;
  const unsigned long long value = negative ? -micro : micro;
  std::string whole = std::to_string(value / 1000000);
  // Blanks go in from the right every three digits, so "1234567" gets one at 4 and then one at 1,
  // giving "1 234 567".
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), " ");
  char fraction[8];
  // Zero-padded to six digits, so 0.05 gives "050000" and shows as "0.050 000".
  std::snprintf(fraction, sizeof fraction, "%06llu", value % 1000000);
  const std::string f = fraction;
  return (negative ? "-" : "") + whole + "." + f.substr(0, 3) + " " + f.substr(3);
}

}  // namespace

TDiagnosticsSide::TDiagnosticsSide(TMainForm& form) : QObject(&form), form_(form) {
  // Top-level windows of their own: the main window may hide while they stay open.
  verbose_ = std::make_unique<TVerboseForm>();
  log_ = std::make_unique<TLogForm>();
  errors_ = std::make_unique<TErrorLogForm>();
  // The thread that builds this object is the one shown as "Main" in the log's thread column.
  log_->Log().MainThreadId = CurrentThreadIdForLog();
  // The lambda reads the three lists only when an export is asked for, so it sees their contents
  // at that moment.
  verbose_->ExportAllText = [this] {
    return ExportAllText(verbose_->Traces(), log_->Log(), errors_->Errors());
  };
  // From here on the entry points feed the windows. The destructor passes 0 to stop this before
  // the unique_ptr members destroy the forms.
  SetTraceWindow(verbose_->Handle());
  SetLogWindow(log_->Handle(), KEL_ADD_LOG);
  SetErrorLogWindow(errors_->Handle(), KEL_ADD_ERROR);
  BindActions();
}

TDiagnosticsSide::~TDiagnosticsSide() {
  SetTraceWindow(0);
  SetLogWindow(0, 0);
  SetErrorLogWindow(0, 0);
}

void TDiagnosticsSide::BindActions() {
  auto bind = [this](const char* name, std::function<void()> body) {
    BindAction(form_, name, std::move(body), true, this);
  };
  bind("DebugShowVerboseAction", [this] { DebugShowVerboseActionExecute(); });
  bind("DebugShowErrorLogAction", [this] {
    errors_->show();
    errors_->raise();
  });
  bind("DebugShowLogAction", [this] {
    log_->show();
    log_->raise();
  });
  bind("ExportDebugInfoAction", [this] { verbose_->ExportAllClick(); });
  bind("DebugAction", [this] { DebugActionExecute(); });
}

void TDiagnosticsSide::DebugShowVerboseActionExecute() {
  // show() alone does not restore a minimized window, so it is brought back to normal first.
  if (verbose_->isMinimized()) verbose_->showNormal();
  verbose_->show();
  verbose_->raise();
}

void TDiagnosticsSide::DebugActionExecute() {
  Log(LOG_TRACE, "", "Debug action execute ============ ");
  // Without a DebugFacts callback the lines log zero downloads, zero speed and False.
  const TDebugFacts facts = DebugFacts ? DebugFacts() : TDebugFacts{};
  LogFmt(LOG_TRACE, "", "Download File Count = %d", {facts.ActiveDownloads});
  LogFmt(LOG_TRACE, "", "Current Speed = %s", {SpeedText(facts.Speed)});
  LogFmt(LOG_TRACE, "", "Waiting For Good Time = %s", {std::string(facts.ServiceWait ? "True" : "False")});
  Log(LOG_TRACE, "", "================================= ");
  if (AfterDebug) AfterDebug();
}

}  // namespace qv
