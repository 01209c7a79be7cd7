// Little-endian values in byte buffers, as the picture files (BMP, DIB,
// icons, metafiles) and the 16- and 24-bit pixels of a DIB row hold them.
// The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace platform {

inline std::uint16_t ReadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadLE24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t ReadLE32(const std::uint8_t* p) { return ReadLE24(p) | (static_cast<std::uint32_t>(p[3]) << 24); }

inline void PutLE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE24(std::uint8_t* p, std::uint32_t v) {
    PutLE16(p, v);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

}  // namespace platform
