/*
 * Connects the main window's commands, pages, loader messages, one-second timer and account tier
 * to the download side. The constructor creates the helpers (queue commands, timer, tray icon,
 * tier, dialogs) and fills their hook functions with calls into the download side's lists,
 * controller and preferences. The destructor unbinds the messages and clears the controller hooks
 * again. RefreshActions feeds the state gathered by ActionInputs through ComputeActionStates onto
 * the actions, and RefreshFileInfo then adjusts the segment map, the error line and some actions
 * for the URL list's selection. An event filter handles minimising to the tray, panel resizes, the
 * warnings panel click and the shutdown menu.
 */
#include "ui/commands/command_side.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "engine/core/closing_flag.h"
#include "engine/download/download_manager.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/core/string_wrapper.h"
#include "engine/core/texts.h"
#include "engine/download/archive_check.h"
#include "ui/account/account_tier.h"
#include "ui/common/qt_text.h"
#include "ui/download/download_side.h"
#include "ui/commands/free_space_report.h"
#include "ui/commands/indicator.h"
#include "ui/app/main_form.h"
#include "ui/app/bind_action.h"
#include "ui/common/message_boxes.h"
#include "ui/common/message_window.h"
#include "ui/common/open_url.h"
#include "ui/commands/property_dialog.h"
#include "ui/common/qv_application.h"
#include "ui/commands/queue_commands.h"
#include "ui/commands/second_timer.h"
#include "ui/commands/segment_map.h"
#include "ui/commands/tray_icon.h"
#include "ui/common/selected_rows.h"
#include "ui/common/tree_moves.h"
#include "ui/account/vexa_forms.h"
#include "ui/intake/drop_data.h"
#include "ui/intake/link_intake.h"
#include "ui/intake/vyq_clipboard.h"
#include "ui/commands/warning_dialog.h"

namespace qv {
namespace {

// The program's small images by index (traffic bands, warnings, trial, premium): drawn here, since the
// images themselves are ours to choose.
QPixmap ImageOf(int index, int size = 16) {
  // Draws the image for an index into a transparent square. 31, 32 and 33 are red, yellow and
  // green discs, 29 and 30 the lit and grey warnings sign, and 7 a blue disc. 19 to 22 are a blue
  // disc with one white quarter. Any other index stays an empty transparent image.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  auto disc = [&](QColor c) {
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  };
  switch (index) {
    case 31: disc(QColor(210, 40, 40)); break;
    case 32: disc(QColor(230, 200, 30)); break;
    case 33: disc(QColor(40, 170, 60)); break;
    case 29:
    case 30: {
      // The warnings sign: lit while a warning waits (blinking with 30), grey otherwise.
      const QPointF corners[] = {{size / 2.0, 1.0}, {size - 1.0, size - 1.5}, {1.0, size - 1.5}};
      p.setBrush(index == 29 ? QColor(250, 180, 0) : QColor(190, 190, 190));
      p.setPen(QPen(index == 29 ? QColor(150, 90, 0) : QColor(130, 130, 130), 1));
      p.drawPolygon(corners, 3);
      p.setPen(QPen(index == 29 ? Qt::black : QColor(100, 100, 100), 2));
      p.drawLine(QPointF(size / 2.0, size * 0.38), QPointF(size / 2.0, size * 0.66));
      p.drawPoint(QPointF(size / 2.0, size * 0.8));
      break;
    }
    case 7: disc(QColor(30, 90, 200)); break;
    case 19: case 20: case 21: case 22: {
      disc(QColor(30, 90, 200));
      p.setBrush(Qt::white);
      // Qt measures angles in sixteenths of a degree, counter-clockwise from three o'clock. Index
      // 19 starts at 0 degrees and covers the upper right quarter; index 21 starts at 180 degrees
      // and covers the lower left quarter.
      p.drawPie(QRectF(3, 3, size - 6, size - 6), (index - 19) * 90 * 16, 90 * 16);
      break;
    }
    default: break;  // others: empty
  }
  return pixmap;
}

// Returns the application's window icon when one is set; otherwise draws a 32-pixel blue disc with
// a white letter.
QIcon ApplicationIcon() {
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon;
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 90, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 28, 28);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(18);
  p.setFont(font);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "Q");
  // The painter is ended before the pixmap is handed to QIcon, so the drawing is finished when it
  // is copied.
  p.end();
  return QIcon(pixmap);
}

// A null label is ignored, since the status panels may be absent. The index is kept as the label's
// ImageIndex property alongside the drawn image.
void SetImage(QLabel* label, int index) {
  if (!label) return;
  label->setProperty("ImageIndex", index);
  label->setPixmap(ImageOf(index));
}

// Empty for a null view or one without a selection model; otherwise the selected row numbers.
std::vector<int> SelectedRows(QTreeView* view) {
  if (!view || !view->selectionModel()) return {};
  return SelectedRowNumbers(*view->selectionModel());
}

// Counts top-level rows only; a missing view or model counts as zero.
int NodeCount(QTreeView* view) { return view && view->model() ? view->model()->rowCount() : 0; }

// The drop indicator's first place, from the main window's top right corner.
constexpr int kFirstRunRightInset = 60;
constexpr int kFirstRunTopInset = 32;

}  // namespace

// ---- the main window's operations of this side ----

QTreeView* TMainForm::ActiveList() const {
  // On the download tab the inner page picks the URL or finished list; on the upload tab it picks
  // one of three upload lists. Any other page index there gives null. Every other tab gives the
  // account list.
  if (IsDownloadPage()) {
    switch (pageControl_->currentIndex()) {
      case 0: return urlList_;
      case 1: return fileList_;
      default: return nullptr;
    }
  }
  if (IsUploadPage()) {
    switch (uploadPageControl_->currentIndex()) {
      case 0: return uploadFileList_;
      case 1: return uploadedFileList_;
      case 2: return finishedFileList_;
      default: return nullptr;
    }
  }
  return acountList_;
}

void TMainForm::ShowTrayMessage(const std::string& text) {
  // These forwarders do nothing until the command side exists.
  if (commands_) commands_->ShowTrayMessage(text);
}

void TMainForm::UpdateTierDisplay() {
  if (commands_) commands_->UpdateTierDisplay();
}

void TMainForm::RefreshActions() {
  if (commands_) commands_->RefreshActions();
}

// ---- TCommandSide ----

TCommandSide::TCommandSide(TMainForm& form) : form_(form), downloads_(*form.Downloads()) {
  // The queue commands, timer and tier must exist before the Bind calls below fill their hooks.
  queue_ = std::make_unique<TQueueCommands>(downloads_.Manager(), downloads_.Preferences, downloads_.Login);
  timer_ = std::make_unique<TSecondTimer>();
  tray_ = std::make_unique<TTrayIcon>();
  // The loader is fetched through a callback each time it is needed, not captured once.
  tier_ = std::make_unique<TAccountTier>(&form, downloads_.Login, downloads_.Preferences,
                                         [&form] { return form.Loader(); });
  warnings_ = std::make_unique<TWarningDialog>(&form);
  propertyDialog_ = std::make_unique<TPropertyDialog>(&form);
  clearLinks_ = std::make_unique<TClearLinksDialog>(&form);
  freeSpace_ = std::make_unique<TFreeSpaceReport>(&form);

  // The segment map sits between the panel's label and the error line.
  if (QWidget* panel = form.FileInfoPanel())
    if (auto* layout = qobject_cast<QVBoxLayout*>(panel->layout())) {
      // Only a vertical box layout takes the map; otherwise segmentMap_ stays null and every map
      // step is skipped. Index 1 places it after the layout's first widget.
      segmentMap_ = new QLabel(panel);
      segmentMap_->setObjectName("SegmentMap");
      segmentMap_->setFixedHeight(14);
      // The map follows the panel's width; its image never holds the window at a size.
      segmentMap_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      // Kept hidden until RefreshFileInfo has a selected item to draw.
      segmentMap_->hide();
      layout->insertWidget(1, segmentMap_);
    }

  BindPages();
  BindMessages();
  BindTimer();
  BindTier();
  // eventFilter tells the four watched objects apart by pointer and event type.
  form.installEventFilter(this);
  if (QWidget* panel = form.FileInfoPanel()) panel->installEventFilter(this);
  if (QLabel* warningsPanel = form.StatusPanel(4)) {
    warningsPanel->installEventFilter(this);
    // The warnings panel starts with the grey sign; the timer's SetWarningImage hook changes it
    // later.
    SetImage(warningsPanel, 30);
  }
  if (QLabel* shutdownPanel = form.StatusPanel(3)) shutdownPanel->installEventFilter(this);
  // Pushes the current tier to the title, status panel and tray tip through ShowTier.
  UpdateTierDisplay();
}

TCommandSide::~TCommandSide() {
  // The timer stops first, so no tick runs into hooks while the rest is taken apart.
  timer_->Stop();
  form_.removeEventFilter(this);
  tray_->Delete();
  // The download side and the message window live on a little longer: nothing of theirs may call
  // into this side any more.
  for (platform::UINT msg : {KEL_LOGIN_INFO, KEL_NEED_UPDATE, KEL_GET_TRIAL, KEL_RELOGIN, KEL_SHOW_DIRECT_LINK_WARNING,
                             KEL_INDICATOR_MOVE, KEL_TRAY})
    form_.Messages().Bind(msg, {});
  // The controller outlives this object, so every hook set in BindMessages is emptied here; a hook
  // left set would call into a destroyed object.
  TDownloadControllerHooks& h = downloads_.Controller().Hooks;
  h.ShowTrayMessage = {};
  h.RefreshActions = {};
  h.RefreshFileInfoPanel = {};
  h.AccountStateChanged = {};
  h.LoginFailed = {};
  h.InvalidLogin = {};
  h.NoVexaNotice = {};
  h.VexaLostNotice = {};
  h.RarTestResult = {};
}

void TCommandSide::BindCommands() {
  // Every handler is registered with this object as the context. Commands passed false start
  // disabled: most get their enabled state from ComputeActionStates. CreateIndicator enables
  // ShowIndicatorAction.
  auto bind = [this](const char* name, std::function<void()> fn, bool enable = true) {
    BindAction(form_, name, std::move(fn), enable, this);
  };
  TQueueCommands& q = *queue_;
  bind("StartAction", [&q] { q.StartItems(false); }, false);
  bind("StartAllAction", [&q] { q.StartItems(true); }, false);
  bind("PauseAction", [&q] { q.PauseItems(false); }, false);
  bind("PauseAllAction", [&q] { q.PauseItems(true); }, false);
  bind("ForcedStartAction", [&q] { q.ForcedStart(); }, false);
  bind("DeleteAction", [&q] { q.Delete(); });
  bind("UploadDeleteAction", [&q] { q.Delete(); });
  bind("MoveUpAction", [this] { MoveSelected(true); }, false);
  bind("MoveDownAction", [this] { MoveSelected(false); }, false);
  // List selection signals are connected only for the URL and finished lists, so the actions are
  // refreshed here explicitly for the other lists.
  bind("SelectAllAction", [this] {
    if (QTreeView* list = form_.ActiveList()) list->selectAll();
    RefreshActions();
  });
  bind("ClearLinkAction", [&q] { q.ClearLinks(); });
  bind("PropertyAction", [&q] { q.Properties(); }, false);
  bind("OpenAction", [&q] { q.OpenDownloadedFile(true); });
  bind("GotoAction", [&q] { q.OpenDownloadedFile(false); });
  bind("OpenRefererAction", [&q] { q.OpenReferers(); });
  bind("OpenQuarvelPageAction", [&q] { q.OpenQuarvelPages(); });
  bind("CopyQuarvelLinkAction", [&q] { q.CopyQuarvelLinks(); }, false);
  bind("CopyRefererLinkAction", [&q] { q.CopyLinks(true); });
  bind("FreeSpaceAction", [this] {
    freeSpace_->FillVolumes();
    // The report covers every item of the URL list, selected or not.
    for (TFileData* item : downloads_.Lists().ItemsOf(true)) freeSpace_->AddItem(*item);
    freeSpace_->ShowReport();
  });
  bind("AboutAction", [this] { tier_->AboutActionExecute(); });
  bind("SupportRequestAction", [] { OpenSupportPage(); });
  bind("ContextHelpAction", [] { OpenManagerPage(); });
  bind("RegisterAction", [] { OpenSignUpPage(); });
  bind("UploadAction", [] { OpenHomePage(); });
  bind("LoginAction", [this] { tier_->LoginActionExecute(); });
  bind("LogoutAction", [this] { tier_->LogoutActionExecute(); }, false);
  bind("VexaModeAction", [this] { tier_->VexaModeActionExecute(); });
  bind("GetTrialAction", [this] { tier_->GetTrialActionExecute(); });
  // The trial command is hidden from the start; the tier decides when it shows.
  if (QAction* trial = form_.Action("GetTrialAction")) trial->setVisible(false);
  bind("HideAction", [this] {
    // Hiding is allowed only while a tray icon exists to bring the window back.
    if (CanHideToTray()) form_.hide();
  });
  bind("ModeRedAction", [this] { SetTrafficMode(0); });
  bind("ModeYellowAction", [this] { SetTrafficMode(1); });
  bind("ModeGreenAction", [this] { SetTrafficMode(2); });
  bind("BigIconAction", [this] { SetBigIcon(true); });
  bind("SmallIconAction", [this] { SetBigIcon(false); });
  // Enabled once the indicator window exists.
  bind("ShowIndicatorAction", [this] {
    // Toggles the stored setting, mirrors it on the check mark, and applies it to the indicator
    // once that exists.
    auto& indicator = downloads_.Preferences.Indicator;
    indicator.Visible = !indicator.Visible;
    if (QAction* a = form_.Action("ShowIndicatorAction")) a->setChecked(indicator.Visible);
    if (indicator_) indicator_->SetVisible(indicator.Visible);
  }, false);
}

void TCommandSide::BindPages() {
  // Page changes.
  QObject::connect(form_.MainPageControl(), &QTabWidget::currentChanged, this, [this] { RefreshActions(); });
  QObject::connect(form_.PageControl(), &QTabWidget::currentChanged, this, [this] {
    // Here the file information goes first, so the action table has the last word on the actions
    // both touch.
    RefreshFileInfo();
    RefreshActions();
  });
  for (QTreeView* list : {form_.UrlList(), form_.FileList()})
    if (list && list->selectionModel())
      QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Here the file information goes last, so with an empty URL-list selection its disabling
        // and hiding override the table's result.
        RefreshActions();
        RefreshFileInfo();
      });

  // The queue commands' hooks.
  TQueueCommandHooks& h = queue_->Hooks;
  TListManager& lists = downloads_.Lists();
  TDownloadController& controller = downloads_.Controller();
  // The list kind maps to ItemsOf's first argument: true for the URL list, false for the finished
  // list.
  h.Items = [&lists](TDownloadList list, bool selectedOnly) {
    return lists.ItemsOf(list == TDownloadList::Url, selectedOnly);
  };
  // The item is refreshed in both models, since the caller does not say which list shows it.
  h.Repaint = [&lists](TFileData& item) {
    lists.UrlModel().RefreshItem(&item);
    lists.FileModel().RefreshItem(&item);
  };
  h.IsUrlListPage = [this] { return form_.IsUrlListPage(); };
  h.IsUploadPage = [this] { return form_.IsUploadPage(); };
  h.IsAcountPage = [this] { return form_.IsAcountPage(); };
  h.PostCheckJob = [&controller] { controller.PostCheckJob(); };
  h.ApplyStart = [&controller](const std::vector<TFileData*>& items) { controller.StartItems(items); };
  h.ApplyPause = [&controller](const std::vector<TFileData*>& items) { controller.PauseItems(items); };
  h.StartDownload = [&controller](TFileData& item) { controller.StartDownload(item); };
  h.ResetSegmentMapCounter = [this] { timer_->ResetSegmentMapCounter(); };
  h.DeleteSelected = [&lists](TDownloadList list) { lists.DeleteSelected(list == TDownloadList::Url); };
  // Forwards only when the upload side has set this function; otherwise it does nothing.
  // UploadCopyLinks below follows the same rule.
  h.UploadDeleteSelected = [this] {
    if (UploadDeleteSelected) UploadDeleteSelected();
  };
  h.ActiveListSelectedCount = [this] { return static_cast<int>(SelectedRows(form_.ActiveList()).size()); };
  h.RemoveItem = [this, &lists](TFileData& item) {
    // The identifier is copied before the item leaves the list, so the manager's Delete does not
    // read from the item afterwards.
    const std::string id = item.FileId;
    lists.RemoveItem(item);
    downloads_.Manager().Delete(id);
  };
  h.RefreshActions = [this] { RefreshActions(); };
  h.ExecutePropertyDialog = [this](TPropertyParams& params) { return propertyDialog_->Execute(params); };
  h.ExecuteClearLinks = [this] { return clearLinks_->Execute(); };
  h.SetClipboardText = [this](const std::string& text) {
    // Through the clipboard monitor, which then does not take our own copy back as new links.
    if (TVyqClipboard* clipboard = form_.ClipboardViewer())
      clipboard->SetText(text);
    else
      QApplication::clipboard()->setText(Q(text));
  };
  h.UploadCopyLinks = [this] {
    if (UploadCopyLinks) UploadCopyLinks();
  };
}

void TCommandSide::BindMessages() {
  TMessageWindow& messages = form_.Messages();
  // Turns a handler without a result into a message handler that returns 0.
  auto none = [](auto fn) {
    return [fn](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
      fn(w, l);
      return 0;
    };
  };
  // The login result goes through the tier first: it stops the time-out and drops an answer that
  // comes after it; the error text's object is freed here in every case.
  messages.Bind(KEL_LOGIN_INFO, none([this](platform::WPARAM w, platform::LPARAM l) {
                  // The wrapper posted in LPARAM is owned from here on and freed when the handler
                  // returns, also when its text is unused.
                  std::unique_ptr<TStringWrapper> text(reinterpret_cast<TStringWrapper*>(l));
                  // WPARAM is unsigned; going through the signed LPARAM keeps a posted -1 as -1
                  // instead of a large positive number.
                  const auto state = static_cast<std::int64_t>(static_cast<platform::LPARAM>(w));
                  tier_->KelLoginInfo(state, state == -1 && text ? text->Text : std::string());
                }));
  messages.Bind(KEL_NEED_UPDATE, none([this](platform::WPARAM w, platform::LPARAM) {
                  // Unlike the trial message below, this value goes to long directly, without the
                  // signed step.
                  tier_->KelNeedUpdate(static_cast<long>(w));
                }));
  messages.Bind(KEL_GET_TRIAL, none([this](platform::WPARAM w, platform::LPARAM) {
                  tier_->KelGetTrial(static_cast<long>(static_cast<platform::LPARAM>(w)));
                }));
  messages.Bind(KEL_RELOGIN, none([this](platform::WPARAM, platform::LPARAM) { tier_->KelRelogin(); }));
  messages.Bind(KEL_SHOW_DIRECT_LINK_WARNING, none([this](platform::WPARAM, platform::LPARAM) {
                  form_.ActivateFromOutside();
                  WarningBox(&form_, Text("SDirectLinkDragDrop"));
                }));
  // Posted by the indicator's OnMoved in CreateIndicator; the place is read back from the
  // indicator and stored in the preferences. Before the indicator exists, the message changes
  // nothing.
  messages.Bind(KEL_INDICATOR_MOVE, [this](platform::WPARAM, platform::LPARAM) {
    if (indicator_) {
      const QPoint p = indicator_->GetPosition();
      downloads_.Preferences.Indicator.X = p.x();
      downloads_.Preferences.Indicator.Y = p.y();
    }
    return platform::LRESULT{0};
  });
  // The indicator's right click arrives here too, posted with kTrayRightUp, so it is served like a
  // right click on the tray icon.
  messages.Bind(KEL_TRAY, none([this](platform::WPARAM, platform::LPARAM l) { tray_->KelTray(static_cast<long>(l)); }));

  TDownloadControllerHooks& h = downloads_.Controller().Hooks;
  h.ShowTrayMessage = [this](const std::string& text) { ShowTrayMessage(text); };
  h.RefreshActions = [this] { RefreshActions(); };
  h.RefreshFileInfoPanel = [this] { RefreshFileInfo(); };
  h.AccountStateChanged = [this] { UpdateTierDisplay(); };
  // Boxes that a handler asks for come after the handler returned.
  h.LoginFailed = [this](const std::string& text) {
    const std::string message = TextFmt("SLoginFailed", {text});
    // The formatted message is captured by value, since the handler's text may be gone when the
    // box opens.
    QTimer::singleShot(0, this, [this, message] { ErrorBox(&form_, message); });
  };
  h.InvalidLogin = [this] { QTimer::singleShot(0, this, [this] { ErrorBox(&form_, Text("SInvalidLogin")); }); };
  h.NoVexaNotice = [this] { tier_->NoVexaForm().open(); };
  h.VexaLostNotice = [this] { tier_->QueueVexaLostNotice(); };
  h.RarTestResult = [this](std::unique_ptr<TRarMessageArg> arg) {
    // A null argument adds no warnings.
    if (arg) AddArchiveWarnings(*warnings_, arg->Result, arg->FileName);
  };
}

void TCommandSide::BindTier() {
  TAccountTierHooks& h = tier_->Hooks;
  h.Action = [this](std::string_view name) { return form_.Action(name); };
  h.ShowTier = [this](const TTierDisplay& d) {
    form_.setWindowTitle(Q(d.Caption));
    if (QLabel* panel = form_.StatusPanel(0)) {
      panel->setText(Q(d.PanelText));
      panel->setToolTip(Q(d.PanelHint));
      // Only the image index is recorded on the panel; no image is drawn for it here.
      panel->setProperty("ImageIndex", d.PanelImage ? 7 : -1);
    }
    // The tray tip is the fixed hint followed, on a new line, by the tier's mode text.
    tray_->SetTip(Text("STrayHint") + "\n" + d.ModeText);
    // The indicator image is recomputed from the login state and the current image, then pushed to
    // the indicator with a sample of -1.
    timer_->SetIndicatorImage(IndicatorImageForState(downloads_.Login.State, timer_->IndicatorImage()));
    FeedIndicator(-1, timer_->IndicatorImage());
  };
  h.StoreColumnLayouts = [this] { downloads_.StoreColumnLayouts(); };
  h.SaveSettings = [this] { form_.SaveSettings(); };
  h.NoteActivity = [this] {
    // Forwards only when the controller's hook is set.
    if (downloads_.Controller().Hooks.NoteActivity) downloads_.Controller().Hooks.NoteActivity();
  };
  h.ApplyLoginResult = [this](std::int64_t state, const std::string& error) {
    downloads_.Controller().KelLoginInfo(state, error);
  };
  h.LoginFinished = [this] {
    if (LoginFinished) LoginFinished();
  };
  // Pauses every item of the URL list, not only the selected ones.
  h.PauseAll = [this] { downloads_.Controller().PauseItems(downloads_.Lists().ItemsOf(true)); };
  h.CloseProgram = [this] { form_.FormClose(); };
}

void TCommandSide::BindTimer() {
  TSecondTimerHooks& h = timer_->Hooks;
  TDownloadController& c = downloads_.Controller();
  TPreferences& prefs = downloads_.Preferences;
  h.RefreshActions = [this] { RefreshActions(); };
  h.Traffic = [&prefs] { return TTrafficValues{prefs.ThreadPerFile, prefs.MaxDownloadFiles}; };
  h.SetTrafficImage = [this](int image) {
    // All three modes are unchecked first, so exactly one mark remains. Image 31 maps to red, 33
    // to green, and any other image to yellow.
    for (const char* name : {"ModeRedAction", "ModeYellowAction", "ModeGreenAction"})
      if (QAction* a = form_.Action(name)) a->setChecked(false);
    const char* current = image == 31 ? "ModeRedAction" : image == 33 ? "ModeGreenAction" : "ModeYellowAction";
    if (QAction* a = form_.Action(current)) a->setChecked(true);
    if (QMenu* menu = form_.Menu("MenuTrafficMode")) {
      menu->setProperty("ImageIndex", image);
      menu->setIcon(QIcon(ImageOf(image)));
    }
    for (auto* button : form_.findChildren<QToolButton*>("TrafficMode")) {
      button->setProperty("ImageIndex", image);
      // Tool buttons get the image drawn at their own icon height rather than the default 16
      // pixels.
      button->setIcon(QIcon(ImageOf(image, button->iconSize().height())));
    }
  };
  h.HasWarnings = [this] { return warnings_->HasWarnings(); };
  h.SetWarningImage = [this](int image) { SetImage(form_.StatusPanel(4), image); };
  h.SetTrialImage = [this](int image) {
    // The trial image is updated only while the trial command is visible.
    if (QAction* a = form_.Action("GetTrialAction"); a && a->isVisible()) {
      a->setProperty("ImageIndex", image);
      a->setIcon(QIcon(ImageOf(image)));
    }
  };
  h.RefreshFileInfo = [this] { RefreshFileInfo(); };
  h.AccountState = [this] { return downloads_.Login.State; };
  h.CountServiceWait = [&c] { c.CountServiceWait(); };
  h.ClearServiceWait = [&c] { c.ClearServiceWait(); };
  h.ServiceWaitSeconds = [&c] { return static_cast<int>(c.ServiceWaitSeconds); };
  h.Connected = [this] { return form_.Connected; };
  h.SetServiceText = [this](const std::string& text) {
    if (QLabel* panel = form_.StatusPanel(2)) panel->setText(Q(text));
  };
  h.FlushSegmentMaps = [this] { downloads_.Manager().FlushSegmentMaps(); };
  h.RestCycleTick = [&c] { c.RestCycleTick(); };
  h.SpeedTick = [this] { downloads_.Manager().SpeedTick(); };
  h.UrlListItems = [this] { return downloads_.Lists().ItemsOf(true); };
  h.Repaint = [this](TFileData& item) { downloads_.Lists().UrlModel().RefreshItem(&item); };
  // Without an upload side the speed text reads n/a.
  h.UploadSpeedText = [this] { return UploadSpeedText ? UploadSpeedText() : std::string("n/a"); };
  h.SetSpeedText = [this](const std::string& text) {
    if (QLabel* panel = form_.StatusPanel(1)) panel->setText(Q(text));
  };
  h.UpdateIndicator = [this](double sample, int image) { FeedIndicator(sample, image); };
  h.CheckStalledDownloads = [&c] { c.CheckStalledDownloads(); };
  h.PeriodicChecks = [this] {
    // The rows' texts (progress, speed, time left) follow the one-second tick.
    downloads_.Lists().Refresh();
    if (PeriodicChecks) PeriodicChecks();
  };
}

void TCommandSide::AutoLogin() { tier_->AutoLogin(); }

void TCommandSide::AddTrayIcon() {
  QMenu* popup = tray_->Popup();
  // Cleared first, so a repeated call does not duplicate the entries. A "-" adds a separator, and
  // names without an action are skipped.
  popup->clear();
  QAction* restore = popup->addAction(Q(Text("SQuarvel")));
  QObject::connect(restore, &QAction::triggered, this, [this] { form_.ActivateFromOutside(); });
  for (const char* name : {"HideAction", "-", "VexaModeAction", "LoginAction", "LogoutAction", "-", "ExitAction"}) {
    if (std::string_view(name) == "-")
      popup->addSeparator();
    else if (QAction* a = form_.Action(name))
      popup->addAction(a);
  }
  tray_->ShowMainWindow = [this] { form_.ActivateFromOutside(); };
  tray_->BringToFront = [this] {
    form_.raise();
    form_.activateWindow();
  };
  // Where no tray exists, balloons fall back to the in-window label.
  tray_->ShowWithoutTray = [this](const std::string& title, const std::string& text, int timeoutMs) {
    return ShowWindowBalloon(title, text, timeoutMs);
  };
  tray_->Add(ApplicationIcon(), Text("STrayHint"));
  // Runs after Add, so the tier's tray tip replaces the plain hint.
  UpdateTierDisplay();
}

bool TCommandSide::ShowWindowBalloon(const std::string& title, const std::string& text, int timeoutMs) {
  // Without a tray the balloon shows in the main window's lower right corner.
  if (!windowBalloon_) {
    // The label and its timer connection are made once, on first use.
    windowBalloon_ = new QLabel(&form_);
    windowBalloon_->setObjectName("TrayBalloon");
    windowBalloon_->setWordWrap(true);
    windowBalloon_->setMargin(8);
    windowBalloon_->setStyleSheet("background: #ffffe1; color: black; border: 1px solid #767676;");
    windowBalloonTimer_.setSingleShot(true);
    QObject::connect(&windowBalloonTimer_, &QTimer::timeout, windowBalloon_, &QWidget::hide);
  }
  // Both texts are HTML-escaped, so their characters show literally inside the rich-text label.
  windowBalloon_->setText("<b>" + Q(title).toHtmlEscaped() + "</b><br>" + Q(text).toHtmlEscaped());
  // Half the window width, kept between 120 and 320 pixels. A 500-pixel window gives 250, a
  // 1000-pixel one 320, and a 200-pixel one 120.
  windowBalloon_->setFixedWidth(std::min(320, std::max(120, form_.width() / 2)));
  windowBalloon_->adjustSize();
  // The bottom edge sits 8 pixels above the status bar, or above the window's bottom when there is
  // none.
  const int bottom = form_.height() - (form_.statusBar() ? form_.statusBar()->height() : 0) - 8;
  windowBalloon_->move(form_.width() - windowBalloon_->width() - 8, bottom - windowBalloon_->height());
  windowBalloon_->raise();
  windowBalloon_->show();
  // Restarting the single-shot timer replaces the time-out of an earlier balloon still showing.
  windowBalloonTimer_.start(timeoutMs);
  return true;
}

bool TCommandSide::CanHideToTray() const { return TTrayIcon::Available() && tray_->IsAdded(); }

void TCommandSide::ApplyIconSize() { SetBigIcon(downloads_.Preferences.BigIcon); }

void TCommandSide::CheckVersion() { tier_->CheckVersion(); }

void TCommandSide::StartTimer() {
  downloads_.StopOwnTimer();
  timer_->Start();
}

void TCommandSide::CreateIndicator() {
  indicator_ = std::make_unique<TIndicator>();
  TIndicator& ind = *indicator_;
  TIndicatorSettings& stored = downloads_.Preferences.Indicator;
  if (downloads_.Preferences.FirstTime) {
    // The first run puts it near the main window's top right corner, where the user sees it, whatever
    // the settings hold; the window's place is the one the start-up gives it a few steps later. The
    // place is kept as a move of the indicator would keep it, also while it is hidden.
    const QRect window = form_.StartBounds();
    // Example: a start rectangle with left 100 and width 800 gives x = 900 - 60 = 840, and top 50
    // gives y = 82.
    ind.MoveTo(window.left() + window.width() - kFirstRunRightInset, window.top() + kFirstRunTopInset);
    // The stored values are read back from the indicator rather than taken from the requested
    // point.
    const QPoint placed = ind.GetPosition();
    stored.X = placed.x();
    stored.Y = placed.y();
  } else {
    ind.MoveTo(stored.X, stored.Y);
  }
  ind.SetAlphaBlend(stored.AlphaBlend);
  const platform::HWND owner = form_.Handle();
  // Moves and right clicks are posted to the main window's message queue rather than handled
  // inline.
  ind.OnMoved = [owner] { platform::PostMessage(owner, KEL_INDICATOR_MOVE, 0, 0); };
  ind.OnRightClick = [owner] { platform::PostMessage(owner, KEL_TRAY, 0, kTrayRightUp); };
  ind.OnDoubleClick = [this] { form_.ActivateFromOutside(); };
  ind.AcceptsData = [](const QMimeData& data) { return IsUsableDrop(&data); };
  ind.OnDrop = [this](const QMimeData& data) {
    // The drop goes through Guarded and reaches the link intake only when the window has one.
    Guarded([&] {
      if (TLinkIntake* intake = form_.LinkIntake()) intake->DropData(&data);
    });
  };
  if (QAction* show = form_.Action("ShowIndicatorAction")) {
    show->setEnabled(true);
    show->setChecked(stored.Visible);
  }
  ind.SetVisible(stored.Visible);
}

void TCommandSide::ApplyIndicatorSettings() {
  // Does nothing before CreateIndicator has run.
  if (!indicator_) return;
  indicator_->SetAlphaBlend(downloads_.Preferences.Indicator.AlphaBlend);
  indicator_->SetVisible(downloads_.Preferences.Indicator.Visible);
}

void TCommandSide::FeedIndicator(double sample, int image) {
  if (!indicator_) return;
  // The image is set only when it changes; a sample is added on every call.
  if (image != indicator_->ImageIndex()) indicator_->SetImageIndex(image);
  indicator_->AddSample(sample);
}

void TCommandSide::UpdateTierDisplay() { tier_->UpdateTierDisplay(); }

void TCommandSide::ShowTrayMessage(const std::string& text) {
  // The preference silences every balloon that passes through here.
  if (downloads_.Preferences.NoMessageInTray) return;
  tray_->ShowBalloon(10, text, Text("SQuarvel"), bkInfo);
}

TActionInputs TCommandSide::ActionInputs() const {
  TActionInputs in;
  in.DownloadTab = form_.IsDownloadPage();
  in.UploadTab = form_.IsUploadPage();
  in.AcountTab = form_.IsAcountPage();
  in.UrlListPage = form_.IsUrlListPage();
  // The finished-list page is taken as any download page other than the URL list.
  in.FileListPage = in.DownloadTab && !in.UrlListPage;
  in.UploadFilesPage = form_.IsUploadFilesPage();
  in.UploadedPage = form_.IsUploadedPage();
  in.UploadLinksPage = form_.IsUploadLinksPage();
  QTreeView* active = form_.ActiveList();
  in.ActiveNodes = NodeCount(active);
  in.ActiveSelectedRows = SelectedRows(active);
  in.Account = downloads_.Login.State;
  // The URL list's selected items are read whatever page is shown, so the URL rules always see
  // them.
  const std::vector<TFileData*> selected = downloads_.Lists().ItemsOf(true, true);
  in.UrlSelectedStates.reserve(selected.size());
  in.UrlSelectedScheduled.reserve(selected.size());
  for (const TFileData* item : selected) {
    in.UrlSelectedStates.push_back(item->State);
    in.UrlSelectedScheduled.push_back(item->Scheduled);
  }
  in.FileListSelected = static_cast<int>(SelectedRows(form_.FileList()).size());
  // An upload answer the upload side has not set counts as false.
  in.UploadStartable = UploadStartable && UploadStartable();
  in.UploadPausable = UploadPausable && UploadPausable();
  return in;
}

void TCommandSide::RefreshActions() {
  // No pending messages are handled here: a loader handler must never run in the middle of a tick.
  for (const auto& [name, state] : ComputeActionStates(ActionInputs())) {
    QAction* action = form_.Action(name);
    if (!action) {
      // A name without an action may be a menu; only its visibility applies then.
      if (QMenu* menu = form_.Menu(name); menu && state.Visible) menu->menuAction()->setVisible(*state.Visible);
      continue;
    }
    // A command that nothing handles yet stays disabled whatever the page and the selection say.
    if (state.Enabled) action->setEnabled(*state.Enabled && action->property(kBoundProperty).toBool());
    if (state.Visible) action->setVisible(*state.Visible);
    if (state.Checked) action->setChecked(*state.Checked);
  }
}

void TCommandSide::ShowSegmentMap(bool visible) {
  if (segmentMap_) segmentMap_->setVisible(visible);
}

void TCommandSide::RefreshFileInfo() {
  if (!form_.IsUrlListPage()) return;
  // The error line is looked up by object name in the file information panel; without a panel it
  // is null and skipped.
  auto* error = form_.FileInfoPanel() ? form_.FileInfoPanel()->findChild<QLabel*>("ErrorMessage") : nullptr;
  const auto selected = downloads_.Lists().ItemsOf(true, true);
  if (!selected.empty()) {
    // Deleting is enabled here whenever the URL list has a selection, whatever the table gave.
    if (QAction* del = form_.Action("DeleteAction")) del->setEnabled(true);
    // Only the first selected item is shown.
    const TFileData& item = *selected.front();
    if (segmentMap_) {
      // The map is 18 pixels narrower than the panel, but at least 3: a 200-pixel panel gives 182,
      // a 10-pixel one 3.
      const int width = std::max(3, form_.FileInfoPanel()->width() - 2 * 9);
      segmentMap_->setPixmap(QPixmap::fromImage(DrawSegmentMap(item.Bits, width, segmentMap_->height())));
      segmentMap_->setProperty("SegmentCount", static_cast<int>(item.Bits.size()));
      ShowSegmentMap(true);
    }
    if (error) {
      // The error text shows only for invalid-URL and error states, and only when it is not empty.
      const bool show = (item.State == fsInvalidUrl || item.State == fsError) && !item.ErrorText.empty();
      error->setText(show ? Q(item.ErrorText) : QString());
      error->setVisible(show);
    }
    return;
  }
  ShowSegmentMap(false);
  if (error) error->hide();
  // With nothing selected on the URL list, these actions are disabled and the finished-list
  // commands hidden, overriding the table until the next refresh.
  for (const char* name : {"PropertyAction", "StartAction", "PauseAction", "ForcedStartAction", "DeleteAction",
                           "MoveUpAction", "MoveDownAction"})
    if (QAction* a = form_.Action(name)) a->setEnabled(false);
  for (const char* name : {"OpenAction", "GotoAction", "DownloadAgainAction"})
    if (QAction* a = form_.Action(name)) a->setVisible(false);
}

void TCommandSide::MoveSelected(bool up) {
  QTreeView* list = form_.ActiveList();
  TListManager& lists = downloads_.Lists();
  // Only the URL and finished lists can be reordered; any other list returns without a change.
  TDownloadListModel* model = list == form_.UrlList()    ? &lists.UrlModel()
                              : list == form_.FileList() ? &lists.FileModel()
                                                         : nullptr;
  if (!model) return;
  // The items are copied before the model is cleared, since the rebuild draws on this copy.
  const std::vector<TFileData*> rows = model->Items();
  std::vector<bool> selected(rows.size(), false);
  for (int row : SelectedRows(list))
    if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) selected[static_cast<std::size_t>(row)] = true;
  const std::vector<int> order = up ? MoveSelectedUpOrder(selected) : MoveSelectedDownOrder(selected);
  model->Clear();
  // order[i] is the old row placed at new position i; with order {1,0,2}, old row 1 becomes row 0.
  for (int old : order) model->Append(rows[static_cast<std::size_t>(old)]);
  // The moved rows stay selected.
  QItemSelection selection;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (selected[static_cast<std::size_t>(order[i])]) {
      const QModelIndex index = model->index(static_cast<int>(i), 0);
      selection.select(index, index);
    }
  // The new selection replaces the old one, covering the moved rows at their new places.
  list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  RefreshActions();
}

void TCommandSide::SetTrafficMode(int mode) {
  TPreferences& prefs = downloads_.Preferences;
  const TTrafficValues before{prefs.ThreadPerFile, prefs.MaxDownloadFiles};
  // Mode 0 is red, 2 green, and any other value yellow; each is derived from the current values.
  const TTrafficValues after = mode == 0 ? TrafficRed(before) : mode == 2 ? TrafficGreen(before) : TrafficYellow(before);
  // Settings are saved only when the mode changes something.
  if (after == before) return;
  prefs.ThreadPerFile = after.ThreadPerFile;
  prefs.MaxDownloadFiles = after.MaxDownloadFiles;
  form_.SaveSettings();
}

void TCommandSide::SetBigIcon(bool big) {
  downloads_.Preferences.BigIcon = big;
  if (QAction* a = form_.Action("BigIconAction")) a->setChecked(big);
  if (QAction* a = form_.Action("SmallIconAction")) a->setChecked(!big);
  // Each tab has a big and a small toolbar; exactly one of each pair is shown.
  for (const char* name : {"BigToolbar", "UploadBigToolbar", "AcountBigToolbar"})
    if (auto* bar = form_.findChild<QToolBar*>(name)) bar->setVisible(big);
  for (const char* name : {"SmallToolbar", "UploadSmallToolbar", "AcountSmallToolbar"})
    if (auto* bar = form_.findChild<QToolBar*>(name)) bar->setVisible(!big);
}

bool TCommandSide::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_ && event->type() == QEvent::WindowStateChange) {
    // Minimising hides the window to the tray, but only where a tray exists to bring it back from.
    if (form_.isMinimized() && CanHideToTray())
      QTimer::singleShot(0, this, [this] {
        form_.hide();
        form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
      });
  } else if (watched == form_.FileInfoPanel() && event->type() == QEvent::Resize) {
    // The segment map is redrawn at the panel's new width.
    RefreshFileInfo();
  } else if (watched == form_.StatusPanel(4) && event->type() == QEvent::MouseButtonRelease) {
    if (warnings_->HasWarnings()) warnings_->ShowWarnings();
    // The click is consumed even when there is no warning to show.
    return true;
  } else if (watched == form_.StatusPanel(3) && event->type() == QEvent::ContextMenu) {
    // The shutdown panel's own menu: what to do after the downloads.
    if (QMenu* popup = form_.Menu("ShutdownPopup")) popup->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    // The context menu event is consumed whether or not the popup menu exists.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
