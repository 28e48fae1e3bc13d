// The main window's one-second tick: the action states, the traffic, warning and trial images, the
// file-information panel, the service-wait countdown and its panel text, the segment-map flush (first
// on the 26th tick, then every 25th), the rest cycle (every 21st tick), the speeds, the stall check and
// the scheduler, shutdown and connection checks, each step in its own guard. It knows no widget: the
// main window binds the hooks, and tests call Tick() themselves as a fake tick source.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/profile/preferences.h"
#include "ui/commands/traffic_modes.h"

namespace qv {

class TFileData;

struct TSecondTimerHooks {
  std::function<void()> RefreshActions;
  std::function<TTrafficValues()> Traffic;
  std::function<void(int image)> SetTrafficImage;
  std::function<bool()> HasWarnings;
  std::function<void(int image)> SetWarningImage;
  std::function<void(int image)> SetTrialImage;
  std::function<void()> RefreshFileInfo;
  std::function<TAccountState()> AccountState;
  // The service-wait countdown (one step toward 0, KEL_CHECK_JOB at 0) and its clearing.
  std::function<void()> CountServiceWait;
  std::function<void()> ClearServiceWait;
  std::function<int()> ServiceWaitSeconds;
  std::function<bool()> Connected;
  std::function<void(const std::string&)> SetServiceText;  // status-bar panel 2
  std::function<void()> FlushSegmentMaps;
  std::function<void()> RestCycleTick;
  // Speeds: every item stores its sample; the items of UrlList top to bottom; the upload side's text.
  std::function<void()> SpeedTick;
  std::function<std::vector<TFileData*>()> UrlListItems;
  std::function<void(TFileData&)> Repaint;
  std::function<std::string()> UploadSpeedText;
  std::function<void(const std::string&)> SetSpeedText;  // status-bar panel 1
  // The drop indicator's sample (-1 when idle) and image; does nothing until the indicator exists.
  std::function<void(double sample, int image)> UpdateIndicator;
  std::function<void()> CheckStalledDownloads;
  // The shutdown, scheduler and connection checks.
  std::function<void()> PeriodicChecks;
};

// "D: <total>b/s; U: <upload>" while something downloads, else "D: n/a; U: <upload>".
std::string SpeedPanelText(bool downloading, double totalSpeed, const std::string& uploadText);

// The indicator's next image for the account state: Vexa 0 idle, 1/2 alternating while active; free 3,
// 4/5; not logged in 6, 7/8; logging in 6.
int NextIndicatorImage(TAccountState state, int current, bool active);
// The image after an account-state change: the new state's base plus the kept phase (current mod 3).
int IndicatorImageForState(TAccountState state, int current);
int IndicatorBase(TAccountState state);

class TSecondTimer : public QObject {
 public:
  TSecondTimer();

  TSecondTimerHooks Hooks;

  // Starts and stops the 1000 ms timer (the tick runs on the thread that owns this object).
  void Start();
  void Stop();
  bool IsActive() const { return timer_.isActive(); }

  // One tick. Does nothing when called again while a tick runs (a modal box inside a step keeps the
  // event loop going, and the timer keeps firing).
  void Tick();

  // Pausing items rewrites the maps at once and restarts the count.
  void ResetSegmentMapCounter() { segmentMapCounter_ = 0; }
  // Samples the speeds and shows them (step 10 of the tick).
  void UpdateSpeeds();

  int SegmentMapCounter() const { return segmentMapCounter_; }
  int RestCycleCounter() const { return restCycleCounter_; }
  int WarningImage() const { return warningImage_; }
  int TrialImage() const { return trialImage_; }
  double TotalSpeed() const { return totalSpeed_; }
  int IndicatorImage() const { return indicatorImage_; }
  void SetIndicatorImage(int image) { indicatorImage_ = image; }
  long long Ticks() const { return ticks_; }

 private:
  void RunSteps();
  void RunStep(const char* name, const std::function<void()>& step);
  void ServicePanel(TAccountState state);

  QTimer timer_;
  bool inTick_ = false;
  long long ticks_ = 0;
  int segmentMapCounter_ = 0;
  int restCycleCounter_ = 0;
  int warningImage_ = 30;
  int trialImage_ = 19;
  int indicatorImage_ = 6;
  double totalSpeed_ = 0;
  std::map<std::string, std::string> lastFailures_;  // step name -> its last failure ("" when it ran)
};

}  // namespace qv
