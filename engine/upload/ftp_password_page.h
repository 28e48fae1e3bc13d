// The FTP password on the service's FTP-password page.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The password shown on the page, or "" when the page does not hold one.
std::string ExtractFtpPassword(std::string_view page);

}  // namespace qv
