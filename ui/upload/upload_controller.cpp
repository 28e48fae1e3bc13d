/*
 * Implements the upload queue. all_ owns every file, deleted ones included, and views_ holds raw
 * pointers to them, one list per page, indexed by the view's integer value. A start marks files
 * ufsRun, and RunNew gives each a server and a token from nextToken_. The worker posts its answers
 * to window_, and HandleMessage finds the file again through requests_ (uploads) or idSearches_
 * (identifier searches). A finished upload moves to the uploaded page. Tick later searches for its
 * service identifier, and a match moves the file to the finished page.
 */
#include "ui/upload/upload_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "engine/core/byte_count.h"
#include "engine/core/byte_stream.h"
#include "engine/core/date_time.h"
#include "engine/core/errors.h"
#include "engine/upload/ftp_password_page.h"
#include "engine/log/log.h"
#include "engine/core/text_file.h"
#include "engine/core/texts.h"
#include "ui/common/message_window.h"

namespace qv {
namespace {

// The same identifier is used to set the timer in the constructor and to kill it in the
// destructor.
constexpr std::uintptr_t kTimerId = 1;
// DateTime values count days, so 1/144 of a day is 1440 / 144 = 10 minutes; DiscoverIds subtracts
// this from NowDateTime to get its cutoff.
constexpr double kSearchDelayDays = 1.0 / 144;  // 10 minutes after completion
// A file is dropped from the search on its 11th miss, since the check is ++Misses > kMaxMisses.
constexpr int kMaxMisses = 10;

// True for an empty string and for one made only of spaces and control bytes (<= 0x20). The
// unsigned char keeps bytes of 128 and above from comparing as negative.
bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

// These are inverse conversions, so a request's number comes back unchanged as the owner of the
// worker's answer, where FileOfRequest and GetFilesReceived look it up.
TFtpOwner OwnerOf(std::uint64_t token) { return reinterpret_cast<TFtpOwner>(static_cast<std::uintptr_t>(token)); }
std::uint64_t TokenOf(TFtpOwner owner) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(owner)); }

// kBusyOrDone includes ufsRun, so a start skips files already started. kNotRunnable leaves ufsRun
// out, because RunNew looks for files that carry it.
const TUploadFileStates kBusyOrDone{ufsUploading, ufsComplete, ufsChecked, ufsRun};
const TUploadFileStates kNotRunnable{ufsUploading, ufsComplete, ufsChecked};

// Rounds to whole bytes per second before formatting, e.g. 1234.6 becomes 1235, then appends "/s".
std::string SpeedText(double bytesPerSecond) {
  return FormatByteCount("b", static_cast<std::int64_t>(std::llround(bytesPerSecond))) + "/s";
}

}  // namespace

// A row matches only with an Id of two or more characters, a date at most 48 hours before now, and
// the same name and size. A row 47 hours old passes; one 49 hours old does not.
bool UploadedRowMatches(const TUploadFile& file, const TUploadedFileInfo& row,
                        std::chrono::system_clock::time_point now) {
  return row.Id.size() >= 2 && now - row.Date <= std::chrono::hours(48) && file.UploadName == row.Name &&
         file.FileSize == row.Size;
}

// --- TUploadListManager ------------------------------------------------------------------------------

TUploadListManager::TUploadListManager(TUploadOptions options)
    : options_(std::move(options)), servers_([this] { return Now(); }) {
  window_ = std::make_unique<TMessageWindow>();
  // The WPARAM is adopted as an owned message, so HandleMessage frees it when it returns.
  window_->Bind(FtpUploadMessageId(), [this](platform::WPARAM w, platform::LPARAM) {
    HandleMessage(AdoptFtpUploadMessage(w));
    return platform::LRESULT{0};
  });
  window_->Bind(platform::WM_TIMER, [this](platform::WPARAM, platform::LPARAM) {
    Tick();
    return platform::LRESULT{0};
  });
  // Each TTickCounter counts these one-second ticks; ServerInfoCounter (limit 300) fires on the
  // 301st.
  if (options_.RunTimer) platform::SetTimer(window_->Handle(), kTimerId, std::chrono::milliseconds(1000));
}

TUploadListManager::~TUploadListManager() {
  if (options_.RunTimer && window_) platform::KillTimer(window_->Handle(), kTimerId);
  // The worker reports to this window; it is stopped first so no result is posted to a window that is gone.
  if (workerStarted_) StopFtpUploadThread(std::chrono::seconds(3));
  // The window goes only after the worker has stopped, since the worker posts to its handle.
  window_.reset();
  observer_ = nullptr;
}

platform::HWND TUploadListManager::Window() const { return window_->Handle(); }

std::chrono::system_clock::time_point TUploadListManager::Now() const {
  // An injected Clock takes precedence, so tests control every time comparison made here.
  return options_.Clock ? options_.Clock() : std::chrono::system_clock::now();
}

// Whole seconds and the remaining nanoseconds are split so the fraction of a second survives the
// conversion to a DateTime.
double TUploadListManager::NowDateTime() const {
  const auto since = Now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return UnixToDateTime(static_cast<std::time_t>(secs.count()), static_cast<long>(nanos.count()));
}

// FtpThreads is read from the preferences but never written back by StoreSettings.
void TUploadListManager::ApplySettings(const TPreferences& p, const TLoginInfo& login) {
  FtpPassword = p.FtpPassword;
  FtpThreads = p.FtpThreads;
  FtpForbiddenServers = p.FtpForbiddenServers;
  FtpSpeed = p.FtpSpeed;
  FtpRandomServerSelect = p.FtpRandomServerSelect;
  FtpUseForbidden = p.FtpUseForbidden;
  UserName = login.UserName;
  Password = login.Password;
  AccountState = login.State;
}

void TUploadListManager::StoreSettings(TPreferences& p) {
  p.FtpPassword = FtpPassword;
  p.FtpForbiddenServers = FtpForbiddenServers;
  p.FtpRandomServerSelect = FtpRandomServerSelect;
  p.FtpUseForbidden = FtpUseForbidden;
  // GetFtpSpeed also overwrites the FtpSpeed member with the text it builds.
  p.FtpSpeed = GetFtpSpeed();
}

void TUploadListManager::Setup() {
  // The worker starts at most once. workerStarted_ records success, so the destructor stops only a
  // worker that was started.
  if (options_.StartWorker && !workerStarted_) workerStarted_ = StartFtpUploadThread(window_->Handle(), options_.Worker);
  // Queued directly rather than through RequestServerInfo, so serverInfoRunning_ stays false and
  // Tick's timeout does not watch this first request.
  QueueServerInfo(UserName, FtpPassword, nullptr);
}

void TUploadListManager::Changed(const TUploadFile& file) {
  // Deleted files are never reported, because their rows are gone from the views.
  if (observer_ && !file.Deleted) observer_->UploadFileChanged(file);
}

void TUploadListManager::ListChanged(TUploadView view) {
  if (observer_) observer_->UploadListChanged(view);
}

void TUploadListManager::Append(std::unique_ptr<TUploadFile> file, TUploadView view) {
  // Takes the raw pointer before the move, because all_ takes ownership; the view list only
  // borrows.
  file->View = view;
  views_[static_cast<int>(view)].push_back(file.get());
  all_.push_back(std::move(file));
}

// Removes the file from its current list, clears the selection and inserts it at the top or
// bottom. It then notifies the old view before the new one.
void TUploadListManager::MoveTo(TUploadFile& file, TUploadView view, bool atTop) {
  auto& from = views_[static_cast<int>(file.View)];
  from.erase(std::remove(from.begin(), from.end(), &file), from.end());
  const TUploadView old = file.View;
  file.View = view;
  file.Selected = false;
  auto& to = views_[static_cast<int>(view)];
  to.insert(atTop ? to.begin() : to.end(), &file);
  ListChanged(old);
  ListChanged(view);
}

// Returns a copy, so callers may change the views while walking it.
std::vector<TUploadFile*> TUploadListManager::Selected(TUploadView view) const {
  std::vector<TUploadFile*> out;
  for (auto* f : views_[static_cast<int>(view)])
    if (f->Selected) out.push_back(f);
  return out;
}

// Counts only files on the files page that carry ufsUploading.
int TUploadListManager::RunningCount() const {
  int n = 0;
  for (const auto* f : views_[0]) n += f->States.Contains(ufsUploading) ? 1 : 0;
  return n;
}

// --- adding ------------------------------------------------------------------------------------------

bool TUploadListManager::AddFile(const std::string& path) {
  const std::int64_t size = GetFileSize64(path);
  std::string text;
  // Sizes up to and including 2,097,152 bytes, and from 2,097,152,000 on, get the question instead
  // of being added.
  if (size <= kMinUploadSize)
    text = TextFmt("STooSmallUploadFile", {path});
  else if (size >= kMaxUploadSize)
    text = TextFmt("STooHugeUploadFile", {path});
  if (!text.empty()) {
    const int answer = Hooks.ShowQvMessage ? Hooks.ShowQvMessage(text) : 5;
    // An answer of 3 ends the caller's batch. Any other answer, including 5 when no hook is set,
    // goes on to the next file. The refused file is not added either way.
    return answer != 3;
  }
  auto file = std::make_unique<TUploadFile>();
  file->Filepath = path;
  // Appended with no states, so the new file waits paused.
  Append(std::move(file), TUploadView::Files);
  ListChanged(TUploadView::Files);
  return true;
}

// --- starting, pausing, deleting ---------------------------------------------------------------------

void TUploadListManager::StartSelected() { StartFiles(Selected(TUploadView::Files)); }
void TUploadListManager::StartAll() { StartFiles(views_[0]); }

void TUploadListManager::StartFiles(const std::vector<TUploadFile*>& chosen) {
  const std::vector<TUploadFile*> files = chosen;  // the dialogs below may change the views
  // Each staged wait is shown only when its condition fails. A missing hook or a cancel ends the
  // start without a message.
  if (!LoggedIn() && !(Hooks.ReceiveFtpPassword && Hooks.ReceiveFtpPassword(0))) return;
  if (Blank(FtpPassword) && !(Hooks.ReceiveFtpPassword && Hooks.ReceiveFtpPassword(1))) return;
  if (servers_.Count() == 0 && !(Hooks.ReceiveFtpPassword && Hooks.ReceiveFtpPassword(2))) return;
  // Reached when a hook reported OK without supplying the missing value.
  if (Blank(UserName) || Blank(FtpPassword) || servers_.Count() == 0)
    throw std::logic_error("Upload start without user name, FTP password or servers");
  for (auto* f : files) {
    if (f->Deleted || f->View != TUploadView::Files || f->States.ContainsAny(kBusyOrDone)) continue;
    f->States.Include(ufsRun);
    Changed(*f);
  }
  // Files marked ufsRun here start only as far as FtpThreads allows; the rest wait for a later
  // RunNew.
  RunNew();
}

void TUploadListManager::BeginUpload(TUploadFile& f) {
  // The file is recorded in requests_ before UploadFile runs, so the answer finds it. A positive
  // UploadSize asks the worker to resume.
  servers_.AcquireServer(f.FtpServer);
  f.States.Include(ufsUploading);
  f.Speed.Active = true;
  f.Request = ++nextToken_;
  requests_[f.Request] = &f;
  Changed(f);
  UploadFile(f.FtpServer, UserName, FtpPassword, f.Filepath, f.UploadSize > 0, OwnerOf(f.Request));
}

// Safe to call twice: a Request of 0 means there is no request. The server is not released here;
// callers release it.
void TUploadListManager::EndRequest(TUploadFile& f) {
  if (f.Request) requests_.erase(f.Request);
  f.Request = 0;
  f.States.Exclude(ufsUploading);
  f.Speed.Active = false;
}

bool TUploadListManager::LoggedIn() const {
  return (AccountState == asVexa || AccountState == asFree) && !Blank(UserName);
}

void TUploadListManager::RunNew() {
  // After a log-out nothing starts under the old account; waiting files go on after the next login.
  if (!LoggedIn() || RunningCount() >= FtpThreads) return;
  Log(LOG_UPLOAD, "", "RunNew()");
  // Copied because the calls in the loop reach the observer and may throw.
  const std::vector<TUploadFile*> files = views_[0];
  for (auto* f : files) {
    if (!f->States.Contains(ufsRun) || f->States.ContainsAny(kNotRunnable)) continue;
    // A server is chosen once and kept, so pausing and retrying reuse it.
    if (f->FtpServer.empty()) f->FtpServer = servers_.ChooseServer(FtpRandomServerSelect, FtpUseForbidden);
    if (f->FtpServer.empty()) {
      // Clearing every state, ufsRun included, leaves the file paused. Files after it are not
      // started in this pass.
      f->States = {};
      Changed(*f);
      throw EVyqError(Text("SNoFtpServers"));
    }
    BeginUpload(*f);
    if (RunningCount() >= FtpThreads) return;
  }
}

void TUploadListManager::Pause(const std::vector<TUploadFile*>& files) {
  for (auto* f : files) {
    // Only started files are touched. States are cleared completely, ufsError too, while FtpServer
    // and UploadSize stay for a later resume.
    if (!f->States.Contains(ufsRun)) continue;
    if (f->States.Contains(ufsUploading)) {
      CancelUpload(OwnerOf(f->Request));
      servers_.ReleaseServer(f->FtpServer);
    }
    EndRequest(*f);
    f->States = {};
    Changed(*f);
  }
}

void TUploadListManager::PauseSelected() { Pause(Selected(TUploadView::Files)); }
void TUploadListManager::PauseAll() { Pause(views_[0]); }

void TUploadListManager::DeleteSelected(TUploadView view) {
  const std::vector<TUploadFile*> chosen = Selected(view);
  if (chosen.empty()) return;
  auto& list = views_[static_cast<int>(view)];
  for (auto* f : chosen) {
    // Deleted files stay owned by all_, so pointers held in a pending search remain valid;
    // GetFilesReceived checks Deleted.
    if (f->Request) CancelUpload(OwnerOf(f->Request));
    if (f->States.Contains(ufsUploading)) servers_.ReleaseServer(f->FtpServer);
    EndRequest(*f);
    f->Deleted = true;
    f->Selected = false;
    list.erase(std::remove(list.begin(), list.end(), f), list.end());
  }
  ListChanged(view);
  // The running uploads freed their slots.
  if (view == TUploadView::Files) RunNew();
}

bool TUploadListManager::CanStart() const {
  // True when any selected file on the files page is not started, running or done.
  return std::any_of(views_[0].begin(), views_[0].end(),
                     [](const TUploadFile* f) { return f->Selected && !f->States.ContainsAny(kBusyOrDone); });
}

bool TUploadListManager::CanPause() const {
  return std::any_of(views_[0].begin(), views_[0].end(),
                     [](const TUploadFile* f) { return f->Selected && f->States.Contains(ufsRun); });
}

// --- other commands ----------------------------------------------------------------------------------

void TUploadListManager::ExportLinks(int kind) {
  std::vector<std::string> ids;
  // Only finished files that have an identifier contribute.
  for (auto* f : Selected(TUploadView::Finished))
    if (!f->Id.empty()) ids.push_back(f->Id);
  // Nothing chosen: a direct export would put an empty text on the clipboard.
  if (ids.empty() || !Hooks.ExportLinks) return;
  Hooks.ExportLinks(ids, kind);
}

bool TUploadListManager::EditFtpServers() {
  if (!Hooks.EditFtpServers) return false;
  return Hooks.EditFtpServers(servers_, FtpForbiddenServers, FtpRandomServerSelect, FtpUseForbidden);
}

void TUploadListManager::SetSafeMode(bool on) {
  // The owner value carries the switch as 1 or 0. Answers fall into HandleMessage's default branch
  // unread. This request uses the account Password, not FtpPassword.
  QueueSetSafeMode(window_->Handle(), UserName, Password, OwnerOf(on ? 1 : 0), on);
}

void TUploadListManager::RequestServerInfo() {
  // Only one server-list request is outstanding at a time; the wait count restarts for each.
  if (serverInfoRunning_) return;
  serverInfoRunning_ = true;
  serverInfoWaited_ = 0;
  QueueServerInfo(UserName, FtpPassword, nullptr);
}

std::string TUploadListManager::GetSpeedText() const {
  double sum = 0;
  bool any = false;
  for (const auto* f : views_[0]) {
    if (!f->States.Contains(ufsUploading)) continue;
    const double avg = f->Speed.AverageSpeed();
    // A negative average means no measurement yet and is left out; with none measured the text is
    // "n/a".
    if (avg < 0) continue;
    sum += avg;
    any = true;
  }
  return any ? SpeedText(sum) : "n/a";
}

std::string TUploadListManager::GetFtpSpeed() {
  std::string text;
  for (int i = 0; i < servers_.Count(); ++i) {
    const auto& s = servers_.Items(i);
    // Servers without a positive speed are skipped, NaN included. The text has the form
    // "a:1500.5,b:200," with up to 15 significant digits.
    if (!(s.Speed > 0)) continue;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, s.Speed, std::chars_format::general, 15);
    text += s.Name + ":" + std::string(buf, r.ptr) + ",";
  }
  FtpSpeed = text;
  return text;
}

void TUploadListManager::IdInfoReceived(const std::string& fileId, const std::string& errorText,
                                        std::int64_t fileSize) {
  // Handles only the first checking file on the uploaded page whose candidates hold fileId. An
  // error answer leaves that file as it is.
  for (auto* f : views_[1]) {
    if (!f->States.Contains(ufsChecking)) continue;
    std::vector<std::string> ids;
    std::string rest;
    bool found = false;
    std::size_t start = 0;
    // <= lets the empty piece after a final comma be visited; the empty check then drops it.
    while (start <= f->PossibleIds.size()) {
      const std::size_t comma = f->PossibleIds.find(',', start);
      const std::string id =
          f->PossibleIds.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (id == fileId && !found)
        found = true;
      else if (!id.empty())
        ids.push_back(id);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (!found) continue;
    if (!errorText.empty()) return;
    if (fileSize == f->FileSize) {
      f->Id = fileId;
      f->States = {ufsChecked};
      MoveTo(*f, TUploadView::Finished, true);
      return;
    }
    // Example: candidates "a,b,c", answer for "b" with another size: PossibleIds becomes "a,c". An
    // empty result marks the file as failed.
    for (const auto& id : ids) rest += (rest.empty() ? "" : ",") + id;
    f->PossibleIds = rest;
    if (rest.empty()) {
      f->States = {ufsError};
      Log(LOG_UPLOAD, "", "UF.PossibleIds = ''");
    }
    Changed(*f);
    return;
  }
}

// --- timer -------------------------------------------------------------------------------------------

void TUploadListManager::Tick() {
  // A reentrancy guard; Reset clears the flag on every exit, an exception included.
  if (inTick_) return;
  inTick_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inTick_};

  servers_.SecondTick();
  // While a request is out, it is given up after ServerInfoTimeout ticks. After a failure, a retry
  // follows every 31 ticks. Otherwise the list refreshes every 301 ticks.
  if (serverInfoRunning_) {
    // The worker drops a request it cannot set up without answering; the list must not stop refreshing.
    if (++serverInfoWaited_ > ServerInfoTimeout) {
      serverInfoRunning_ = false;
      serverInfoFailed_ = true;
      // Resetting the retry counter puts the first retry a full interval later.
      ServerInfoRetryCounter.Count = 0;
    }
  } else if (serverInfoFailed_) {
    if (ServerInfoRetryCounter.Tick()) RequestServerInfo();
  } else if (ServerInfoCounter.Tick()) {
    RequestServerInfo();
  }
  if (IdCounter.Tick()) DiscoverIds();
  if (RetryCounter.Tick()) RetryErrors();
}

void TUploadListManager::DiscoverIds() {
  if (!LoggedIn() || (Hooks.Connected && !Hooks.Connected())) return;
  // Searches that were never answered are forgotten after a while.
  const auto now = Now();
  // Searches older than 10 minutes are dropped, and a late answer to one is then ignored by
  // GetFilesReceived.
  for (auto it = idSearches_.begin(); it != idSearches_.end();)
    it = now - it->second.Sent > std::chrono::minutes(10) ? idSearches_.erase(it) : std::next(it);

  TIdSearch search;
  search.Sent = now;
  // Only files that completed more than 10 minutes ago are searched. A file may sit in several
  // pending searches; the answer skips files already moved.
  const double limit = NowDateTime() - kSearchDelayDays;
  for (auto* f : views_[1])
    if (f->States.Contains(ufsComplete) && f->CompleteTime < limit) search.Files.push_back(f);
  if (search.Files.empty()) return;
  const std::uint64_t token = ++nextToken_;
  idSearches_[token] = std::move(search);
  QueueGetFiles(UserName, Password, OwnerOf(token));
}

void TUploadListManager::RetryErrors() {
  if (!LoggedIn()) return;  // retried after the next login
  const std::vector<TUploadFile*> files = views_[0];
  for (auto* f : files) {
    // Only files the user wants uploaded: a failed file restored from the profile waits for a start.
    if (!f->States.Contains(ufsError) || !f->States.Contains(ufsRun)) continue;
    f->States.Exclude(ufsError);
    // A file still uploading only loses the error flag.
    if (f->States.Contains(ufsUploading)) continue;
    if (f->FtpServer.empty()) {
      Changed(*f);
      continue;  // never got a server: the next RunNew chooses one
    }
    // The retry reuses the file's server; BeginUpload acquires it again.
    BeginUpload(*f);
    LogFmt(LOG_UPLOAD, "", "Restore errors run file upload for file %s", {f->Filepath});
  }
}

// --- worker results ----------------------------------------------------------------------------------

TUploadFile* TUploadListManager::FileOfRequest(TFtpOwner owner) const {
  auto it = requests_.find(TokenOf(owner));
  return it == requests_.end() ? nullptr : it->second;
}

void TUploadListManager::HandleMessage(std::unique_ptr<TFtpUploadMessage> message) {
  if (!message) return;
  switch (message->Kind) {
    case fmkInit: InitReceived(*message); break;
    case fmkProgress: ProgressReceived(*message); break;
    case fmkDone: DoneReceived(*message); break;
    case fmkServerInfo: ServerInfoReceived(*message); break;
    case fmkGetFiles: GetFilesReceived(*message); break;
    case fmkGetPassword: GetPasswordReceived(*message); break;
    // The message is freed when HandleMessage returns, whether or not a handler read it.
    default: break;  // the safe-mode answers and anything else: freed unread
  }
}

void TUploadListManager::InitReceived(TFtpUploadMessage& m) {
  // A request that was paused or deleted since is no longer known: its server was released then.
  TUploadFile* f = FileOfRequest(m.Owner);
  if (!f) return;
  // Releases the server named in the message. The file keeps ufsRun, so RetryErrors takes it up
  // again.
  servers_.ReleaseServer(m.Server);
  LogFmt(LOG_UPLOAD, "", "Init Error %s", {m.ErrorText});
  EndRequest(*f);
  f->States.Include(ufsError);
  Changed(*f);
}

void TUploadListManager::ProgressReceived(TFtpUploadMessage& m) {
  TUploadFile* f = FileOfRequest(m.Owner);
  if (!f) return;
  // The totals are overwritten with the worker's figures, while the speed and the server's traffic
  // get only the latest increment.
  f->FileSize = m.FileSize;
  f->UploadSize = m.BytesDone;
  f->Speed.AddBytes(m.LastBytes);
  Changed(*f);
  servers_.AddTraffic(m.Server, m.LastBytes);
}

void TUploadListManager::DoneReceived(TFtpUploadMessage& m) {
  TUploadFile* f = FileOfRequest(m.Owner);
  if (!f) return;
  servers_.ReleaseServer(m.Server);
  EndRequest(*f);
  std::string error = m.ErrorText;
  // Complete only when every byte of the file went out.
  if (error.empty() && m.BytesDone != m.FileSize)
    error = Format("Upload incomplete: %d of %d bytes sent.", {m.BytesDone, m.FileSize});
  if (!error.empty()) {
    f->States.Include(ufsError);
    servers_.MarkFailed(f->FtpServer);
    LogFmt(LOG_UPLOAD, "", "Ftp unloading done with  %s", {error});
    Changed(*f);
    return;
  }
  f->States.Include(ufsComplete);
  f->CompleteTime = NowDateTime();
  f->FileSize = m.FileSize;
  f->UploadSize = m.BytesDone;
  f->UploadName = m.RemoteName;
  // The file keeps ufsComplete on the uploaded page, which is what DiscoverIds looks for.
  MoveTo(*f, TUploadView::Uploaded, false);
  // Kept at once, as a finished download is: a close whose save fails, or a crash, does not lose it.
  if (Hooks.SaveSettings) Hooks.SaveSettings();
  // The finished upload freed a slot.
  RunNew();
}

void TUploadListManager::ServerInfoReceived(TFtpUploadMessage& m) {
  serverInfoRunning_ = false;
  ServerInfoCounter.Count = 0;
  ServerInfoRetryCounter.Count = 0;
  struct Notify {
    TUploadListManager& self;
    ~Notify() {
      if (self.Hooks.DialogServerInfoReceived) self.Hooks.DialogServerInfoReceived();
    }
  } notify{*this};
  if (m.ErrorText.empty() && servers_.ServerInfoReceived(m.Body, FtpForbiddenServers, FtpSpeed)) {
    serverInfoFailed_ = false;
    RunNew();
  } else {
    serverInfoFailed_ = true;
  }
}

void TUploadListManager::GetFilesReceived(TFtpUploadMessage& m) {
  auto it = idSearches_.find(TokenOf(m.Owner));
  if (it == idSearches_.end()) return;
  // The search entry is removed before the rows are read, so a repeated answer finds nothing.
  const std::vector<TUploadFile*> files = std::move(it->second.Files);
  idSearches_.erase(it);
  // A failed request says nothing about the files; the next search asks again.
  if (!m.ErrorText.empty()) return;
  const TUploadFileList rows(m.Body);
  const auto now = Now();
  bool found = false;
  bool gaveUp = false;
  for (auto* f : files) {
    // Files matched, moved or deleted since the request went out are left alone.
    if (f->Deleted || f->View != TUploadView::Uploaded || !f->States.Contains(ufsComplete)) continue;
    for (int i = 0; i < rows.Count(); ++i)
      if (UploadedRowMatches(*f, rows.Items(i), now)) {
        f->PossibleIds = rows.Items(i).Id;
        break;
      }
    if (!f->PossibleIds.empty()) {
      f->Id = f->PossibleIds;
      f->States = {ufsChecked};
      MoveTo(*f, TUploadView::Finished, true);
      found = true;
    } else {
      // Resetting CompleteTime makes the next search wait another 10 minutes. The 11th miss clears
      // the states, which ends the search for that file.
      f->CompleteTime = NowDateTime();
      if (++f->Misses > kMaxMisses) {
        f->States = {};  // no longer searched
        gaveUp = true;
      }
      Changed(*f);
    }
  }
  // Settings are saved only when some file moved to the finished page.
  if (found && Hooks.SaveSettings) Hooks.SaveSettings();
  // A file given up on starts the selected uploads. Only when one of them can start: otherwise the
  // start would only ask for a login or a password out of nowhere, for nothing to upload.
  if (gaveUp && CanStart()) StartSelected();
}

void TUploadListManager::GetPasswordReceived(TFtpUploadMessage& m) {
  // An empty extraction counts as failure, whatever the error text.
  const std::string found = ExtractFtpPassword(m.Body);
  if (found.empty()) {
    // A waiting dialog reports the failure itself; otherwise it goes to the error display.
    if (Hooks.DialogPasswordReceived && Hooks.DialogPasswordReceived({}, m.ErrorText)) return;
    throw EVyqError(Text("SCanNotReceiveFtpPassword") + " " + m.ErrorText);
  }
  FtpPassword = found;
  if (Hooks.DialogPasswordReceived) Hooks.DialogPasswordReceived(found, m.ErrorText);
  if (Hooks.SaveSettings) Hooks.SaveSettings();
}

// --- the stored list ---------------------------------------------------------------------------------

std::string TUploadListManager::SaveToString() const {
  // Each record is a 32-bit length followed by its bytes, and a length of 0 ends the list. Views
  // are written in index order, so loading rebuilds each page in the same order.
  ByteWriter out;
  for (const auto& view : views_)
    for (const auto* f : view) {
      if (f->Deleted) continue;
      ByteWriter item;
      WriteObjectToStream(item, *f);
      out.writeI32(static_cast<std::int32_t>(item.size()));
      out.writeBytes(item.data());
    }
  out.writeI32(0);
  return out.take();
}

void TUploadListManager::LoadFromString(std::string_view blob) {
  ByteReader in(blob);
  int loaded = 0;
  bool changed[3] = {false, false, false};
  while (true) {
    std::int32_t length = 0;
    // The end of the data, a 0, a negative length or one the data cannot hold ends the list.
    if (!in.readI32(length) || length <= 0 || static_cast<std::size_t>(length) > in.remaining()) break;
    std::string bytes;
    in.readBytes(static_cast<std::size_t>(length), bytes);
    auto file = std::make_unique<TUploadFile>();
    try {
      ByteReader item(bytes);
      ReadUploadFileFromStream(item, *file);
    } catch (const std::exception& e) {
      // One damaged record costs that record, never the rest of the list or the start-up.
      LogFmt(LOG_UPLOAD, "", "Upload list record skipped: %s", {e.what()});
      continue;
    }
    const TUploadView view = file->States.Contains(ufsChecked)    ? TUploadView::Finished
                             : file->States.Contains(ufsComplete) ? TUploadView::Uploaded
                                                                  : TUploadView::Files;
    // Transient states are dropped, so loaded files wait paused. ufsError stays, so RetryErrors
    // ignores the file until the user starts it.
    file->States.Exclude(ufsUploading);
    file->States.Exclude(ufsChecking);
    file->States.Exclude(ufsRun);
    file->Speed.Active = false;
    changed[static_cast<int>(view)] = true;
    Append(std::move(file), view);
    ++loaded;
  }
  LogFmt(LOG_UPLOAD, "", "Upload list loaded: %d files", {loaded});
  // Each view that received a file is notified once, after all records are read.
  for (int i = 0; i < 3; ++i)
    if (changed[i]) ListChanged(static_cast<TUploadView>(i));
}

}  // namespace qv
