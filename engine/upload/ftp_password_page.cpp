/*
 * Finds the first bold element with the FTP-password class on a page and returns its alphanumeric
 * text, or "" when there is none.
 */
#include "engine/upload/ftp_password_page.h"

#include "engine/service/pcre_pattern.h"

namespace qv {

std::string ExtractFtpPassword(std::string_view page) {
  static const TPcrePattern pattern(R"re(<b .*?class="html_download_api-ftp_password".*?>([a-zA-Z0-9]+)</b>)re");
  auto matches = pattern.MatchAll(page, true);
  if (matches.empty()) return {};
  return matches[0][1];
}

}  // namespace qv
