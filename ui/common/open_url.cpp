#include "ui/common/open_url.h"

#include <cctype>

#include "engine/log/log.h"
#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"
#include "platform/desktop.h"
#include "ui/common/error_display.h"

namespace qv {
namespace {

// The length of a leading "scheme://", 0 when there is none.
std::size_t SchemeLength(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  std::size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  return text.compare(i, 3, "://") == 0 ? i : 0;
}

bool OpenServicePage(const char* path) { return OpenUrl(WebUrl(path)); }

}  // namespace

std::string BrowserAddress(const std::string& text) {
  const std::size_t n = SchemeLength(text);
  if (n == 0) return text.empty() ? std::string() : "http://" + text;
  const std::string scheme = Lower(text.substr(0, n));
  // Addresses come from link lists, referrers and language files: only web pages are handed to the
  // desktop, never a local file or another program's handler.
  if (scheme == "http" || scheme == "https") return text;
  return {};
}

bool OpenUrl(const std::string& text) {
  const std::string address = BrowserAddress(text);
  if (address.empty()) {
    Log(LOG_SYS, "OpenUrl", "Not a web address, not opened: " + text);
    return false;
  }
  Log(LOG_SYS, "OpenUrl", address);
  // Without a browser nothing at all would happen: the user is told, with the address to open by hand,
  // also when xdg-open gives up only after the call answered.
  auto tell = [address] {
    ShowApplicationError("No web browser was found to open " + address +
                         ".\nOpen the address in a browser yourself, or install one that xdg-open can start.");
  };
  if (platform::DesktopOpen(address, tell)) return true;
  tell();
  return false;
}

bool ShowInFileManager(const std::string& path) {
  // As for a web page: without a file manager nothing at all would happen.
  auto tell = [path] {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    ShowApplicationError("No file manager was found to show " + path + ".\nOpen the folder " + folder +
                         " yourself, or install a file manager that xdg-open can start.");
  };
  if (platform::DesktopReveal(path, tell)) return true;
  tell();
  return false;
}

bool OpenSupportPage() { return OpenServicePage("/ru/tickets/?groupId=13"); }
bool OpenDownloadPage() { return OpenServicePage("/ru/static_download.php?file=filemanager"); }
bool OpenPaymentPage() { return OpenServicePage("/vexa/payment.php"); }
bool OpenSignUpPage() { return OpenServicePage("/signup.php"); }
bool OpenHomePage() { return OpenServicePage(""); }
bool OpenManagerPage() { return OpenServicePage("/filemanager.html"); }

}  // namespace qv
