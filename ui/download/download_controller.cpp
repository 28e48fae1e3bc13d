// The download controller's construction, its message bindings and the small operations its other files share.
#include "ui/download/download_controller.h"

#include <utility>

#include "engine/core/closing_flag.h"
#include "engine/core/string_wrapper.h"
#include "engine/download/archive_check.h"
#include "engine/service/messages.h"
#include "ui/common/message_window.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

// The caller's messages go to window_ through Bind. staggerWindow_ is a separate hidden window
// that gets only the stagger timer and the finishing workers' kFileFinished posts.
TDownloadController::TDownloadController(TDownloadManager& manager, TPreferences& preferences, TLoginInfo& login,
                                         ILoaderPtr loader, platform::HWND window)
    : manager_(manager), preferences_(preferences), login_(login), loader_(std::move(loader)), window_(window) {
  staggerWindow_ = platform::CreateWindow([this](platform::UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == platform::WM_TIMER) {
      // The timer is killed before StartDueStreams runs, so each setting of the timer fires once.
      platform::KillTimer(staggerWindow_, kStaggerTimer);
      StartDueStreams();
    } else if (msg == kFileFinished) {
      // During a close, results are not applied here. WaitForFinishing joins the workers and
      // applies their results itself.
      if (!IsClosing()) ApplyFinished();
    }
    return 0;
  });
}

namespace {
// Every message Bind registers. The destructor clears each one with an empty handler, so a message
// added to Bind must be added here too.
constexpr platform::UINT kBoundMessages[] = {KEL_CHECK_JOB,        KEL_CHECK_INFO, KEL_FILE_INFO,
                                             KEL_MALLOC_DISK_SPACE_INFO, KEL_INIT_DOWNLOAD_INFO, KEL_DOWNLOAD,
                                             KEL_CHECK_FREE_STATE, KEL_LOGIN_INFO, KEL_VEXA_LOST,
                                             KEL_RAR_TEST_RESULT};
}  // namespace

TDownloadController::~TDownloadController() {
  // A file being finished is finished: the worker owns its descriptor and names only its own paths.
  for (auto& job : finishing_) job->Worker.join();
  // The workers are joined by this point, so destroying the window loses no pending finish.
  if (staggerWindow_) platform::DestroyWindow(staggerWindow_);
  // bound_ is null unless Bind was called, and then there is nothing to clear.
  if (bound_)
    for (auto msg : kBoundMessages) bound_->Bind(msg, {});
}

void TDownloadController::Bind(TMessageWindow& window) {
  // For most of these messages WPARAM carries a heap object whose ownership passes to a unique_ptr
  // here. It is freed after the handler, even when the handler returns early because of a close.
  bound_ = &window;
  auto noResult = [](auto fn) {
    return [fn](WPARAM w, LPARAM l) -> LRESULT {
      fn(w, l);
      return 0;
    };
  };
  window.Bind(KEL_CHECK_JOB, noResult([this](WPARAM, LPARAM) { KelCheckJob(); }));
  window.Bind(KEL_CHECK_INFO, noResult([this](WPARAM, LPARAM) { KelCheckInfo(); }));
  window.Bind(KEL_FILE_INFO, noResult([this](WPARAM w, LPARAM) {
                KelFileInfo(std::unique_ptr<TFileInfo>(reinterpret_cast<TFileInfo*>(w)));
              }));
  window.Bind(KEL_MALLOC_DISK_SPACE_INFO, noResult([this](WPARAM w, LPARAM) {
                KelMallocDiskSpaceInfo(std::unique_ptr<TMallocDiskSpaceInfo>(reinterpret_cast<TMallocDiskSpaceInfo*>(w)));
              }));
  window.Bind(KEL_INIT_DOWNLOAD_INFO, noResult([this](WPARAM w, LPARAM) {
                KelInitDownloadInfo(std::unique_ptr<TInitDownloadInfo>(reinterpret_cast<TInitDownloadInfo*>(w)));
              }));
  window.Bind(
      KEL_DOWNLOAD,
      [this](WPARAM w, LPARAM) -> LRESULT {
        const auto* info = reinterpret_cast<const TDownloadInfo*>(w);
        // KelDownload's result goes back to the sender, and a null info answers kStop. The info is
        // not wrapped in a unique_ptr, so the sender keeps it.
        return info ? KelDownload(*info) : kStop;
      },
      kStop);
  window.Bind(KEL_CHECK_FREE_STATE, noResult([this](WPARAM w, LPARAM) {
                KelCheckFreeState(std::unique_ptr<TFreeCheckInfo>(reinterpret_cast<TFreeCheckInfo*>(w)));
              }));
  window.Bind(KEL_LOGIN_INFO, noResult([this](WPARAM w, LPARAM l) {
                std::unique_ptr<TStringWrapper> text(reinterpret_cast<TStringWrapper*>(l));
                // WPARAM is read as signed, so an all-ones value becomes -1, the failed-request
                // state. Only then is the text passed on; otherwise it is freed unread.
                const auto state = static_cast<std::int64_t>(static_cast<LPARAM>(w));
                KelLoginInfo(state, state == -1 && text ? text->Text : std::string());
              }));
  window.Bind(KEL_VEXA_LOST, noResult([this](WPARAM, LPARAM) { KelVexaLost(); }));
  window.Bind(KEL_RAR_TEST_RESULT, noResult([this](WPARAM w, LPARAM) {
                std::unique_ptr<TRarMessageArg> arg(reinterpret_cast<TRarMessageArg*>(w));
                // When there is no hook or a close is under way, the result is freed here unused.
                if (Hooks.RarTestResult && !IsClosing()) Hooks.RarTestResult(std::move(arg));
              }));
}

// ---- small operations ----

int TDownloadController::ActiveCount() const {
  int n = 0;
  // Counts every item the manager holds, not only those of the URL list.
  for (const auto& item : manager_.Items())
    if (IsActiveState(item->State)) ++n;
  return n;
}

void TDownloadController::PostCheckJob() { platform::PostMessage(window_, KEL_CHECK_JOB, 0, 0); }
void TDownloadController::PostCheckInfo() { platform::PostMessage(window_, KEL_CHECK_INFO, 0, 0); }

std::vector<TFileData*> TDownloadController::UrlListItems() const {
  // The hook decides the order. Without it, the manager's order is used, with finished items left
  // out.
  if (Hooks.UrlListOrder) return Hooks.UrlListOrder();
  std::vector<TFileData*> items;
  for (const auto& item : manager_.Items())
    if (item->State != fsDone) items.push_back(item.get());
  return items;
}

void TDownloadController::Repaint(TFileData& item) {
  if (Hooks.Repaint) Hooks.Repaint(item);
}

void TDownloadController::NoteActivity() {
  if (Hooks.NoteActivity) Hooks.NoteActivity();
}

std::string TDownloadController::LoginName() const {
  // A name is given only to a free or Vexa login. Callers then also pass an empty password, so a
  // failed or pending login downloads anonymously.
  return (login_.State == asVexa || login_.State == asFree) ? login_.UserName : std::string();
}

std::string TDownloadController::DownloadFolder(const TFileData& item) const {
  // An item's own folder overrides the one in the preferences.
  return item.Folder.empty() ? preferences_.Folder : item.Folder;
}

int TDownloadController::RunningStreams(const TFileData& item) {
  int n = 0;
  for (const auto& slot : item.Slots)
    if (slot.Segment >= 0 || slot.Segment == kSlotWaiting) ++n;
  return n;
}

void TDownloadController::UpdateThreadCount(TFileData& item) { item.ThreadCount = RunningStreams(item); }

bool TDownloadController::IsSegmentFree(const TFileData& item, std::int32_t segment) const {
  // The bounds check comes before Bits is indexed. A segment already on disk, or held by any slot,
  // is not free.
  if (segment < 0 || segment >= item.SegmentCount() || item.Bits[segment]) return false;
  for (const auto& slot : item.Slots)
    if (slot.Segment == segment) return false;
  return true;
}

void TDownloadController::Fail(TFileData& item, const std::string& text) {
  item.State = fsError;
  item.ErrorText = text;
  // The item's open file is left as it is; only its streams are released.
  for (auto& slot : item.Slots) slot.Segment = -1;
  UpdateThreadCount(item);
  Repaint(item);
  // Posted rather than called, so another waiting item can take the freed place once the current
  // handler returns.
  PostCheckJob();
}

}  // namespace qv
