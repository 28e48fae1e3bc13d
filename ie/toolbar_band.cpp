/*
 * Provides a toolbar band whose SetSite builds one Qt form, hands it the browser and publishes the
 * form's hidden window handle as a browser property, so the page scanner can post scan reports to
 * it. Each report resets the logo and starts or stops a half-second blink, depending on whether
 * the browser's has-links property equals 1. The main button and the bold menu item post
 * download-all to the scanner window; the other items add the page's host to the ignore list, open
 * the options or show the about text. form_ is a QPointer and turns null when CloseDW or the
 * parent widget deletes the form, so every band method checks it. Outside Explorer, each window
 * and focus method returns E_FAIL.
 */
#include "ie/toolbar_band.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "ie/common_utils.h"
#include "ie/ie_module.h"
#include "ie/link_expression.h"
#include "ie/options_dialog.h"
#include "ie/plugin_langs.h"
#include "ie/plugin_options.h"
#include "ie/tool_button.h"
#include "platform/widget_windows.h"

namespace qv::ie {

using namespace platform;
using namespace std::chrono_literals;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The product's logo mark, 32 x 32 on white: image 0 at rest, image 1 lit for the blink.
QPixmap LogoImage(bool lit) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? QColor(255, 170, 0) : QColor(46, 160, 67));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(13, 7, 6, 11));
  const QPointF arrow[3] = {QPointF(8, 17), QPointF(24, 17), QPointF(16, 26)};
  p.drawPolygon(arrow, 3);
  return pixmap;
}

}  // namespace

class TfmBrenmorToolbar : public QWidget {
 public:
  explicit TfmBrenmorToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName("TfmBrenmorToolbar");
    // Without a parent the form would be a top-level window, so it is made frameless; with a
    // parent it is a plain child widget.
    setWindowFlags(parent ? Qt::Widget : Qt::FramelessWindowHint);
    // setFixedSize sets both the minimum and the maximum to 193 x 35; lowering the minimum
    // afterwards leaves the width free between 35 and 193 while the height stays 35.
    setFixedSize(193, 35);
    setMinimumSize(35, 35);
    images_[0] = LogoImage(false);
    images_[1] = LogoImage(true);
    btnQVMain_ = new QToolButton(this);
    btnQVMain_->setObjectName("btnQVMain");
    btnQVMain_->setAutoRaise(true);
    btnQVMain_->setGeometry(1, 1, 33, 32);
    btnQVMain_->setIconSize(QSize(32, 32));
    btnQVAdd_ = new QToolButton(this);
    btnQVAdd_->setObjectName("btnQVAdd");
    btnQVAdd_->setAutoRaise(true);
    btnQVAdd_->setArrowType(Qt::DownArrow);
    btnQVAdd_->setGeometry(35, 1, 14, 32);
    pMenu_ = new QMenu(this);
    pMenu_->setObjectName("pMenu");
    tbiDownThemAll_ = pMenu_->addAction(QString());
    tbiDownThemAll_->setObjectName("tbiDownThemAll");
    QFont bold = tbiDownThemAll_->font();
    bold.setBold(true);
    tbiDownThemAll_->setFont(bold);
    pMenu_->setDefaultAction(tbiDownThemAll_);
    tbiAddToIgnore_ = pMenu_->addAction(QString());
    tbiAddToIgnore_->setObjectName("tbiAddToIgnore");
    tbiOptions_ = pMenu_->addAction(QString());
    tbiOptions_->setObjectName("tbiOptions");
    tbiAbout_ = pMenu_->addAction(QString());
    tbiAbout_->setObjectName("tbiAbout");
    tmrBlink_ = new QTimer(this);
    tmrBlink_->setObjectName("tmrBlink");
    tmrBlink_->setInterval(500);
    // Each tick flips between image 0 and image 1.
    connect(tmrBlink_, &QTimer::timeout, this, [this] { UpdateBtnImg(currentImage_ == 0 ? 1 : 0); });
    connect(btnQVMain_, &QToolButton::clicked, this, [this] { DownloadAll(); });
    connect(tbiDownThemAll_, &QAction::triggered, this, [this] { DownloadAll(); });
    connect(btnQVAdd_, &QToolButton::clicked, this, [this] {
      PrepareMenu();
      // The menu opens below the add button: the add button's x and the main button's bottom edge,
      // mapped from form to screen coordinates.
      pMenu_->popup(mapToGlobal(QPoint(btnQVAdd_->x(), btnQVMain_->geometry().bottom())));
    });
    connect(tbiAddToIgnore_, &QAction::triggered, this, [this] {
      // The lock is checked again here because it may have been taken after PrepareMenu disabled
      // nothing.
      if (!IsOptionsFormLocked()) AddPageHostToIgnoreList(browser_.Get());
    });
    connect(tbiOptions_, &QAction::triggered, this, [this] {
      // The texts are rebuilt only when ShowOptionsDialog returns true.
      if (ShowOptionsDialog()) Localize();
    });
    connect(tbiAbout_, &QAction::triggered, this,
            [] { ShowInfoMessageFmt(LangText(lsAboutText), ComponentVersion()); });
    // currentImage_ starts at -1, so this first call always sets the icon.
    UpdateBtnImg(0);
    // The hidden window is the form's mailbox: only the page-scanned message acts, and every
    // message returns 0.
    window_ = CreateWindow([this](UINT msg, WPARAM, LPARAM) {
      if (msg == WM_QV_PAGE_SCANNED) {
        UpdateBtnImg(0);
        if (PageHasLinks())
          tmrBlink_->start();
        else
          tmrBlink_->stop();
      }
      return LRESULT{0};
    });
    SetWindowWidget(window_, this);
    Localize();
  }
  ~TfmBrenmorToolbar() override {
    // The binding made in the constructor is removed before the window itself is destroyed.
    SetWindowWidget(window_, nullptr);
    DestroyWindow(window_);
  }

  HWND Window() const { return window_; }
  void SetBrowser(TComPtr<IWebBrowser2> browser) { browser_ = std::move(browser); }
  int CurrentImage() const { return currentImage_; }
  bool Blinking() const { return tmrBlink_->isActive(); }
  QSize MainButtonSize() const { return btnQVMain_->size(); }
  QSize AddButtonSize() const { return btnQVAdd_->size(); }

  void Localize() {
    QFont f = font();
    f.setFamily("Tahoma");
    setFont(f);
    btnQVMain_->setToolTip(Q(LangText(lsDownAll)));
    tbiDownThemAll_->setText(Q(LangText(lsDownAll)));
    tbiAddToIgnore_->setText(Q(LangText(lsDontHighlightThisDomen)));
    tbiOptions_->setText(Q(LangText(lsOptions)));
    tbiAbout_->setText(Q(LangText(lsAbout)));
  }

  void PrepareMenu() {
    ApplyOptionsLanguage();  // another window may have changed the language
    Localize();
    const bool locked = IsOptionsFormLocked();
    tbiAddToIgnore_->setEnabled(!locked);
    tbiOptions_->setEnabled(!locked);
    // Download all is greyed out when the page has no links, while the main button stays clickable
    // and just posts the request.
    tbiDownThemAll_->setEnabled(PageHasLinks());
  }

  bool PageHasLinks() const {
    if (!browser_) return false;
    TVariant v;
    // The result code is not checked; only an ordinal equal to 1 counts as having links, so 0, 2,
    // a non-number or a failed read all mean none.
    browser_->GetProperty(kPropHasLinks, &v);
    auto n = v.AsOrdinal();
    return n && *n == 1;
  }

  void DownloadAll() {
    if (HWND scanner = ScannerWindowOf(browser_.Get())) PostMessage(scanner, WM_QV_DOWNLOAD_ALL, 0, 0);
  }

  void UpdateBtnImg(int index) {
    // A repeated index changes nothing, so a scan report that leaves the state unchanged does not
    // reset the icon.
    if (index == currentImage_) return;
    currentImage_ = index;
    btnQVMain_->setIcon(QIcon(images_[index]));
  }

  // Finds an action by the object name set in the constructor, for example "tbiOptions".
  QAction* MenuAction(const char* name) const { return pMenu_->findChild<QAction*>(name); }

 private:
  QToolButton* btnQVMain_;
  QToolButton* btnQVAdd_;
  QMenu* pMenu_;
  QAction* tbiDownThemAll_;
  QAction* tbiAddToIgnore_;
  QAction* tbiOptions_;
  QAction* tbiAbout_;
  QTimer* tmrBlink_;
  QPixmap images_[2];
  // -1 means no image has been shown yet.
  int currentImage_ = -1;
  HWND window_ = 0;
  TComPtr<IWebBrowser2> browser_;
};

void AddPageHostToIgnoreList(IWebBrowser2* browser) {
  // Without a browser, a URL or a host in that URL, nothing happens and the user is not told.
  if (!browser) return;
  const std::string url = browser->LocationURL();
  if (url.empty()) return;
  const std::string host = ExtractHost(url);
  if (host.empty()) return;
  bool listed = false;
  // The callback may run under a 1500 ms limit; it returns whether it added the host. A host
  // already listed gets its own message whatever UpdateOptions returns.
  const bool saved = UpdateOptions(1500ms, [&](TQVPlugin_Options& options) {
    listed = options.IgnoreList().IndexOf(host) != -1;
    if (!listed) options.IgnoreList().AddHost(host);
    return !listed;
  });
  // Announced only after a real save: a file that could not be written changes nothing.
  if (listed)
    ShowInfoMessage(LangText(lsMesHostAlreadyInList));
  else if (saved)
    ShowInfoMessageFmt(LangText(lsMesHostAdded), host);
}

TBrenmor_IE_Toolbar::TBrenmor_IE_Toolbar() : TComObject(IeModule()) {}
// data() is null when the form is already gone, and deleting null does nothing.
TBrenmor_IE_Toolbar::~TBrenmor_IE_Toolbar() { delete form_.data(); }

// The cast holds because EnsureToolbarForm is the only place that fills form_, and it always
// stores a TfmBrenmorToolbar.
TfmBrenmorToolbar* TBrenmor_IE_Toolbar::Form() const { return static_cast<TfmBrenmorToolbar*>(form_.data()); }

HRESULT TBrenmor_IE_Toolbar::GetWindow(HWND* out) {
  if (IsInsideExplorer()) return E_FAIL;
  if (!out) return E_POINTER;
  *out = form_ ? Form()->Window() : 0;
  return S_OK;
}

HRESULT TBrenmor_IE_Toolbar::ShowDW(bool show) {
  if (IsInsideExplorer()) return E_FAIL;
  if (form_) form_->setVisible(show);
  return S_OK;
}

// Afterwards form_ is null, so the other methods give their no-form answers until a later SetSite
// builds a new form.
HRESULT TBrenmor_IE_Toolbar::CloseDW(std::uint32_t) {
  if (IsInsideExplorer()) return E_FAIL;
  if (form_) form_->hide();
  delete form_.data();  // "qvtoolwnd" keeps the old number; handles are never reused, so posts to it just fail
  return S_OK;
}

HRESULT TBrenmor_IE_Toolbar::GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode, TDeskBandInfo* info) {
  if (IsInsideExplorer()) return E_FAIL;
  if (!info) return E_POINTER;
  bandId_ = bandId;
  viewMode_ = viewMode;
  // Without a form the constructor's button sizes are used: 33 x 32 and 14 x 32, so the minimum is
  // (33 + 14 + 4, 32 + 4) = (51, 36).
  const QSize main = form_ ? Form()->MainButtonSize() : QSize(33, 32);
  const QSize add = form_ ? Form()->AddButtonSize() : QSize(14, 32);
  if (info->mask & DBIM_MINSIZE) info->minSize = {main.width() + add.width() + 4, main.height() + 4};
  if (info->mask & DBIM_MAXSIZE) info->maxSize = {0, 0};
  if (info->mask & DBIM_INTEGRAL) info->integral = {1, 1};
  if (info->mask & DBIM_ACTUAL) info->actualSize = {0, 0};
  if (info->mask & DBIM_TITLE) info->title.fill('\0');
  if (info->mask & DBIM_MODEFLAGS) info->modeFlags = 0;
  info->mask &= ~DBIM_BKCOLOR;  // the default background
  return S_OK;
}

HRESULT TBrenmor_IE_Toolbar::UIActivateIO(bool activate, const void*) {
  if (IsInsideExplorer()) return E_FAIL;
  // Deactivation needs no action.
  if (activate && form_) form_->setFocus();
  return S_OK;
}

HRESULT TBrenmor_IE_Toolbar::HasFocusIO() {
  if (IsInsideExplorer()) return E_FAIL;
  // With no focus widget, or one outside the form, the answer is S_FALSE.
  return form_ && form_->isAncestorOf(QApplication::focusWidget()) ? S_OK : S_FALSE;
}

HRESULT TBrenmor_IE_Toolbar::GetClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLASS_Brenmor_IE_Toolbar;
  return S_OK;
}

// Nothing is stored, so the size is 0; a null pointer still succeeds.
HRESULT TBrenmor_IE_Toolbar::GetSizeMax(std::uint64_t* size) {
  if (size) *size = 0;
  return S_OK;
}

HRESULT TBrenmor_IE_Toolbar::SetSite(IUnknown* site) {
  if (IsInsideExplorer()) return E_FAIL;
  // Runs on every call, including the release with a null site.
  EnsureComponentStarted();
  if (!site) {
    // Releasing drops only the input site; browser_ and the form stay.
    inputSite_.Reset();
    return S_OK;
  }
  auto window = ComQuery<IOleWindow>(site);
  if (!window) return E_FAIL;
  // The window this call writes becomes the parent the form is created under.
  window->GetWindow(&parentWindow_);
  auto inputSite = ComQuery<IInputObjectSite>(site);
  if (!inputSite) return E_FAIL;
  inputSite_ = inputSite;
  // The browser is reached through the site's command target; if any query fails, browser_ keeps
  // its earlier value and the form is still made.
  if (auto target = ComQuery<IOleCommandTarget>(site)) {
    if (auto provider = ComQuery<IServiceProvider>(target.Get())) {
      TComPtr<IWebBrowser2> browser;
      if (Succeeded(provider->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, browser.Put()))) browser_ = browser;
    }
  }
  // Fails only when no form exists and none can be made.
  return EnsureToolbarForm() ? S_OK : E_FAIL;
}

HRESULT TBrenmor_IE_Toolbar::GetSite(const IID& iid, void** out) {
  return GetSiteInterface(inputSite_.Get(), iid, out);
}

bool TBrenmor_IE_Toolbar::EnsureToolbarForm() {
  if (form_) return true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;  // no widgets without one
  // The parent is the widget that WindowWidget gives for the site's window; when that widget is
  // destroyed, Qt deletes the form with it.
  auto* form = new TfmBrenmorToolbar(WindowWidget(parentWindow_));
  form_ = form;
  form->SetBrowser(browser_);
  // Without a browser the form has nobody to publish its window to; its buttons then do nothing.
  if (browser_) browser_->PutProperty(kPropToolbarWindow, TVariant(WindowToProperty(form->Window())));
  return true;
}

TComPtr<IUnknown> CreateToolbarBand() { return MakeComObject<TBrenmor_IE_Toolbar, IUnknown>(); }

}  // namespace qv::ie
