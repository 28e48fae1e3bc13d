// The options block of the Opera user script "qvmHelper.js": the sites on which the script shows no
// button, when the button shows and the corner it stands in. The block lies between two marker
// comments, the end marker first:
//
//   // ---------------------------------------END_OF_TEMPLATE!>
//   var qvmHelper_ignoreArray="a.com b.com ";
//   var qvmHelper_visibility=5;
//   var qvmHelper_alignment=2;
//   // <!BEGIN_OF_TEMPLATE-------------------------------------
//
// Writing replaces exactly the bytes between the two markers (CR LF line ends) and keeps every other
// byte of the file; the file is replaced through a temporary file, so a crash leaves the old one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::opera {

inline constexpr std::string_view kEndOfTemplateMarker = "// ---------------------------------------END_OF_TEMPLATE!>";
inline constexpr std::string_view kBeginOfTemplateMarker = "// <!BEGIN_OF_TEMPLATE-------------------------------------";

// Visibility: one of these, plus vsNotOnIgnoredHosts.
enum TButtonVisibility : int { vsAlways = 0, vsIfLinks = 1, vsNever = 2, vsNotOnIgnoredHosts = 4 };
// Alignment: the corner of the page, in the order of the dialog's four buttons.
enum TButtonAlignment : int { alTopLeft = 0, alTopRight = 1, alBottomRight = 2, alBottomLeft = 3 };

inline constexpr int kDefaultVisibility = vsAlways;
inline constexpr int kDefaultAlignment = alTopRight;

struct TOperaOptions {
  std::string List;  // the ignore list as stored, framed by one blank on each side (UTF-8)
  int Visibility = kDefaultVisibility;
  int Alignment = kDefaultAlignment;  // always 0..3
};

// Reads the values from inside the block, each from its first whole assignment: one that begins a
// statement (at a line's start or after a ";", never inside a quoted text or a comment) and, for the two
// numbers, ends with its ";" on the same line. nullopt when a marker is missing (or the begin marker does
// not follow the end marker) or the block holds no ignore list with its closing quote. A missing
// visibility or alignment gives the default; the alignment is read modulo 4 into 0..3.
std::optional<TOperaOptions> ParseOptions(std::string_view script);

// The script with its block replaced by the given values; nullopt when the markers are missing or the
// list would spell the begin marker.
std::optional<std::string> ReplaceOptionsBlock(std::string_view script, std::string_view list, int visibility,
                                               int alignment);

// The hosts of a list, split at blanks, empty words skipped.
std::vector<std::string> ListHosts(std::string_view list);
// True when the list holds the host as a whole name, compared without regard to ASCII case.
bool ListHasHost(std::string_view list, std::string_view host);
// A host can be stored when it is not empty and holds no blank, CR, LF, double quote or "=" (a host name
// never has one, and with it a list could spell out a setting's assignment).
bool IsStorableHost(std::string_view host);

// The file operations (paths are UTF-8). ReadOptions fails on a file that cannot be read, of 4 GiB or
// more, or without the block. WriteOptions writes the list as given (each host followed by a blank, as
// the dialog makes it); it fails, changing nothing, when the markers are missing or the file cannot be
// replaced. A symbolic link is followed: the file it names is replaced.
std::optional<TOperaOptions> ReadOptions(const std::string& path);
bool WriteOptions(std::string_view list, const std::string& path, int visibility, int alignment);

// Adds the host to the stored list unless it is already there (whole name, any case) or cannot be
// stored (then nothing changes and the answer is true). False when the script cannot be read or written.
bool AddIgnoredHost(const std::string& path, std::string_view host);

}  // namespace qv::opera
