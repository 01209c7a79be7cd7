// Fixed texts of the rendering layer: progress captions and errors.
#pragma once

namespace gif::rendermsg {

inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Converting = "Converting...";

}  // namespace gif::rendermsg
