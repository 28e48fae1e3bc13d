/*
 * Builds the Plugins page and handles its buttons. The constructor lays out four rows on the given
 * group widget and wires each button to its click handler. RefreshPluginState reads the installed
 * and enabled state of each plug-in into the labels, the button captions and each button's "tag"
 * property (1 = on). Each click reads that tag to decide whether to switch the plug-in on or off.
 * Opera and Chrome switch synchronously. The page-scanner component runs the registration tool as
 * a child process, which a 100 ms timer polls until RegistrationEnded reports its code.
 */
#include "ui/preferences/plugins_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>

#include "engine/core/sys_error.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/message_boxes.h"
#include "ui/common/open_url.h"
#include "ui/common/qt_text.h"
#include "ui/preferences/plugin_switches.h"

namespace qv {
namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The description label is created inside the group and returned through desc. It takes the spare
// width (stretch 1), and the control sits on its right.
QGroupBox* Row(QWidget* parent, const char* name, const QString& title, QLabel*& desc, const char* descName,
               QWidget* control) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  desc = NamedLabel({}, descName, group);
  desc->setWordWrap(true);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(desc, 1);
  layout->addWidget(control);
  return group;
}

QPushButton* Switch(const char* name) {
  auto* b = new QPushButton;
  b->setObjectName(name);
  // Tag 0 is "off", so a click before the first refresh switches the plug-in on.
  b->setProperty("tag", 0);
  return b;
}

}  // namespace

TPluginsPage::TPluginsPage(QWidget* group) : QObject(group), group_(group) {
  ieTurnOn_ = Switch("IeTurnOn");
  operaTurnOn_ = Switch("OperaTurnOn");
  chromeTurnOn_ = Switch("ChromeTurnOn");
  firefoxLink_ = NamedLabel("<a href=\"#\">Firefox add-ons</a>", "FirefoxPluginLinkLabel", nullptr);
  firefoxLink_->setTextFormat(Qt::RichText);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(Row(group, "IeGroup", "Internet Explorer", ieDesc_, "IeDescLabel", ieTurnOn_));
  layout->addWidget(Row(group, "OperaGroup", "Opera", operaDesc_, "OperaDescLabel", operaTurnOn_));
  layout->addWidget(Row(group, "ChromeGroup", "Chrome", chromeDesc_, "ChromeDescLabel", chromeTurnOn_));
  layout->addWidget(Row(group, "FirefoxGroup", "Firefox", firefoxDesc_, "FirefoxDescLabel", firefoxLink_));
  firefoxDesc_->setText(tr("The Firefox extension is installed from its page:"));
  layout->addStretch(1);

  connect(ieTurnOn_, &QPushButton::clicked, this, [this] { IeTurnOnClick(); });
  connect(operaTurnOn_, &QPushButton::clicked, this, [this] { OperaTurnOnClick(); });
  connect(chromeTurnOn_, &QPushButton::clicked, this, [this] { ChromeTurnOnClick(); });
  connect(firefoxLink_, &QLabel::linkActivated, this, [this] { FirefoxPluginLinkLabelClick(); });
  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, [this] { PollRegistration(); });
  // The default error box is parented to the page's group widget; tests can replace ShowError.
  ShowError = [group](const std::string& message) { ErrorBox(group, message); };
}

TPluginsPage::~TPluginsPage() {
  if (child_ > 0) {
    // A registration still running when the program closes is ended, not left behind.
    ::kill(child_, SIGKILL);
    // The wait is retried on EINTR so the killed child is always reaped before the page goes away.
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void TPluginsPage::SetRow(QLabel* label, QPushButton* button, bool on, const char* onText, const char* offText) {
  label->setText(Q(Text(on ? onText : offText)));
  button->setText(Q(Text(on ? "STurnOff" : "STurnOn")));
  // The tag records the state just read, so the next click on this button does the opposite.
  button->setProperty("tag", on ? 1 : 0);
}

void TPluginsPage::RefreshPluginState() {
  if (FileExists(IeComponentPath())) {
    ieTurnOn_->setVisible(true);
    SetRow(ieDesc_, ieTurnOn_, platform::RegKeyExists(platform::Hive::ClassesRoot, kIeBandClassKey),
           "SIePluginTurnOn", "SIePluginTurnOff");
  } else {
    ieDesc_->setText(Q(Text("SIePluginIsNotInstalled")));
    ieTurnOn_->setVisible(false);
  }

  // Opera needs both its user script on disk and a loaded installer library; otherwise the row
  // reads "not installed" and the button is hidden.
  const TOperaCalls* opera = FileExists(OperaScriptPath()) ? OperaLibrary() : nullptr;
  if (!opera) {
    operaDesc_->setText(Q(Text("SOperaPluginIsNotInstalled")));
    operaTurnOn_->setVisible(false);
  } else {
    operaTurnOn_->setVisible(true);
    SetRow(operaDesc_, operaTurnOn_, opera->IsOperaPluginSet(), "SOperaPluginTurnOn", "SOperaPluginTurnOff");
  }

  if (FileExists(ChromePackagePath())) {
    chromeTurnOn_->setVisible(true);
    SetRow(chromeDesc_, chromeTurnOn_, IsChromeExtensionSet(), "SChromePluginTurnOn", "SChromePluginTurnOff");
  } else {
    chromeDesc_->setText(Q(Text("SChromePluginIsNotInstalled")));
    chromeTurnOn_->setVisible(false);
  }
  // Done last because the branches above never disable a button, so a refresh during a
  // registration keeps all buttons disabled.
  SetButtonsEnabled(!registering_);
}

void TPluginsPage::SetButtonsEnabled(bool enabled) {
  for (QPushButton* b : {ieTurnOn_, operaTurnOn_, chromeTurnOn_}) b->setEnabled(enabled);
}

void TPluginsPage::IeTurnOnClick() {
  if (registering_) return;  // one registration at a time
  const bool doRegister = ieTurnOn_->property("tag").toInt() != 1;
  std::vector<std::string> argv{RegistrationToolPath()};
  for (auto& a : RegistrationArguments(doRegister)) argv.push_back(std::move(a));
  registering_ = true;
  SetButtonsEnabled(false);
  // On failure StartProcess leaves child_ negative; errno is saved at once, before logging can
  // change it.
  child_ = platform::StartProcess(argv);
  if (child_ < 0) {
    const int error = errno;
    LogFmt(LOG_OPTION, "Plugins", "CreateProcess error %d %s", FormatArgs(error, SysErrorText(error)));
  }
  // The dialog stays usable while the tool runs: its end is looked for every 100 ms, and a tool that
  // did not start ends the registration at the first look.
  poll_->start(100);
}

void TPluginsPage::PollRegistration() {
  // A child that never started ends the registration at the first tick with kRegisterCannotStart.
  if (child_ < 0) return RegistrationEnded(kRegisterCannotStart);
  int status = 0;
  const pid_t ended = ::waitpid(child_, &status, WNOHANG);
  // 0 means the tool is still running; an interrupted wait is simply tried again on the next tick.
  if (ended == 0 || (ended < 0 && errno == EINTR)) return;
  // Any other result ends the registration. A tool that exited normally reports its exit status;
  // one killed by a signal, or a failed wait, reports kRegisterNoExitCode.
  child_ = -1;
  RegistrationEnded(ended > 0 && WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                                   : kRegisterNoExitCode);
}

void TPluginsPage::RegistrationEnded(std::uint32_t code) {
  // The guard lets a registration end only once.
  if (!registering_) return;
  poll_->stop();
  registering_ = false;
  // The page is refreshed before the error box, so the row already shows the real state behind the
  // box.
  RefreshPluginState();
  // The code is shown in decimal, so kRegisterCannotStart (0x70000001) appears as 1879048193.
  if (code != 0 && ShowError) ShowError(TextFmt("SInitIePluginError", FormatArgs(static_cast<std::int64_t>(code))));
  if (OnRegistered) OnRegistered(code);
}

void TPluginsPage::OperaTurnOnClick() {
  const TOperaCalls* opera = OperaLibrary();
  // With no library, the refresh hides the Opera button.
  if (!opera) return RefreshPluginState();
  const std::string language =
      OperaLanguage(LanguageFile ? LanguageFile() : std::string(), S(group_->window()->windowTitle()));
  const int code = operaTurnOn_->property("tag").toInt() == 1
                       ? opera->UninstallOperaPlugin()
                       : opera->InitOperaPlugin(1, OperaPluginFolder().c_str(), language.c_str());
  LogFmt(LOG_OPTION, "Plugins", "Opera Turn click, ErrorCode = %x", FormatArgs(code));
  RefreshPluginState();
  if (code != 0 && ShowError) ShowError(TextFmt("SInitOperaPluginError", FormatArgs(OperaCodeText(code))));
}

void TPluginsPage::ChromeTurnOnClick() {
  // Either call returns 0, 777 or 666, and any nonzero code is shown in the error box below.
  const int code = chromeTurnOn_->property("tag").toInt() == 1 ? RemoveChromeExtensionKey() : AddChromeExtensionKey();
  RefreshPluginState();
  if (code != 0 && ShowError) ShowError(TextFmt("SInitChromePluginError", FormatArgs(code)));
}

void TPluginsPage::FirefoxPluginLinkLabelClick() { OpenUrl(Text("SFirefoxPluginUrl")); }

}  // namespace qv
