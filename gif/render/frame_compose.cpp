#include "gif/render/frame_compose.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gif/colour/palettes.h"
#include "gif/format/gif_file.h"
#include "gif/render/frame_draw.h"
#include "platform/palette.h"

namespace gif {

platform::TColor ResolvePaintBackground(TGIFOwner& image, platform::TColor paintBackground) {
    if (paintBackground != platform::clNone) return platform::ColorToRGB(paintBackground);
    TGIFHeader& header = image.FileHeader();
    if (header.GlobalColorMap().EntryCount() > 0) return header.BackgroundColor();
    return platform::ColorToRGB(platform::clWindow);
}

TFrameDisposal FrameDisposalOf(const TGIFSubImage& frame) {
    TFrameDisposal disposal = fdKeep;
    const TGIFExtensionList& extensions = frame.ExtensionBlocks();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions.ExtensionAt(i)))
            disposal = static_cast<TFrameDisposal>(control->DisposalMethod());
    return disposal;
}

TFrameCompositor::TFrameCompositor(TGIFOwner& image, platform::TCanvas& target, const platform::TRect& rect,
                                   TPaintOptions options, platform::TColor background)
    : image_(&image), target_(&target), rect_(rect), options_(options), background_(background) {
    bool toBackground = Has(paClearOnLoop), toPrevious = false;
    TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const TGIFGraphicControlExtension* control = frames.FrameAt(i)->ControlExtension();
        if (!control) continue;
        toBackground = toBackground || control->DisposalMethod() == fdToBackground;
        toPrevious = toPrevious || control->DisposalMethod() == fdToPrevious;
    }
    if (!toBackground && !toPrevious) return;  // every frame goes straight to the target

    const int width = rect.Width(), height = rect.Height();
    const platform::TRect whole{0, 0, width, height};
    if (toBackground && Has(paTransparent)) {
        backgroundSnapshot_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
        backgroundSnapshot_->Canvas().CopyMode = platform::cmSrcCopy;
        backgroundSnapshot_->Canvas().CopyRect(whole, target, rect);
    }
    composeBuffer_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
    scratchBuffer_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
    for (platform::TBitmap* buffer : {composeBuffer_.get(), scratchBuffer_.get()}) {
        buffer->Canvas().CopyMode = platform::cmSrcCopy;
        buffer->Canvas().Brush.Color = background_;
        buffer->Canvas().Brush.Style = platform::TBrushStyle::bsSolid;
    }
    composeBuffer_->Canvas().CopyRect(whole, target, rect);
}

namespace {

platform::TRect Union(const platform::TRect& a, const platform::TRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

platform::TRect TFrameCompositor::TargetAreaOf(const TGIFSubImage& frame) const {
    // Tiles cover the whole rectangle; a stretched frame's edges round.
    if (Has(paTile) || rect_.Width() != image_->Width() || rect_.Height() != image_->Height()) return rect_;
    platform::TRect area;
    platform::IntersectRect(area, ScaledFrameRect(frame, rect_), rect_);
    return area;
}

TGIFSubImage* TFrameCompositor::FrameAt(int index) const {
    TGIFImageList& frames = image_->Frames();
    return index >= 0 && index < frames.ItemCount() ? frames.FrameAt(index) : nullptr;
}

void TFrameCompositor::PaintFrame(int index, TFrameDisposal disposal, TFrameDisposal previous) {
    if (composeBuffer_)
        PaintComposedFrame(index, disposal, previous);
    else
        PaintPlainFrame(index);
}

void TFrameCompositor::PaintPlainFrame(int index) {
    changed_ = {};
    if (TGIFSubImage* frame = FrameAt(index)) {
        changed_ = TargetAreaOf(*frame);
        PaintTo(*frame, *target_, rect_, Has(paTransparent), Has(paTile));
    }
}

void TFrameCompositor::PaintComposedFrame(int index, TFrameDisposal disposal, TFrameDisposal previous) {
    changed_ = {};
    TGIFSubImage* frame = FrameAt(index);
    if (!frame || !composeBuffer_) return;
    // Whatever the path, the target changes at most where this frame
    // paints and where it differed from the compose buffer, which a copy
    // out brings back.
    const platform::TRect paint = TargetAreaOf(*frame);
    changed_ = Union(divergent_, paint);
    const bool clearFirst = Has(paClearOnLoop) && index == 0;
    bool useScratch = false, copyOut = false, restoreAfter = false;
    platform::TCanvas* canvas = nullptr;
    platform::TRect area;
    switch (disposal) {
        case fdUnspecified:
        case fdKeep:
        case fdToBackground:
            canvas = &composeBuffer_->Canvas();
            area = canvas->ClipRect();
            copyOut = true;
            restoreAfter = disposal == fdToBackground;
            break;
        case fdToPrevious:
            switch (previous) {
                case fdUnspecified:
                case fdKeep:
                    // Straight onto the target: the compose buffer keeps the
                    // picture from before this frame.
                    canvas = target_;
                    area = rect_;
                    break;
                case fdToBackground:
                case fdToPrevious:
                    canvas = &scratchBuffer_->Canvas();
                    area = canvas->ClipRect();
                    useScratch = copyOut = true;
                    break;
                default: break;
            }
            break;
        default: break;  // reserved values 4-7: the frame is not drawn
    }
    // No palette is selected: every canvas here is true colour.
    if (clearFirst) RestoreFrameArea(index);
    // Until a copy out, the compose buffer or the target holds this frame
    // and the other does not.
    divergent_ = Union(divergent_, paint);
    if (canvas) {
        if (useScratch)
            scratchBuffer_->Canvas().CopyRect(scratchBuffer_->Canvas().ClipRect(), composeBuffer_->Canvas(),
                                              composeBuffer_->Canvas().ClipRect());
        PaintTo(*frame, *canvas, area, Has(paTransparent), Has(paTile));
        if (Stopped && Stopped()) return;
        if (copyOut) {
            target_->CopyMode = platform::cmSrcCopy;
            target_->CopyRect(rect_, *canvas, area);
            // The target is the canvas now; the scratch buffer held this
            // frame, which the compose buffer lacks.
            divergent_ = useScratch ? paint : platform::TRect{};
        }
    }
    if (restoreAfter) {
        RestoreFrameArea(index);
        divergent_ = Union(divergent_, paint);
    }
}

// The rectangles are the compose buffer's own: its clip rectangle stands for
// the logical screen, exactly as it does when frames are painted into it,
// so the restored area is the painted one wherever the target rectangle
// lies on the target. Tiled frames are restored in every repetition, again
// as they are painted. Without paTransparent the fill is the resolved
// background colour, tiled or not.
void TFrameCompositor::RestoreFrameArea(int index) {
    TGIFSubImage* frame = FrameAt(index);
    if (!frame || !composeBuffer_) return;
    platform::TCanvas& compose = composeBuffer_->Canvas();
    const platform::TRect area = compose.ClipRect();
    platform::TBitmap* snapshot = Has(paTransparent) ? backgroundSnapshot_.get() : nullptr;
    auto restore = [&](const platform::TRect& r) {
        compose.CopyMode = platform::cmSrcCopy;
        if (snapshot) {
            compose.CopyRect(r, snapshot->Canvas(), r);
        } else {
            compose.Brush.Color = background_;
            compose.Brush.Style = platform::TBrushStyle::bsSolid;
            compose.FillRect(r);
        }
    };
    if (Has(paTile))
        ForEachTile(static_cast<std::int64_t>(area.Left) + frame->ImageLeft(),
                    static_cast<std::int64_t>(area.Top) + frame->ImageTop(), frame->ImageWidth(),
                    frame->ImageHeight(), image_->Width(), image_->Height(), area, area, [&](int left, int top) {
                        restore(platform::TRect{left, top, left + frame->ImageWidth(), top + frame->ImageHeight()});
                    });
    else
        restore(ScaledFrameRect(*frame, area));
}

void TFrameCompositor::ReleaseBuffers() {
    divergent_ = {};
    composeBuffer_.reset();
    scratchBuffer_.reset();
    backgroundSnapshot_.reset();
}

std::uint32_t UnpaintedColour(TGIFOwner& image) {
    std::vector<std::uint32_t> used;
    auto addTable = [&](const TGIFColorMap& map) {
        const std::uint8_t* e = map.ColorEntries();
        for (int i = 0; i < map.EntryCount(); ++i)
            used.push_back(std::uint32_t{e[3 * i]} << 16 | std::uint32_t{e[3 * i + 1]} << 8 | e[3 * i + 2]);
    };
    auto addPalette = [&](platform::HPALETTE palette) {
        const int n = platform::GetPaletteEntryCount(palette);
        std::vector<platform::TPaletteEntry> entries(static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0) platform::GetPaletteEntries(palette, 0, n, entries.data());
        for (const auto& e : entries) used.push_back(std::uint32_t{e.peRed} << 16 | std::uint32_t{e.peGreen} << 8 | e.peBlue);
    };
    addTable(image.FileHeader().GlobalColorMap());
    TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        addTable(frame.LocalColorMap());
        addPalette(frame.FramePalette());
    }
    addPalette(MakeWebSafePalette().get());
    addPalette(MakeHalftonePalette().get());
    addPalette(platform::GetStockDefaultPalette());
    used.push_back(0x000000);
    used.push_back(0xFFFFFF);
    std::sort(used.begin(), used.end());
    // An odd colour first; the walk ends after at most used.size() steps.
    std::uint32_t colour = 0xFE01FD;
    while (std::binary_search(used.begin(), used.end(), colour)) colour = (colour - 1) & 0xFFFFFF;
    return colour;
}

void ComposeFrames(TGIFOwner& image, const std::function<bool(const TComposedPicture&)>& visit) {
    ComposeFrames(image, {}, visit);
}

void ComposeFrames(TGIFOwner& image, const std::function<void(TGIFSubImage&)>& prepare,
                   const std::function<bool(const TComposedPicture&)>& visit) {
    const int w = image.Width(), h = image.Height();
    TGIFImageList& frames = image.Frames();
    if (w <= 0 || h <= 0 || frames.ItemCount() == 0) return;
    CheckScreenWithinFrameLimit(image);
    const std::uint32_t unpainted = UnpaintedColour(image);
    // The screen starts in the unpainted colour: 32 bits a pixel, blue,
    // green, red, unused, so one little-endian load gives 0x..RRGGBB.
    platform::TBitmap screen(w, h, platform::TPixelFormat::pf32bit);
    const std::vector<std::uint32_t> blankRow(static_cast<std::size_t>(w), unpainted);
    const std::size_t rowBytes = blankRow.size() * sizeof(std::uint32_t);
    for (int y = 0; y < h; ++y) std::memcpy(screen.ScanLine(y), blankRow.data(), rowBytes);
    const platform::TRect whole{0, 0, w, h};
    TFrameCompositor compositor(image, screen.Canvas(), whole, paAnimate | paTransparent,
                                ResolvePaintBackground(image, platform::clNone));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    static_assert(std::endian::native == std::endian::little);

    TFrameDisposal previous = fdKeep;
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.IsEmpty()) break;
        const TFrameDisposal disposal = FrameDisposalOf(frame);
        if (prepare) prepare(frame);
        // Each frame is painted once here: a rendering made for it goes
        // again, so a long animation holds one frame's pictures at a time.
        const bool wasCached = frame.CachedBitmap() != nullptr;
        compositor.PaintFrame(i, disposal, previous);
        previous = disposal;
        if (!wasCached) {
            frame.ReleaseBitmap();
            frame.ReleaseMask();
        }
        // Only what the frame changed is converted again: a small change
        // on a large screen costs its own size.
        platform::TRect changed;
        platform::IntersectRect(changed, compositor.ChangedArea(), whole);
        for (int y = changed.Top; y < changed.Bottom; ++y) {
            std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            const std::uint8_t* in = screen.ScanLine(y);
            // Branch-free and in blocks of eight, so that it vectorises; read
            // and converted in one pass.
            auto convert = [unpainted, in, out](int x) {
                std::uint32_t p;
                std::memcpy(&p, in + 4 * static_cast<std::size_t>(x), 4);
                const std::uint32_t v = p & 0xFFFFFFu;
                const std::uint32_t painted = 0u - static_cast<std::uint32_t>(v != unpainted);
                out[x] = (v | 0xFF000000u) & painted;
            };
            int x = changed.Left;
            for (; x + 8 <= changed.Right; x += 8)
                for (int k = 0; k < 8; ++k) convert(x + k);
            for (; x < changed.Right; ++x) convert(x);
        }
        if (!visit(TComposedPicture{i, w, h, pixels.data(), changed})) break;
    }
}

}  // namespace gif
