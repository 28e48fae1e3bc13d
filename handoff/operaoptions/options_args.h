// The command line of qvmHelper_options:
//   /a              show the about box and end (only the first two characters count)
//   /u:PATH         the user script to edit (required)
//   /d:URL          add the URL's host to the ignore list without a dialog
//   /l:LANGUAGE     "ru" Russian, "es" Spanish, "pt" Portuguese (first two characters); else English
// Options are compared without regard to case; an argument that matches none is ignored; a later one of
// the same kind wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::opera {

enum TOptionsLanguage : int { olEnglish = 0, olRussian = 1, olSpanish = 2, olPortuguese = 3 };

struct TOptionsArgs {
  bool About = false;
  std::optional<std::string> Script;  // /u:
  std::optional<std::string> Url;     // /d:
  TOptionsLanguage Language = olEnglish;
};

TOptionsArgs ParseOptionsArgs(const std::vector<std::string>& args);  // without the program name

enum class TUrlHostKind { Host, Javascript, Invalid };
struct TUrlHost {
  TUrlHostKind Kind = TUrlHostKind::Invalid;
  std::string Host;
};
// The host of the URL given after "/d:". A trailing double quote (left by a quoted argument) is
// dropped first. A javascript: URL names no site.
TUrlHost HostOfUrl(std::string_view url);

}  // namespace qv::opera
