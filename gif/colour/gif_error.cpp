#include "gif/colour/gif_error.h"

#include <cerrno>
#include <cstring>

namespace gif {

void RaiseGifError(const std::string& message) { throw GIFException(message); }

std::intptr_t CheckGdiHandle(std::intptr_t value) {
    if (value != 0) return value;
    int code = errno;
    std::string text;
    if (code != 0) {
        char buffer[257] = {};
        // The GNU strerror_r may return a static string instead of filling buffer.
        const char* s = strerror_r(code, buffer, sizeof buffer - 1);
        if (s) text.assign(s, strnlen(s, 256));
    }
    if (text.empty()) text = platform::msg::OutOfResources;
    throw platform::EOutOfResources(text);
}

}  // namespace gif
