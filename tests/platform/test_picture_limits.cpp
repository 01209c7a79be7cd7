// Pictures that declare more pixels than the limit: a few bytes that ask
// for 60,000 x 60,000 are refused from their header with the limit's
// message, before any pixel memory is taken; lifting the limit lets the
// header through to the reader's own checks (here: the data is missing).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_io.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_limits.h"
#include "platform/png.h"
#include "platform/stream.h"
#include "support/bomb_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "loaded";
}

class LimitGuard {
public:
    explicit LimitGuard(std::int64_t pixels) { platform::SetMaxPicturePixels(pixels); }
    ~LimitGuard() { platform::SetMaxPicturePixels(platform::DefaultMaxPicturePixels); }
};

TEST(PictureLimits, BombsAreRefusedFromTheirHeaders) {
    const Bytes png = testsupport::PngDeclaring(60000, 60000), bmp = testsupport::BmpDeclaring(60000, 60000),
                jpeg = testsupport::JpegDeclaring(60000, 60000);
    const struct {
        const char* kind;
        std::function<void()> load;
        std::string unlimited;  // the reader's own complaint once the limit is lifted
    } cases[] = {
        {"png",
         [&] {
             platform::TReadOnlyMemoryStream s(png.data(), png.size());
             platform::LoadPngBitmap(s);
         },
         "image data shorter than its size needs"},
        {"bmp",
         [&] {
             platform::TBitmap b;
             platform::TReadOnlyMemoryStream s(bmp.data(), bmp.size());
             platform::TBitmapIO::LoadBmp(b, s);
         },
         "Bitmap image is not valid"},
        {"jpeg", [&] { platform::DecodeJPEG(jpeg.data(), jpeg.size()); }, "JPEG error #"},
    };
    const std::string want =
        std::string(platform::msg::ImageTooLarge) + ": a picture of 60000 x 60000 pixels exceeds the limit of 268435456 pixels";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ErrorOf(c.load), want);
        {
            LimitGuard smaller(100);
            EXPECT_NE(ErrorOf(c.load).find("exceeds the limit of 100 pixels"), std::string::npos);
        }
        LimitGuard none(0);
        const std::string got = ErrorOf(c.load);
        EXPECT_NE(got.find(c.unlimited), std::string::npos) << got;
    }
}

}  // namespace
