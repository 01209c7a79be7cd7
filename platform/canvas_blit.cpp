// Stretched blits with ternary raster operations, and the masked blit.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/canvas_raster.h"
#include "platform/rgb16.h"

namespace platform {

using namespace canvas_detail;

namespace {

bool IsIndexed(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// Nearest-pixel mapping of one axis: destination d takes source
// Source(d). Lengths are positive; Flip mirrors.
struct TAxis {
    // DStart and SStart are the smaller edges of each range, whichever way the caller gave them;
    // the direction survives only in Flip.
    std::int64_t DStart = 0, DLen = 0;
    std::int64_t SStart = 0, SLen = 0;
    bool Flip = false;

    std::int64_t Source(std::int64_t d) const {
        // The source pixel under the centre of destination pixel d.
        const Int128 j = d - DStart;
        // Works out floor((j + 1/2) * SLen / DLen) in whole numbers. Shrinking 4 pixels to 2 picks
        // 1 and 3; enlarging 2 to 4 picks 0, 0, 1, 1. For d inside the destination range, k stays
        // within 0..SLen - 1. Lengths can reach 2^32 - 1, so the product may need more than 64
        // bits, which is why Int128 is used. DLen must not be 0.
        const std::int64_t k = static_cast<std::int64_t>((2 * j + 1) * SLen / (2 * static_cast<Int128>(DLen)));
        return Flip ? SStart + SLen - 1 - k : SStart + k;
    }
};

// Differences are taken in 64 bits because two int edges can lie almost 2^32 apart. The picture is
// mirrored only when exactly one side runs backwards: destination 10..0 from source 0..5 gives
// DStart 0, DLen 10 and Flip, while reversing both sides cancels out. A zero length is passed
// through, and Blit must reject it before Source divides by it.
TAxis MakeAxis(int d0, int d1, int s0, int s1) {
    TAxis a;
    std::int64_t dl = static_cast<std::int64_t>(d1) - d0, sl = static_cast<std::int64_t>(s1) - s0;
    a.Flip = (dl < 0) != (sl < 0);
    a.DStart = std::min(d0, d1);
    a.DLen = dl < 0 ? -dl : dl;
    a.SStart = std::min(s0, s1);
    a.SLen = sl < 0 ? -sl : sl;
    return a;
}

// Which of the operands a truth table looks at.
bool UsesSource(std::uint8_t t) { return (((t >> 2) ^ t) & 0x33) != 0; }

// The named kinds get their own row loops; Generic evaluates the truth table for each pixel and is
// the slowest.
enum class TRopKind { Copy, Invert, And, Paint, NotCopy, Constant, DstInvert, Generic };

// Matches the whole 32-bit code, not just its table byte. A code with table 0xCC but other low
// bits therefore runs as Generic and still yields the source. For table 0 the two routes can
// differ: Constant writes the format's value for black, Generic writes pixel value 0, which in an
// indexed format need not be black.
TRopKind KindOf(TCopyMode rop) {
    switch (rop) {
        case cmSrcCopy: return TRopKind::Copy;
        case cmSrcInvert: return TRopKind::Invert;
        case cmSrcAnd: return TRopKind::And;
        case cmSrcPaint: return TRopKind::Paint;
        case cmNotSrcCopy: return TRopKind::NotCopy;
        case cmBlackness:
        case cmWhiteness: return TRopKind::Constant;
        case cmDstInvert: return TRopKind::DstInvert;
        default: return TRopKind::Generic;
    }
}

// Sum of the minterms of the truth table, bit by bit.
inline std::uint32_t Rop3(std::uint8_t table, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    // Bit i of the table is the result for pattern = bit 2, source = bit 1 and destination = bit 0
    // of i. Table 0x88 has bits 3 and 7 set, giving (~p & s & d) | (p & s & d), which is s & d.
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((table >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// Pattern and Constant are already pixel values of the destination format, so the row loops do no
// colour conversion.
struct TRopParams {
    std::uint8_t Table = 0;
    std::uint32_t Pattern = 0;
    std::uint32_t Constant = 0;
    std::uint32_t Mask = 0;
};

// Kind is a template argument, so the choice of operation costs nothing per pixel, and the
// destination is read only for the kinds that combine with it. src and keep are indexed from 0
// while the row is indexed from x0; a nonzero keep entry leaves its pixel untouched.
template <int Bpp, TRopKind Kind>
void CombineRow(std::uint8_t* row, int x0, int count, const std::uint32_t* src, const std::uint8_t* keep,
                const TRopParams& rp) {
    for (int c = 0; c < count; ++c) {
        if (keep[c]) continue;
        const int x = x0 + c;
        const std::uint32_t s = src[c];
        std::uint32_t v;
        if constexpr (Kind == TRopKind::Copy) {
            v = s;
        } else if constexpr (Kind == TRopKind::NotCopy) {
            v = ~s;
        } else if constexpr (Kind == TRopKind::Constant) {
            v = rp.Constant;
        } else {
            const std::uint32_t d = GetValue<Bpp>(row, x);
            if constexpr (Kind == TRopKind::Invert)
                v = s ^ d;
            else if constexpr (Kind == TRopKind::And)
                v = s & d;
            else if constexpr (Kind == TRopKind::Paint)
                v = s | d;
            else if constexpr (Kind == TRopKind::DstInvert)
                v = ~d;
            else
                v = Rop3(rp.Table, rp.Pattern, s, d);
        }
        // Complements set bits above the pixel's width: source 3 in a 4-bit format becomes
        // 0xFFFFFFFC, and masking with 0xF brings it back to 12.
        PutValue<Bpp>(row, x, v & rp.Mask);
    }
}

// Turns the run-time kind into the template argument once per row rather than once per pixel. A
// new TRopKind needs a case here, or its rows are silently left unpainted.
template <int Bpp>
void CombineRowAny(TRopKind kind, std::uint8_t* row, int x0, int count, const std::uint32_t* src,
                   const std::uint8_t* keep, const TRopParams& rp) {
    switch (kind) {
        case TRopKind::Copy: CombineRow<Bpp, TRopKind::Copy>(row, x0, count, src, keep, rp); break;
        case TRopKind::Invert: CombineRow<Bpp, TRopKind::Invert>(row, x0, count, src, keep, rp); break;
        case TRopKind::And: CombineRow<Bpp, TRopKind::And>(row, x0, count, src, keep, rp); break;
        case TRopKind::Paint: CombineRow<Bpp, TRopKind::Paint>(row, x0, count, src, keep, rp); break;
        case TRopKind::NotCopy: CombineRow<Bpp, TRopKind::NotCopy>(row, x0, count, src, keep, rp); break;
        case TRopKind::Constant: CombineRow<Bpp, TRopKind::Constant>(row, x0, count, src, keep, rp); break;
        case TRopKind::DstInvert: CombineRow<Bpp, TRopKind::DstInvert>(row, x0, count, src, keep, rp); break;
        case TRopKind::Generic: CombineRow<Bpp, TRopKind::Generic>(row, x0, count, src, keep, rp); break;
    }
}

// RGB of a true-colour pixel value, as TBitmap::PixelValueToColor gives it.
inline TColor TrueColorOf(TPixelFormat f, std::uint32_t v) {
    // The 15 and 16-bit formats need their channels unpacked; the remaining callers pass values
    // with red in bits 16-23, green in 8-15 and blue in 0-7, and anything above bit 23 is dropped.
    if (f == TPixelFormat::pf15bit || f == TPixelFormat::pf16bit) {
        const TRgb8 c = UnpackRgb16(v, f == TPixelFormat::pf16bit);
        return RGB(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b));
    }
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Converts source pixel values into destination pixel values.
class TConverter {
public:
    // Picks one of three routes for the converter's whole life: values pass unchanged, indexed
    // sources go through a table built here, and other sources are converted colour by colour. The
    // table captures both palettes as they are now, so a converter must not be kept across a
    // palette change.
    TConverter(const TBitmap& src, const TBitmap& dst) : src_(src), dst_(dst) {
        const TPixelFormat sf = src.PixelFormat(), df = dst.PixelFormat();
        const bool bothTrue24 =
            (sf == TPixelFormat::pf24bit || sf == TPixelFormat::pf32bit || sf == TPixelFormat::pfDevice) &&
            (df == TPixelFormat::pf24bit || df == TPixelFormat::pf32bit || df == TPixelFormat::pfDevice);
        // 24-bit, 32-bit and pfDevice values share one packed RGB layout, so they need no
        // conversion among themselves. Equal indexed formats do not qualify by format alone, since
        // the same index can mean different colours.
        if (bothTrue24 || (sf == df && !IsIndexed(sf))) {
            identity_ = true;
        } else if (sf == df && SamePalette()) {
            identity_ = true;
        } else if (IsIndexed(sf)) {
            const int n = 1 << src.BitsPerPixel();
            lut_.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                lut_[static_cast<std::size_t>(i)] =
                    dst.ColorToPixelValue(src.PixelValueToColor(static_cast<std::uint32_t>(i)));
        } else {
            // Colours from TrueColorOf are not negative, so -1 marks an empty slot. Left zeroed,
            // slot 0 would pass for a remembered answer to colour 0.
            cache_.fill({-1, 0});
        }
    }

    bool Identity() const { return identity_; }
    // Destination values of an indexed source's values; empty otherwise.
    const std::vector<std::uint32_t>& Table() const { return lut_; }

    // Converts in place. Values must be raw source pixels, so running it twice over the same row
    // would give wrong colours.
    void Convert(std::uint32_t* values, int count) {
        if (identity_) return;
        if (!lut_.empty()) {
            // The table length is a power of two (2, 16 or 256), so the mask keeps the index in
            // range.
            for (int c = 0; c < count; ++c) values[c] = lut_[values[c] & (lut_.size() - 1)];
            return;
        }
        const TPixelFormat sf = src_.PixelFormat();
        for (int c = 0; c < count; ++c) values[c] = FromColor(TrueColorOf(sf, values[c]));
    }

private:
    bool SamePalette() const {
        HPALETTE a = src_.Palette(), b = dst_.Palette();
        // Two bitmaps without a palette count as equal; one with and one without do not, and then
        // the table is built.
        if (!a || !b) return a == b;
        return a->Entries() == b->Entries();
    }

    std::uint32_t FromColor(TColor c) {
        if (!IsIndexed(dst_.PixelFormat())) return dst_.ColorToPixelValue(c);
        // Nearest-palette searches are slow; remember recent answers.
        auto& slot = cache_[static_cast<std::size_t>((c ^ (c >> 11) ^ (c >> 19)) & 4095)];
        if (slot.first != c) slot = {c, dst_.ColorToPixelValue(c)};
        return slot.second;
    }

    // Held by reference, so both bitmaps must outlive the converter; in Blit, src may be the local
    // snapshot.
    const TBitmap& src_;
    const TBitmap& dst_;
    bool identity_ = false;
    std::vector<std::uint32_t> lut_;
    std::array<std::pair<TColor, std::uint32_t>, 4096> cache_{};
};

// The masked copy of an 8-bit source onto a true-colour destination (every
// frame a GIF image or its painter draws through its mask): one pass per row,
// colours from the converter's table, the mask row fetched once per row.
// Same result as the general path.
template <int DstBpp>
bool MaskedIndexedCopy(TBitmap& dstBitmap, const TBitmap& src, const TBitmap* mask, TPoint maskOrigin, const TAxis& ax,
                       const TAxis& ay, std::int64_t x0, std::int64_t y0, std::int64_t y1,
                       const std::vector<std::int64_t>& columns, const std::vector<std::uint32_t>& table,
                       std::uint32_t valueMask) {
    // Relies on Blit's checks: an 8-bit source, a table of 256 entries so that any source byte is
    // a valid index, a mask that is 1-bit or null, and a destination range already clipped to the
    // bitmap.
    const int count = static_cast<int>(columns.size());
    // Per column: the source x, or -1 outside the source; the mask x, or -1
    // outside the mask (counts as 0).
    std::vector<std::int32_t> sourceX(static_cast<std::size_t>(count)), maskX(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const std::int64_t sx = columns[static_cast<std::size_t>(c)];
        // Mask positions count from the source rectangle's corner: with SStart 20 and maskOrigin.X
        // 5, source column 23 reads mask column 8.
        const std::int64_t mx = maskOrigin.X + sx - ax.SStart;
        sourceX[static_cast<std::size_t>(c)] = sx >= 0 && sx < src.Width() ? static_cast<std::int32_t>(sx) : -1;
        maskX[static_cast<std::size_t>(c)] = mask && mx >= 0 && mx < mask->Width() ? static_cast<std::int32_t>(mx) : -1;
    }
    // Unstretched, wholly inside the source and the mask (or without one):
    // the columns are consecutive, so the row loop needs no column tables.
    bool straight = count > 0 && sourceX[0] >= 0 && (!mask || maskX[0] >= 0);
    // A column outside the source or mask holds -1 and can never equal the first value plus c, so
    // this one comparison rules out stretching, mirroring and clipped columns alike.
    for (int c = 1; c < count && straight; ++c)
        straight = sourceX[static_cast<std::size_t>(c)] == sourceX[0] + c &&
                   (!mask || maskX[static_cast<std::size_t>(c)] == maskX[0] + c);
    const std::size_t stride = static_cast<std::size_t>(dstBitmap.RowBytes());
    bool any = false;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int64_t sy = ay.Source(y);
        if (sy < 0 || sy >= src.Height()) continue;
        const std::int64_t my = maskOrigin.Y + sy - ay.SStart;
        // A null mask row, whether from no mask or from a row beyond its edge, means nothing is
        // held back, so the row is painted in full.
        const std::uint8_t* mrow =
            mask && my >= 0 && my < mask->Height() ? mask->ScanLine(static_cast<int>(my)) : nullptr;
        const std::uint8_t* srow = src.ScanLine(static_cast<int>(sy));
        std::uint8_t* drow = dstBitmap.Bits() + static_cast<std::size_t>(y) * stride;
        if (straight) {
            const std::uint8_t* s = srow + sourceX[0];
            const int dx = static_cast<int>(x0);
            if (!mrow) {
                // A 32-bit store puts the low byte first only on little-endian machines; elsewhere
                // PutValue decides the byte order.
                if constexpr (DstBpp == 32 && std::endian::native == std::endian::little) {
                    // Whole 32-bit stores from locals: byte stores would make
                    // the compiler reload the table and mask at every pixel.
                    const std::uint32_t* lut = table.data();
                    const std::uint32_t keep = valueMask;
                    std::uint8_t* d = drow + 4 * static_cast<std::size_t>(dx);
                    for (int c = 0; c < count; ++c) {
                        const std::uint32_t v = lut[s[c]] & keep;
                        std::memcpy(d + 4 * static_cast<std::size_t>(c), &v, 4);
                    }
                } else {
                    for (int c = 0; c < count; ++c) PutValue<DstBpp>(drow, dx + c, table[s[c]] & valueMask);
                }
                any = true;
                continue;
            }
            const std::int32_t mx0 = maskX[0];
            for (int c = 0; c < count; ++c) {
                const std::int32_t mx = mx0 + c;
                // The leftmost pixel is the top bit of its byte: mask column 10 is byte 1, shifted
                // right by 5.
                if ((mrow[mx >> 3] >> (7 - (mx & 7))) & 1) continue;
                PutValue<DstBpp>(drow, dx + c, table[s[c]] & valueMask);
                any = true;
            }
            continue;
        }
        for (int c = 0; c < count; ++c) {
            const std::int32_t sx = sourceX[static_cast<std::size_t>(c)];
            if (sx < 0) continue;
            const std::int32_t mx = maskX[static_cast<std::size_t>(c)];
            // Unlike the straight path, a column may lie outside the mask here, so mx must be
            // tested before it is used to index the row.
            if (mrow && mx >= 0 && ((mrow[mx >> 3] >> (7 - (mx & 7))) & 1)) continue;
            PutValue<DstBpp>(drow, static_cast<int>(x0) + c, table[srow[sx]] & valueMask);
            any = true;
        }
    }
    return any;
}

// Reads a mask pixel: 1-bit masks by their bit, others by whiteness.
bool MaskBit(const TBitmap& mask, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= mask.Width() || y >= mask.Height()) return false;
    if (mask.PixelFormat() == TPixelFormat::pf1bit)
        return GetValue<1>(mask.ScanLine(static_cast<int>(y)), static_cast<int>(x)) != 0;
    // Only exact white counts; a nearly white pixel in a deeper mask lets the source through.
    return mask.PixelColor(static_cast<int>(x), static_cast<int>(y)) == clWhite;
}

}  // namespace

namespace canvas_detail {

// The shared body of StretchBlt and MaskedStretchBlt; answers whether any
// destination pixel was reached.
bool Blit(TBitmap& dstBitmap, TColor brush, const TRect& dst, const TBitmap& srcIn, const TRect& srcRect, TCopyMode rop,
          const TBitmap* maskIn, TPoint maskOrigin) {
    if (dstBitmap.Empty() || dstBitmap.BitsPerPixel() == 0) return false;
    const TAxis ax = MakeAxis(dst.Left, dst.Right, srcRect.Left, srcRect.Right);
    const TAxis ay = MakeAxis(dst.Top, dst.Bottom, srcRect.Top, srcRect.Bottom);
    if (ax.DLen == 0 || ay.DLen == 0 || ax.SLen == 0 || ay.SLen == 0) return false;
    // Only the loop bounds are clipped; the axes keep their full extents so the scale does not
    // change. Destination -2..2 from source 0..4 starts at x 0, which still reads source column 2.
    const std::int64_t x0 = std::max<std::int64_t>(ax.DStart, 0);
    const std::int64_t x1 = std::min<std::int64_t>(ax.DStart + ax.DLen, dstBitmap.Width());
    const std::int64_t y0 = std::max<std::int64_t>(ay.DStart, 0);
    const std::int64_t y1 = std::min<std::int64_t>(ay.DStart + ay.DLen, dstBitmap.Height());
    if (x0 >= x1 || y0 >= y1) return false;

    const std::uint8_t table = static_cast<std::uint8_t>(rop >> 16);
    // UsesSource compares table entries that differ only in the source bit. 0xCC differs there and
    // so reads the source; 0x55 and 0xF0 do not. Such operations work even with an empty source
    // bitmap.
    const bool usesSource = UsesSource(table);
    if (usesSource && (srcIn.Empty() || srcIn.BitsPerPixel() == 0)) return false;

    // Reading from the bitmap being written needs a snapshot.
    TBitmap srcCopy, maskCopy;
    const TBitmap* srcP = &srcIn;
    const TBitmap* mask = maskIn;
    // Without the copy, rows written early would be read back as source by later rows. The
    // snapshot is skipped when the operation ignores the source, and it lives until Blit returns.
    if (usesSource && srcP == &dstBitmap) {
        srcCopy.Assign(&srcIn);
        srcP = &srcCopy;
    }
    if (mask == &dstBitmap) {
        maskCopy.Assign(maskIn);
        mask = &maskCopy;
    }
    const TBitmap& src = *srcP;

    const int count = static_cast<int>(x1 - x0);
    TRopParams rp;
    rp.Table = table;
    rp.Mask = ValueMask(dstBitmap.PixelFormat());
    rp.Pattern = dstBitmap.ColorToPixelValue(brush);
    rp.Constant = dstBitmap.ColorToPixelValue(rop == cmWhiteness ? clWhite : clBlack);
    const TRopKind kind = KindOf(rop);
    const std::size_t stride = static_cast<std::size_t>(dstBitmap.RowBytes());
    const int dstBpp = dstBitmap.BitsPerPixel();

    // The column mapping is the same for every row, so its wide divisions are done once per blit.
    std::vector<std::int64_t> columns(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) columns[static_cast<std::size_t>(c)] = ax.Source(x0 + c);

    if (!usesSource) {
        // The zero source values are placeholders; the truth table ignores them. The mask plays no
        // part in this branch, and MaskedStretchBlt does not get here because it passes cmSrcCopy.
        std::vector<std::uint32_t> none(static_cast<std::size_t>(count), 0);
        std::vector<std::uint8_t> keep(static_cast<std::size_t>(count), 0);
        DispatchDepth(dstBpp, [&]<int Bpp>() {
            for (std::int64_t y = y0; y < y1; ++y)
                CombineRowAny<Bpp>(kind, dstBitmap.Bits() + static_cast<std::size_t>(y) * stride, static_cast<int>(x0),
                                   count, none.data(), keep.data(), rp);
        });
        return true;
    }

    TConverter convert(src, dstBitmap);
    // Same layout, same size, plain copy: whole row pieces at once.
    if (convert.Identity() && !mask && kind == TRopKind::Copy && src.BitsPerPixel() == dstBpp && dstBpp >= 8 &&
        ax.DLen == ax.SLen && ay.DLen == ay.SLen && !ax.Flip && !ay.Flip) {
        // Source x is destination x plus shift, so -shift and Width - shift are where the source
        // begins and ends in destination columns. Copying from source -3 to destination 0 gives
        // shift -3: painting starts at column 3, and columns 0 to 2 stay untouched.
        const std::int64_t shift = ax.SStart - ax.DStart;
        const std::int64_t cx0 = std::max<std::int64_t>(x0, -shift);
        const std::int64_t cx1 = std::min<std::int64_t>(x1, src.Width() - shift);
        const std::size_t bytesPerPixel = static_cast<std::size_t>(dstBpp / 8);
        bool any = false;
        for (std::int64_t y = y0; y < y1 && cx0 < cx1; ++y) {
            const std::int64_t sy = ay.Source(y);
            if (sy < 0 || sy >= src.Height()) continue;
            std::memmove(
                dstBitmap.Bits() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(cx0) * bytesPerPixel,
                src.ScanLine(static_cast<int>(sy)) + static_cast<std::size_t>(cx0 + shift) * bytesPerPixel,
                static_cast<std::size_t>(cx1 - cx0) * bytesPerPixel);
            any = true;
        }
        return any;
    }

    // 8-bit pictures onto true colour, through a 1-bit mask or none: one
    // table look-up per pixel.
    if ((!mask || mask->PixelFormat() == TPixelFormat::pf1bit) && kind == TRopKind::Copy && src.BitsPerPixel() == 8 &&
        convert.Table().size() == 256) {
        // Other destination depths, such as 15 and 16 bits, fall through to the general loop
        // below.
        if (dstBpp == 32)
            return MaskedIndexedCopy<32>(dstBitmap, src, mask, maskOrigin, ax, ay, x0, y0, y1, columns, convert.Table(),
                                         rp.Mask);
        if (dstBpp == 24)
            return MaskedIndexedCopy<24>(dstBitmap, src, mask, maskOrigin, ax, ay, x0, y0, y1, columns, convert.Table(),
                                         rp.Mask);
    }

    std::vector<std::uint32_t> values(static_cast<std::size_t>(count));
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(count));
    bool any = false;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int64_t sy = ay.Source(y);
        if (sy < 0 || sy >= src.Height()) continue;
        const std::uint8_t* srow = src.ScanLine(static_cast<int>(sy));
        DispatchDepth(src.BitsPerPixel(), [&]<int Bpp>() {
            for (int c = 0; c < count; ++c) {
                const std::int64_t sx = columns[static_cast<std::size_t>(c)];
                const bool outside = sx < 0 || sx >= src.Width();
                // Pixels outside the source get a harmless 0 so that Convert can run over the
                // whole row; the keep flag is what stops them from being painted.
                keep[static_cast<std::size_t>(c)] = outside;
                values[static_cast<std::size_t>(c)] = outside ? 0 : GetValue<Bpp>(srow, static_cast<int>(sx));
            }
        });
        // Tested only for pixels inside the source. The mask is looked up by source position, so
        // it stretches and mirrors together with the picture.
        if (mask)
            for (int c = 0; c < count; ++c)
                if (!keep[static_cast<std::size_t>(c)] &&
                    MaskBit(*mask, maskOrigin.X + columns[static_cast<std::size_t>(c)] - ax.SStart,
                            maskOrigin.Y + sy - ay.SStart))
                    keep[static_cast<std::size_t>(c)] = 1;
        // A row with every pixel held back is skipped before any conversion, and it does not count
        // as reached, so a fully masked blit raises no change notification.
        if (std::find(keep.begin(), keep.end(), 0) == keep.end()) continue;
        // Must come before the combining step, because the raster operation works on values of the
        // destination format.
        convert.Convert(values.data(), count);
        DispatchDepth(dstBpp, [&]<int Bpp>() {
            CombineRowAny<Bpp>(kind, dstBitmap.Bits() + static_cast<std::size_t>(y) * stride, static_cast<int>(x0),
                               count, values.data(), keep.data(), rp);
        });
        any = true;
    }
    return any;
}

}  // namespace canvas_detail

// The brush colour serves as the pattern even when the brush style is bsClear. Changed runs only
// if Blit reached a pixel.
void TCanvas::StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TCopyMode rop) {
    if (Blit(bitmap_, Brush.Color, dst, src, srcRect, rop, nullptr, TPoint{})) Changed();
}

void TCanvas::MaskedStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, const TBitmap& mask,
                               TPoint maskOrigin) {
    // Always a plain copy: the canvas's CopyMode is not consulted.
    if (Blit(bitmap_, Brush.Color, dst, src, srcRect, cmSrcCopy, &mask, maskOrigin)) Changed();
}

}  // namespace platform
