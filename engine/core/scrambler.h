// The program's reversible text scrambler for link-list files (and legacy stored values). It keeps the
// length and works byte by byte keyed by position, so unscrambling a cut-off prefix gives the prefix of
// the text. It hides text from a glance only; secrets belong in the per-user protection layer.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string ScrambleText(std::string_view s);
std::string UnscrambleText(std::string_view t);
// UnscrambleText where the text lies: a whole file's text needs no second copy.
void UnscrambleTextInPlace(std::string& t);

}  // namespace qv
