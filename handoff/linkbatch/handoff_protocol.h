// The hand-off between the companion programs and the running main program: the fixed names, the
// result codes and the limits that every sender and the receiver agree on.
//
// A sender finds the window titled "QV Manager" (or starts the program from the registry), writes its
// payload into a file mapping named by a fresh GUID text, adds a global atom with the same name and
// posts the registered message with wParam = the atom and lParam = the payload size. It holds the
// mapping for one second; the receiver reads and deletes the atom, opens the mapping and copies the
// payload while it handles the message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv::handoff {

inline constexpr const char* kQvManagerWindowTitle = "QV Manager";

inline constexpr const char* kOpenFileMessageName = "QV-KEL-OPEN-FILE";
inline constexpr const char* kOpenUrlMessageName = "QV-KEL-OPEN-URL";
inline constexpr const char* kUploadFilesMessageName = "QV-KEL-UPLOAD-FILES";

// Manual-reset events the senders hold (and wait on) during a hand-off; the receiver never touches them.
inline constexpr const char* kSendLinkEventName = "qv-manager-event-send-link";
inline constexpr const char* kUploadFilesEventName = "qv-manager-event-upload-files";

// Where the install step records how to start the main program (local-machine hive).
inline constexpr const char* kInstallKey = "Software\\Quarvel\\Qv Manager";
inline constexpr const char* kInstallKeyWow64 = "SOFTWARE\\Wow6432Node\\Quarvel\\Qv Manager";
inline constexpr const char* kInstallDirValue = "InstallDir";  // folder to start the program in
inline constexpr const char* kExePathValue = "ExePath";        // command line that starts it
// The values are read into 260-byte buffers: a longer text cannot be read.
inline constexpr std::size_t kMaxInstallValueBytes = 259;

// Result codes of a hand-off (the Explorer extension adds 6: no files).
inline constexpr std::int32_t kHandoffOk = 0;
inline constexpr std::int32_t kHandoffNoProgram = 1;   // not found, not startable, or not reachable
inline constexpr std::int32_t kHandoffNoMapping = 2;   // the file mapping could not be created
inline constexpr std::int32_t kHandoffNoView = 3;      // the mapping could not be mapped
inline constexpr std::int32_t kHandoffNoGuid = 4;      // no GUID could be generated
inline constexpr std::int32_t kHandoffNoGuidText = 5;  // the GUID could not be turned into text
inline constexpr std::int32_t kHandoffNoFiles = 6;     // upload hand-off only
// LinkBatchAdd: the record could not be added (out of memory, or the payload would exceed its limit).
inline constexpr std::int32_t kLinkBatchAddFailed = 1;

// Payload limits the receiver enforces before it reads (and the senders never exceed).
inline constexpr std::size_t kMaxPayloadBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kLinksPayloadHeaderBytes = 8;  // count, flag
inline constexpr std::size_t kUploadPayloadMinBytes = 4;    // the end mark alone
inline constexpr std::int32_t kMaxUploadPathUnits = 260;    // UTF-16 units of one upload path
inline constexpr std::size_t kMaxAtomNameBytes = 255;       // a file atom's path
inline constexpr std::size_t kGuidTextLength = 38;

// The waits of a sender. Tests shorten the start-up wait; the one-second hold is the time the receiver
// has to open the mapping and is only changed for tests that need a slower or faster hand-off.
struct HandoffTiming {
  std::chrono::milliseconds startIdleWait{5000};
  std::chrono::milliseconds hold{1000};
};

// Where both sides write their log lines (dropped payloads, failed steps). By default one line in the
// debug log's form on the platform's debug output (platform/debug_output.h: only when QVM_DEBUG_OUTPUT
// asks); the main program routes it into its own log.
using HandoffLogSink = std::function<void(const std::string& line)>;
void SetHandoffLogSink(HandoffLogSink sink);  // an empty sink restores the default
void HandoffLog(const std::string& line);

}  // namespace qv::handoff
