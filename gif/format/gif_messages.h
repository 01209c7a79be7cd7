// Fixed texts of the stream format and its codecs, the layer's one table:
// errors raised as GIFException and warnings handed to the image's warning
// event.
#pragma once

#include "platform/picture_limits.h"

namespace gif::gifmsg {

// Files and frames
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* BadSignature = "Invalid GIF signature";
inline constexpr const char* BadScreenColors = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* BadImageColors = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* UnknownBlock = "Unknown GIF block type";
inline constexpr const char* BadTrailer = "Invalid Image trailer";
// The same text as the platform's pictures use for their limit.
inline constexpr const char* ImageTooLarge = platform::msg::ImageTooLarge;
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* BadPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";

// Colour tables
inline constexpr const char* TableOverflow = "Color table overflow";
inline constexpr const char* BadColorIndex = "Invalid color index";
inline constexpr const char* TableEmpty = "Color table is empty";

// Extensions
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* BadIntroducer = "Invalid extension introducer";
inline constexpr const char* LabelMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* BadAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* BadGifData = "Invalid GIF data";

// Decoding and encoding frame data
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularEntry = "Circular decoder table entry";
inline constexpr const char* BadMinCodeSize = "Invalid minimum code size";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* BadBitsPerPixel = "Invalid number of bits per pixel";

// Progress texts
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Saving = "Saving...";

}  // namespace gif::gifmsg
