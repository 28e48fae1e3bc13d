// The links file that browser scripts hand to qvHelper: a sequence of byte strings, each ended by one
// NUL. The first string is common to all links (the page they came from); after it come pairs
// (link, third text). Each complete pair becomes one link record (link, common string, third text).
// A pair counts only when both of its strings end with their NUL inside the file; an incomplete tail
// is ignored. There is no header and no count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::handoff {

struct TLinksFilePair {
  std::string Link;   // s1
  std::string Third;  // s2
};

struct TLinksFile {
  std::string Common;                 // s0: the referrer of every record
  std::vector<TLinksFilePair> Pairs;  // complete pairs, in file order
  bool IncompleteTail = false;        // bytes after the last complete pair (or s0) were ignored
};

// Never reads past `data`. Without any NUL there is no s0 and no pair.
TLinksFile ParseLinksFile(std::span<const std::uint8_t> data);

}  // namespace qv::handoff
