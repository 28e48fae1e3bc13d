// Classifying dropped data: service links, link-list or partial-download files, direct download links
// only, nothing of use, or other files. Qt hands dragged web links over as text/uri-list as well as
// text, and dropped files as file: entries of the same list, so the list is split by scheme.
#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace qv {

enum TDropDataKind : int {
  ddLinks = 0,        // service links found
  ddListFiles = 1,    // link-list or partial-download files among the dropped files
  ddDirectLinks = 2,  // direct download-server links only
  ddNothing = 3,
  ddOtherFiles = 4,   // files, none of them a list or partial download
};

// Fills links (entries "HREF:", "HTML:" or "TEXT:" + link, service links only), files (local paths)
// and referer (the page the HTML came from). Dropped files are looked at first and end the
// classification, so the result never depends on the order in which the source lists its formats.
TDropDataKind GetDataObjectLinks(const QMimeData* data, std::vector<std::string>& links,
                                 std::vector<std::string>& files, std::string& referer);
// The same, for deciding while dragging whether to accept.
TDropDataKind GetDataObjectKind(const QMimeData* data);
// Whether a drag holds anything of use (links, list files, files to upload): the one test every drop
// target of the program (the lists, the account list, the indicator) makes while dragging.
bool IsUsableDrop(const QMimeData* data);

// The page a browser's HTML came from: the HTML's "SourceURL:" header, else the browsers' own source
// formats ("text/x-moz-url-priv", "chromium/x-source-url").
std::string SourceUrlOfMime(const QMimeData* data, const std::string& html);

}  // namespace qv
