// One zlib stream from raw deflate pieces compressed separately, so that a
// large file's pieces can be compressed on several processors at once.
// Every piece but the last loses its final-block mark and is closed with
// an empty stored block, which brings the next piece to a byte boundary;
// inflate reads the result as one ordinary stream.
#ifndef TOLVO_DEFLATE_JOIN_H
#define TOLVO_DEFLATE_JOIN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvo_pack {

// Walks the blocks of a raw deflate stream. On success gives the bit
// offset of the last block's header and the bit offset just past its end.
bool FindFinalBlock(const std::uint8_t* data, std::size_t size, std::size_t* finalHeaderBit,
                    std::size_t* endBit);

// The zlib stream (header 0x78 0xDA, the pieces, the Adler-32 of all the
// data) from raw deflate pieces of consecutive parts of one file. Returns
// an empty vector when a piece is not a complete deflate stream.
std::vector<std::uint8_t> JoinDeflatePieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                                            std::uint32_t adler32);

}  // namespace tolvo_pack

#endif
