// The main window's controls: commands, menus, the three tabs with their toolbars and lists, and the
// status bar. Command handlers are bound by the parts of the program that own them; a command nobody
// handles yet stays disabled.
#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/app/bind_action.h"
#include "ui/common/list_columns.h"
#include "ui/app/main_form.h"

namespace qv {
namespace {

// The bit of each tab in a menu's tag: a menu is shown while its tab is.
constexpr int kTagNone = 0, kTagDownload = 1, kTagUpload = 2, kTagAcount = 4, kTagAll = 7;
// Used by MakeList: a list's smallest height is its header, this many rows, a horizontal scroll
// bar and its two frame edges.
constexpr int kMinimumRows = 4;  // rows a list shows at the window's smallest size

// One command's entry in kActions: the object name that Action() looks it up by, the caption with
// & before its access key, and the hint, which becomes the tool tip unless it is empty.
struct TActionDef {
  const char* Name;
  const char* Caption;
  const char* Hint;
};

// Captions are the built-in English texts; the language tables replace them at run time.
const TActionDef kActions[] = {
    // Program and account
    {"ExitAction", "E&xit", "Exit the application"},
    {"HideAction", "Minimize Main Window", "Minimization of Main Windows to tray."},
    {"LoginAction", "Log&in", "Log in to your Quarvel account"},
    {"LogoutAction", "Log&out", "Log out of your Quarvel account"},
    {"RegisterAction", "&Register", "Register at Quarvel"},
    {"VexaModeAction", "VEXA mode", "VEXA mode"},
    {"GetTrialAction", "Get Trial VEXA term!", "Get Trial VEXA term"},
    {"PreferencesAction", "&Options...", "Program options"},
    {"TuneColumnsAction", "Setup columns...", "Setup columns"},
    {"SmallIconAction", "Small icons", "Show small icons in an application toolbar."},
    {"BigIconAction", "Big Icons", "Show big icons in an application toolbar."},
    {"ShowIndicatorAction", "Show Indicator", "Show the drop indicator"},
    {"ModeRedAction", "Low", "Low traffic"},
    {"ModeYellowAction", "Average", "Average traffic"},
    {"ModeGreenAction", "High", "High traffic"},
    {"SchedulerDialogAction", "&Scheduler...", "Scheduler"},
    {"ShutdownNoneAction", "Do not do anything after downloading", ""},
    {"ShutdownSleepAction", "Sleep after downloading", ""},
    {"ShutdownOffAction", "Shutdown after downloading", ""},
    {"ContextHelpAction", "&Help", "Help"},
    {"SupportRequestAction", "Support request...", "Send a support request"},
    {"AboutAction", "&About...", "About QV Manager"},
    // Diagnostics: the hidden System menu's commands (no language key names them).
    {"DebugShowVerboseAction", "Show CURL Verbose", ""},
    {"DebugShowErrorLogAction", "Show error log", ""},
    {"DebugShowLogAction", "Show log", ""},
    {"ExportDebugInfoAction", "Export debug information", ""},
    {"DebugAction", "Debug Action", ""},
    // Download queue
    {"AddUrlAction", "Add &URL", "Add a link"},
    {"PasteUrlAction", "&Paste...", "Paste links"},
    {"OpenQvAction", "&Open Qv File...", "Open a partial download"},
    {"ImportLinkAction", "Import Links...", "Import a links file"},
    {"ExportLinkAction", "Export links...", "Export the links to a file"},
    {"StartAction", "Start", "Start the selected downloads"},
    {"PauseAction", "Pause", "Pause the selected downloads"},
    {"StartAllAction", "Start all", "Start all downloads"},
    {"PauseAllAction", "Pause all", "Pause all downloads"},
    {"ForcedStartAction", "Forced start", "Start the selected download now"},
    {"DeleteAction", "Delete", "Delete the selected items"},
    {"MoveUpAction", "Move up", "Move the selected items up"},
    {"MoveDownAction", "Move down", "Move the selected items down"},
    {"SelectAllAction", "Select all", "Select all items"},
    {"ClearLinkAction", "Clear...", "Clear links"},
    {"PropertyAction", "Property", "Properties of the selected items"},
    {"SchedulerAction", "Scheduler", "Download the selected items by the schedule"},
    {"OpenAction", "Open file", "Open the downloaded file"},
    {"GotoAction", "Open folder", "Show the downloaded file in its folder"},
    {"DownloadAgainAction", "Download Again", "Download the selected files again"},
    {"CopyQuarvelLinkAction", "Copy Quarvel link", "Copy the Quarvel links"},
    {"CopyRefererLinkAction", "Copy referer link", "Copy the referer links"},
    {"OpenRefererAction", "Open referer", "Open the referer pages"},
    {"OpenQuarvelPageAction", "Open Quarvel page", "Open the Quarvel pages"},
    {"FreeSpaceAction", "Free space report...", "Free space report"},
    // Upload tab
    {"UploadAddFileAction", "Add files...", "Add files to upload"},
    {"UploadStartAction", "Start", "Start the selected uploads"},
    {"UploadStartAllAction", "Start all", "Start all uploads"},
    {"UploadPauseAction", "Pause", "Pause the selected uploads"},
    {"UploadPauseAllAction", "Pause all", "Pause all uploads"},
    {"UploadDeleteAction", "Remove files", "Remove the selected files"},
    {"UploadShowFtpServers", "Show FTP servers...", "Setup FTP servers"},
    {"UploadExportAction", "Export", "Export Uploaded Links"},
    {"UploadExportAsUrls", "As URL", ""},
    {"UploadExportAsForum", "As Forum", ""},
    {"UploadExportAsBlog", "As Blog", ""},
    {"UploadAction", "Open upload page", "Open upload page"},
    // Account tab
    {"AcountRefreshAction", "Refresh", "Refresh"},
    {"AcountMakeNewFolderAction", "Make new folder...", "Make new folder"},
    {"AcountMoveToFolderAction", "Move to folder...", "Move to folder"},
    {"AcountRemoveFileAction", "Remove Files", "Remove Files"},
};

// Maps a command name to a standard style icon; the table is built on the first call.
// SP_CustomBase means "no icon", and AddAction checks for that value before it sets one.
QStyle::StandardPixmap IconOf(std::string_view name) {
  static const std::map<std::string_view, QStyle::StandardPixmap> icons = {
      {"AddUrlAction", QStyle::SP_FileDialogNewFolder},  {"PasteUrlAction", QStyle::SP_FileDialogContentsView},
      {"OpenQvAction", QStyle::SP_DialogOpenButton},     {"StartAction", QStyle::SP_MediaPlay},
      {"PauseAction", QStyle::SP_MediaPause},            {"StartAllAction", QStyle::SP_MediaSeekForward},
      {"PauseAllAction", QStyle::SP_MediaStop},          {"DeleteAction", QStyle::SP_TrashIcon},
      {"MoveUpAction", QStyle::SP_ArrowUp},              {"MoveDownAction", QStyle::SP_ArrowDown},
      {"PropertyAction", QStyle::SP_FileDialogInfoView}, {"PreferencesAction", QStyle::SP_FileDialogDetailedView},
      {"ExitAction", QStyle::SP_DialogCloseButton},      {"AboutAction", QStyle::SP_MessageBoxInformation},
      {"ContextHelpAction", QStyle::SP_DialogHelpButton}, {"LoginAction", QStyle::SP_DialogYesButton},
      {"UploadAddFileAction", QStyle::SP_FileIcon},      {"UploadStartAction", QStyle::SP_MediaPlay},
      {"UploadPauseAction", QStyle::SP_MediaPause},      {"UploadStartAllAction", QStyle::SP_MediaSeekForward},
      {"UploadPauseAllAction", QStyle::SP_MediaStop},    {"UploadDeleteAction", QStyle::SP_TrashIcon},
      {"UploadExportAction", QStyle::SP_DialogSaveButton}, {"UploadAction", QStyle::SP_DriveNetIcon},
      {"AcountRefreshAction", QStyle::SP_BrowserReload}, {"AcountMakeNewFolderAction", QStyle::SP_FileDialogNewFolder},
      {"AcountMoveToFolderAction", QStyle::SP_DirIcon},  {"AcountRemoveFileAction", QStyle::SP_TrashIcon},
      {"GotoAction", QStyle::SP_DirOpenIcon},            {"OpenAction", QStyle::SP_FileIcon},
  };
  auto it = icons.find(name);
  return it == icons.end() ? QStyle::SP_CustomBase : it->second;
}

// Builds a flat, multi-row-select list whose empty model holds the given columns. The view is
// named so the rest of the program can find it by name.
QTreeView* MakeList(const char* name, const std::vector<TColumnDef>& columns, QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setObjectName(name);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAlternatingRowColors(true);
  // The last column keeps its own width instead of taking the remaining space of the header.
  view->header()->setStretchLastSection(false);
  view->setModel(new TEmptyListModel(columns, view));
  ApplyDefaultColumns(view, columns);
  // However small the window is made, each list shows its header and a few rows.
  const QStyle* style = view->style();
  // One row is the taller of the font and a small icon, plus 6 pixels; e.g. font 13 and icon 16
  // give a row of 22.
  const int row = std::max(view->fontMetrics().height(), style->pixelMetric(QStyle::PM_SmallIconSize)) + 6;
  // With a 24-pixel header, rows of 22, a 16-pixel scroll bar and a 1-pixel frame: 24 + 4*22 + 16
  // + 2 = 130 pixels.
  view->setMinimumHeight(view->header()->sizeHint().height() + kMinimumRows * row +
                         style->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * view->frameWidth());
  return view;
}

// A right click on the list's header opens the column menu there.
void AttachHeaderMenu(QTreeView* list, QMenu* menu) {
  // The header's viewport coordinates are mapped to the screen so the menu opens under the click.
  // Because the menu is the connection's context object, the connection ends when the menu is
  // destroyed.
  QHeaderView* header = list->header();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(header, &QWidget::customContextMenuRequested, menu,
                   [header, menu](const QPoint& pos) { menu->popup(header->viewport()->mapToGlobal(pos)); });
}

// The object name lets the rest of the program find the label by name (for example for its
// caption).
QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// Creates one command owned by the window and records it under its name, which is how menus,
// toolbars, lists and controllers reach it.
QAction* TMainForm::AddAction(const char* name, const QString& caption, const QString& hint) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  // The hint is a tool tip only: the status bar's panels (account, speeds, service messages) stay in
  // sight while the mouse is over a command.
  if (!hint.isEmpty()) action->setToolTip(hint);
  // Commands missing from IconOf's table get no icon, so they show as text only.
  const auto icon = IconOf(name);
  if (icon != QStyle::SP_CustomBase) action->setIcon(style()->standardIcon(icon));
  // Every command starts disabled; the part that owns it binds its handler and its state.
  action->setEnabled(false);
  // emplace keeps the first entry for a name, so Action() can find a command only if its name
  // appears once in kActions.
  actions_.emplace(name, action);
  return action;
}

// Must run before BuildMenus and the tab builders, because those look up every item through
// Action() and would get null for a command that does not exist yet.
void TMainForm::BuildActions() {
  for (const auto& def : kActions) AddAction(def.Name, QString::fromUtf8(def.Caption), QString::fromUtf8(def.Hint));

  // These commands hold an on/off state that their menus and buttons display.
  for (const char* name : {"SmallIconAction", "BigIconAction", "ShowIndicatorAction", "SchedulerAction",
                           "ShutdownNoneAction", "ShutdownSleepAction", "ShutdownOffAction", "ModeRedAction",
                           "ModeYellowAction", "ModeGreenAction"})
    Action(name)->setCheckable(true);
  // A QActionGroup is exclusive by default, so at most one shutdown mode is checked at a time; the
  // same applies to the icon size below.
  auto* shutdownGroup = new QActionGroup(this);
  for (const char* name : {"ShutdownNoneAction", "ShutdownSleepAction", "ShutdownOffAction"})
    shutdownGroup->addAction(Action(name));
  auto* iconGroup = new QActionGroup(this);
  for (const char* name : {"SmallIconAction", "BigIconAction"}) iconGroup->addAction(Action(name));
  // Small icons checked at the start matches MakeToolbar, which shows only the small toolbars.
  Action("SmallIconAction")->setChecked(true);

  Action("HideAction")->setVisible(false);  // visible only while the window is shown
  Action("ContextHelpAction")->setShortcut(QKeySequence(Qt::Key_F1));
  // Del belongs to the list that has the focus: the download lists delete their items, the account
  // list removes its files.
  Action("DeleteAction")->setShortcut(QKeySequence(Qt::Key_Delete));
  // With a widget context, each Del shortcut fires only while the list it was added to has the
  // focus. This keeps the two Del commands from competing, and it is why the tab builders add them
  // to their lists.
  Action("DeleteAction")->setShortcutContext(Qt::WidgetShortcut);
  Action("AcountRemoveFileAction")->setShortcut(QKeySequence(Qt::Key_Delete));
  Action("AcountRemoveFileAction")->setShortcutContext(Qt::WidgetShortcut);

  // Exit is the only handler bound in this file; all other commands stay disabled until their
  // owners bind them.
  BindAction(*this, "ExitAction", [this] { ExitActionExecute(); }, true);
}

// Sub-menus and pop-ups are created before the bar menus because addMenu resolves an item name as
// a menu first, so the sub-menu names must already exist in menus_.
void TMainForm::BuildMenus() {
  auto addMenu = [this](const char* name, const QString& title, int tag,
                        const std::vector<const char*>& items) -> QMenu* {
    auto* menu = menuBar()->addMenu(title);
    menu->setObjectName(name);
    // The tag holds the tab bits from kTagDownload..kTagAcount; UpdateMenuToolbar reads it back to
    // decide which tabs show this menu.
    menu->menuAction()->setData(tag);
    for (const char* item : items) {
      // Items are read as follows: "-" is a separator, a name found in menus_ is nested as a
      // sub-menu, and any other name is taken as a command.
      if (std::string_view(item) == "-")
        menu->addSeparator();
      else if (QMenu* sub = Menu(item))
        menu->addMenu(sub);
      else
        menu->addAction(Action(item));
    }
    menus_.emplace(name, menu);
    // barMenus_ keeps creation order, and UpdateMenuToolbar puts the bar back in this order.
    // menuBar()->addMenu above has already placed the menu in the bar; the first UpdateMenuToolbar
    // call trims it.
    barMenus_.push_back(menu);
    return menu;
  };
  auto makeSubMenu = [this](const char* name, const QString& title, const std::vector<const char*>& items) {
    // Sub-menus and pop-ups belong to the window and not to the bar, so they go into menus_ but
    // never into barMenus_.
    auto* menu = new QMenu(title, this);
    menu->setObjectName(name);
    for (const char* item : items) menu->addAction(Action(item));
    menus_.emplace(name, menu);
  };
  // Both are nested by name later: the traffic mode in the Options menu and the download toolbars,
  // the export formats in the Upload Action menu.
  makeSubMenu("MenuTrafficMode", tr("Traffic mode"), {"ModeRedAction", "ModeYellowAction", "ModeGreenAction"});
  makeSubMenu("UploadExportMenu", tr("Export"), {"UploadExportAsUrls", "UploadExportAsForum", "UploadExportAsBlog"});
  // Pop-up menus: the shutdown mode at the status bar's shutdown panel, the column setup at the
  // download lists' headers.
  makeSubMenu("ShutdownPopup", {}, {"ShutdownNoneAction", "ShutdownSleepAction", "ShutdownOffAction"});
  makeSubMenu("HeaderPopup", {}, {"TuneColumnsAction"});

  // kTagAll (7) shows the menu on all three tabs; kTagDownload or kTagUpload limits it to one tab.
  addMenu("FileMenu", tr("&File"), kTagAll,
          {"OpenQvAction", "ImportLinkAction", "ExportLinkAction", "-", "HideAction", "ExitAction"});
  addMenu("UserMenu", tr("&User"), kTagAll,
          {"LoginAction", "LogoutAction", "RegisterAction", "-", "VexaModeAction", "GetTrialAction"});
  // Add URL is a toolbar command only.
  addMenu("ActionMenu", tr("&Action"), kTagDownload,
          {"PasteUrlAction", "-", "StartAction", "PauseAction", "ForcedStartAction", "StartAllAction", "PauseAllAction",
           "-", "DeleteAction", "MoveUpAction", "MoveDownAction", "SelectAllAction", "ClearLinkAction", "-",
           "SchedulerAction", "PropertyAction"});
  addMenu("DownloadMenu", tr("&Download"), kTagDownload,
          {"OpenAction", "GotoAction", "DownloadAgainAction", "-", "CopyQuarvelLinkAction", "CopyRefererLinkAction",
           "OpenQuarvelPageAction", "OpenRefererAction", "-", "FreeSpaceAction"});
  addMenu("UploadActionMenu", tr("&Action"), kTagUpload,
          {"UploadAddFileAction", "-", "UploadStartAction", "UploadPauseAction", "UploadStartAllAction",
           "UploadPauseAllAction", "-", "UploadDeleteAction", "UploadExportAction", "UploadExportMenu",
           "CopyQuarvelLinkAction"});
  // Access keys are unique among the menus and captions shown together (User and Options are always
  // there).
  addMenu("UploadMenu", tr("Up&load"), kTagUpload, {"UploadAction"});
  addMenu("UploadOptionsMenu", tr("Upload o&ptions"), kTagUpload, {"UploadShowFtpServers"});
  addMenu("OptionsMenu", tr("&Options"), kTagAll,
          {"PreferencesAction", "TuneColumnsAction", "-", "SmallIconAction", "BigIconAction", "ShowIndicatorAction",
           "MenuTrafficMode", "-", "SchedulerDialogAction", "ShutdownNoneAction", "ShutdownSleepAction",
           "ShutdownOffAction"});
  addMenu("HelpMenu", tr("&Help"), kTagAll, {"ContextHelpAction", "SupportRequestAction", "-", "AboutAction"});
  // The diagnostics' commands belong to the main menu's System menu, which is never shown: they exist
  // and run when invoked, but the menus offer them to nobody. It is on no tab, so the bar never holds
  // it: a hidden menu in the bar would still open by its access key.
  QMenu* system = addMenu("SystemMenu", tr("&System"), kTagNone,
                          {"DebugShowVerboseAction", "DebugShowErrorLogAction", "DebugShowLogAction",
                           "ExportDebugInfoAction", "DebugAction"});
  // Hidden as well, so the menu stays out of sight until UpdateMenuToolbar first rebuilds the bar
  // and leaves out its tag of 0.
  system->menuAction()->setVisible(false);
}

// Builds one tab's toolbar from names: "-" is a separator, a menu name becomes a drop-down button,
// and anything else is a command. The big and small variants share the same QAction objects, so a
// command's enabled and checked state shows on both.
QToolBar* TMainForm::MakeToolbar(const char* name, bool big, const std::vector<const char*>& actions) {
  auto* bar = new QToolBar(this);
  bar->setObjectName(name);
  bar->setMovable(false);
  const int extent = big ? 32 : 16;
  bar->setIconSize(QSize(extent, extent));
  bar->setToolButtonStyle(big ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
  for (const char* item : actions) {
    if (std::string_view(item) == "-") {
      bar->addSeparator();
    } else if (QMenu* menu = Menu(item)) {
      auto* button = new QToolButton(bar);
      // The traffic-mode button is named "TrafficMode"; every other menu button takes its menu's
      // name.
      button->setObjectName(std::string_view(item) == "MenuTrafficMode" ? "TrafficMode" : item);
      button->setMenu(menu);
      // InstantPopup opens the menu on any click, because the button has no command of its own to
      // run.
      button->setPopupMode(QToolButton::InstantPopup);
      button->setText(menu->title());
      button->setToolTip(menu->title());
      button->setToolButtonStyle(bar->toolButtonStyle());
      bar->addWidget(button);
    } else {
      bar->addAction(Action(item));
    }
  }
  // Each tab builds both sizes, and only the small one is visible at first.
  bar->setVisible(!big);  // the small icons are shown until the icon-size setting says otherwise
  return bar;
}

// Builds the Download tab: the two toolbars, then a page control whose page 0 is Urls (the URL
// list plus the file info panel) and page 1 is Files. IsUrlListPage depends on this order.
QWidget* TMainForm::BuildDownloadTab() {
  auto* tab = new QWidget;
  tab->setObjectName("DownloadSheet");
  auto* layout = new QVBoxLayout(tab);
  const std::vector<const char*> items = {"AddUrlAction", "PasteUrlAction", "OpenQvAction", "-", "StartAction",
                                          "PauseAction", "StartAllAction", "PauseAllAction", "-", "DeleteAction",
                                          "MoveUpAction", "MoveDownAction", "-", "PropertyAction",
                                          "PreferencesAction", "MenuTrafficMode", "VexaModeAction"};
  layout->addWidget(MakeToolbar("BigToolbar", true, items));
  layout->addWidget(MakeToolbar("SmallToolbar", false, items));

  pageControl_ = new QTabWidget(tab);
  pageControl_->setObjectName("PageControl");
  // A stretch of 1 lets the page control, and with it the lists, take the height the toolbars do
  // not need.
  layout->addWidget(pageControl_, 1);

  auto* urls = new QWidget;
  urls->setObjectName("Urls");
  auto* urlsLayout = new QVBoxLayout(urls);
  QLabel* urlListLabel = MakeLabel("UrlListLabel", tr("Url &List:"), urls);
  urlsLayout->addWidget(urlListLabel);
  urlList_ = MakeList("UrlList", kUrlListColumns, urls);
  // The buddy makes the label's access key (Alt+L) move the focus to the list.
  urlListLabel->setBuddy(urlList_);
  urlsLayout->addWidget(urlList_, 1);
  fileInfoPanel_ = new QFrame(urls);
  fileInfoPanel_->setObjectName("FileInfoPanel");
  auto* infoLayout = new QVBoxLayout(fileInfoPanel_);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  QLabel* fileInfoLabel = MakeLabel("FileInfoLabel", tr("File &Info:"), fileInfoPanel_);
  // This label's access key also moves the focus to the URL list, because the panel has no control
  // of its own.
  fileInfoLabel->setBuddy(urlList_);
  infoLayout->addWidget(fileInfoLabel);
  auto* errorLine = MakeLabel("ErrorMessage", {}, fileInfoPanel_);
  errorLine->setStyleSheet("color: red; font-weight: bold;");
  // The red error line starts hidden; the info panel's minimum height keeps room for it.
  errorLine->hide();
  infoLayout->addWidget(errorLine);
  fileInfoPanel_->setMinimumHeight(48);
  urlsLayout->addWidget(fileInfoPanel_);
  pageControl_->addTab(urls, tr("Urls"));

  auto* files = new QWidget;
  files->setObjectName("Files");
  auto* filesLayout = new QVBoxLayout(files);
  QLabel* fileListLabel = MakeLabel("FileListLabel", tr("File &List:"), files);
  filesLayout->addWidget(fileListLabel);
  fileList_ = MakeList("FileList", kFileListColumns, files);
  fileListLabel->setBuddy(fileList_);
  filesLayout->addWidget(fileList_, 1);
  // Adding the command to both lists lets the WidgetShortcut Del work in whichever of the two has
  // the focus.
  urlList_->addAction(Action("DeleteAction"));
  fileList_->addAction(Action("DeleteAction"));
  // Both download lists share the one HeaderPopup, which holds the column setup command.
  AttachHeaderMenu(urlList_, Menu("HeaderPopup"));
  AttachHeaderMenu(fileList_, Menu("HeaderPopup"));
  pageControl_->addTab(files, tr("Files"));
  return tab;
}

// Builds the Upload tab: its two toolbars, then the pages Upload, Uploaded and History at indexes
// 0, 1 and 2. IsUploadFilesPage, IsUploadedPage and IsUploadLinksPage test exactly those indexes.
QWidget* TMainForm::BuildUploadTab() {
  auto* tab = new QWidget;
  tab->setObjectName("UploadSheet");
  auto* layout = new QVBoxLayout(tab);
  const std::vector<const char*> items = {"UploadAddFileAction", "-", "UploadStartAction", "UploadPauseAction",
                                          "UploadStartAllAction", "UploadPauseAllAction", "-", "UploadDeleteAction",
                                          "UploadExportAction", "-", "UploadAction"};
  layout->addWidget(MakeToolbar("UploadBigToolbar", true, items));
  layout->addWidget(MakeToolbar("UploadSmallToolbar", false, items));

  uploadPageControl_ = new QTabWidget(tab);
  uploadPageControl_->setObjectName("UploadPageControl");
  layout->addWidget(uploadPageControl_, 1);

  // Adds one labelled page holding one list, and returns the list so its member pointer can be
  // set.
  auto addPage = [this](const char* sheet, const QString& caption, const char* labelName, const QString& label,
                        const char* listName, const std::vector<TColumnDef>& columns) {
    auto* page = new QWidget;
    page->setObjectName(sheet);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(MakeLabel(labelName, label, page));
    QTreeView* list = MakeList(listName, columns, page);
    pageLayout->addWidget(list, 1);
    uploadPageControl_->addTab(page, caption);
    return list;
  };
  uploadFileList_ = addPage("UploadFilesSheet", tr("Upload"), "UploadFilesLabel", tr("Uploaded files:"),
                            "UploadFileList", kUploadFileListColumns);
  uploadedFileList_ = addPage("UploadedSheet", tr("Uploaded"), "UploadedFilesLabel", tr("Uploaded files:"),
                              "UploadedFileList", kUploadedFileListColumns);
  finishedFileList_ = addPage("UploadLinksSheet", tr("History"), "UploadCompleteFiles", tr("Upload history:"),
                              "FinishedFileList", kFinishedFileListColumns);
  return tab;
}

// Builds the Account tab: its two toolbars and the account list directly below them, with no page
// control and no label.
QWidget* TMainForm::BuildAcountTab() {
  auto* tab = new QWidget;
  tab->setObjectName("AcountSheet");
  auto* layout = new QVBoxLayout(tab);
  const std::vector<const char*> items = {"AcountRefreshAction", "-", "AcountMakeNewFolderAction",
                                          "AcountMoveToFolderAction", "AcountRemoveFileAction"};
  layout->addWidget(MakeToolbar("AcountBigToolbar", true, items));
  layout->addWidget(MakeToolbar("AcountSmallToolbar", false, items));
  acountList_ = MakeList("AcountList", kAcountListColumns, tab);
  // This makes Del run AcountRemoveFileAction only while the account list has the focus.
  acountList_->addAction(Action("AcountRemoveFileAction"));
  layout->addWidget(acountList_, 1);
  return tab;
}

// Builds the five permanent status bar panels, stored by index for StatusPanel(). Panel i also
// carries i in its "Tag" property.
void TMainForm::BuildStatusBar() {
  statusBar()->setObjectName("StatusBar");
  // Widths by panel index: account 200 and speeds 130 as minimums; the 300 for the centre panel is
  // not used, since it takes the rest; the two icon panels get 20 each.
  const int widths[] = {200, 130, 300, 20, 20};
  for (int i = 0; i < 5; ++i) {
    auto* panel = new QLabel(statusBar());
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    panel->setProperty("Tag", i);
    // Each panel is a sunken box of its own, so the two small icon panels can be found and clicked.
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (i >= 3) {
      // The frame is added on both sides, so with a 1-pixel frame an icon panel is exactly 22
      // pixels wide.
      panel->setFixedWidth(widths[i] + 2 * panel->frameWidth());
      panel->setAlignment(Qt::AlignCenter);
    } else if (i != 2) {
      // The centre panel takes what is left; the account and speed panels keep their widths.
      panel->setMinimumWidth(widths[i]);
    }
    if (i == 2) {
      // Whatever text it shows, the centre panel never pushes the other panels.
      panel->setSizePolicy(QSizePolicy::Ignored, panel->sizePolicy().verticalPolicy());
      panel->setAlignment(Qt::AlignCenter);
      panel->setStyleSheet("color: red; font-weight: bold;");
    }
    if (i == 0) panel->setStyleSheet("color: blue;");
    // Permanent: no passing message ever covers the account, the speeds or the icons.
    statusBar()->addPermanentWidget(panel, i == 2 ? 1 : 0);
    statusPanels_.push_back(panel);
  }
}

// Rebuilds the menu bar so that it holds only the menus whose tag includes the current tab's bit.
void TMainForm::UpdateMenuToolbar() {
  // Anything that is neither the Download nor the Upload tab counts as Account. For example, on
  // Upload (bit 2) the bar holds File, User, the Upload Action menu, Upload, Upload options,
  // Options and Help; System (tag 0) is always left out.
  const int bit = IsDownloadPage() ? kTagDownload : IsUploadPage() ? kTagUpload : kTagAcount;
  // The bar holds only the shown tab's menus: a hidden menu would still hold its access key and take
  // the key press of a shown one with the same letter.
  QList<QAction*> shown;
  for (QMenu* menu : barMenus_)
    if ((menu->menuAction()->data().toInt() & bit) != 0) shown << menu->menuAction();
  // When the bar already holds exactly these menus in this order, nothing is rebuilt.
  if (menuBar()->actions() == shown) return;
  // Every action is removed before the shown ones are added back, so the bar keeps barMenus_ order
  // whatever it held before.
  for (QAction* action : menuBar()->actions()) menuBar()->removeAction(action);
  menuBar()->addActions(shown);
}

QAction* TMainForm::Action(std::string_view name) const {
  // The transparent comparator lets a string_view look up the map without building a std::string.
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Names come out sorted, because they are read from a std::map.
std::vector<std::string> TMainForm::ActionNames() const {
  std::vector<std::string> names;
  for (const auto& entry : actions_) names.push_back(entry.first);
  return names;
}

QMenu* TMainForm::Menu(std::string_view name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

QLabel* TMainForm::StatusPanel(int index) const {
  // Any index outside 0..4, negative ones included, gives nullptr.
  return index >= 0 && index < static_cast<int>(statusPanels_.size()) ? statusPanels_[index] : nullptr;
}

// The predicates compare tab indexes (0 Download, 1 Upload, 2 Account), so they require
// mainPageControl_ to exist and its tabs to have been added in that order.
bool TMainForm::IsDownloadPage() const { return mainPageControl_->currentIndex() == 0; }
bool TMainForm::IsUploadPage() const { return mainPageControl_->currentIndex() == 1; }
bool TMainForm::IsAcountPage() const { return mainPageControl_->currentIndex() == 2; }
// The sub-page checks require the matching main tab as well, so a stale sub-page index on a hidden
// tab never counts.
bool TMainForm::IsUrlListPage() const { return IsDownloadPage() && pageControl_->currentIndex() == 0; }
bool TMainForm::IsUploadFilesPage() const { return IsUploadPage() && uploadPageControl_->currentIndex() == 0; }
bool TMainForm::IsUploadedPage() const { return IsUploadPage() && uploadPageControl_->currentIndex() == 1; }
bool TMainForm::IsUploadLinksPage() const { return IsUploadPage() && uploadPageControl_->currentIndex() == 2; }

}  // namespace qv
