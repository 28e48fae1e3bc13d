// The upload queue: the files the user wants on the service, their FTP uploads through the worker
// (engine/ftp_worker.h) on servers chosen by the server list, retries, the move of finished files to
// the uploaded and links pages, the search for their service identifiers and the upload list stored in
// the profile. Knows no widget: the upload tab binds models and dialogs to it through TUploadHooks and
// IUploadListObserver; tests drive it headless. Everything runs on the thread that made it.
//
// For the profile's owner (load and save):
//   - after the profile is read: ApplySettings(preferences, login), then (deferred start-up) Setup() and
//     LoadFromString(upload text of the profile);
//   - before the profile is written: StoreSettings(preferences) (FtpPassword, forbidden servers, the two
//     server-choice switches, FtpSpeed) and SaveToString() as the profile's upload text.
// TMainForm does the start-up part itself (TMainForm::UploadListText, upload_tab.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/upload/ftp_server_list.h"
#include "engine/upload/ftp_upload_message.h"
#include "engine/upload/ftp_worker.h"
#include "engine/profile/preferences.h"
#include "engine/core/property_stream.h"
#include "engine/core/speed_calculator.h"
#include "engine/upload/upload_file.h"
#include "engine/upload/uploaded_files.h"

namespace qv {

class TMessageWindow;

// Receives the changes the views show.
class IUploadListObserver {
 public:
  virtual ~IUploadListObserver() = default;
  virtual void UploadFileChanged(const TUploadFile& file) = 0;  // one row to repaint
  virtual void UploadListChanged(TUploadView view) = 0;          // rows added, moved or removed
};

// What the controller asks of the program around it. Every hook may be empty (then: not logged in
// dialogs end with cancel, questions answer Continue, nothing is saved or exported).
struct TUploadHooks {
  // The staged wait before uploads can start: 0 log in, 1 fetch the FTP password, 2 fetch the server
  // list. True when it ended with OK.
  std::function<bool(int step)> ReceiveFtpPassword;
  // The Continue/Abort question for a file outside the size limits: mrContinue or mrAbort.
  std::function<int(const std::string& text)> ShowQvMessage;
  // A shown wait dialog takes the FTP-password answer; false when none is waiting.
  std::function<bool(const std::string& password, const std::string& errorText)> DialogPasswordReceived;
  std::function<void()> DialogServerInfoReceived;
  std::function<void()> SaveSettings;
  // Whether the network is up (the identifier search waits while it is down).
  std::function<bool()> Connected;
  std::function<void(const std::vector<std::string>& ids, int kind)> ExportLinks;
  std::function<bool(TFtpServerList& servers, std::string& forbidden, bool& randomSelect, bool& useForbidden)>
      EditFtpServers;
};

struct TUploadOptions {
  // Runs the one-second timer on the controller's window; tests call Tick() themselves.
  bool RunTimer = true;
  // "Now"; tests move it.
  std::function<std::chrono::system_clock::time_point()> Clock;
  TFtpWorkerOptions Worker;
  // Whether Setup starts the worker (false: the test has started it).
  bool StartWorker = true;
};

class TUploadListManager {
 public:
  explicit TUploadListManager(TUploadOptions options = {});
  ~TUploadListManager();
  TUploadListManager(const TUploadListManager&) = delete;
  TUploadListManager& operator=(const TUploadListManager&) = delete;

  // --- settings and credentials (copies; the main window sets them) ---
  std::string FtpPassword;
  std::string Password;
  std::string UserName;
  TAccountState AccountState = asNotLoggedIn;
  std::int32_t FtpThreads = 2;
  std::string FtpForbiddenServers;
  std::string FtpSpeed;
  bool FtpRandomServerSelect = true;
  bool FtpUseForbidden = false;
  void ApplySettings(const TPreferences& preferences, const TLoginInfo& login);
  // A free or premium account with a user name: uploads, retries and identifier searches run only then.
  bool LoggedIn() const;
  void StoreSettings(TPreferences& preferences);

  TUploadHooks Hooks;
  void SetObserver(IUploadListObserver* observer) { observer_ = observer; }

  // --- operations ---
  // Starts the worker and asks for the server list once.
  void Setup();
  void LoadFromString(std::string_view blob);
  std::string SaveToString() const;
  // Adds one file at the end of the files page, paused. False: the user chose Abort (the caller's
  // batch ends).
  bool AddFile(const std::string& path);
  void StartSelected();
  void StartAll();
  void PauseSelected();
  void PauseAll();
  void DeleteSelected(TUploadView view);
  bool CanStart() const;
  bool CanPause() const;
  // Starts waiting files (those the user started) while fewer than FtpThreads upload; nothing while
  // no account is logged in. Raises "No FTP free servers!" when a file finds no server.
  void RunNew();
  void ExportLinks(int kind);
  bool EditFtpServers();
  void SetSafeMode(bool on);
  void RequestServerInfo();
  int ServerCount() const { return servers_.Count(); }
  std::string GetSpeedText() const;
  std::string GetFtpSpeed();
  // A file-information answer for a candidate identifier (nothing in this program asks for one).
  void IdInfoReceived(const std::string& fileId, const std::string& errorText, std::int64_t fileSize);

  // One second of the timer: the server list's tick and the four counters.
  void Tick();

  // --- state, for the views and tests ---
  const std::vector<TUploadFile*>& Files(TUploadView view) const { return views_[static_cast<int>(view)]; }
  TFtpServerList& Servers() { return servers_; }
  const TFtpServerList& Servers() const { return servers_; }
  platform::HWND Window() const;
  bool ServerInfoRunning() const { return serverInfoRunning_; }
  bool ServerInfoFailed() const { return serverInfoFailed_; }
  // Handles one worker result (the window procedure's work); takes ownership.
  void HandleMessage(std::unique_ptr<TFtpUploadMessage> message);
  // Files without ufsUploading / etc. that a start would take; the running count.
  int RunningCount() const;

  struct TTickCounter {
    int Count = 0;
    int Limit = 0;
    // Adds one; true (and back to 0) when the count then exceeds the limit.
    bool Tick() {
      if (++Count > Limit) {
        Count = 0;
        return true;
      }
      return false;
    }
  };
  TTickCounter ServerInfoCounter{0, 300};
  TTickCounter ServerInfoRetryCounter{0, 30};
  TTickCounter IdCounter{0, 60};
  TTickCounter RetryCounter{0, 30};
  // A server-list request the worker never answered is given up after this many ticks.
  int ServerInfoTimeout = 120;

  // Below this size (that size included) and from this size on a file is refused.
  static constexpr std::int64_t kMinUploadSize = 2'097'152;
  static constexpr std::int64_t kMaxUploadSize = 2'097'152'000;

 private:
  void StartFiles(const std::vector<TUploadFile*>& files);
  void Pause(const std::vector<TUploadFile*>& files);
  void DiscoverIds();
  void RetryErrors();
  void BeginUpload(TUploadFile& file);
  void EndRequest(TUploadFile& file);
  TUploadFile* FileOfRequest(TFtpOwner owner) const;
  void MoveTo(TUploadFile& file, TUploadView view, bool atTop);
  void Append(std::unique_ptr<TUploadFile> file, TUploadView view);
  std::vector<TUploadFile*> Selected(TUploadView view) const;
  std::chrono::system_clock::time_point Now() const;
  double NowDateTime() const;
  void Changed(const TUploadFile& file);
  void ListChanged(TUploadView view);

  void InitReceived(TFtpUploadMessage& m);
  void ProgressReceived(TFtpUploadMessage& m);
  void DoneReceived(TFtpUploadMessage& m);
  void ServerInfoReceived(TFtpUploadMessage& m);
  void GetFilesReceived(TFtpUploadMessage& m);
  void GetPasswordReceived(TFtpUploadMessage& m);

  TUploadOptions options_;
  TFtpServerList servers_;
  std::unique_ptr<TMessageWindow> window_;
  bool workerStarted_ = false;
  IUploadListObserver* observer_ = nullptr;

  std::vector<std::unique_ptr<TUploadFile>> all_;  // every file of the run, deleted ones included
  std::vector<TUploadFile*> views_[3];

  bool serverInfoRunning_ = false;
  bool serverInfoFailed_ = false;
  int serverInfoWaited_ = 0;
  bool inTick_ = false;

  std::uint64_t nextToken_ = 0;
  std::map<std::uint64_t, TUploadFile*> requests_;  // running upload requests
  struct TIdSearch {
    std::vector<TUploadFile*> Files;
    std::chrono::system_clock::time_point Sent;
  };
  std::map<std::uint64_t, TIdSearch> idSearches_;  // identifier searches on their way
};

// The match rule of the identifier search: the service's row names this uploaded file.
bool UploadedRowMatches(const TUploadFile& file, const TUploadedFileInfo& row,
                        std::chrono::system_clock::time_point now);

}  // namespace qv
