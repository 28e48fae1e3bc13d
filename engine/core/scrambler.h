// The program's reversible text scrambler for link-list files (and legacy stored values). It keeps the
// length and works byte by byte keyed by position, so unscrambling a cut-off prefix gives the prefix of
// the text. It hides text from a glance only; secrets belong in the per-user protection layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

std::string ScrambleText(std::string_view s);
std::string UnscrambleText(std::string_view t);
// UnscrambleText where the text lies: a whole file's text needs no second copy.
void UnscrambleTextInPlace(std::string& t);
// A part of a scrambled text where it lies, `offset` being where the part begins in the text: a long
// text can be unscrambled a part at a time, in any order.
void UnscramblePartInPlace(char* part, std::size_t size, std::size_t offset);

}  // namespace qv
