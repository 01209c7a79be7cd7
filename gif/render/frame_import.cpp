#include "gif/render/frame_import.h"
#include "gif/render/frame_progress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gif/colour/colour_messages.h"
#include "gif/colour/gif_error.h"
#include "gif/colour/reduce.h"
#include "gif/format/gif_owner.h"
#include "gif/render/frame_render.h"
#include "gif/render/render_messages.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/picture.h"

namespace gif {

using platform::TPixelFormat;
using platform::TProgressStage;

namespace {

// A reader of another format or a bitmap smaller than the frame would let
// the row loops run past the rows.
void CheckReader(const TGIFSubImage& frame, const TDIBReader& reader, TPixelFormat format) {
    if (reader.Format() != format) RaiseGifError(colourmsg::UnsupportedPixelFormat);
    if (reader.Width() < frame.ImageWidth() || reader.Height() < frame.ImageHeight())
        throw platform::EInvalidGraphicOperation(platform::msg::ScanLineOutOfRange);
}

bool IsIndexed(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// The rows of a packed indexed format: bitsPerPixel 1 or 4, leftmost pixel
// in the high bits.
template <int BitsPerPixel>
void ImportPacked(TGIFSubImage& frame, TDIBReader& reader) {
    constexpr TPixelFormat format = BitsPerPixel == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf4bit;
    CheckReader(frame, reader, format);
    frame.LocalColorMap().ImportFromPalette(reader.Target().Palette());
    TFrameProgress progress(frame, rendermsg::Converting);
    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    constexpr int perByte = 8 / BitsPerPixel;
    constexpr int mask = (1 << BitsPerPixel) - 1;
    for (int y = 0; y < height; ++y) {
        progress.Row(y, height);
        const std::uint8_t* src = reader.RowAddress(y);
        std::uint8_t* dst = frame.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            const int shift = (perByte - 1 - x % perByte) * BitsPerPixel;
            dst[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
        }
    }
}

}  // namespace

// ---- Row importers

void ImportIndexed1(TGIFSubImage& frame, TDIBReader& reader) { ImportPacked<1>(frame, reader); }

void ImportIndexed4(TGIFSubImage& frame, TDIBReader& reader) { ImportPacked<4>(frame, reader); }

void ImportIndexed8(TGIFSubImage& frame, TDIBReader& reader) {
    CheckReader(frame, reader, TPixelFormat::pf8bit);
    platform::TBitmap& bitmap = reader.Target();
    // Every entry of the bitmap's table is taken, used or not.
    if (bitmap.HandleType() == platform::TBitmapHandleType::bmDIB)
        frame.LocalColorMap().ImportFromDIBSection(bitmap);
    else
        frame.LocalColorMap().ImportFromPalette(bitmap.Palette());
    TFrameProgress progress(frame, rendermsg::Converting);
    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    for (int y = 0; y < height; ++y) {
        progress.Row(y, height);
        std::memcpy(frame.RowPointer(y), reader.RowAddress(y), static_cast<std::size_t>(width));
    }
}

void ImportTrueColor(TGIFSubImage& frame, TDIBReader& reader) {
    CheckReader(frame, reader, TPixelFormat::pf24bit);
    TGIFColorMap& table = frame.LocalColorMap();
    // Runs of repeating colours skip the table search: the last eight colours
    // met, searched backwards from the last hit.
    struct TRecentColor {
        std::uint32_t Key = 0;
        int Index = -1;
    };
    std::array<TRecentColor, 8> recent{};
    int lastHit = 0;

    TFrameProgress progress(frame, rendermsg::Converting);
    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    // Colours go in as the row bytes read (blue in the low byte), so red and
    // blue are exchanged in the table until the end; they are put right on
    // failure too, so the entries written so far keep their true colours.
    try {
        for (int y = 0; y < height; ++y) {
            progress.Row(y, height);
            const std::uint8_t* src = reader.RowAddress(y);
            std::uint8_t* dst = frame.RowPointer(y);
            for (int x = 0; x < width; ++x, src += 3) {
                const std::uint32_t key = src[0] | (src[1] << 8) | (src[2] << 16);
                int index = -1;
                int j = lastHit;
                do {
                    if (recent[static_cast<std::size_t>(j)].Index < 0) break;
                    if (recent[static_cast<std::size_t>(j)].Key == key) {
                        index = recent[static_cast<std::size_t>(j)].Index;
                        lastHit = j;
                        break;
                    }
                    j = (j + 7) & 7;
                } while (j != lastHit);
                if (index < 0) {
                    index = table.AppendColorIfMissing(static_cast<platform::TColor>(key));
                    lastHit = (lastHit + 1) & 7;
                    recent[static_cast<std::size_t>(lastHit)] = {key, index};
                }
                dst[x] = static_cast<std::uint8_t>(index);
            }
        }
    } catch (...) {
        table.ExchangeRedAndBlue();
        throw;
    }
    table.ExchangeRedAndBlue();
}

// ---- Transparency

void ApplyTransparencyMask(TGIFSubImage& frame, platform::TBitmap& mask) {
    TGIFLocalColorMap& table = frame.LocalColorMap();
    table.SortByUsage();
    const int count = table.EntryCount();
    // No room for a transparent entry: the frame stays opaque.
    if (count == 0 || count >= MaxColorEntries) return;
    const int transparent = table.AppendColor(platform::clBlack);

    TDIBReader reader(mask, TPixelFormat::pf8bit);
    const int width = std::min(frame.ImageWidth(), reader.Width());
    const int height = std::min(frame.ImageHeight(), reader.Height());
    bool found = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* marks = reader.RowAddress(y);
        std::uint8_t* pixels = frame.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            if (marks[x] != 0) {
                pixels[x] = static_cast<std::uint8_t>(transparent);
                found = true;
            }
        }
    }
    if (!found) {
        table.RemoveColorAt(transparent);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetHasTransparency(true);
    control->SetTransparentIndex(static_cast<std::uint8_t>(transparent));
    frame.ExtensionBlocks().Append(std::move(control));
}

void ApplyMaskHandle(TGIFSubImage& frame, const platform::TBitmap* mask) {
    if (!mask) return;
    platform::TBitmap copy;
    copy.Assign(mask);
    ApplyTransparencyMask(frame, copy);
}

void ApplyIconMask(TGIFSubImage& frame, const platform::TIcon& icon) {
    platform::TIconInfo info;
    if (icon.GetIconInfo(info)) ApplyMaskHandle(frame, info.Mask.get());
}

void ApplyMetafileMask(TGIFSubImage& frame, const platform::TMetafile& metafile) {
    // Drawing a metafile replays its commands; it does not change them.
    auto& graphic = const_cast<platform::TMetafile&>(metafile);
    platform::TBitmap onWhite, onBlack;
    PaintGraphicOnColor(onWhite, platform::clWhite, graphic);
    PaintGraphicOnColor(onBlack, platform::clBlack, graphic);
    // Painted pixels are equal on both and come out black; untouched ones
    // come out white, which the mask reads as transparent.
    onWhite.Canvas().CopyMode = platform::cmSrcInvert;
    onWhite.Canvas().Draw(0, 0, onBlack);
    ApplyTransparencyMask(frame, onWhite);
}

void PaintGraphicToBitmap(platform::TBitmap& bitmap, platform::TGraphic& graphic) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(graphic.Width(), graphic.Height());
    bitmap.Canvas().Draw(0, 0, graphic);
}

void PaintGraphicOnColor(platform::TBitmap& bitmap, platform::TColor color, platform::TGraphic& graphic) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(graphic.Width(), graphic.Height());
    platform::TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = color;
    canvas.Brush.Style = platform::TBrushStyle::bsSolid;
    canvas.FillRect(canvas.ClipRect());
    canvas.Draw(0, 0, graphic);
}

// ---- Imports

void ImportBitmap(TGIFSubImage& frame, const platform::TBitmap& source) {
    // A GIF frame's sides are 16-bit; a larger picture would be cut to the
    // low bits of its size.
    if (source.Width() > 0xFFFF || source.Height() > 0xFFFF) RaiseGifError(colourmsg::InvalidDimensions);
    // The source may be this frame's own cached bitmap, which the reset
    // releases: it stays alive to the end.
    const TGIFSubImage::BitmapRef previous = frame.CachedBitmap();
    frame.ResetFrame();
    if (source.Empty()) return;
    // A palette cached from the old contents is stale, and dropping it later
    // (when the new table notifies) would drop the bitmap read below as well.
    frame.SetFramePalette(nullptr);
    frame.SetImageWidth(source.Width());
    frame.SetImageHeight(source.Height());
    // The bounds setters have just given the frame a zero-filled buffer.

    TPixelFormat format = GetBitmapFormat(source);
    TGIFSubImage::BitmapRef read;
    if (IsIndexed(format)) {
        read = std::make_shared<platform::TBitmap>();
        read->Assign(&source);
    } else {
        TGIFOwner* owner = frame.OwnerImage();
        const TReductionMethod method = owner ? owner->FrameReductionMethod() : rdWebSafe;
        const TDitherKind dither = owner ? owner->FrameDitherKind() : dkNearest;
        const int bits = owner ? owner->FrameQuantizeBits() : 8;
        // The reduction reads its input at 24 bits per pixel, converting it in
        // place: any other format is reduced from a copy so the caller's
        // bitmap keeps its own. A 24-bit bitmap and the copy that rdNone
        // makes are only read.
        std::unique_ptr<platform::TBitmap> copy;
        const platform::TBitmap* input = &source;
        if (method != rdNone && format != TPixelFormat::pf24bit) {
            copy = std::make_unique<platform::TBitmap>();
            copy->Assign(&source);
            input = copy.get();
        }
        read = BuildReducedBitmap(const_cast<platform::TBitmap&>(*input), method, dither, bits, nullptr);
        copy.reset();
        format = GetBitmapFormat(*read);
    }

    TFrameProgress progress(frame, rendermsg::Converting);
    progress.Report(TProgressStage::psStarting, 0, false);
    try {
        if (!IsIndexed(format) && format != TPixelFormat::pf24bit) format = TPixelFormat::pf24bit;
        // The reader converts the bitmap before it is published, so no one
        // sees it change.
        TDIBReader reader(*read, format);
        frame.SetCachedBitmap(read);
        switch (format) {
            case TPixelFormat::pf1bit: ImportIndexed1(frame, reader); break;
            case TPixelFormat::pf4bit: ImportIndexed4(frame, reader); break;
            case TPixelFormat::pf8bit: ImportIndexed8(frame, reader); break;
            default: ImportTrueColor(frame, reader); break;
        }
        if (source.Transparent()) {
            std::unique_ptr<platform::TBitmap> mask = source.CreateMask();
            ApplyMaskHandle(frame, mask.get());
        }
    } catch (...) {
        // The failure that stopped the import is the one passed on, also
        // when the closing notification fails as well.
        try {
            progress.Report(TProgressStage::psEnding, 0, progress.PaletteModified());
        } catch (...) {}
        throw;
    }
    progress.Report(TProgressStage::psEnding, 100, progress.PaletteModified());
}

void ImportGraphic(TGIFSubImage& frame, const platform::TGraphic& graphic) {
    frame.ResetFrame();
    if (graphic.Empty()) return;
    // Drawing reads the graphic; the platform's Draw is merely not const.
    auto& source = const_cast<platform::TGraphic&>(graphic);
    const auto* icon = dynamic_cast<const platform::TIcon*>(&graphic);
    const auto* metafile = dynamic_cast<const platform::TMetafile*>(&graphic);
    platform::TBitmap bitmap;
    // Icons and metafiles draw best; other kinds convert best. A failure of
    // the first way is absorbed once by the other.
    if (icon || metafile) {
        try {
            PaintGraphicToBitmap(bitmap, source);
        } catch (const platform::Exception&) {
            bitmap.Assign(&graphic);
        }
    } else {
        try {
            bitmap.Assign(&graphic);
        } catch (const platform::Exception&) {
            PaintGraphicToBitmap(bitmap, source);
        }
    }
    ImportBitmap(frame, bitmap);
    if (icon)
        ApplyIconMask(frame, *icon);
    else if (metafile)
        ApplyMetafileMask(frame, *metafile);
}

bool AssignFrameFrom(TGIFSubImage& frame, const platform::TPersistent* source) {
    if (!frame.OwnerImage() || !source) return false;
    if (const auto* bitmap = dynamic_cast<const platform::TBitmap*>(source)) {
        ImportBitmap(frame, *bitmap);
        return true;
    }
    if (const auto* graphic = dynamic_cast<const platform::TGraphic*>(source)) {
        ImportGraphic(frame, *graphic);
        return true;
    }
    if (const auto* picture = dynamic_cast<const platform::TPicture*>(source)) {
        frame.Assign(picture->Graphic());
        return true;
    }
    return false;
}

bool AssignFrameTo(TGIFSubImage& frame, platform::TPersistent* dest) {
    auto* bitmap = dynamic_cast<platform::TBitmap*>(dest);
    if (!bitmap) return false;
    // Held while copying, so a painter cannot render into the bitmap meanwhile.
    std::scoped_lock lock(frame.CacheLock());
    TGIFSubImage::BitmapRef rendered = FrameBitmap(frame);
    bitmap->Assign(rendered.get());
    return true;
}

}  // namespace gif
