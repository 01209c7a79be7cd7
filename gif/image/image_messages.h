// Fixed texts raised by the image object.
#pragma once

namespace gif::imagemsg {

// Being inline, each constant here is one variable shared by all sources that include it; the
// literals last for the whole run, so a caller may keep the pointer and must not free it.
inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* ClipboardStoreFailed = "Failed to store GIF on clipboard";
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";

// Progress texts
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Optimizing = "Optimizing...";

}  // namespace gif::imagemsg
