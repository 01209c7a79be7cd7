// Warnings of the GIF library: non-fatal findings that never stop an operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/object.h"

namespace gif {

// (sender, severity, message). Severity 1 is what readers report for damaged data.
using TGIFWarning = std::function<void(platform::TObject* sender, std::uint8_t severity, const std::string& message)>;

}  // namespace gif
