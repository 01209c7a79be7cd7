// Fixed texts raised by bitmap pixel access and colour reduction.
#pragma once

namespace gif::colourmsg {

inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
inline constexpr const char* NoDIB = "Image has no DIB";
inline constexpr const char* DibAllocFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* InvalidAlignment = "Invalid row alignment";
inline constexpr const char* ColumnOutOfRange = "Dither column out of range";

}  // namespace gif::colourmsg
