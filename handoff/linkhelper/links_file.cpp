/*
 * Splits a links file into its NUL-ended strings. The first string becomes Common, and the rest
 * are taken two at a time as link pairs. A string without its NUL ends the parse with
 * IncompleteTail set.
 */
#include "handoff/linkhelper/links_file.h"

#include <algorithm>

namespace qv::handoff {
namespace {

// The string starting at `pos` up to its NUL; false when the data ends first.
bool NextString(std::span<const std::uint8_t> data, std::size_t& pos, std::string& out) {
  const auto begin = data.begin() + static_cast<std::ptrdiff_t>(pos);
  const auto nul = std::find(begin, data.end(), std::uint8_t{0});
  if (nul == data.end()) return false;
  out.assign(begin, nul);
  pos = static_cast<std::size_t>(nul - data.begin()) + 1;
  return true;
}

}  // namespace

TLinksFile ParseLinksFile(std::span<const std::uint8_t> data) {
  TLinksFile file;
  std::size_t pos = 0;
  if (!NextString(data, pos, file.Common)) {
    // Empty data has no tail at all, but any bytes without a NUL are an incomplete first string.
    file.IncompleteTail = !data.empty();
    return file;
  }
  while (pos < data.size()) {
    TLinksFilePair pair;
    if (!NextString(data, pos, pair.Link) || !NextString(data, pos, pair.Third)) {
      file.IncompleteTail = true;
      break;
    }
    file.Pairs.push_back(std::move(pair));
  }
  return file;
}

}  // namespace qv::handoff
