/*
 * Computes each command's enabled, visible and checked state from a snapshot of pages, list
 * selection, account state and upload answers. Only the fields a rule sets are filled; the rest
 * stay empty, so the caller leaves those properties of the action as they are.
 */
#include "ui/commands/action_states.h"

#include <algorithm>

namespace qv {
namespace {

// True when any of the given states is one of the wanted ones; an empty list gives false.
bool AnyState(const std::vector<TFileState>& states, std::initializer_list<TFileState> wanted) {
  return std::any_of(states.begin(), states.end(), [&](TFileState s) {
    return std::find(wanted.begin(), wanted.end(), s) != wanted.end();
  });
}

}  // namespace

std::map<std::string, TActionState> ComputeActionStates(const TActionInputs& in) {
  std::map<std::string, TActionState> out;
  // out[name] creates an entry with all three fields empty on first use, so a name gets only the
  // fields its rules set.
  auto enable = [&](const char* name, bool value) { out[name].Enabled = value; };
  auto show = [&](const char* name, bool value) { out[name].Visible = value; };

  const int selected = static_cast<int>(in.ActiveSelectedRows.size());
  const bool hasSelection = selected > 0;
  const bool hasNodes = in.ActiveNodes > 0;

  // The copy command works on every selected list except the upload files page.
  enable("CopyQuarvelLinkAction", hasSelection && !in.UploadFilesPage);
  const bool exportable = hasSelection && (in.UploadLinksPage || in.AcountTab);
  for (const char* name : {"UploadExportAsUrls", "UploadExportAsForum", "UploadExportAsBlog"}) enable(name, exportable);
  show("UploadExportMenu", in.UploadLinksPage);

  // Enabled when some selected row lies below the top block of as many rows as are selected. Rows
  // {0,1} with two selected give 0>1 and 1>1, both false, so it is disabled; rows {0,2} give 2>1,
  // so it is enabled.
  enable("MoveUpAction", std::any_of(in.ActiveSelectedRows.begin(), in.ActiveSelectedRows.end(),
                                     [&](int row) { return row > selected - 1; }));
  // The mirror of the rule above. With 5 nodes and rows {3,4} selected the bound is 5-2=3, neither
  // row is below it, so it is disabled.
  enable("MoveDownAction", std::any_of(in.ActiveSelectedRows.begin(), in.ActiveSelectedRows.end(),
                                       [&](int row) { return row < in.ActiveNodes - selected; }));

  // Starting is refused while a login is in progress; pausing below has no such condition.
  const bool startAll = in.UrlListPage && in.Account != asLoggingIn && hasNodes;
  enable("StartAllAction", startAll);
  enable("StartAction", startAll && AnyState(in.UrlSelectedStates, {fsPaused, fsError, fsQuotaExceeded}));
  const bool pauseAll = in.UrlListPage && hasNodes;
  enable("PauseAllAction", pauseAll);
  enable("PauseAction", pauseAll && AnyState(in.UrlSelectedStates, {fsWaiting, fsStarting, fsDownloading}));

  const bool uploadAll = in.UploadFilesPage && hasNodes;
  enable("UploadStartAllAction", uploadAll);
  enable("UploadStartAction", uploadAll && in.UploadStartable);
  enable("UploadPauseAllAction", uploadAll);
  enable("UploadPauseAction", uploadAll && in.UploadPausable);
  enable("UploadExportAction", (in.UploadLinksPage || in.AcountTab) && hasNodes);

  enable("PropertyAction", in.DownloadTab && hasSelection);
  // Delete works on the shown download list; the file-information panel alone would leave it disabled
  // on the finished list once the queue list was seen without a selection.
  enable("DeleteAction", in.DownloadTab && hasSelection);
  // Forced start needs the Vexa account state, and is shown on the URL list page whatever its
  // enabled state.
  enable("ForcedStartAction", in.UrlListPage && in.Account == asVexa &&
                                  AnyState(in.UrlSelectedStates, {fsWaiting, fsPaused, fsError, fsQuotaExceeded}));
  enable("SchedulerAction", in.UrlListPage);
  // An empty URL-list selection makes all_of true, so the mark shows as checked.
  out["SchedulerAction"].Checked = std::all_of(in.UrlSelectedScheduled.begin(), in.UrlSelectedScheduled.end(),
                                               [](bool s) { return s; });
  // Open and Go to need exactly one selected row in the finished list; Download again needs at
  // least one.
  const bool oneFinished = in.FileListPage && in.FileListSelected == 1;
  show("OpenAction", oneFinished);
  show("GotoAction", oneFinished);
  show("DownloadAgainAction", in.FileListPage && in.FileListSelected > 0);
  show("ForcedStartAction", in.UrlListPage);
  return out;
}

}  // namespace qv
