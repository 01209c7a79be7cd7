/*
 * Keeps one process-wide pixel limit in an atomic and holds declared picture sizes against it,
 * raising EInvalidGraphic for one that is over.
 */
#include "platform/picture_limits.h"

#include <atomic>
#include <string>

#include "platform/exceptions.h"

namespace platform {

namespace {
std::atomic<std::int64_t> g_maxPicturePixels{DefaultMaxPicturePixels};
}

std::int64_t MaxPicturePixels() { return g_maxPicturePixels.load(); }

// A negative limit is stored as 0, so it also means unlimited.
void SetMaxPicturePixels(std::int64_t pixels) { g_maxPicturePixels.store(pixels < 0 ? 0 : pixels); }

void CheckPicturePixels(std::uint64_t width, std::uint64_t height) {
    // Read once, so the test and the message use the same number even if another thread changes
    // the limit.
    const std::int64_t limit = MaxPicturePixels();
    // Sides below 2^32 each: the product fits.
    if (limit <= 0 || width * height <= static_cast<std::uint64_t>(limit)) return;
    throw EInvalidGraphic(std::string(msg::ImageTooLarge) + ": a picture of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels exceeds the limit of " + std::to_string(limit) +
                          " pixels");
}

}  // namespace platform
