// The download stream: the thread that ILoader::Download (page walk) and ILoader::DownloadDirect start
// on a TDownloadContext, run inside LoaderThreadProc.
//
// Page walk: login on the download page (when the account has one), the link page with its file
// password and gateway form, the choice of a direct link, the free user's wait, then the transfer.
// Direct: the transfer of a known link at once. The transfer is one GET, ranged from
// Segment x SegmentSize when Segment > 0. A new file is reported (KEL_MALLOC_DISK_SPACE_INFO), reserved
// under a unique temporary name and handed over with the start report (KEL_INIT_DOWNLOAD_INFO); then
// the full segments are sent with KEL_DOWNLOAD, run by run, and the answer -1 stops the stream. The runs
// go through a double-buffered hand-over (segment_hand_over.h): the stream keeps receiving while the
// main window writes the previous run, and a stop takes effect at the next run.
//
// Answers are checked before a byte is handed on: a ranged request needs a 206 whose Content-Range
// starts where it asked, a 200 is taken only by a stream that asked from byte 0, and only the last answer
// of a redirected transfer counts. Every failure reaches the main window as a report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/service/loader.h"

namespace qv {

int DownloadInThread(TLoaderRequest& data);

// The start report of a stream: FileId, BaseUrl (the link), Links, TempFileName, FileHandle (handed
// over: the context no longer holds it), Slot, SizeOnly and SegmentSize from the context.
std::unique_ptr<TInitDownloadInfo> NewInitDownloadInfo(TDownloadContext& context);

// "name" when no file "name" or "name.qv" exists, else "base.copy-0001.ext", "...-0002..." and so on.
std::string UniqueFileName(const std::string& name);
// The partial file's name for a final name: always the final name + ".qv", so that cutting exactly
// ".qv" gives the final name back.
std::string TempFileNameOf(const std::string& name);
// Creates the file exclusively (an existing file is never truncated) and reserves `size` bytes; -1 with
// errorText on failure (the file is then removed again). EEXIST leaves errno set for the caller's retry.
int MakeEmptyFile(const std::string& name, std::string& errorText, std::int64_t size);

// The status of the header block's first line; -1 when unreadable.
int HeaderStatus(std::string_view headerText);
// The value after the first occurrence of `name` (e.g. "Guest-Limit:", matched without regard to case)
// up to the line's end, trimmed; empty when absent.
std::string HeaderValue(std::string_view name, std::string_view headerText);
// The Content-Length of a 200 answer; -1 with errorText (and is400) for another status, -1 without error
// text when the answer has no length. Throws EVyqError for a length that is not a number.
std::int64_t ExtractContentLength(std::string_view headerText, std::string& errorText, bool& is400);
// The check at the first data of a resumed or direct transfer: the answer must be the one asked for
// (see above); a page-walk stream then reports its start. False (reported) otherwise.
bool ProcessData(TDownloadContext& context);
// The check at the first data of a new file: its size from the answer, the reservation report, a unique
// name, the file reserved, the start report with the open file. False (reported) otherwise.
bool ProcessFirstData(TDownloadContext& context);
// A 400 answer's "Guest-Limit:" or "Download-Error:" header, reported as the start report; true when
// it reported.
bool CheckExHeaderInfo(TDownloadContext& context);

}  // namespace qv
