// Fixed texts raised by the image object.
#pragma once

namespace gif::imagemsg {

inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* NoColorTable = "No global or local color table defined";

}  // namespace gif::imagemsg
