#include "ui/commands/second_timer.h"

#include <cmath>

#include "engine/core/byte_count.h"
#include "engine/core/closing_flag.h"
#include "engine/download/file_data.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"

namespace qv {
namespace {

template <typename F, typename... A>
void Call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

}  // namespace

std::string SpeedPanelText(bool downloading, double totalSpeed, const std::string& uploadText) {
  if (!downloading) return "D: n/a; U: " + uploadText;
  return "D: " + FormatByteCount("b", static_cast<std::int64_t>(std::llround(totalSpeed))) + "/s; U: " + uploadText;
}

int IndicatorBase(TAccountState state) {
  switch (state) {
    case asVexa: return 0;
    case asFree: return 3;
    default: return 6;
  }
}

int NextIndicatorImage(TAccountState state, int current, bool active) {
  if (state == asLoggingIn) return 6;
  const int base = IndicatorBase(state);
  if (!active) return base;
  // Alternates between base + 2 and base + 1; anything else becomes base + 2.
  return current == base + 2 ? base + 1 : base + 2;
}

int IndicatorImageForState(TAccountState state, int current) {
  return IndicatorBase(state) + ((current % 3) + 3) % 3;
}

TSecondTimer::TSecondTimer() {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TSecondTimer::Start() { timer_.start(); }
void TSecondTimer::Stop() { timer_.stop(); }

void TSecondTimer::Tick() {
  // While the program closes nothing may start a transfer again (the rest cycle, the stall check).
  if (inTick_ || IsClosing()) return;
  inTick_ = true;
  ++ticks_;
  RunSteps();
  inTick_ = false;
}

void TSecondTimer::RunStep(const char* name, const std::function<void()>& step) {
  // A failure goes to the log, not to a box that would come back every second; the same failure of the
  // same step is written once until the step succeeds again.
  std::string failure;
  try {
    step();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown error";
  }
  std::string& last = lastFailures_[name];
  if (!failure.empty() && failure != last) Log(LOG_EXCEPT, "SecondTimer", std::string(name) + ": " + failure);
  last = failure;
}

void TSecondTimer::RunSteps() {
  // Each step runs in its own guard, so that one failing step never costs the others their turn: the
  // segment-map flush, the rest cycle and the stall restart keep the downloads durable and moving.
  RunStep("action states", [this] { Call(Hooks.RefreshActions); });
  RunStep("traffic image", [this] {
    if (Hooks.Traffic) Call(Hooks.SetTrafficImage, TrafficImage(Hooks.Traffic()));
  });
  RunStep("warnings image", [this] {
    const bool warnings = Hooks.HasWarnings && Hooks.HasWarnings();
    warningImage_ = !warnings ? 30 : (warningImage_ == 29 ? 30 : 29);
    Call(Hooks.SetWarningImage, warningImage_);
  });
  RunStep("trial image", [this] {
    trialImage_ = trialImage_ >= 22 || trialImage_ < 19 ? 19 : trialImage_ + 1;
    Call(Hooks.SetTrialImage, trialImage_);
  });
  RunStep("file information", [this] { Call(Hooks.RefreshFileInfo); });
  RunStep("service wait", [this] {
    const TAccountState state = Hooks.AccountState ? Hooks.AccountState() : asNotLoggedIn;
    if (state == asNotLoggedIn || state == asFree)
      Call(Hooks.CountServiceWait);
    else
      Call(Hooks.ClearServiceWait);
    ServicePanel(state);
  });
  RunStep("segment maps", [this] {
    // The counter moves on also when the flush fails, so the next try comes 25 ticks later.
    const bool due = segmentMapCounter_ >= 25;
    if (due) segmentMapCounter_ = 0;
    ++segmentMapCounter_;
    if (due) Call(Hooks.FlushSegmentMaps);
  });
  RunStep("rest cycle", [this] {
    if (++restCycleCounter_ > 20) {
      restCycleCounter_ = 0;
      Call(Hooks.RestCycleTick);
    }
  });
  RunStep("speeds", [this] { UpdateSpeeds(); });
  RunStep("stalled downloads", [this] { Call(Hooks.CheckStalledDownloads); });
  RunStep("periodic checks", [this] { Call(Hooks.PeriodicChecks); });
}

void TSecondTimer::ServicePanel(TAccountState state) {
  const bool connected = !Hooks.Connected || Hooks.Connected();
  const std::string connection = connected ? std::string() : Text("SNoInternet");
  if (state == asVexa || state == asLoggingIn) {
    Call(Hooks.SetServiceText, connection);
    return;
  }
  const int seconds = Hooks.ServiceWaitSeconds ? Hooks.ServiceWaitSeconds() : 0;
  if (seconds > 0)
    Call(Hooks.SetServiceText, FormatWaitText(seconds));
  else if (seconds == 0)
    Call(Hooks.SetServiceText, connection);
  // While negative (a refusal counting up) the panel keeps the service's text.
}

void TSecondTimer::UpdateSpeeds() {
  const std::string upload = Hooks.UploadSpeedText ? Hooks.UploadSpeedText() : std::string();
  const TAccountState state = Hooks.AccountState ? Hooks.AccountState() : asNotLoggedIn;
  if (state == asLoggingIn) {
    Call(Hooks.SetSpeedText, Text("SNotVexa") + "; U: " + upload);
    return;
  }
  Call(Hooks.SpeedTick);
  totalSpeed_ = 0;
  bool downloading = false;
  if (Hooks.UrlListItems)
    for (TFileData* item : Hooks.UrlListItems()) {
      if (!item || item->State != fsDownloading) continue;
      downloading = true;
      totalSpeed_ += item->AverageSpeed();
      Call(Hooks.Repaint, *item);
    }
  Call(Hooks.SetSpeedText, SpeedPanelText(downloading, totalSpeed_, upload));
  indicatorImage_ = NextIndicatorImage(state, indicatorImage_, downloading);
  Call(Hooks.UpdateIndicator, downloading ? totalSpeed_ : -1.0, indicatorImage_);
}

}  // namespace qv
