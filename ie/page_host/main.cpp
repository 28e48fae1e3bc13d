// qv-page-host: shows a page the way a browser shows it to the page-scanner component. Like the browser,
// it loads the browser helper objects, toolbar bands and command-bar buttons registered for it in the
// registry (and only those), creates a browser window object per page, opens the page from a file or an
// http(s) address, fires the browser's events and lets the components' objects do their work.
//
//   qv-page-host [--headless] [--plugin LIB] [--out FILE] [--url ADDRESS] [--answer 10|6|2] [--dont-show]
//                [--click left|middle|right:INDEX]... [--button] [--toolbar] [--ignore-site] [--about] PAGE
//
// --plugin loads the page-scanner component's three objects from LIB instead, whatever is registered (for
// development). --url shows a saved page under the address it was saved from.
//
// With a display (and without --headless) it shows a window with the toolbar band and the page, whose
// spans can be clicked. Without one it runs the given actions in order, prints what the components did
// ("groups N", "haslinks N", "blinking yes|no", "message: ...", "asked", "click ...: ...") and writes the
// decorated document to --out.
#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "ie/ie_ids.h"
#include "ie/ie_module.h"
#include "ie/page_host/browser_extensions.h"
#include "ie/page_host/host_site.h"
#include "platform/browser/browser_bars.h"
#include "platform/browser/html_page.h"
#include "platform/com/server_library.h"
#include "platform/env.h"
#include "platform/qt_bridge.h"
#include "platform/qt_messages.h"
#include "platform/usage.h"
#include "platform/widget_windows.h"

namespace {

using namespace platform;
namespace ie = qv::ie;

struct TOptions {
  bool headless = false;
  std::string plugin;
  std::string out;
  int answer = ie::kAnswerThis;
  bool dontShow = false;
  std::vector<std::string> actions;  // "click:left:0", "button", "toolbar", "ignore-site"
  std::string page;
  std::string url;  // the address a saved page is shown under (default: where it was read from)
};

std::optional<TOptions> ParseArgs(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--plugin" || a == "--out" || a == "--answer" || a == "--click" || a == "--url") {
      auto v = next();
      if (!v) return std::nullopt;
      if (a == "--plugin") o.plugin = *v;
      if (a == "--out") o.out = *v;
      if (a == "--answer") o.answer = std::atoi(v->c_str());
      if (a == "--click") o.actions.push_back("click:" + *v);
      if (a == "--url") o.url = *v;
    } else if (a == "--dont-show") {
      o.dontShow = true;
    } else if (a == "--button" || a == "--toolbar" || a == "--ignore-site" || a == "--about") {
      o.actions.push_back(a.substr(2));
    } else if (!a.empty() && a[0] != '-' && o.page.empty()) {
      o.page = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.page.empty()) return std::nullopt;
  return o;
}

constexpr const char* kUsage =
    "usage: qv-page-host [--headless] [--plugin LIB] [--out FILE] [--url ADDRESS] [--answer 10|6|2] [--dont-show]\n"
    "                    [--click left|middle|right:INDEX]... [--button] [--toolbar] [--ignore-site] [--about] PAGE\n"
    "Shows PAGE (a file or an http(s) address) as a browser shows it to the components registered for the\n"
    "browser (register the page scanner with: qv-regsvr libBrenmor_IE_COM.so). With a display it opens a\n"
    "window whose link buttons can be clicked; with --headless (or without a display) it runs the actions\n"
    "in order, prints what the components did and writes the decorated page to --out (\"-\": stdout).\n"
    "--plugin LIB loads the page scanner from LIB instead of the registry. --answer gives the reply to the\n"
    "single-link question (10 all, 6 this, 2 cancel), --dont-show ticks its check box.\n"
    "Exit codes: 0 done, 1 wrong command line, 2 the page, the registry or a component cannot be used.\n";

// A page as it was read: its bytes, the address it is shown under, and the charset its server named.
struct TLoadedPage {
  std::string bytes;
  std::string url;
  std::string charset;
};

struct TDownload {
  std::string body;
  bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* download = static_cast<TDownload*>(out);
  if (download->body.size() + size * count > kMaxHtmlPageBytes) {
    download->tooLarge = true;
    return 0;  // ends the transfer
  }
  download->body.append(data, size * count);
  return size * count;
}

std::string TooLargeMessage(const std::string& page) {
  return "qv-page-host: " + page + " is larger than " + std::to_string(kMaxHtmlPageBytes >> 20) +
         " MiB, the most a page may have\n";
}

// Stops reading one block past the page limit, so neither a huge file nor an endless one (a device, a
// pipe) is read whole.
std::optional<TLoadedPage> LoadFile(const std::string& page) {
  std::error_code ec;
  const auto path = std::filesystem::absolute(page.rfind("file://", 0) == 0 ? page.substr(7) : page, ec);
  std::ifstream f(path, std::ios::binary);
  if (!f || std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "qv-page-host: cannot read %s\n", page.c_str());
    return std::nullopt;
  }
  TLoadedPage loaded{{}, "file://" + path.string(), {}};
  char block[65536];
  while (loaded.bytes.size() <= kMaxHtmlPageBytes && f.read(block, sizeof block).gcount() > 0)
    loaded.bytes.append(block, static_cast<std::size_t>(f.gcount()));
  if (f.bad()) {
    std::fprintf(stderr, "qv-page-host: cannot read %s\n", page.c_str());
    return std::nullopt;
  }
  if (loaded.bytes.size() > kMaxHtmlPageBytes) {
    std::fputs(TooLargeMessage(page).c_str(), stderr);
    return std::nullopt;
  }
  return loaded;
}

// The page's bytes, its address and its server's charset; nullopt with a line on stderr when it cannot
// be read.
std::optional<TLoadedPage> LoadPage(const std::string& page) {
  if (page.rfind("http://", 0) != 0 && page.rfind("https://", 0) != 0) return LoadFile(page);
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  TDownload download;
  curl_easy_setopt(curl, CURLOPT_URL, page.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const CURLcode rc = curl_easy_perform(curl);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  TLoadedPage loaded{std::move(download.body), effective ? effective : page,
                     contentType ? CharsetFromContentType(contentType) : std::string()};
  curl_easy_cleanup(curl);
  if (download.tooLarge) {
    std::fputs(TooLargeMessage(page).c_str(), stderr);
    return std::nullopt;
  }
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "qv-page-host: cannot load %s: %s\n", page.c_str(), curl_easy_strerror(rc));
    return std::nullopt;
  }
  return loaded;
}

// One browser window with the extensions' objects on it: every helper object gets the browser as its
// site, every band and button the window's site.
class TPageWindow {
 public:
  TPageWindow(const qv::pagehost::TBrowserExtensions& extensions, QWidget* bandParent) {
    browser_ = MakeComObject<TWebBrowser>();
    bandWindow_ = CreateWindow([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
    if (bandParent) SetWindowWidget(bandWindow_, bandParent);
    site_ = MakeComObject<qv::pagehost::THostSite>(bandWindow_, TComPtr<IWebBrowser2>(browser_.Get()));
    for (const auto& extension : extensions.Extensions) {
      const std::string clsid = GuidToString(extension.Clsid);
      HRESULT hr = S_OK;
      switch (extension.Kind) {
        case qv::pagehost::ekHelperObject: {
          auto scanner = extension.Library->CreateInstance<IObjectWithSite>(extension.Clsid, &hr);
          if (scanner && Succeeded(hr = scanner->SetSite(browser_->Identity())))
            scanners_.push_back(std::move(scanner));
          else
            std::fprintf(stderr, "qv-page-host: helper object %s did not attach (0x%08x)\n", clsid.c_str(),
                         static_cast<unsigned>(hr));
          break;
        }
        case qv::pagehost::ekToolbarBand: {
          auto band = extension.Library->CreateInstance<IDeskBand>(extension.Clsid, &hr);
          auto withSite = band ? band.As<IObjectWithSite>() : TComPtr<IObjectWithSite>();
          if (withSite && Succeeded(withSite->SetSite(site_->Identity()))) {
            if (!band_) band_ = band;  // the page area has room for one band
            band->ShowDW(band_.Get() == band.Get());
            bands_.push_back(std::move(band));
          }
          break;
        }
        case qv::pagehost::ekCommandButton: {
          auto button = extension.Library->CreateInstance<IOleCommandTarget>(extension.Clsid, &hr);
          auto withSite = button ? button.As<IObjectWithSite>() : TComPtr<IObjectWithSite>();
          if (withSite && Succeeded(withSite->SetSite(site_->Identity()))) buttons_.push_back(std::move(button));
          break;
        }
      }
    }
  }
  ~TPageWindow() {
    for (auto& button : buttons_) button.As<IObjectWithSite>()->SetSite(nullptr);
    for (auto& band : bands_) {
      band->CloseDW(0);
      band.As<IObjectWithSite>()->SetSite(nullptr);
    }
    for (auto& scanner : scanners_) scanner->SetSite(nullptr);
    site_->Forget();
    SetWindowWidget(bandWindow_, nullptr);
    DestroyWindow(bandWindow_);
  }

  void Navigate(const std::string& html, const std::string& url, const std::string& charset) {
    browser_->Navigate(html, url, charset);
  }
  TWebBrowser& Browser() { return *browser_.Get(); }
  IDeskBand* Band() { return band_.Get(); }
  const std::vector<TComPtr<IOleCommandTarget>>& Buttons() { return buttons_; }

  std::int32_t Property(const char* name) {
    TVariant v;
    browser_->GetProperty(name, &v);
    return v.AsOrdinal().value_or(0);
  }
  // The span of a link group by its class and the link's index.
  TComPtr<IHTMLElement> Span(const std::string& kind, int index) {
    const std::string cls = "qvfm_" + kind + "_span";
    auto host = browser_->Host();
    if (!host) return {};
    auto found = host->FindElements([&](IHTMLElement& e) {
      return e.ClassName() == cls && e.GetAttribute(ie::kListIndexAttr, 0).AsOrdinal() == index;
    });
    return found.empty() ? TComPtr<IHTMLElement>() : found.front();
  }
  QWidget* BandWidget() {
    HWND w = 0;
    if (band_) band_->GetWindow(&w);
    return WindowWidget(w);
  }

 private:
  TComPtr<TWebBrowser> browser_;
  HWND bandWindow_ = 0;
  TComPtr<qv::pagehost::THostSite> site_;
  std::vector<TComPtr<IObjectWithSite>> scanners_;
  std::vector<TComPtr<IDeskBand>> bands_;
  TComPtr<IDeskBand> band_;  // the one shown
  std::vector<TComPtr<IOleCommandTarget>> buttons_;
};

void Pump() {
  for (int i = 0; i < 5; ++i) queue::PumpPending();
}

bool BandBlinking(TPageWindow& window) {
  QWidget* form = window.BandWidget();
  auto* timer = form ? form->findChild<QTimer*>("tmrBlink") : nullptr;
  return timer && timer->isActive();
}

void RunAction(TPageWindow& window, const std::string& action) {
  if (action.rfind("click:", 0) == 0) {
    const std::string target = action.substr(6);
    const auto colon = target.find(':');
    const std::string kind = target.substr(0, colon);
    const int index = colon == std::string::npos ? -1 : std::atoi(target.c_str() + colon + 1);
    auto span = window.Span(kind, index);
    if (!span) {
      std::printf("click %s: no such span\n", target.c_str());
      return;
    }
    const HRESULT hr = window.Browser().Host()->Click(span.Get());
    std::printf("click %s: 0x%08x\n", target.c_str(), static_cast<unsigned>(hr));
  } else if (action == "button") {
    for (const auto& button : window.Buttons()) button->Exec(nullptr, 0, 0, nullptr, nullptr);
  } else if (action == "toolbar" || action == "ignore-site" || action == "about") {
    QWidget* form = window.BandWidget();
    if (!form) return;
    if (action == "toolbar") {
      if (auto* b = form->findChild<QAbstractButton*>("btnQVMain")) b->click();
    } else if (auto* a = form->findChild<QAction*>(action == "about" ? "tbiAbout" : "tbiAddToIgnore")) {
      a->trigger();
    }
  }
  Pump();
  std::fflush(stdout);
}

// The page as QTextBrowser shows it: each span of a link group becomes a link "qvspan:KIND:INDEX".
QString DisplayHtml(TPageWindow& window) {
  auto host = window.Browser().Host();
  if (!host) return {};
  auto copy = ParseHtmlDocument(host->Serialize(), window.Browser().LocationURL(), "UTF-8");
  auto copyHost = copy.As<IHtmlDocumentHost>();
  std::string folder;
  for (const auto& url : copyHost->StyleSheetUrls())
    if (url.size() > 8 && url.compare(url.size() - 8, 8, "main.css") == 0) folder = url.substr(0, url.size() - 8);
  for (const char* kind : {"left", "middle", "right"}) {
    const std::string cls = std::string("qvfm_") + kind + "_span";
    for (auto& span : copyHost->FindElements([&](IHTMLElement& e) { return e.ClassName() == cls; })) {
      const int index = span->GetAttribute(ie::kListIndexAttr, 0).ToText().empty()
                            ? -1
                            : std::atoi(span->GetAttribute(ie::kListIndexAttr, 0).ToText().c_str());
      auto a = copy->CreateElement("A");
      a->SetAttribute("href", TVariant("qvspan:" + std::string(kind) + ":" + std::to_string(index)), 0);
      a->SetTitle(span->Title());
      if (std::string(kind) == "middle") {
        a->SetAttribute("style", TVariant("background-color:#2ea043;color:white;text-decoration:none"), 0);
        a->SetInnerText(" " + span->InnerText() + " ");
      } else {
        auto img = copy->CreateElement("IMG");
        img->SetAttribute("src", TVariant(folder + kind + ".png"), 0);
        img->SetAttribute("alt", TVariant(std::string(kind) == "left" ? "[QV]" : "[v]"), 0);
        a.As<IHTMLDOMNode>()->AppendChild(img.As<IHTMLDOMNode>().Get());
      }
      auto node = span.As<IHTMLDOMNode>();
      node->ParentNode()->ReplaceChild(a.As<IHTMLDOMNode>().Get(), node.Get());
    }
  }
  return QString::fromStdString(copyHost->Serialize());
}

// The page scanner's library and the tool that registers it, as they lie beside this program.
constexpr const char* kScannerLibrary = "libBrenmor_IE_COM.so";

bool HasPageScanner(const qv::pagehost::TBrowserExtensions& extensions) {
  for (const auto& extension : extensions.Extensions)
    if (extension.Kind == qv::pagehost::ekHelperObject) return true;
  return false;
}

// Without a registered page scanner nothing marks the page, and "groups 0" would read as a page without
// links: the user is told that it is switched off and where to switch it on.
std::string NoScannerNotice() {
  return "no page scanner is registered, so nothing on the page is marked. Switch it on in QV Manager\n"
         "(Options > Plugins > Internet Explorer > Turn on), or register it with\n  " +
         FindProgramComponent("qv-regsvr") + " " + FindProgramComponent(kScannerLibrary) + "\n";
}

int RunHeadless(TPageWindow& window, const TOptions& o) {
  auto groups = window.Browser().Host()->FindElements([](IHTMLElement& e) { return e.ClassName() == ie::kMainSpanClass; });
  std::printf("groups %zu\n", groups.size());
  std::printf("haslinks %d\n", window.Property(ie::kPropHasLinks));
  std::printf("blinking %s\n", BandBlinking(window) ? "yes" : "no");
  std::fflush(stdout);
  for (const auto& action : o.actions) RunAction(window, action);
  if (!o.out.empty()) {
    const std::string html = window.Browser().Host()->Serialize();
    if (o.out == "-") {
      std::cout << html;
    } else {
      std::ofstream f(o.out, std::ios::binary);
      f << html;
      if (!f) return 3;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::QuietQtRuntimeFolderNotice();
  if (AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const auto options = ParseArgs(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // The registry names the libraries this program loads and runs: one that someone else may have written
  // (in a HOME kept by su -m or sudo -E, say) is not read at all.
  if (options->plugin.empty()) {
    if (const auto refused = RegistryRefusal()) {
      std::fprintf(stderr, "qv-page-host: cannot use the registry, so no component is loaded: %s\n", refused->c_str());
      return 2;
    }
  }
  const bool headless = options->headless || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
  if (headless && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt sees only the program's name: our options are ours, and Qt would read "--plugin" as its own
  // "-plugin" and complain that no such plug-in exists.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::vector<std::string> problems;
  const qv::pagehost::TBrowserExtensions extensions = options->plugin.empty()
                                                          ? qv::pagehost::RegisteredExtensions(problems)
                                                          : qv::pagehost::ExtensionsOfLibrary(options->plugin, problems);
  for (const auto& problem : problems) std::fprintf(stderr, "qv-page-host: %s\n", problem.c_str());
  // The override names one library on purpose: it must load.
  if (!options->plugin.empty() && extensions.Libraries.empty()) return 2;
  // A scanner that is registered but cannot be loaded has been named above, with its reason.
  const bool noScanner = options->plugin.empty() && problems.empty() && !HasPageScanner(extensions);
  if (noScanner) std::fprintf(stderr, "qv-page-host: %s", NoScannerNotice().c_str());
  if (headless) {
    // A person cannot answer here: messages are printed and the question is answered from the options.
    ie::TIeUiHooks hooks;
    hooks.ShowInfo = [](const std::string& text, const std::string&) {
      std::printf("message: %s\n", text.c_str());
      std::fflush(stdout);
    };
    const int answer = options->answer;
    const bool dontShow = options->dontShow;
    hooks.AskDownloadInfo = [answer, dontShow](bool& check) {
      std::printf("asked\n");
      std::fflush(stdout);
      check = dontShow;
      return answer;
    };
    for (const auto& library : extensions.Libraries) {
      if (auto setHooks = reinterpret_cast<ie::SetUiHooksFn>(library->Symbol(ie::kSetUiHooksExport))) setHooks(&hooks);
    }
  }
  const auto page = LoadPage(options->page);
  if (!page) return 2;

  int rc = 0;
  {
    QMainWindow main;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* bandArea = new QWidget;
    bandArea->setObjectName("bandArea");
    bandArea->setFixedHeight(37);
    auto* view = new QTextBrowser;
    view->setObjectName("page");
    view->setOpenLinks(false);
    layout->addWidget(bandArea);
    layout->addWidget(view);
    main.setCentralWidget(central);
    main.resize(900, 600);

    TPageWindow window(extensions, bandArea);
    if (!headless) InstallQtBridge();
    window.Navigate(page->bytes, options->url.empty() ? page->url : options->url, page->charset);
    Pump();
    if (headless) {
      rc = RunHeadless(window, *options);
    } else {
      main.setWindowTitle(QString::fromStdString("qv-page-host - " + page->url));
      if (noScanner) {
        auto* notice = new QLabel(QString::fromStdString(NoScannerNotice()).trimmed(), bandArea);
        notice->setObjectName("noScanner");
        bandArea->setFixedHeight(notice->sizeHint().height() + 8);
      }
      view->setHtml(DisplayHtml(window));
      QObject::connect(view, &QTextBrowser::anchorClicked, view, [&window](const QUrl& url) {
        const QString text = url.toString();
        if (!text.startsWith("qvspan:")) return;
        RunAction(window, "click:" + text.mid(7).toStdString());
      });
      main.show();
      rc = app.exec();
    }
  }
  curl_global_cleanup();
  return rc;
}
