/*
 * Tells a file's kind from its first bytes and hands out its pictures one by one. Open loads the
 * bytes and, for a GIF, reads the frames at once and notes which hold an image; the other kinds
 * are decoded from the kept bytes by each Picture call. Picture and Release therefore need a
 * successful Open before them and must not come after Close, which drops the bytes and frames they
 * work on.
 */
#include "cli/image_input.h"

#include <cstring>
#include <exception>

#include "cli/cli_messages.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_render.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/png.h"
#include "platform/stream.h"

namespace cli {

namespace {

// Setting bit 0x20 folds ASCII capitals, so 'G' (0x47) and 'g' (0x67) both match. Reads three
// bytes; the caller checks the size first.
bool IsGifSignature(const std::uint8_t* p) {
    return (p[0] | 0x20) == 'g' && (p[1] | 0x20) == 'i' && (p[2] | 0x20) == 'f';
}

}  // namespace

PictureKind SniffPicture(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return PictureKind::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureKind::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PictureKind::Bmp;
    // The GIF reader also takes its signature four bytes in, and in any case.
    if (size >= 6 && IsGifSignature(data)) return PictureKind::Gif;
    // Four bytes skipped plus a six-byte signature make the ten needed; the three version bytes
    // are not compared here.
    if (size >= 10 && IsGifSignature(data + 4)) return PictureKind::Gif;
    return PictureKind::Unknown;
}

// Defined here and not in the header because gif_ needs the complete TGIFImage type to destroy it,
// and the header only declares that class.
PictureSource::PictureSource() = default;
PictureSource::~PictureSource() = default;

std::string PictureSource::Open(const std::string& name, const ReadOptions& options, std::FILE* err) {
    name_ = name;
    std::string error = bytes_->Open(name);
    if (!error.empty()) return error;
    kind_ = SniffPicture(bytes_->Data(), bytes_->Size());
    if (kind_ == PictureKind::Unknown) return climsg::NotAPicture;
    if (kind_ != PictureKind::Gif) return {};

    gif_ = std::make_unique<gif::TGIFImage>();
    options.ApplyTo(*gif_);
    // The handler stays set on gif_ after Open returns, so it captures err and the file's name by
    // value.
    gif_->OnGIFWarning = [err, file = InputName(name)](platform::TObject*, std::uint8_t, const std::string& message) {
        Warn(err, file, message);
    };
    // Each frame in its own colours, whatever the display.
    gif_->PaintOptions &= static_cast<gif::TPaintOptions>(~(gif::paDither | gif::paDitherOnPaletteDisplay));
    try {
        platform::TReadOnlyMemoryStream stream(bytes_->Data(), bytes_->Size());
        gif_->LoadFromStream(stream);
    } catch (const std::exception& e) {
        // frameIndex_ is still empty here, so PictureCount answers 0 for a GIF that failed
        // partway, even if some frames were read.
        return e.what();
    }
    // Maps picture numbers to frame numbers: with frames 0 and 2 holding images and frame 1 only
    // extensions, frameIndex_ is {0, 2} and picture 1 is frame 2.
    for (int i = 0; i < gif_->Frames().ItemCount(); ++i)
        if (!gif_->Frames().FrameAt(i)->IsEmpty()) frameIndex_.push_back(i);
    return {};
}

int PictureSource::PictureCount() const {
    return kind_ == PictureKind::Gif ? static_cast<int>(frameIndex_.size()) : kind_ == PictureKind::Unknown ? 0 : 1;
}

std::shared_ptr<const platform::TBitmap> PictureSource::Picture(int k) {
    if (kind_ == PictureKind::Gif) {
        // at() throws when k is out of range; a negative k becomes a huge size_t and is caught the
        // same way.
        gif::TGIFSubImage& frame = *gif_->Frames().FrameAt(frameIndex_.at(static_cast<std::size_t>(k)));
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        if (!bitmap) throw platform::EInvalidGraphic(platform::Format(climsg::FrameNotRendered, std::to_string(k)));
        return bitmap;
    }
    // These kinds hold a single picture, so k is not looked at and nothing is cached between
    // calls.
    platform::TReadOnlyMemoryStream stream(bytes_->Data(), bytes_->Size());
    std::unique_ptr<platform::TBitmap> bitmap;
    switch (kind_) {
        case PictureKind::Png: bitmap = platform::LoadPngBitmap(stream); break;
        case PictureKind::Jpeg: bitmap = platform::DecodeJPEG(bytes_->Data(), bytes_->Size()); break;
        case PictureKind::Bmp:
            bitmap = std::make_unique<platform::TBitmap>();
            bitmap->LoadFromStream(stream);
            break;
        default: throw platform::EInvalidGraphic(climsg::NotAPicture);
    }
    // Palette and 16-bit pictures to true colour, as the board holds them.
    if (bitmap->PixelFormat() != platform::TPixelFormat::pf24bit)
        bitmap->SetPixelFormat(platform::TPixelFormat::pf24bit);
    return bitmap;
}

void PictureSource::Release(int k) {
    if (kind_ == PictureKind::Gif) gif_->Frames().FrameAt(frameIndex_.at(static_cast<std::size_t>(k)))->ReleaseBitmap();
}

// Kind, Name and PictureCount still answer afterwards. The object cannot be opened again, as Open
// works through bytes_.
void PictureSource::Close() {
    gif_.reset();
    bytes_.reset();
}

}  // namespace cli
