/*
 * Turns links from every source into download items through AddLinkWithPassword, which parses the
 * URL, refuses anything that is not a valid service file identifier, re-queues a finished item
 * with the same identifier and otherwise creates a new item and shows its row. Text, dropped
 * entries, hand-offs and the Add URL command run inside RunBatch, which with inBatch_ and pending_
 * keeps one batch at a time: a hand-off arriving meanwhile is queued and added after the running
 * batch ends. The clipboard monitor either adds one link directly or feeds the clipboard to the
 * same batch path. Every effect on the window goes through the hooks, each skipped when empty.
 */
#include "ui/intake/link_intake.h"

#include <algorithm>
#include <exception>
#include <set>

#include "engine/core/closing_flag.h"
#include "engine/download/file_data.h"
#include "engine/log/log.h"
#include "engine/service/qv_regexp.h"
#include "engine/core/texts.h"
#include "engine/service/url_text.h"
#include "engine/service/link_search.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

// Calls a hook only when it is set, so any hook may be left empty, as tests do; the hook's result
// is discarded.
template <typename F, typename... A>
void Call(const F& hook, A&&... args) {
  if (hook) hook(std::forward<A>(args)...);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return !CaseInsensitiveLess{}(a, b) && !CaseInsensitiveLess{}(b, a);
}

// One service link and nothing else: the monitor's fast path must not take the first of several
// copied links and drop the rest.
bool IsSingleLink(const std::string& trimmed) {
  // Any space, tab, line break or other byte of value 32 or below means more than one token, e.g.
  // two links on two lines, which sends the text to the batch path instead.
  return std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace

// Only a dot after the last '/' counts: "dir/file.qv" gives ".QV", "a.b.csv" gives ".CSV",
// "dir.v1/file" gives ""; only ASCII a-z are raised.
std::string UpperExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

TLinkIntake::TLinkIntake(TDownloadManager& manager, TPreferences& preferences, TLinkIntakeHooks hooks)
    : Hooks(std::move(hooks)), manager_(manager), preferences_(preferences) {}

// A batch runs to its end before the next one starts: a hand-off that arrives meanwhile (inside a
// dialog's or an error box's loop) waits in pending_ and is taken afterwards, in order, never inside
// the open dialog.
template <typename F>
void TLinkIntake::RunBatch(F&& body) {
  // A call from inside a running batch runs its body at once and leaves draining the queue to the
  // outermost call.
  if (inBatch_) {
    body();
    return;
  }
  // Clears its flag on every exit from the scope, also when an exception leaves body, so a failed
  // batch does not leave the intake blocked.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  };
  {
    inBatch_ = true;
    Reset reset{inBatch_};
    body();
  }
  // Only one drain loop runs at a time; a loop already running further up the stack takes the
  // queued batches.
  if (draining_) return;
  draining_ = true;
  Reset reset{draining_};
  // Each queued batch runs with inBatch_ set, so hand-offs arriving during its dialog queue behind
  // it; draining stops once the program is closing, leaving the rest unadded.
  while (!pending_.empty() && !IsClosing()) {
    TBatch batch = std::move(pending_.front());
    pending_.pop_front();
    inBatch_ = true;
    Reset inner{inBatch_};
    // Queued batches hold text only, so the html is empty; the referrer and ask flag are the ones
    // ReceiveLinks stored.
    AddLinksFromTextNow({}, batch.Text, batch.Referer, false, batch.Ask);
  }
}

bool TLinkIntake::AddLink(const std::string& url, const std::string& comment, const std::string& referer,
                          bool select, bool autoStart, const std::string& folder) {
  return AddLinkWithPassword(url, comment, referer, select, autoStart, folder, {});
}

bool TLinkIntake::AddLinkWithPassword(const std::string& url, const std::string& comment, const std::string& referer,
                                      bool select, bool autoStart, const std::string& folder,
                                      const std::string& password) {
  const TUrlInfo info = ParseUrl(url);
  // Only an identifier that can be downloaded and saved in the list becomes an item.
  if (info.Kind != ukServiceFile || !IsValidFileId(info.FileId)) {
    Call(Hooks.ShowError, Text("SInvalidUrl"));
    return false;
  }
  // An identifier already in the manager never gives a second item: an unfinished one is left
  // alone, a finished one is rebuilt by RequeueFinished, and both return false, so callers count
  // neither as added.
  if (TFileData* existing = manager_.FindById(info.FileId)) {
    if (existing->State == fsDone) RequeueFinished(*existing);
    return false;
  }
  // When the manager refuses the identifier, the caller counts the link as not added and no row
  // appears.
  if (!manager_.Add(info.FileId)) return false;
  TFileData& item = *manager_.FindById(info.FileId);
  item.Url = EnsureUrlScheme(url);
  item.Referer = CleanReferer(referer);  // every road's referrer, as a browser would send it
  // autoStart true gives fsCheckAndQueue, false gives fsCheckAndHold.
  item.State = autoStart ? fsCheckAndQueue : fsCheckAndHold;
  item.Folder = folder;
  item.Comment = comment;
  item.LinkPassword = password;
  // A non-empty password marks the item pcsRequired; an empty one gives pcsNone.
  item.PasswordState = password.empty() ? pcsNone : pcsRequired;
  Log(LOG_SYS, "MainForm", "AddLink: " + info.FileId);
  Call(Hooks.AddRow, item, select);
  return true;
}

void TLinkIntake::RequeueFinished(TFileData& item) {
  // Everything the new item needs is taken before the old one is freed; the file password too, which
  // the service asks for again at every download of a protected file.
  const std::string fileId = item.FileId, url = item.Url, comment = item.Comment, referer = item.Referer,
                    folder = item.Folder, password = item.LinkPassword;
  // The row is removed while the item still exists, then the item is deleted; the new item gets
  // select and autoStart true, so a re-queued file is started.
  Call(Hooks.RemoveRow, item);
  manager_.Delete(fileId);
  // The identifier is no longer in the manager, so this call creates a fresh item rather than
  // coming back to RequeueFinished.
  AddLinkWithPassword(url, comment, referer, true, true, folder, password);
}

void TLinkIntake::AddLinksFromText(const std::string& html, const std::string& text, const std::string& referer,
                                   bool fromMonitor, bool ask) {
  RunBatch([&] { AddLinksFromTextNow(html, text, referer, fromMonitor, ask); });
}

void TLinkIntake::AddLinksFromTextNow(const std::string& html, const std::string& text, const std::string& referer,
                                      bool fromMonitor, bool ask) {
  std::vector<std::string> links;
  TAddLinkChoice choice;
  choice.Folder = preferences_.Folder;
  // With ask, the dialog's answer decides links, folder, comment and autostart; a missing AskLinks
  // hook or a cancelled dialog ends the batch with nothing posted or saved.
  if (ask) {
    if (!Hooks.AskLinks) return;
    auto answer = Hooks.AskLinks(TAddLinkRequest{html, text, preferences_.Folder, fromMonitor});
    if (!answer) return;
    choice = std::move(*answer);
    links = choice.Links;
  } else {
    // Without a dialog the links come from the silent search of html and text, the folder stays
    // the preferences' default, and only autostart and comment follow the dialog's current
    // settings, when SilentChoices is set.
    for (auto& row : FindServiceLinks(html, text)) links.push_back(std::move(row.Url));
    if (Hooks.SilentChoices) {
      const TAddLinkChoice current = Hooks.SilentChoices();
      choice.AutoStart = current.AutoStart;
      choice.Comment = current.Comment;
    }
  }
  Call(Hooks.ShowQueueList);
  // total counts non-empty trimmed links, added those that became new items: three links of which
  // one is already queued give added 2, total 3.
  int total = 0, added = 0;
  for (const auto& entry : links) {
    const std::string link = std::string(Trim(entry));
    if (link.empty()) continue;
    ++total;
    if (AddLink(link, choice.Comment, referer, true, choice.AutoStart, choice.Folder)) ++added;
  }
  if (added > 0 && Hooks.MainWindowVisible && Hooks.MainWindowVisible()) Call(Hooks.ShowDownloadList);
  // Dialog batches get no tray count; silent ones do.
  if (!ask) ShowAddedCount(added, total);
  Call(Hooks.PostCheckInfo);
  Call(Hooks.SaveSettings);
}

void TLinkIntake::AddDroppedLinks(const std::vector<std::string>& entries, const std::string& comment,
                                  const std::string& referer) {
  // An empty drop does nothing, not even PostCheckInfo.
  if (entries.empty()) return;
  RunBatch([&] {
    std::vector<std::string> taken;
    int total = 0, added = 0;
    for (const auto& entry : entries) {
      // Repeats are compared by EntryLink's result without regard to case, so one link given both
      // as HREF: and TEXT: is added once.
      const std::string link(EntryLink(entry));
      if (std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return SameNoCase(t, link); }))
        continue;
      taken.push_back(link);
      ++total;
      // Dropped links are held, not started, and go to the default folder.
      if (AddLink(link, comment, referer, true, false, preferences_.Folder)) ++added;
    }
    ShowAddedCount(added, total);
    Call(Hooks.PostCheckInfo);
  });
}

void TLinkIntake::ShowAddedCount(int added, int total) {
  // No tray message when nothing was added; otherwise the all-added text with total, or the
  // partial text with added and total, e.g. 2 of 3.
  if (added == 0) return;
  if (added == total)
    Call(Hooks.ShowTrayMessage, TextFmt("SAllLinksWereAdded", {total}));
  else
    Call(Hooks.ShowTrayMessage, TextFmt("SLinksWereAdded", {added, total}));
}

void TLinkIntake::UpdateClipboard(bool hasTextOrHtml) {
  // Qt's clipboard gives no notice when the monitor starts, so every notice is a real change.
  if (!hasTextOrHtml || inBatch_) return;
  if (Hooks.AddDialogVisible && Hooks.AddDialogVisible()) return;
  Log(LOG_CLIPBOARD, "MainForm", "MainForm.UpdateClipboard before ClipboardViewer.GetText");
  if (!Hooks.ReadClipboard) return;
  const auto clip = Hooks.ReadClipboard();
  // An unreadable clipboard, or one with neither html nor text, is ignored.
  if (!clip || (clip->Html.empty() && clip->Text.empty())) return;

  const std::string text = std::string(Trim(clip->Text));
  const TUrlInfo info = ParseUrl(text);
  const auto& monitor = preferences_.ClipboardMonitor;
  // Fast path: exactly one service link with no whitespace, and AddOneLink set or Behavior 2; the
  // item is added at once without a dialog and held, not started.
  if (info.Kind == ukServiceFile && IsSingleLink(text) && (monitor.AddOneLink || monitor.Behavior == 2)) {
    // When Add refuses the identifier the change is dropped without a message.
    if (!manager_.Add(info.FileId)) return;
    TFileData& item = *manager_.FindById(info.FileId);
    Call(Hooks.ShowDownloadList);
    item.State = fsCheckAndHold;
    item.Url = EnsureUrlScheme(text);
    item.Folder = preferences_.Folder;
    Call(Hooks.AddRow, item, false);
    // The referrer is set after AddRow and before the file-information request, which is handed
    // it.
    item.Referer = CleanReferer(clip->SourceUrl);
    Log(LOG_SYS, "MainForm", "AddLink: " + info.FileId);
    Call(Hooks.ShowTrayMessage, TextFmt("STrayFileWasAdded", {info.FileId}));
    // With QueryFileInfo the loader is asked about this one file directly; without it the usual
    // PostCheckInfo announcement is made.
    if (Hooks.QueryFileInfo)
      Hooks.QueryFileInfo(info.FileId, item.Referer);
    else
      Call(Hooks.PostCheckInfo);
    return;
  }
  // Behavior 1 opens the add dialog, 2 adds silently when the fast path did not apply, e.g. for
  // several links; any other value ignores the change.
  if (monitor.Behavior != 1 && monitor.Behavior != 2) return;
  Call(Hooks.ShowMainWindow);
  // Tested again after the window is shown; a dialog visible by now ends the change.
  if (Hooks.AddDialogVisible && Hooks.AddDialogVisible()) return;
  AddLinksFromText(clip->Html, clip->Text, clip->SourceUrl, true, monitor.Behavior == 1);
}

bool TLinkIntake::DropLinks(TDropDataKind kind, const std::vector<std::string>& links,
                            const std::vector<std::string>& files, const std::string& referer) {
  // Every kind but ddNothing is handled and returns true, even when the links later all turn out
  // invalid or already queued.
  switch (kind) {
    case ddLinks:
      AddDroppedLinks(links, Text("SDragAndDropSource"), referer);
      return true;
    case ddListFiles:
      OpenFiles(files);
      return true;
    case ddDirectLinks:
      Call(Hooks.ShowDirectLinkWarning);
      return true;
    case ddOtherFiles:
      Call(Hooks.AddUploadFiles, files);
      return true;
    case ddNothing:
      break;
  }
  return false;
}

void TLinkIntake::ReceiveLinks(std::vector<std::string> links, std::string referer, bool ask) {
  // An empty hand-off adds nothing but still posts PostCheckInfo.
  if (links.empty()) {
    Call(Hooks.PostCheckInfo);
    return;
  }
  // A sender's link from which no service link can be taken (another host or port, a typing error) is
  // reported, not dropped without a word. The links are then found in the batch's text by the same
  // search, so a link is decided once: one that carries a service link (a redirect whose address holds
  // it) is added without the message, and one that is reported is not added.
  std::string foreign;
  // Every link that carries no service link is listed, one per line after the SInvalidUrl text, in
  // a single error box.
  for (const auto& link : links)
    if (!CarriesServiceLink(link)) foreign += "\r\n" + link;
  if (!foreign.empty()) Call(Hooks.ShowError, Text("SInvalidUrl") + foreign);
  std::string text;
  // Joined with CRLF so the batch goes through the same text search as pasted text.
  for (const auto& link : links) text += link + "\r\n";
  // While a batch or its dialog runs, the hand-off is queued; the running RunBatch adds it once
  // that batch ends.
  if (inBatch_) {
    Log(LOG_SYS, "MainForm", "ReceiveLinks: an add dialog is open; the batch waits for it");
    pending_.push_back({std::move(text), std::move(referer), ask});
    return;
  }
  AddLinksFromText({}, text, referer, false, ask);
}

void TLinkIntake::AddUrlActionExecute() {
  // Every non-empty trimmed line goes through AddLink, started at once, with a fixed comment and
  // no referrer; no tray count is shown.
  RunBatch([&] {
    if (!Hooks.AskUrls) return;
    const auto lines = Hooks.AskUrls();
    if (!lines) return;
    Call(Hooks.ShowQueueList);
    if (Hooks.MainWindowVisible && Hooks.MainWindowVisible()) Call(Hooks.ShowDownloadList);
    for (const auto& line : *lines) {
      const std::string link = std::string(Trim(line));
      if (!link.empty()) AddLink(link, "Debug add url", {}, true, true, preferences_.Folder);
    }
    Call(Hooks.PostCheckInfo);
  });
}

void TLinkIntake::PasteUrlActionExecute() {
  TClipboardText clip;
  if (Hooks.ReadClipboard)
    if (auto read = Hooks.ReadClipboard()) clip = std::move(*read);
  // Always opens the add dialog; with no clipboard hook or an unreadable clipboard the dialog gets
  // empty html and text.
  AddLinksFromText(clip.Html, clip.Text, clip.SourceUrl, false, true);
}

void TLinkIntake::DownloadAgain(const std::vector<TFileData*>& items) {
  // Identifiers first: re-queuing frees the items the pointers name.
  std::vector<std::string> ids;
  for (const TFileData* item : items)
    if (item && item->State == fsDone) ids.push_back(item->FileId);
  int requeued = 0;
  // Each identifier is looked up again: a selection naming one item twice re-queues it once, as
  // the second lookup finds the new, unfinished item.
  for (const auto& id : ids) {
    TFileData* item = manager_.FindById(id);
    if (!item || item->State != fsDone) continue;
    RequeueFinished(*item);
    ++requeued;
  }
  // When nothing was re-queued there is no list switch and nothing is posted.
  if (requeued == 0) return;
  Call(Hooks.ShowQueueList);
  Call(Hooks.PostCheckInfo);
  Call(Hooks.PostCheckJob);
}

void TLinkIntake::OpenFiles(const std::vector<std::string>& paths) {
  OpenFilesByExtension(paths);
  // The queue list is shown after opening, even when no path had a known extension.
  Call(Hooks.ShowQueueList);
}

void TLinkIntake::OpenFilesByExtension(const std::vector<std::string>& paths) {
  std::vector<std::string> qvFiles, listFiles;
  for (const auto& path : paths) {
    // Compared upper-case, so "a.Qv" counts; every other extension is skipped without a word.
    const std::string ext = UpperExtension(path);
    if (ext == ".QV")
      qvFiles.push_back(path);
    else if (ext == ".QVLINK" || ext == ".CSV")
      listFiles.push_back(path);
  }
  // Partial downloads are opened before link lists are imported.
  if (!qvFiles.empty()) OpenQvFiles(qvFiles);
  if (!listFiles.empty()) {
    if (Hooks.ImportLinkFiles)
      Hooks.ImportLinkFiles(listFiles);
    else
      // Link-list import is not part of this build: the user learns that the file was not taken.
      for (const auto& path : listFiles)
        Call(Hooks.ShowError, TextFmt("SCanNotOpenFile", {path, "link-list files cannot be imported yet."}));
  }
}

void TLinkIntake::OpenQvFiles(const std::vector<std::string>& paths) {
  int errors = 0;
  std::string messages;
  for (const auto& path : paths) {
    // A file that throws adds its message and the next file is still tried; items opened so far
    // stay.
    try {
      TFileData& item = manager_.OpenQvFile(path);
      Log(LOG_SYS, "MainForm", "OpenQvFiles: " + item.FileId + " from " + path);
      Call(Hooks.AddRow, item, true);
    } catch (const std::exception& e) {
      // The separator goes before every message but the first.
      if (errors++ > 0) messages += "\n\r";
      messages += e.what();
    }
  }
  // PostCheckJob runs even when every file failed.
  Call(Hooks.PostCheckJob);
  // One failure shows its own message; several show the count and all messages through
  // SErrorWithSummary.
  if (errors == 1)
    Call(Hooks.ShowError, messages);
  else if (errors > 1)
    Call(Hooks.ShowError, TextFmt("SErrorWithSummary", {errors, messages}));
}

}  // namespace qv
