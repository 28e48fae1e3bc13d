// The main window's private messages (numbers 5400 to 5442). The loader's threads post or send the
// KEL_ messages of their results; the other numbers are the main window's own and its helpers'.
#pragma once

#include "platform/window.h"

namespace qv {

using platform::UINT;

inline constexpr UINT KEL_CHECK_JOB = 5400;
inline constexpr UINT KEL_CHECK_INFO = 5401;
inline constexpr UINT KEL_FILE_INFO = 5408;               // posted: TFileInfo
inline constexpr UINT KEL_MALLOC_DISK_SPACE_INFO = 5409;  // sent: TMallocDiskSpaceInfo
inline constexpr UINT KEL_INIT_DOWNLOAD_INFO = 5410;      // sent: TInitDownloadInfo
inline constexpr UINT KEL_DOWNLOAD = 5411;                // sent: TDownloadInfo (stays with its stream); 0 go on, -1 stop
inline constexpr UINT KEL_LOGIN_INFO = 5413;              // posted: account state or -1 with a TStringWrapper
inline constexpr UINT KEL_CHECK_FREE_STATE = 5414;        // posted: TFreeCheckInfo
inline constexpr UINT KEL_VEXA_LOST = 5416;               // sent: no parameters
inline constexpr UINT KEL_ADD_ERROR = 5424;
inline constexpr UINT KEL_ADD_LOG = 5425;
inline constexpr UINT KEL_THREAD_START = 5426;   // posted: thread identifier
inline constexpr UINT KEL_THREAD_FINISH = 5427;  // posted: thread identifier
inline constexpr UINT KEL_INDICATOR_MOVE = 5428;
inline constexpr UINT KEL_TRAY = 5429;
inline constexpr UINT KEL_NEED_UPDATE = 5430;  // posted: 1 current, 0 a newer version exists
inline constexpr UINT KEL_GET_TRIAL = 5431;    // posted: result code of the trial request
inline constexpr UINT KEL_RELOGIN = 5432;
inline constexpr UINT KEL_SHOW_DIRECT_LINK_WARNING = 5433;
inline constexpr UINT KEL_ACTIVATE = 5440;
inline constexpr UINT KEL_CONNECTION_LOST = 5441;
inline constexpr UINT KEL_RAR_TEST_RESULT = 5442;

}  // namespace qv
