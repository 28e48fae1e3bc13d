/*
 * Carries out the queue commands on download items supplied by hook functions, without touching
 * widgets. Each command gets its items through ItemsOf. It then either changes states and fields
 * itself or hands the work to a bound hook (ApplyStart, ApplyPause, DeleteSelected, RemoveItem),
 * repaints items, and posts a check job where a transfer may have stopped or started. Properties
 * calls CollectProperties, the dialog hook and ApplyProperties in that order, and ApplyProperties
 * reads the selection again rather than reusing the collected items. Unbound hooks are skipped by
 * Call and read as false by Flag.
 */
#include "ui/commands/queue_commands.h"

#include <filesystem>
#include <set>

#include "engine/core/text_ops.h"
#include "engine/download/download_manager.h"
#include "engine/core/format.h"
#include "engine/log/log.h"
#include "engine/core/texts.h"
#include "platform/desktop.h"
#include "ui/common/message_boxes.h"
#include "ui/common/open_url.h"

namespace qv {
namespace {

// Calls a hook only when it is bound, so an unset std::function is a no-op rather than throwing
// bad_function_call.
template <typename F, typename... A>
void Call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// An unbound predicate reads as false.
bool Flag(const std::function<bool()>& f) { return f && f(); }

// Splits on '\n' and strips a trailing '\r'. Empty text or a final newline adds no line, while
// inner empty lines are kept, matching the dialog's rows. E.g. "a\r\nb\n" gives {"a","b"}: the
// pass that starts at the end finds an empty last line and stops.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (end == text.size() && line.empty()) break;
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Paused, failed and quota-stopped items go back to waiting, and a held check becomes a queued
// check; every other state stays.
TFileState StartedState(TFileState state) {
  switch (state) {
    case fsPaused:
    case fsError:
    case fsQuotaExceeded: return fsWaiting;
    case fsCheckAndHold: return fsCheckAndQueue;
    default: return state;
  }
}

// Waiting, starting and downloading items pause, and a queued check is held; every other state
// stays.
TFileState PausedState(TFileState state) {
  switch (state) {
    case fsWaiting:
    case fsStarting:
    case fsDownloading: return fsPaused;
    case fsCheckAndQueue: return fsCheckAndHold;
    default: return state;
  }
}

bool CanForceStart(TFileState state, TAccountState account) {
  if (account != asVexa) return false;
  return state == fsWaiting || state == fsPaused || state == fsError || state == fsQuotaExceeded;
}

// Drops the last three characters of the partial-file name. A name shorter than three gives an
// empty path, which callers treat as no file.
std::string FinishedFilePath(const TFileData& item) {
  const std::string& temp = item.TempFileName;
  return temp.size() >= 3 ? temp.substr(0, temp.size() - 3) : std::string();
}

// For the URL list, bit 1 matches states below fsCheckAndQueue and bit 2 matches failed items; for
// the file list, bit 8 matches every item and bit 4 matches items whose file is missing or
// unnamed. With bits 5, for example, URL items match only through bit 1 and file items only
// through bit 4.
bool MatchesClearLinks(const TFileData& item, TDownloadList list, int bits) {
  if (list == TDownloadList::Url) {
    if ((bits & 1) && item.State < fsCheckAndQueue) return true;
    if ((bits & 2) && item.State == fsError) return true;
    return false;
  }
  if (bits & 8) return true;
  if (bits & 4) {
    const std::string path = FinishedFilePath(item);
    std::error_code ec;
    // The error_code overload makes a path that cannot be checked count as missing instead of
    // throwing.
    return path.empty() || !std::filesystem::exists(path, ec);
  }
  return false;
}

TQueueCommands::TQueueCommands(TDownloadManager& manager, TPreferences& preferences, TLoginInfo& login)
    : manager_(manager), preferences_(preferences), login_(login) {}

// Null pointers from the hook are removed, so callers may dereference every entry; an unbound
// Items hook gives no items.
std::vector<TFileData*> TQueueCommands::ItemsOf(TDownloadList list, bool selectedOnly) const {
  std::vector<TFileData*> items = Hooks.Items ? Hooks.Items(list, selectedOnly) : std::vector<TFileData*>{};
  std::erase(items, nullptr);
  return items;
}

// The URL list while the URL-list page is shown; any other page, or no hook, maps to the file
// list.
TDownloadList TQueueCommands::ShownList() const {
  return Flag(Hooks.IsUrlListPage) ? TDownloadList::Url : TDownloadList::File;
}

void TQueueCommands::Repaint(TFileData& item) { Call(Hooks.Repaint, item); }
void TQueueCommands::PostCheckJob() { Call(Hooks.PostCheckJob); }

void TQueueCommands::StartItems(bool all) {
  if (!Flag(Hooks.IsUrlListPage)) return;
  if (Account() == asLoggingIn) {
    WarningBox(nullptr, Text("SCanNotStartLoginProgress"));
    return;
  }
  // For an account that is not logged in or is free, the selection must hold at least one
  // startable item.
  if ((Account() == asNotLoggedIn || Account() == asFree) && !CheckNonVexaStart(all)) return;
  const auto items = ItemsOf(TDownloadList::Url, !all);
  // A bound ApplyStart takes over both the state change and the check job.
  if (Hooks.ApplyStart) {
    Hooks.ApplyStart(items);
    return;
  }
  for (TFileData* item : items) {
    item->State = StartedState(item->State);
    Repaint(*item);
  }
  // Posted whenever items were passed, even if no state changed.
  if (!items.empty()) PostCheckJob();
}

// Counts held, paused, failed and quota-stopped items of the same selection that StartItems uses.
// Waiting items do not count, so a selection of only waiting items is refused.
bool TQueueCommands::CheckNonVexaStart(bool all) {
  int startable = 0;
  for (TFileData* item : ItemsOf(TDownloadList::Url, !all))
    if (item->State == fsCheckAndHold || item->State == fsPaused || item->State == fsError ||
        item->State == fsQuotaExceeded)
      ++startable;
  if (startable > 0) return true;
  ErrorBox(nullptr, Text("SNoLinksForDownloading"));
  return false;
}

void TQueueCommands::PauseItems(bool all) {
  if (!Flag(Hooks.IsUrlListPage)) return;
  const auto items = ItemsOf(TDownloadList::Url, !all);
  // The segment-map count restarts before either pause path.
  Call(Hooks.ResetSegmentMapCounter);
  if (Hooks.ApplyPause) {
    // The controller's pause also rewrites the segment maps.
    Hooks.ApplyPause(items);
    return;
  }
  bool freed = false;
  for (TFileData* item : items) {
    const TFileState before = item->State;
    item->State = PausedState(before);
    // Only items that were starting or downloading make the pause post a check job.
    if (before == fsStarting || before == fsDownloading) freed = true;
    if (item->State != before) Repaint(*item);
  }
  if (freed) PostCheckJob();
  // The maps are flushed once after all state changes, even when nothing paused.
  manager_.FlushSegmentMaps();
}

void TQueueCommands::ForcedStart() {
  const auto selected = ItemsOf(TDownloadList::Url, true);
  if (selected.empty()) return;
  if (selected.size() > 1) {
    WarningBox(nullptr, Text("SOnlyOneForecedRun"));
    return;
  }
  TFileData& item = *selected.front();
  // The command is enabled only for such items; a shortcut or a state that changed since must not
  // start a second transfer beside a running one.
  if (!CanForceStart(item.State, Account())) {
    Log(LOG_SYS, item.FileId, "Forced start refused in state " + std::to_string(item.State));
    return;
  }
  Call(Hooks.StartDownload, item);
  Repaint(item);
}

void TQueueCommands::Delete() {
  // The destructor runs on every return below, so the action states refresh even when the user
  // cancels.
  struct Refresh {
    const TQueueCommandHooks& hooks;
    ~Refresh() {
      if (hooks.RefreshActions) hooks.RefreshActions();
    }
  } refresh{Hooks};
  if (Flag(Hooks.IsAcountPage)) return;
  const int n = Hooks.ActiveListSelectedCount ? Hooks.ActiveListSelectedCount() : 0;
  if (n <= 0) return;
  const std::string question =
      n == 1 ? Text("SDeleteOneItemConfirm") : TextFmt("SDeleteMultyItemConfirm", {n});
  if (!ConfirmBox(nullptr, question)) return;
  if (Flag(Hooks.IsUploadPage)) {
    Call(Hooks.UploadDeleteSelected);
    return;
  }
  const TDownloadList list = ShownList();
  bool activeDeleted = false;
  // Whether a selected item is active is read before DeleteSelected removes the items.
  for (TFileData* item : ItemsOf(list, true))
    if (IsActiveState(item->State)) activeDeleted = true;
  Call(Hooks.DeleteSelected, list);
  if (activeDeleted) PostCheckJob();
}

void TQueueCommands::ClearLinks() {
  // An unbound dialog reads as -1; a cancelled dialog or an empty bit set ends the command.
  const int bits = Hooks.ExecuteClearLinks ? Hooks.ExecuteClearLinks() : -1;
  if (bits <= 0) return;
  std::vector<TFileData*> matches;
  // Both lists are scanned over all their items, not just the selection.
  for (TDownloadList list : {TDownloadList::Url, TDownloadList::File})
    for (TFileData* item : ItemsOf(list, false))
      if (MatchesClearLinks(*item, list, bits)) matches.push_back(item);
  if (matches.empty()) return;
  const int n = static_cast<int>(matches.size());
  const std::string question =
      n == 1 ? Text("SDeleteOneItemConfirm") : TextFmt("SDeleteMultyItemConfirm", {n});
  if (!ConfirmBox(nullptr, question)) return;
  // Collected by identifier: removing one item must not leave the others' pointers dangling.
  std::vector<std::string> ids;
  for (TFileData* item : matches) ids.push_back(item->FileId);
  // An item no longer found by its identifier is skipped.
  for (const auto& id : ids)
    if (TFileData* item = manager_.FindById(id)) {
      // When RemoveItem is bound it does the removal; otherwise only the manager deletes the item.
      if (Hooks.RemoveItem)
        Hooks.RemoveItem(*item);
      else
        manager_.Delete(id);
    }
}

// The first item supplies every value. From the second item on, Multiple is set, links and mirror
// are dropped, and each field that differs is cleared and loses its SameFields bit. With comments
// "a", "b", "a", the second item clears the comment, and the third then differs from "" and keeps
// it cleared.
bool TQueueCommands::CollectProperties(TDownloadList list, TPropertyParams& params) const {
  const auto items = ItemsOf(list, true);
  if (items.empty()) return false;
  params = {};
  const TFileData& first = *items.front();
  params.Folder = first.GetFolder();
  params.Comment = first.Comment;
  params.Links = first.Links;
  params.Password = first.LinkPassword;
  params.Started = !first.TempFileName.empty();
  params.MirrorIndex = -1;
  // The line of Links equal to BaseUrl, or -1 when none matches.
  const auto lines = Lines(first.Links);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == first.BaseUrl) {
      params.MirrorIndex = static_cast<std::int32_t>(i);
      break;
    }
  for (std::size_t i = 1; i < items.size(); ++i) {
    const TFileData& item = *items[i];
    if (i == 1) {
      params.Multiple = true;
      params.Links.clear();
      params.MirrorIndex = -1;
      // SameFields never holds pfMirror; for a single item it stays 0.
      params.SameFields = pfFolder | pfComment | pfPassword;
    }
    // Started is true if any selected item has a partial file.
    if (!item.TempFileName.empty()) params.Started = true;
    if (item.Comment != params.Comment) {
      params.Comment.clear();
      params.SameFields &= ~pfComment;
    }
    if (item.GetFolder() != params.Folder) {
      params.Folder.clear();
      params.SameFields &= ~pfFolder;
    }
    if (item.LinkPassword != params.Password) {
      params.Password.clear();
      params.SameFields &= ~pfPassword;
    }
  }
  return true;
}

void TQueueCommands::Properties() {
  const TDownloadList list = ShownList();
  TPropertyParams params;
  if (!CollectProperties(list, params)) return;
  // An unbound dialog hook or a cancel leaves the items unchanged.
  if (!Hooks.ExecutePropertyDialog || !Hooks.ExecutePropertyDialog(params)) return;
  ApplyProperties(list, params);
}

// Only the fields whose bits are in ChangedFields are written to each selected item. A new
// password marks it as required, and an empty one clears the password state.
void TQueueCommands::ApplyProperties(TDownloadList list, const TPropertyParams& params) {
  for (TFileData* item : ItemsOf(list, true)) {
    if (params.ChangedFields & pfFolder) item->Folder = params.Folder;
    if (params.ChangedFields & pfComment) item->Comment = params.Comment;
    if (params.ChangedFields & pfPassword) {
      item->LinkPassword = params.Password;
      item->PasswordState = params.Password.empty() ? pcsNone : pcsRequired;
    }
    // A mirror change applies only to items for which IsActiveState holds, and restarts them. An
    // index outside the item's own links sets MirrorIndex but keeps BaseUrl.
    if ((params.ChangedFields & pfMirror) && IsActiveState(item->State)) {
      item->MirrorIndex = params.MirrorIndex;
      const auto lines = Lines(item->Links);
      if (params.MirrorIndex >= 0 && static_cast<std::size_t>(params.MirrorIndex) < lines.size())
        item->BaseUrl = lines[static_cast<std::size_t>(params.MirrorIndex)];
      Call(Hooks.StartDownload, *item);
    }
    Repaint(*item);
  }
}

void TQueueCommands::OpenDownloadedFile(bool open) {
  const auto selected = ItemsOf(TDownloadList::File, true);
  // Acts only on exactly one selected finished item whose file still exists.
  if (selected.size() != 1 || selected.front()->State != fsDone) return;
  const std::string path = FinishedFilePath(*selected.front());
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return;
  Log(LOG_SYS, "OpenDownloadedFile", path);
  if (!open) {
    ShowInFileManager(path);
    return;
  }
  // Without a program for this kind of file the user is told so, not left with nothing happening, also
  // when the opener gives up only after a while.
  auto tell = [path] {
    ErrorBox(nullptr, TextFmt("SCanNotOpenFile", {path, "no program is set up to open this kind of file."}));
  };
  if (!platform::DesktopOpen(path, tell)) tell();
}

bool TQueueCommands::ConfirmManyPages(int count) const {
  // Up to three pages open without asking; more need Yes, and both No and Cancel stop.
  if (count <= 3) return true;
  return MessageBox(nullptr, TBoxIcon::Warning, TextFmt("SHardWorkForBrowser", {count}), mbYes | mbNo | mbCancel) ==
         mbYes;
}

void TQueueCommands::OpenReferers() {
  std::vector<std::string> referers;
  for (TFileData* item : ItemsOf(ShownList(), true))
    if (!item->Referer.empty()) referers.push_back(item->Referer);
  if (referers.empty()) {
    WarningBox(nullptr, Text("SNoReferers"));
    return;
  }
  if (!ConfirmManyPages(static_cast<int>(referers.size()))) return;
  for (const auto& r : referers) OpenUrl(r);
}

void TQueueCommands::OpenQuarvelPages() {
  const auto items = ItemsOf(ShownList(), true);
  // The count asked about is the number of selected items.
  if (!ConfirmManyPages(static_cast<int>(items.size()))) return;
  for (TFileData* item : items) OpenUrl(item->Url);
}

void TQueueCommands::CopyLinks(bool referers) {
  // taken drops repeated links while keeping first-seen order; the links are joined by newlines
  // with none at the end.
  std::set<std::string> taken;
  std::string text;
  for (TFileData* item : ItemsOf(ShownList(), true)) {
    const std::string& link = referers ? item->Referer : item->Url;
    if (link.empty() || !taken.insert(link).second) continue;
    if (!text.empty()) text += "\n";
    text += link;
  }
  // Nothing is copied when the joined text is blank.
  if (!Trim(text, kLineBlanks).empty()) Call(Hooks.SetClipboardText, text);
}

void TQueueCommands::CopyQuarvelLinks() {
  // The upload page uses its own link export.
  if (Flag(Hooks.IsUploadPage))
    Call(Hooks.UploadCopyLinks);
  else
    CopyLinks(false);
}

}  // namespace qv
