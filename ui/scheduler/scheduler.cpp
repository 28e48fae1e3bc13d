#include "ui/scheduler/scheduler.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/core/date_time.h"
#include "engine/core/texts.h"
#include "engine/download/file_data.h"
#include "engine/log/log.h"

namespace qv {
namespace {

std::string ClockText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return FormatDateTime(local, TDateTimeParts::TimeOnly, static_cast<int>(ms));
}

}  // namespace

TClockReading LocalClock() {
  long long offsetMinutes = 0;
  if (const char* offset = std::getenv("QVM_CLOCK_OFFSET_MINUTES")) offsetMinutes = std::atoll(offset);
  const auto now = std::chrono::system_clock::now() + std::chrono::minutes(offsetMinutes);
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  TClockReading reading;
  reading.WeekDay = (local.tm_wday + 6) % 7;  // tm_wday counts from Sunday
  reading.TimeOfDay = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  reading.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return reading;
}

// ---- scheduler ----

void TScheduler::CheckScheduler() {
  if (inWindow_ && ++schedulerCounter_ < kSchedulerPeriod) return;
  schedulerCounter_ = 0;
  ApplySchedule();
}

void TScheduler::ApplySchedule() {
  const TSchedule schedule = TextToSchedule(Hooks.ScheduleText());
  const TClockReading now = Hooks.Clock();
  const bool open = IsScheduleOpen(schedule, now.WeekDay, now.TimeOfDay);
  if (inWindow_ && *inWindow_ == open) return;
  inWindow_ = open;
  Log(LOG_SYS, "Scheduler", open ? "Scheduler window opened" : "Scheduler window closed");
  if (open)
    ResumeScheduled();
  else
    SuspendScheduled();
}

void TScheduler::SuspendScheduled() {
  std::vector<TFileData*> pause;
  for (TFileData* item : Hooks.QueueItems()) {
    if (!item || !item->Scheduled) continue;
    switch (item->State) {
      case fsAllocating:
        // Paused like a starting item: the late reservation and start reports of this start are then
        // refused, so no stream runs outside the window.
        item->State = fsStarting;
        [[fallthrough]];
      case fsWaiting:
      case fsStarting:
      case fsDownloading:
        pause.push_back(item);
        break;
      default:
        break;
    }
  }
  // Admission is asked again only when something changed.
  if (pause.empty()) return;
  Hooks.PauseItems(pause);
  Hooks.PostCheckJob();
}

void TScheduler::ResumeScheduled() {
  bool resumed = false;
  for (TFileData* item : Hooks.QueueItems()) {
    if (!item || !item->Scheduled || item->State != fsPaused) continue;
    item->State = fsWaiting;
    Hooks.Repaint(*item);
    resumed = true;
  }
  if (resumed) Hooks.PostCheckJob();
}

void TScheduler::SetScheduled(const std::vector<TFileData*>& items, bool scheduled) {
  for (TFileData* item : items) {
    if (!item) continue;
    item->Scheduled = scheduled;
    Hooks.Repaint(*item);
  }
}

// ---- after downloads ----

void TScheduler::SetShutdownMode(int mode) {
  const int asked = shutdownMode_;
  shutdownMode_ = mode == smSleep || mode == smPowerOff ? mode : smNone;
  // An open question about the mode the user just left is withdrawn; an answer that still comes is
  // ignored.
  if (confirming_ && shutdownMode_ != asked) {
    confirming_ = false;
    ++question_;
    Hooks.WithdrawConfirmation();
  }
  Hooks.ShowShutdownMode(shutdownMode_);
  shutdownCounter_ = kShutdownPeriod;
  CheckShutdown();
}

void TScheduler::ShutdownSleepActionExecute() {
  if (NoActiveDownloads()) {
    Hooks.ShowWarning(Text("SCanNotSwitchSleep"));
    return;
  }
  SetShutdownMode(smSleep);
}

void TScheduler::ShutdownOffActionExecute() {
  if (NoActiveDownloads()) {
    Hooks.ShowWarning(Text("SCanNotSwitchShutdown"));
    return;
  }
  SetShutdownMode(smPowerOff);
}

bool TScheduler::NoActiveDownloads() const {
  for (const TFileData* item : Hooks.QueueItems()) {
    if (!item) continue;
    const TFileState s = item->State;
    if (s == fsCheckAndQueue || s == fsWaiting || s == fsAllocating || s == fsStarting || s == fsDownloading)
      return false;
  }
  return true;
}

void TScheduler::CheckShutdown() {
  if (shutdownMode_ == smNone) {
    shutdownImage_ = kShutdownIdleImage;
    Hooks.SetShutdownImage(shutdownImage_);
    return;
  }
  shutdownImage_ = shutdownImage_ < kShutdownFirstImage || shutdownImage_ >= kShutdownLastImage
                       ? kShutdownFirstImage
                       : shutdownImage_ + 1;
  Hooks.SetShutdownImage(shutdownImage_);
  // While the question is open or the power call is out, only the image moves.
  if (confirming_ || powering_) return;
  if (++shutdownCounter_ <= kShutdownPeriod) return;
  shutdownCounter_ = 1;
  if (!NoActiveDownloads()) return;

  const int mode = shutdownMode_;
  const unsigned question = ++question_;
  confirming_ = true;
  try {
    Hooks.ConfirmShutdown(mode == smSleep, [this, mode, question](bool go) {
      if (question == question_) ShutdownAnswered(mode, go);
    });
  } catch (...) {
    confirming_ = false;
    throw;
  }
}

void TScheduler::ShutdownAnswered(int mode, bool go) {
  if (!confirming_ || mode != shutdownMode_) return;  // answered already, or withdrawn
  confirming_ = false;
  if (!go) {
    SetShutdownMode(smNone);
    return;
  }
  // The queue is looked at again just before the call: a download that started during the countdown
  // (a link handed over, the scheduler's window opening) would be cut off. The mode stays, and the
  // question comes again at the first test after the queue has emptied.
  if (!NoActiveDownloads()) {
    Log(LOG_SYS, "Scheduler", "A download started during the countdown: the computer stays on");
    return;
  }
  try {
    PowerDown(mode);
  } catch (...) {
    SetShutdownMode(smNone);
    throw;
  }
}

void TScheduler::PowerDown(int mode) {
  // Nothing of the run may be lost if the computer does not come back.
  Hooks.SaveBeforePowerOff();
  Log(LOG_SYS, "Scheduler", mode == smSleep ? "Suspend" : "Power off");
  powering_ = true;
  try {
    Hooks.PowerCall(mode, [this, mode](const platform::PowerResult& result) { PowerCallDone(mode, result); });
  } catch (...) {
    powering_ = false;
    throw;
  }
}

void TScheduler::PowerCallDone(int mode, const platform::PowerResult& result) {
  if (!powering_) return;
  powering_ = false;
  if (!result.Done) {
    const std::string text =
        std::string(mode == smSleep ? "The computer did not go to sleep:" : "The computer was not shut down:") + "\n" +
        result.Reason;
    Log(LOG_SYS, "Scheduler", text);
    SetShutdownMode(smNone);
    Hooks.ShowError(text);
    return;
  }
  SetShutdownMode(smNone);
}

// ---- connection state ----

void TScheduler::NoteActivity() {
  lastActivity_ = Hooks.Clock().Seconds;
  SetConnected(true);
}

void TScheduler::SetConnected(bool value) {
  if (value == connected_) return;
  connected_ = value;
  LogFmt(LOG_TESTCONN, "MainForm", "SetConnected(%s)", {std::string(value ? "True" : "False")});
  if (value) {
    lastActivity_ = Hooks.Clock().Seconds;
    LogFmt(LOG_TESTCONN, "MainForm", "LastReconnect = %s", {ClockText()});
  }
  Hooks.ConnectedChanged(value);
}

void TScheduler::KelConnectionLost(long long reachable) {
  probeRunning_ = false;
  LogFmt(LOG_TESTCONN, "MainForm", "KEL_CONNECTION_LOST event %d", {reachable});
  SetConnected(reachable == 1);
  Hooks.ProbeAnswered(reachable == 1);
}

void TScheduler::CheckConnection() {
  if (++connectionCounter_ < kConnectionPeriod) return;
  connectionCounter_ = 0;
  const double now = Hooks.Clock().Seconds;
  if (now - lastActivity_ < kQuietSeconds) return;
  // One probe at a time: offline, connects hang until their time-out and answers could overtake each
  // other.
  if (probeRunning_ && now - probeStarted_ < kProbeGiveUpSeconds) return;
  StartProbe(now);
}

bool TScheduler::CheckConnectionNow() {
  const double now = Hooks.Clock().Seconds;
  if (probeRunning_ && now - probeStarted_ < kProbeGiveUpSeconds) return true;
  StartProbe(now);
  return probeRunning_;
}

void TScheduler::StartProbe(double now) {
  Log(LOG_TESTCONN, "MainForm", "Run check connect thread");
  probeRunning_ = Hooks.StartProbe();
  probeStarted_ = now;
}

}  // namespace qv
