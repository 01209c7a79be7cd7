// The GIF library's exception and the small checks every module shares.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"

namespace gif {

// Invalid data or invalid use met anywhere in the GIF library.
class GIFException : public platform::EInvalidGraphic {
public:
    explicit GIFException(const std::string& message) : platform::EInvalidGraphic(message) {}
};

[[noreturn]] void RaiseGifError(const std::string& message);

// Answers value when it is non-zero; zero raises EOutOfResources with the
// system's text for the last error (errno here), or "Out of system
// resources" when there is none.
std::intptr_t CheckGdiHandle(std::intptr_t value);
template <typename T>
T* CheckGdiHandle(T* value) {
    CheckGdiHandle(reinterpret_cast<std::intptr_t>(value));
    return value;
}

}  // namespace gif
