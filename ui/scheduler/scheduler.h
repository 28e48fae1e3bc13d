// Three small duties of the one-second tick: the download scheduler (items marked as scheduled are
// paused while the week's window is closed and let go when it opens), the action after downloads (sleep
// or power off once the queue has nothing left to do, after a confirmation with a countdown) and the
// connection state (when the service last answered; a connectivity probe after a quiet spell).
//
// Knows no widget and no clock of its own: the main window binds the hooks, tests give a fake clock and
// fake power calls. User-interface thread only. Nothing here waits: the confirmation with its countdown
// and the power call answer through callbacks, while the one-second tick goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "ui/scheduler/schedule.h"

namespace qv {

class TFileData;

enum TShutdownMode : int { smNone = 0, smSleep = 1, smPowerOff = 2 };

// The local clock as the scheduler reads it.
struct TClockReading {
  int WeekDay = 0;         // 0 Monday ... 6 Sunday
  double TimeOfDay = 0;    // fraction of the day
  double Seconds = 0;      // a monotonic count of seconds (the connection state's spells)
};
// The local clock, moved by the QVM_CLOCK_OFFSET_MINUTES environment setting when present (for trying
// the schedule without waiting for its hour).
TClockReading LocalClock();

struct TSchedulerHooks {
  std::function<std::string()> ScheduleText = [] { return std::string("0,0,0"); };
  std::function<TClockReading()> Clock = [] { return LocalClock(); };
  // The queue list's items, top to bottom.
  std::function<std::vector<TFileData*>()> QueueItems = [] { return std::vector<TFileData*>{}; };
  // The download controller's pause: the items' streams stop at their next segment, their maps are
  // written and their admission places freed.
  std::function<void(const std::vector<TFileData*>&)> PauseItems = [](const std::vector<TFileData*>&) {};
  std::function<void(TFileData&)> Repaint = [](TFileData&) {};
  std::function<void()> PostCheckJob = [] {};

  // Status-bar panel 3's image, and the three commands' check marks.
  std::function<void(int image)> SetShutdownImage = [](int) {};
  std::function<void(int mode)> ShowShutdownMode = [](int) {};
  // Shows the confirmation with its countdown and returns at once; `answer` comes later, once: true to
  // go ahead (the button or the end of the countdown), false for Cancel.
  std::function<void(bool sleep, std::function<void(bool go)> answer)> ConfirmShutdown =
      [](bool, std::function<void(bool)> answer) { answer(false); };
  // Closes the confirmation without an answer that counts (the mode was changed meanwhile).
  std::function<void()> WithdrawConfirmation = [] {};
  // Saves the profile and writes the segment maps before the computer goes down.
  std::function<void()> SaveBeforePowerOff = [] {};
  // Starts the desktop's power call for smSleep or smPowerOff away from this thread and returns at
  // once; `done` comes back on this thread with what became of it.
  std::function<void(int mode, std::function<void(const platform::PowerResult&)> done)> PowerCall =
      [](int, std::function<void(const platform::PowerResult&)> done) { done({false, "no power call"}); };
  std::function<void(const std::string&)> ShowWarning = [](const std::string&) {};
  std::function<void(const std::string&)> ShowError = [](const std::string&) {};

  // Starts the connectivity probe (its answer comes back as KEL_CONNECTION_LOST); false when it could
  // not start.
  std::function<bool()> StartProbe = [] { return false; };
  std::function<void(bool connected)> ConnectedChanged = [](bool) {};
  // Every answer of the probe, whether or not it changed the state.
  std::function<void(bool reachable)> ProbeAnswered = [](bool) {};
};

class TScheduler {
 public:
  TSchedulerHooks Hooks;

  static constexpr int kSchedulerPeriod = 60;
  static constexpr int kShutdownPeriod = 30;
  static constexpr int kConnectionPeriod = 15;
  static constexpr double kQuietSeconds = 5;
  // A probe that has not answered in this time no longer blocks the next one.
  static constexpr double kProbeGiveUpSeconds = 60;
  static constexpr int kShutdownIdleImage = 27;
  static constexpr int kShutdownFirstImage = 24;
  static constexpr int kShutdownLastImage = 26;

  // --- scheduler ---
  // Every call from the tick; acts on every 60th, and at once on the first.
  void CheckScheduler();
  // The check itself: suspends or resumes when the window has opened or closed since the last check.
  // The first check applies whichever matches the clock, so a program started outside the window holds
  // its scheduled items at once.
  void ApplySchedule();
  void SuspendScheduled();
  void ResumeScheduled();
  std::optional<bool> InSchedulerWindow() const { return inWindow_; }
  // The Scheduler command on the selected queue items.
  void SetScheduled(const std::vector<TFileData*>& items, bool scheduled);

  // --- after downloads ---
  int ShutdownMode() const { return shutdownMode_; }
  void SetShutdownMode(int mode);
  void ShutdownNoneActionExecute() { SetShutdownMode(smNone); }
  void ShutdownSleepActionExecute();
  void ShutdownOffActionExecute();
  // No queue item is checking before queueing, waiting or active.
  bool NoActiveDownloads() const;
  void CheckShutdown();
  // The confirmation is shown and not answered yet; the power call is on its way.
  bool Confirming() const { return confirming_; }
  bool PowerCallRunning() const { return powering_; }

  // --- connection state ---
  bool Connected() const { return connected_; }
  void NoteActivity();
  void SetConnected(bool value);
  // KEL_CONNECTION_LOST: 1 reachable, 0 not.
  void KelConnectionLost(long long reachable);
  void CheckConnection();
  // Looks at the connection now, outside the tick's rhythm (a request got no answer): starts the probe
  // unless one is on its way, whose answer then serves. False when no probe runs.
  bool CheckConnectionNow();
  bool ProbeRunning() const { return probeRunning_; }

 private:
  void ShutdownAnswered(int mode, bool go);
  void PowerDown(int mode);
  void PowerCallDone(int mode, const platform::PowerResult& result);
  void StartProbe(double now);

  std::optional<bool> inWindow_;
  int schedulerCounter_ = 0;
  int shutdownMode_ = smNone;
  int shutdownCounter_ = 0;
  int shutdownImage_ = kShutdownIdleImage;
  bool confirming_ = false;
  unsigned question_ = 0;  // the open question's number: a withdrawn question's answer is ignored
  bool powering_ = false;
  bool connected_ = true;
  double lastActivity_ = -1e18;  // long ago: the first connection check probes
  int connectionCounter_ = 0;
  bool probeRunning_ = false;
  double probeStarted_ = 0;
};

}  // namespace qv
