#include "gif/render/frame_merge.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gif/format/gif_file.h"
#include "gif/format/gif_owner.h"
#include "platform/types.h"

namespace gif {

namespace {

TGIFColorMap* GlobalTable(TGIFSubImage& frame) {
    TGIFOwner* owner = frame.OwnerImage();
    return owner ? &owner->FileHeader().GlobalColorMap() : nullptr;
}

bool ColumnIs(const std::uint8_t* pixels, int stride, int x, int top, int bottom, std::uint8_t t) {
    for (int y = top; y <= bottom; ++y)
        if (pixels[static_cast<std::int64_t>(y) * stride + x] != t) return false;
    return true;
}

bool RowIs(const std::uint8_t* pixels, int stride, int y, int left, int right, std::uint8_t t) {
    const std::uint8_t* row = pixels + static_cast<std::int64_t>(y) * stride;
    for (int x = left; x <= right; ++x)
        if (row[x] != t) return false;
    return true;
}

// Whether the entries p of table a and q of table b hold the same colour;
// an index without an entry matches nothing. The tables are read as they
// are now: obtaining the transparent index may have moved their storage.
bool SameColor(const TGIFColorMap* a, int p, const TGIFColorMap* b, int q) {
    if (!a || !b || p >= a->EntryCount() || q >= b->EntryCount()) return false;
    return std::memcmp(a->ColorEntries() + p * 3, b->ColorEntries() + q * 3, 3) == 0;
}

}  // namespace

void TrimTransparentBorder(TGIFSubImage& frame) {
    if (frame.IsEmpty() || !frame.IsTransparent()) return;
    const std::uint8_t t = frame.TransparentIndex();
    const int width = frame.ImageWidth(), height = frame.ImageHeight();
    const std::uint8_t* pixels = frame.Data();
    int left = 0, right = width - 1, top = 0, bottom = height - 1;
    while (left <= right && ColumnIs(pixels, width, left, top, bottom, t)) ++left;
    while (left <= right && ColumnIs(pixels, width, right, top, bottom, t)) --right;
    if (left <= right) {
        while (top <= bottom && RowIs(pixels, width, top, left, right, t)) ++top;
        while (top <= bottom && RowIs(pixels, width, bottom, left, right, t)) --bottom;
    }
    if (left > right || top > bottom) {
        frame.ResetFrame();
        return;
    }
    // The frame's place is 16 bits on disk; a cut that would move it past
    // 65535 (a frame reaching beyond that edge) stops at the edge rather
    // than wrapping the place round to the far side.
    left = std::min(left, 0xFFFF - frame.ImageLeft());
    top = std::min(top, 0xFFFF - frame.ImageTop());
    if (left == 0 && top == 0 && right == width - 1 && bottom == height - 1) return;
    frame.CropPixels(left, top, right - left + 1, bottom - top + 1);
}

bool CanAddTransparentColor(TGIFSubImage& frame) {
    if (frame.LocalColorMap().EntryCount() > 0) return frame.LocalColorMap().EntryCount() < MaxColorEntries;
    if (TGIFColorMap* global = GlobalTable(frame); global && global->EntryCount() > 0)
        return global->EntryCount() < MaxColorEntries;
    return false;
}

int ObtainTransparentIndex(TGIFSubImage& frame) {
    if (frame.LocalColorMap().EntryCount() > 0) return frame.LocalColorMap().AppendColor(platform::clBlack);
    TGIFOwner* owner = frame.OwnerImage();
    if (owner) {
        // Another frame's transparent entry of the global table serves, but
        // only when this frame does not show that entry as a colour of its
        // own: those pixels would turn transparent as well.
        const TGIFImageList& frames = owner->Frames();
        for (int i = 0; i < frames.ItemCount(); ++i) {
            const TGIFSubImage* other = frames.FrameAt(i);
            if (!other || other == &frame || !other->IsTransparent() || other->LocalColorMap().EntryCount() > 0)
                continue;
            const std::uint8_t index = other->TransparentIndex();
            const TGIFColorMap* global = GlobalTable(frame);
            if (global && index < global->EntryCount() &&
                std::memchr(frame.Data(), index, static_cast<std::size_t>(frame.PixelBytes())) == nullptr)
                return index;
        }
    }
    TGIFColorMap* global = GlobalTable(frame);
    if (!global) return frame.LocalColorMap().AppendColor(platform::clBlack);
    return global->AppendColor(platform::clBlack);
}

void MergeWithPrevious(TGIFSubImage& frame, TGIFSubImage* previous) {
    if (frame.IsEmpty() || !previous || previous == &frame || previous->IsEmpty()) return;
    if (const TGIFGraphicControlExtension* control = previous->ControlExtension()) {
        const std::uint8_t disposal = control->DisposalMethod();
        if (disposal == fdToBackground || disposal == fdToPrevious) return;
    }
    const platform::TRect mine = frame.BoundsRect(), theirs = previous->BoundsRect();
    platform::TRect overlap;
    if (!platform::IntersectRect(overlap, mine, theirs)) return;

    const bool wasTransparent = frame.IsTransparent();
    int clearIndex = 0;
    bool indexPending = false;
    if (wasTransparent) {
        clearIndex = frame.TransparentIndex();
    } else {
        if (!CanAddTransparentColor(frame)) return;
        indexPending = true;
    }
    const bool prevTransparent = previous->IsTransparent();
    const int prevClearIndex = prevTransparent ? previous->TransparentIndex() : 0;

    const std::int64_t width = frame.ImageWidth(), prevWidth = previous->ImageWidth();
    // Obtaining the transparent index may give a table new storage; the
    // tables are looked up again after it.
    const TGIFColorMap* mineMap = frame.ActiveColorMap();
    const TGIFColorMap* theirMap = previous->ActiveColorMap();
    for (int y = overlap.Top; y < overlap.Bottom; ++y) {
        const std::int64_t at = (y - frame.ImageTop()) * width - frame.ImageLeft();
        const std::int64_t prevAt = (y - previous->ImageTop()) * prevWidth - previous->ImageLeft();
        for (int x = overlap.Left; x < overlap.Right; ++x) {
            std::uint8_t& p = frame.Data()[at + x];
            const std::uint8_t q = previous->Data()[prevAt + x];
            if (!indexPending && p == clearIndex) continue;
            if (prevTransparent && q == prevClearIndex) continue;
            const bool match = (mineMap == theirMap && p == q) || SameColor(mineMap, p, theirMap, q);
            if (!match) continue;
            if (indexPending) {
                indexPending = false;
                clearIndex = ObtainTransparentIndex(frame);
                mineMap = frame.ActiveColorMap();
                theirMap = previous->ActiveColorMap();
            }
            p = static_cast<std::uint8_t>(clearIndex);
        }
    }

    if (!wasTransparent && !indexPending) {
        TGIFGraphicControlExtension* control = frame.ControlExtension();
        if (!control) {
            auto created = std::make_unique<TGIFGraphicControlExtension>(&frame);
            control = created.get();
            frame.ExtensionBlocks().Append(std::move(created));
        }
        control->SetHasTransparency(true);
        control->SetTransparentIndex(static_cast<std::uint8_t>(clearIndex));
    }
    frame.ReleaseBitmap();
    frame.ReleaseMask();
}

}  // namespace gif
