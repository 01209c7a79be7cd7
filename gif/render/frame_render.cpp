#include "gif/render/frame_render.h"
#include "gif/render/frame_progress.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "gif/colour/color_lookup.h"
#include "gif/colour/colour_messages.h"
#include "gif/colour/dither.h"
#include "gif/colour/palettes.h"
#include "gif/format/gif_owner.h"
#include "gif/render/render_messages.h"
#include "platform/exceptions.h"
#include "platform/graphic.h"

namespace gif {

using platform::TPixelFormat;
using platform::TProgressStage;

namespace {

// A new render target; large ones start at 1 bit per pixel so that no big
// empty picture of a deeper format exists before the 8-bit one replaces it.
TGIFSubImage::BitmapRef NewRenderBitmap(const TGIFSubImage& frame) {
    auto bitmap = std::make_shared<platform::TBitmap>();
    if (static_cast<std::int64_t>(frame.ImageWidth()) * frame.ImageHeight() > LargeBitmapThreshold)
        bitmap->SetPixelFormat(TPixelFormat::pf1bit);
    return bitmap;
}

// The 8-bit picture the rows are written into. The rows go straight into
// the bitmap: handing a separate DIB over as a BMP stream would copy the
// picture twice more, and the BMP reader refuses pictures of more than 2^27
// pixels, which a frame may have. Running out of memory is the DIB
// allocation error either way.
void NewPicture(platform::TBitmap& bitmap, int width, int height, platform::HPALETTE palette) {
    try {
        bitmap.NewPicture(width, height, TPixelFormat::pf8bit, palette);
    } catch (const platform::EOutOfMemory&) {
        throw platform::EOutOfMemory(colourmsg::DibAllocFailed);
    } catch (const std::bad_alloc&) {
        throw platform::EOutOfMemory(colourmsg::DibAllocFailed);
    }
}

std::uint8_t* RowOf(platform::TBitmap& bitmap, int y) {
    return bitmap.Bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.RowBytes());
}

// The size and palette alone, for a frame without pixels.
TGIFSubImage::BitmapRef EmptyRendering(TGIFSubImage& frame, TGIFSubImage::BitmapRef bitmap) {
    bitmap->SetWidth(frame.ImageWidth());
    bitmap->SetHeight(frame.ImageHeight());
    if (platform::UniquePalette copy = platform::CopyPalette(frame.FramePalette())) bitmap->SetPalette(copy.get());
    return bitmap;
}

// The transparency mask while it is being packed: rows of MaskRowBytes,
// most significant bit leftmost, 1 = transparent.
class TMaskBuilder {
public:
    // Starts one only when a mask is pending for a transparent frame; every
    // rendering clears the pending flag, whether a mask results or not.
    explicit TMaskBuilder(TGIFSubImage& frame) : frame_(frame), active_(frame.MaskPending() && frame.IsTransparent()) {
        frame.SetMaskPending(false);
        if (!active_) return;
        index_ = frame.TransparentIndex();
        rowBytes_ = MaskRowBytes(frame.ImageWidth());
        bits_.assign(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(frame.ImageHeight()), 0);
    }
    // A rendering that stops half-way owes the frame its mask: the next
    // one makes it.
    ~TMaskBuilder() {
        if (active_ && !stored_) frame_.SetMaskPending(true);
    }
    TMaskBuilder(const TMaskBuilder&) = delete;
    TMaskBuilder& operator=(const TMaskBuilder&) = delete;

    bool Active() const { return active_; }
    std::uint8_t* Row(int y) {
        return bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
    }

    // Packs one row of indices; eight pixels per step.
    void PackRow(int y, const std::uint8_t* pixels, int width) {
        std::uint8_t* out = Row(y);
        const std::uint64_t spread = 0x0101010101010101ULL * index_;
        std::uint8_t any = 0;
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x + 8 <= width; x += 8) {
                std::uint64_t v;
                std::memcpy(&v, pixels + x, 8);
                const std::uint8_t bits = ZeroBytes(v ^ spread);
                out[x >> 3] = bits;
                any |= bits;
            }
        }
        if (x < width) {
            std::uint8_t bits = 0;
            for (int bit = 0x80; x < width; ++x, bit >>= 1)
                if (pixels[x] == index_) bits = static_cast<std::uint8_t>(bits | bit);
            out[(width - 1) >> 3] = bits;
            any |= bits;
        }
        if (any) found_ = true;
    }

    // The monochrome bitmap, made only when a transparent pixel was found.
    void Store() {
        if (!active_) return;
        stored_ = true;
        if (!found_) return;
        const int width = frame_.ImageWidth(), height = frame_.ImageHeight();
        // Black for 0 (opaque), white for 1 (transparent).
        static const platform::TLogicalPalette blackWhite({{0, 0, 0, 0}, {255, 255, 255, 0}});
        auto mask = std::make_shared<platform::TBitmap>();
        mask->NewPicture(width, height, TPixelFormat::pf1bit, &blackWhite);
        const std::size_t used = static_cast<std::size_t>((width + 7) / 8);
        for (int y = 0; y < height; ++y) std::memcpy(mask->ScanLine(y), Row(y), used);
        frame_.SetFrameMask(std::move(mask));
    }

private:
    // One bit per byte of v that is zero, the first byte (the leftmost
    // pixel on a little-endian machine) in the most significant bit.
    static std::uint8_t ZeroBytes(std::uint64_t v) {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
        // High bit of each byte set exactly when the byte is zero.
        const std::uint64_t zero = ~(((v & low7) + low7) | v | low7);
        // Bit 8k+7 -> bit 7-k of the top byte.
        return static_cast<std::uint8_t>(((zero >> 7) * 0x8040201008040201ULL) >> 56);
    }

    TGIFSubImage& frame_;
    bool active_;
    bool found_ = false;
    bool stored_ = false;
    std::uint8_t index_ = 0;
    int rowBytes_ = 0;
    std::vector<std::uint8_t> bits_;
};

// The frame's active colours as 256 entries: indices without an entry read
// black, so no pixel value can reach past the table.
std::array<std::uint8_t, 256 * 3> ActiveColors(TGIFSubImage& frame) {
    std::array<std::uint8_t, 256 * 3> colors{};
    if (const TGIFColorMap* map = frame.ActiveColorMap(); map && map->EntryCount() > 0)
        std::memcpy(colors.data(), map->ColorEntries(), static_cast<std::size_t>(std::min(map->EntryCount(), 256)) * 3);
    return colors;
}

}  // namespace

std::uint8_t DitherFillIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The web-safe entry nearest the transparent colour, as the lookup
    // finds it. A pixel of the dithered rendering drawn without its mask
    // then shows (close to) the transparent entry's colour, as in the plain
    // rendering, and the byte always lies inside the 216-entry palette.
    std::uint8_t r, g, b;
    TNetscapeColorLookup lookup(nullptr);
    return lookup.MatchColor(red, green, blue, r, g, b);
}

TGIFSubImage::BitmapRef RenderPlain(TGIFSubImage& frame) {
    std::scoped_lock lock(frame.CacheLock());
    TGIFSubImage::BitmapRef bitmap = NewRenderBitmap(frame);
    if (frame.IsEmpty()) return EmptyRendering(frame, std::move(bitmap));

    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    NewPicture(*bitmap, width, height, frame.FramePalette());
    TMaskBuilder mask(frame);
    TFrameProgress progress(frame, rendermsg::Rendering);
    const std::uint8_t* source = frame.Data();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = RowOf(*bitmap, y);
        progress.Row(y, height);
        std::memcpy(row, source, static_cast<std::size_t>(width));
        if (mask.Active()) mask.PackRow(y, source, width);
        source += width;
    }
    mask.Store();
    return bitmap;
}

TGIFSubImage::BitmapRef RenderDithered(TGIFSubImage& frame) {
    std::scoped_lock lock(frame.CacheLock());
    TGIFSubImage::BitmapRef bitmap = NewRenderBitmap(frame);
    if (frame.IsEmpty()) return EmptyRendering(frame, std::move(bitmap));

    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    TNetscapeColorLookup lookup(nullptr);
    TFloydSteinbergDitherer ditherer(width, lookup);
    // The indices are web-safe ones whatever palette the frame has cached.
    const platform::UniquePalette webSafe = MakeWebSafePalette();
    NewPicture(*bitmap, width, height, webSafe.get());
    const std::array<std::uint8_t, 256 * 3> colors = ActiveColors(frame);
    TMaskBuilder mask(frame);
    // Transparent pixels are left out of the dithering whether or not this
    // rendering makes the mask, so that rendering again after ReleaseBitmap
    // gives the same picture; they hold the fill byte.
    const bool clear = frame.IsTransparent();
    const std::uint8_t t = frame.TransparentIndex();
    const std::uint8_t fill = clear ? DitherFillIndex(colors[t * 3u], colors[t * 3u + 1], colors[t * 3u + 2]) : 0;
    TFrameProgress progress(frame, rendermsg::Rendering);

    // A row without transparent pixels goes through the ditherer in one
    // call; others pixel by pixel, skipping the transparent ones (which
    // neither take nor spread error). Either way the row is walked in the
    // ditherer's direction, alternating from row to row.
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3);
    const std::uint8_t* source = frame.Data();
    for (int y = 0; y < height; ++y, source += width) {
        progress.Row(y, height);
        std::uint8_t* row = RowOf(*bitmap, y);
        const bool hasClear = clear && std::memchr(source, t, static_cast<std::size_t>(width)) != nullptr;
        if (!hasClear) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* c = &colors[source[x] * 3u];
                std::uint8_t* p = &bgr[static_cast<std::size_t>(x) * 3];
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            }
            ditherer.DitherRow(bgr.data(), row);
        } else {
            std::memset(row, fill, static_cast<std::size_t>(width));
            std::uint8_t r, g, b;
            for (int x = ditherer.CurrentColumn(); x >= 0 && x < width; x = ditherer.CurrentColumn()) {
                const std::uint8_t i = source[x];
                if (i == t) {
                    ditherer.AdvanceColumn();
                } else {
                    const std::uint8_t* c = &colors[i * 3u];
                    row[x] = ditherer.DitherPixel(c[0], c[1], c[2], r, g, b);
                }
            }
            if (mask.Active()) mask.PackRow(y, source, width);
        }
        ditherer.AdvanceRow();
    }
    mask.Store();
    return bitmap;
}

TGIFSubImage::BitmapRef FrameBitmap(TGIFSubImage& frame) {
    std::unique_lock lock(frame.CacheLock());
    if (TGIFSubImage::BitmapRef cached = frame.CachedBitmap(); cached || frame.IsEmpty()) return cached;

    TFrameProgress progress(frame, rendermsg::Rendering);
    try {
        progress.Report(TProgressStage::psStarting, 0, false);
        try {
            const bool dither = progress.Owner() && progress.Owner()->DitherWanted();
            frame.SetCachedBitmap(dither ? RenderDithered(frame) : RenderPlain(frame));
        } catch (...) {
            // The failure that stopped the rendering is the one to pass on,
            // also when the closing notification fails as well.
            try {
                progress.Report(TProgressStage::psEnding, 0, progress.PaletteModified());
            } catch (...) {}
            throw;
        }
        const bool paletteModified = progress.PaletteModified();
        progress.Report(TProgressStage::psEnding, 100, paletteModified);
        TGIFSubImage::BitmapRef rendered = frame.CachedBitmap();
        // The rendering is over: the change event goes out without this
        // call's hold on the cache lock.
        lock.unlock();
        if (paletteModified && progress.Owner()) progress.Owner()->Changed(&frame);
        return rendered;
    } catch (const platform::EAbort&) {
        // A progress handler stopped the rendering on purpose: no bitmap,
        // no error.
        frame.ReleaseBitmap();
        return nullptr;
    }
}

}  // namespace gif
