// LZW decoding of one frame's image data (minimum code size, data sub-blocks,
// terminator) into colour indices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/stream.h"

namespace gif {

using TDecodeWarning = std::function<void(std::uint8_t severity, const std::string& message)>;

// Reads one frame's image data as it stands after the descriptor and local
// colour table: the minimum code size byte, the data sub-blocks and
// (normally) the terminator. Stores colour indices (low 8 bits) into pixels
// (width*height bytes, rows top to bottom), de-interlacing when interlaced.
// The caller has allocated the buffer and pre-filled it with the fill value;
// pixels no code reaches keep it.
//
// Sub-blocks too short to complete a code are joined with the following
// ones; a code the data does not complete is not formed: decoding ends there
// (with the under-run warning when the terminator has been read).
//
// When no byte can be read for the minimum code size, returns at once.
// Warnings "Decoder bit buffer under-run" and "Premature end of data" go to
// warn with severity 1. A prefix chain that refers back into itself (of any
// length) raises GIFException "Circular decoder table entry"; a minimum code
// size above 11 (a clear code outside the 4096-entry table) raises
// GIFException "Invalid minimum code size".
//
// The stream is left where the classic table walk leaves it: after the
// terminator when the end code was met before the last pixel or by the one
// extra code read after the last pixel; otherwise just after the last
// sub-block the codes came from (a trailing 0x00 then stays for the caller).
void DecodeImageData(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                     const TDecodeWarning& warn);

// The same into a buffer that need not be initialised: every pixel no code
// reaches is set to fill, also when decoding raises. Saves a pass over the
// frame (and on a large frame, touching its pages twice).
void DecodeImageData(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                     std::uint8_t fill, const TDecodeWarning& warn);

namespace detail {
// The same decoder without its string-copy fast path: every code is expanded
// by walking the prefix table. Observably identical to DecodeImageData; kept
// as the oracle the fast path is checked against.
void DecodeImageDataByTableWalk(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                                const TDecodeWarning& warn);
}  // namespace detail

}  // namespace gif
