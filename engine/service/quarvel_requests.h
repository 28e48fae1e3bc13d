// The five short service requests, each the body of a request thread (run by LoaderThreadProc, the
// free-user check without it): login with the account tier, file information, version check, free-user
// state and premium trial. Each reports to its window with one message.
#pragma once

#include <string>
#include <string_view>

#include "engine/service/loader.h"

namespace qv {

int CheckLoginInThread(TLoaderRequest& data);      // KEL_LOGIN_INFO
int QueryFileInfoInThread(TLoaderRequest& data);   // KEL_FILE_INFO
int CheckVersionInThread(TLoaderRequest& data);    // KEL_NEED_UPDATE (newer or current only)
int FreeCheckStateInThread(TLoaderRequest& data);  // KEL_CHECK_FREE_STATE
int GetTrialInThread(TLoaderRequest& data);        // KEL_GET_TRIAL

// "http://" + [prefix.] + web host + "/api/get_download_info.php?id=" + id + "&format=json".
std::string FileInfoUrl(std::string_view fileId);
// "A.B.C..." -> A, B and the digits right after the second dot; false without a second dot or when a
// part is not a number of 0 or more.
bool ParseVersion(std::string_view text, int& a, int& b, int& c);
// Splits at the first "="; false when there is none.
bool SplitKeyValue(std::string_view text, std::string& key, std::string& value);
// The KEL_GET_TRIAL code of a trial answer (OK=n gives n, FAIL=reason a negative code, -2 unreadable).
int TrialAnswerCode(std::string_view answer);

}  // namespace qv
