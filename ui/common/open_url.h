// Opening web pages in the user's browser (any address, and the service's own pages on its web host)
// and files in the file manager.
#pragma once

#include <string>

namespace qv {

// The address OpenUrl opens: an address with "http://" or "https://" (any letter case) is kept as it
// is; one with another scheme ("file://", "javascript:..." is not a "//" scheme and gets the prefix)
// gives an empty text and is not opened; anything else gets "http://" in front.
std::string BrowserAddress(const std::string& text);

// Opens the address with the desktop's handler; false when it was refused or could not be opened. When
// no browser opened it, the error display says so (later, when the opener gives up only after a while).
bool OpenUrl(const std::string& text);

// Shows a file in the desktop's file manager (selected where the file manager can select it); false
// when no file manager opened. The error display then says so and names the folder to open by hand, also
// when the opener gives up only after a while.
bool ShowInFileManager(const std::string& path);

// "http://" + the service's web host + a fixed path.
bool OpenSupportPage();   // "/ru/tickets/?groupId=13"
bool OpenDownloadPage();  // "/ru/static_download.php?file=filemanager"
bool OpenPaymentPage();   // "/vexa/payment.php"
bool OpenSignUpPage();    // "/signup.php"
bool OpenHomePage();      // the host alone
bool OpenManagerPage();   // "/filemanager.html"

}  // namespace qv
