// A real RAR archive made from a seed, for files whose "content" is "rar": what a finished download's
// archive check walks block by block.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

// An archive of exactly `size` bytes in the RAR 1.5 to 4.x block layout: the marker block, the archive
// head, a few stored (uncompressed) members named "<stem>-NN.jpg" whose bytes come from the seed, and
// the end-of-archive block. Every head carries its CRC and every member the CRC of its data, so an
// archiver lists and extracts it. Throws std::runtime_error when `size` cannot hold one member.
std::string BuildRarArchive(std::uint64_t seed, std::int64_t size, const std::string& stem);

}  // namespace emu
