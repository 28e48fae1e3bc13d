// Readers of the service's answers: the login page, the link page with its links and error notices,
// the gateway form, the free user's wait page and the file-information JSON. Pure functions over text,
// callable on any thread; markers are exact, case-sensitive substrings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/loader.h"

namespace qv {

// ParseDownloadPage results.
inline constexpr std::int32_t dpLinksFound = 0;
inline constexpr std::int32_t dpNotExists = -1;
inline constexpr std::int32_t dpNeedPassword = -2;
inline constexpr std::int32_t dpTemporaryUnavailable = -3;
inline constexpr std::int32_t dpLimitParallel = -4;
inline constexpr std::int32_t dpLimitCountry = -5;
inline constexpr std::int32_t dpUnknown = -6;
inline constexpr std::int32_t dpVexaTrafficLimit = -7;
inline constexpr std::int32_t dpIntervalBase = 1 << 24;  // + the wait in seconds

// The login was accepted: the page holds <a id="redirect" href="http://<web host>/.
bool IsLoggedInPage(std::string_view page);
// The page is shown to a premium account.
bool IsVexaPage(std::string_view page);
// IsLoggedInPage; when false also errorText := SInvalidLogin.
bool CheckLoginPage(std::string_view page, std::string& errorText);

// Fills links (cleared first) with the download links of the page, each once, in page order; returns
// one of the dp codes (an interval limit as dpIntervalBase + seconds).
std::int32_t ParseDownloadPage(std::string_view page, std::vector<std::string>& links, bool& hasLoginForm,
                               bool& isVexa, bool& vexaTrafficLimit);

// The form that leads from the intermediate page to the link page. actionUrl is cleared first and stays
// empty when no form is found; errorText := SDownloadErrorInvalidPageFormat("NOMARKER") when the page
// does not mention the file at all.
void ParseGatewayForm(std::string_view page, std::string_view fileId, std::string& errorText, std::string& actionUrl);

// 0 when the wait page already offers the download, -2 without its message block; else the number in
// the message (message := its text with blanks normalised).
std::int32_t ParseWaitPage(std::string_view page, std::string& message);

// The file-information answer. info.FileName "<no info>" and SizeText "?" unless the file exists.
bool ParseFileInfoJson(std::string_view text, TFileInfo& info);

// From pos (0-based) the next tag with both brackets; pos is left at its ">". "?" when none is left.
std::string NextTag(std::size_t& pos, std::string_view text);
// Characters up to 32 are blanks: leading ones dropped, every other run becomes one blank.
std::string NormalizeSpaces(std::string_view text);
// All decimal digits of the text as one number; -1 when none or beyond the 32-bit range.
std::int32_t DigitsToInt(std::string_view text);

}  // namespace qv
