// Writing a file so that a failure never leaves half of it: the data goes
// into a new file in the target's folder, which replaces the target only
// when it is complete.
#pragma once

#include <string>

#include "platform/graphic.h"

namespace app {

// Saves the graphic in its own format under fileName. An existing file
// keeps its permissions; a symbolic link is followed, so the file it names
// is replaced and the link stays. Raises EFCreateError "Cannot create file
// %s" when the folder takes no new file or the rename fails, EWriteError
// when the data cannot be written, and whatever the graphic raises; in
// every such case the temporary file is gone and the target untouched.
void SaveGraphicToFile(platform::TGraphic& graphic, const std::string& fileName);

}  // namespace app
