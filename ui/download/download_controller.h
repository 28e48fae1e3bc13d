// The download controller: the main window's handlers of the loader's download messages, admission by
// account tier, the file-information chain, starting and resuming transfers, placing further premium
// streams, writing every received segment into the partial file and deciding whether its stream goes on,
// and finishing completed files. It knows no widget: the main window (or a test) binds it to a message
// window and gives it hooks for what the user sees.
//
// Every start of an item raises the item's Generation and every stream carries the start it belongs to;
// a report or segment of an earlier start is answered "stop" and touches neither the slots nor the
// counts. The number of running streams of an item is the number of its slots that hold a segment, and
// the number of active downloads is the number of items in states fsAllocating, fsStarting and
// fsDownloading, so no lost or late message can leave admission or the rest cycle stuck.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/download/download_manager.h"
#include "engine/download/write_behind.h"
#include "engine/service/loader.h"
#include "engine/profile/preferences.h"
#include "platform/window.h"

namespace qv {

class TMessageWindow;
struct TRarMessageArg;

// What the controller asks of the window around it. Every hook may stay empty.
struct TDownloadControllerHooks {
  // The items of UrlList from top to bottom (admission and the file-information chain walk them).
  // Empty: the manager's order of adding, finished items left out.
  std::function<std::vector<TFileData*>()> UrlListOrder;
  // A finished item leaves UrlList for the top of FileList.
  std::function<void(TFileData&)> MoveToFileList;
  // An item's row changed (the views repaint it on their next refresh).
  std::function<void(TFileData&)> Repaint;
  // A tray balloon (the caller honours NoMessageInTray only through this controller).
  std::function<void(const std::string&)> ShowTrayMessage;
  // A modal error box with an OK button ("Fatal error: ..."); runs inside the segment handler.
  std::function<void(const std::string&)> ShowFatalError;
  // An information box.
  std::function<void(const std::string&)> ShowInformation;
  // Writes the profile.
  std::function<void()> SaveSettings;
  // Stores both column layouts into the settings (before a save after admission).
  std::function<void()> StoreColumnLayouts;
  std::function<void()> RefreshActions;
  std::function<void()> RefreshFileInfoPanel;
  // Network activity seen (the connection state's watch).
  std::function<void()> NoteActivity;
  // The connection state; empty: connected.
  std::function<bool()> Connected;
  // Looks at the connection now, outside its usual rhythm (a start got no answer from the service);
  // the answer comes to ConnectionChecked. False, or empty: no look, the connection state stands.
  std::function<bool()> CheckConnectionNow;
  // Status-bar panel 2 (service messages).
  std::function<void(const std::string&)> SetServiceText;
  std::function<std::string()> ServiceText;
  std::function<void(const std::string&)> OpenUrl;
  // A start report that only asked for a size (the upload side's size check).
  std::function<void(std::unique_ptr<TInitDownloadInfo>)> SizeOnlyReport;
  // A finished file's archive check.
  std::function<void(std::unique_ptr<TRarMessageArg>)> RarTestResult;
  // The account state changed (tier display), and the login's outcome boxes.
  std::function<void()> AccountStateChanged;
  std::function<void(const std::string&)> LoginFailed;  // the request failed; the text says why
  std::function<void()> InvalidLogin;                   // name or password rejected
  std::function<void()> NoVexaNotice;                   // logged in as a free user
  std::function<void()> VexaLostNotice;
  // Starts the archive check of a finished file; empty: the engine's StartTestRar to the window.
  std::function<void(const std::string&)> StartArchiveTest;
};

class TDownloadController {
 public:
  // `window` receives the loader's messages and the controller's own posts (KEL_CHECK_JOB, ...).
  TDownloadController(TDownloadManager& manager, TPreferences& preferences, TLoginInfo& login, ILoaderPtr loader,
                      platform::HWND window);
  // Unbinds its handlers from the message window it was bound to (which must outlive it).
  ~TDownloadController();
  TDownloadController(const TDownloadController&) = delete;
  TDownloadController& operator=(const TDownloadController&) = delete;

  TDownloadControllerHooks Hooks;

  // Binds every message the controller handles to `window` (the one given above).
  void Bind(TMessageWindow& window);

  // --- admission state ---
  // Items in states fsAllocating, fsStarting and fsDownloading.
  int ActiveCount() const;
  bool ServiceWait = false;
  std::int32_t ServiceWaitSeconds = 0;
  // The first StartDownload of the run refreshes the action states once.
  bool FirstStart = true;

  void PostCheckJob();
  void PostCheckInfo();

  // --- message handlers (public so tests drive them without a message window) ---
  void KelCheckJob();
  void KelCheckInfo();
  void KelFileInfo(std::unique_ptr<TFileInfo> info);
  void KelMallocDiskSpaceInfo(std::unique_ptr<TMallocDiskSpaceInfo> info);
  void KelInitDownloadInfo(std::unique_ptr<TInitDownloadInfo> info);
  // 0 go on, -1 stop. The record belongs to the stream.
  platform::LRESULT KelDownload(const TDownloadInfo& info);
  void KelCheckFreeState(std::unique_ptr<TFreeCheckInfo> info);
  // wParam: the account state, or -1 with the error text.
  void KelLoginInfo(std::int64_t state, const std::string& errorText);
  void KelVexaLost();
  // The connectivity probe's answer. Items whose start got no answer while the program counted itself
  // connected fail now when the connection works (it was the service that did not answer); otherwise
  // they stay downloading for the stall restart.
  void ConnectionChecked(bool reachable);

  // --- operations ---
  bool CanStartDownload() const;
  void StartDownload(TFileData& item);
  void StartExtraThreads(TFileData& item) { StartStreams(item, preferences_.ThreadPerFile); }
  // Stream i of a start waits i x StreamStagger; `staggered` false starts them at once (a stream that
  // took over a gap after another stream stopped). A slot whose stream has not started yet reserves no
  // segment (it is kSlotWaiting): running streams go on through the region it would have taken, and it
  // is placed into the largest gap when its time comes, or not started at all when nothing is left.
  void StartStreams(TFileData& item, int threads, bool staggered = true);
  // Places and starts the waiting slots whose time has come (the stagger timer calls it).
  void StartDueStreams();
  // A completed file is cut to its size, flushed to disk and renamed by a worker thread, so that the
  // user-interface thread never waits for the disk; the item becomes finished (state, name, lists,
  // profile) only once that is done, on this thread. Until then the item keeps its state and no new
  // start, stream or segment-map write touches its file. WaitForFinishing waits for every file being
  // finished and applies the results at once (the close calls it before the profile is saved).
  void WaitForFinishing();
  bool IsFinishing(const std::string& fileId) const;
  std::chrono::milliseconds StreamStagger{500};
  // The queue commands' state changes (the commands themselves, with their checks and boxes, belong to
  // the main window): start turns paused, failed and quota-stopped items into waiting and "query info,
  // hold" into "query info"; pause turns waiting, starting and downloading items into paused (their
  // streams stop at their next segment) and "query info" into "query info, hold", then writes the
  // segment maps. Both post KEL_CHECK_JOB when something changed.
  void StartItems(const std::vector<TFileData*>& items);
  void PauseItems(const std::vector<TFileData*>& items);
  // StartDownload for every UrlList item in fsStarting or fsDownloading (after a login).
  void RestartActiveDownloads();
  bool IsSegmentFree(const TFileData& item, std::int32_t segment) const;

  // --- the one-second timer's download duties (the timer itself belongs to the main window) ---
  // Speed samples, the service-wait countdown, the stall check (every 60th call), the segment-map
  // flush (26th call, then every 25th) and the rest cycle (every 21st call).
  void SecondTick();
  void CountServiceWait();
  // Panel 2 empty, no wait (premium accounts and while logging in).
  void ClearServiceWait();
  void ResetSegmentMapCounter() { flushCounter_ = 0; }
  void CheckStalledDownloads();  // acts on every 60th call
  void RestCycleTick();

  // Streams of an item that are running: its slots that hold a segment.
  static int RunningStreams(const TFileData& item);

  // Full segments a stream may hand over in one KEL_DOWNLOAD (the loader is told so).
  static constexpr int kSegmentBatch = 64;
  // The retry limit of "No such voucher" restarts before the item gives up.
  static constexpr int kVoucherRetries = 3;
  // The wait used when the service asks to wait without saying how long.
  static constexpr int kDefaultServiceWait = 60;

 private:
  void HandleFileInfo(TFileData& item, const TFileInfo& info);
  void StartNewDownload(TFileData& item);
  void ResumeDownload(TFileData& item);
  void InitDownload(TFileData& item, TInitDownloadInfo& info);
  platform::LRESULT WriteSegment(TFileData& item, const TDownloadInfo& info);
  void CompleteDownload(TFileData& item);
  struct TFinishJob;
  void ApplyFinished();
  void ApplyFinish(TFinishJob& job);
  void CompletionDone(TFileData& item, const std::string& moved);
  void FatalFileError(TFileData& item, const std::string& text);
  void StartSingleStream(TFileData& item);
  void PlaceAndStartStreams(TFileData& item, int threads);
  void ArmStaggerTimer();
  void StreamStopped(TFileData& item, const TDownloadInfo& info, bool ruleStop);
  void Fail(TFileData& item, const std::string& text);
  void UpdateThreadCount(TFileData& item);
  std::vector<TFileData*> UrlListItems() const;
  std::string DownloadFolder(const TFileData& item) const;
  std::string LoginName() const;
  bool IsVexa() const { return login_.State == asVexa; }
  void Repaint(TFileData& item);
  void NoteActivity();

  TDownloadManager& manager_;
  TPreferences& preferences_;
  TLoginInfo& login_;
  ILoaderPtr loader_;
  platform::HWND window_ = 0;
  TMessageWindow* bound_ = nullptr;
  int stallCounter_ = 0;
  int flushCounter_ = 0;
  int restCounter_ = 0;
  std::map<std::string, int> voucherRetries_;
  // Items (identifier, start) whose failed start waits for the connection's answer.
  std::vector<std::pair<std::string, std::int32_t>> awaitingConnection_;
  // Slots waiting for their staggered start, and the window whose timer wakes them.
  struct TWaitingSlot {
    std::string FileId;
    std::int32_t Generation = 0;
    std::int32_t Slot = 0;
    std::chrono::steady_clock::time_point Due;
  };
  std::vector<TWaitingSlot> waitingSlots_;
  platform::HWND staggerWindow_ = 0;
  // Completed files being finished off this thread.
  std::vector<std::unique_ptr<TFinishJob>> finishing_;
  // Received bytes are synced to disk while the download runs, so finishing a file waits for little.
  TWriteBehind writeBehind_;
};

}  // namespace qv
