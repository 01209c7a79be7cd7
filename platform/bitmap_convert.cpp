// Pixel-format conversion, masks and the row codecs behind them.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/bitmap.h"
#include "platform/bitmap_nearest.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/rgb16.h"

namespace platform {

// ---- Nearest colour

TNearestColorMatcher::TNearestColorMatcher(const TLogicalPalette& palette, int maxEntries) {
    // The index later travels in the top byte of a 32-bit word, so at most 256 entries can take
    // part. A negative maxEntries clamps to 0, which Find treats as an empty palette.
    count_ = std::clamp(std::min(palette.Count(), maxEntries), 0, 256);
    for (int i = 0; i < count_; ++i) {
        const TPaletteEntry& e = palette[i];
        // Packing the index above the colour lets the candidate lists carry both in one word:
        // entry 5 with red 255, green 128, blue 0 becomes 0x05FF8000, and Find recovers the 5 with
        // a shift by 24.
        entries_[static_cast<std::size_t>(i)] = (static_cast<std::uint32_t>(i) << 24) |
                                                (static_cast<std::uint32_t>(e.peRed) << 16) |
                                                (static_cast<std::uint32_t>(e.peGreen) << 8) | e.peBlue;
    }
    // An empty palette leaves the tables unallocated, which works because Find returns 0 before it
    // looks at them. Otherwise -1 marks a cell whose list has not been worked out yet.
    if (count_ > 0) {
        cellStart_.assign(std::size_t{1} << (3 * kFineBits), -1);
        coarseStart_.assign(std::size_t{1} << (3 * kCoarseBits), -1);
    }
}

namespace {
// Appends to `out` the entries of `list` (index order kept) that can be
// nearest to some colour of the box [lo, lo + size - 1] on each axis: any
// colour of the box lies within `bound` of some entry, so an entry whose
// closest approach exceeds that never wins, nor ties.
void KeepCandidates(const std::uint32_t* list, int n, const int lo[3], int size, std::vector<std::uint32_t>& out) {
    int minDistance[256];
    // Larger than any real squared distance, whose maximum is 3 * 255 * 255 = 195075, so the first
    // entry always lowers it.
    int bound = 1 << 30;
    for (int i = 0; i < n; ++i) {
        const int v[3] = {static_cast<int>((list[i] >> 16) & 0xFF), static_cast<int>((list[i] >> 8) & 0xFF),
                          static_cast<int>(list[i] & 0xFF)};
        int dMin = 0, dMax = 0;
        for (int k = 0; k < 3; ++k) {
            int low = lo[k], high = lo[k] + size - 1;
            // For the axis range 32..63, a value of 20 is at least 12 away and at most 43 away,
            // while a value of 40 is at least 0 and at most 23 away. Summing the squares gives the
            // nearest and farthest distance from the entry to the box.
            int inside = v[k] < low ? low - v[k] : v[k] > high ? v[k] - high : 0;
            int far = std::max(v[k] - low, high - v[k]);
            dMin += inside * inside;
            dMax += far * far;
        }
        minDistance[i] = dMin;
        // The smallest worst case over all entries: whatever colour of the box is asked for, some
        // entry is at least this close.
        bound = std::min(bound, dMax);
    }
    // This needs a second pass because the bound is final only after every entry has been seen.
    // The comparison keeps equality so that ties still go to the lowest index, and the entry that
    // set the bound always passes, so a non-empty input gives a non-empty result.
    for (int i = 0; i < n; ++i)
        if (minDistance[i] <= bound) out.push_back(list[i]);
}
}  // namespace

// Find calls this on the first lookup in a cell, with rgb being any colour inside it. The fine
// list is filtered from the coarse list, which is itself built on first use. Since pool_ may
// reallocate here, pointers into it must be taken after the call, as Find does.
std::int32_t TNearestColorMatcher::FillCell(std::uint32_t cell, std::uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    auto fill = [](const std::uint32_t* list, int n, int size, const int lo[3], std::vector<std::uint32_t>& pool) {
        // The position is kept as an offset because the appends below can move the pool's storage.
        auto start = static_cast<std::int32_t>(pool.size());
        // Reserves the length slot, which is filled in once the number of entries is known. Two
        // candidates A and B end up stored as 4, A, B, B, B, because Find tries four entries
        // without checking the length.
        pool.push_back(0);
        KeepCandidates(list, n, lo, size, pool);
        while (pool.size() - static_cast<std::size_t>(start) - 1 < kShortList) pool.push_back(pool.back());
        pool[static_cast<std::size_t>(start)] =
            static_cast<std::uint32_t>(pool.size() - static_cast<std::size_t>(start) - 1);
        return start;
    };
    const std::uint32_t coarse = CellOf(rgb, kCoarseBits);
    if (coarseStart_[coarse] < 0) {
        const int size = 1 << (8 - kCoarseBits);
        // With a power-of-two size, masking with -size rounds down to the box's lower corner: for
        // size 32, a red of 77 gives 64.
        const int lo[3] = {r & -size, g & -size, b & -size};
        coarseStart_[coarse] = fill(entries_.data(), count_, size, lo, coarsePool_);
    }
    // A sub-box's candidates are among its enclosing box's.
    const std::uint32_t* parent = coarsePool_.data() + coarseStart_[coarse];
    // Fine boxes have a side of 8, so a red of 77 now rounds down to 72.
    const int size = 1 << (8 - kFineBits);
    const int lo[3] = {r & -size, g & -size, b & -size};
    // The parent list lives in coarsePool_ and the new one is appended to pool_, so parent stays
    // valid while fill grows its pool.
    return cellStart_[cell] = fill(parent + 1, static_cast<int>(*parent), size, lo, pool_);
}

// ---- Palettes

TLogicalPalette DefaultPaletteFor(int bitsPerPixel) {
    auto entry = [](TColor c) {
        return TPaletteEntry{static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                             static_cast<std::uint8_t>(GetBValue(c)), 0};
    };
    switch (bitsPerPixel) {
        // The order matters to CreateMask, which stores 1 for a transparent pixel and so shows it
        // as white.
        case 1: return TLogicalPalette({entry(clBlack), entry(clWhite)});
        case 4: {
            std::vector<TPaletteEntry> e;
            for (TColor c : {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver, clGray, clRed,
                             clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite})
                e.push_back(entry(c));
            return TLogicalPalette(std::move(e));
        }
        case 8: return *CreateHalftonePalette();
        default: return TLogicalPalette();
    }
}

std::array<std::uint32_t, 256> IndexColors(const TLogicalPalette& palette, int bitsPerPixel) {
    // Starting from zeros is what makes indices beyond the palette read as black.
    std::array<std::uint32_t, 256> colors{};
    int n = std::min(palette.Count(), 256);
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = palette[i];
        colors[static_cast<std::size_t>(i)] =
            (static_cast<std::uint32_t>(e.peRed) << 16) | (static_cast<std::uint32_t>(e.peGreen) << 8) | e.peBlue;
    }
    // Index 0 is already black, so only index 1 has to be set.
    if (n == 0 && bitsPerPixel == 1) colors[1] = 0xFFFFFF;
    return colors;
}

// ---- Row codecs

void UnpackIndices(const std::uint8_t* row, int width, int bitsPerPixel, std::uint8_t* out) {
    switch (bitsPerPixel) {
        case 1:
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1 and is shifted down by
            // 7 - 2 = 5.
            for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            // Even pixels take the high half of the byte and odd pixels the low half.
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<std::uint8_t>((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
            break;
        default: std::memcpy(out, row, static_cast<std::size_t>(width)); break;
    }
}

void PackIndices(const std::uint8_t* indices, int width, int bitsPerPixel, std::uint8_t* row) {
    switch (bitsPerPixel) {
        case 1: {
            int bytes = (width + 7) / 8;
            // The pixels are ORed in below, so old bits must be cleared first. Only the bytes
            // holding pixels are cleared, 2 for a width of 10; padding at the end of the row is
            // left to the caller.
            std::memset(row, 0, static_cast<std::size_t>(bytes));
            for (int x = 0; x < width; ++x)
                if (indices[x] & 1) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
            break;
        }
        case 4: {
            int bytes = (width + 1) / 2;
            std::memset(row, 0, static_cast<std::size_t>(bytes));
            // Masking to four bits keeps a larger index from spilling into the neighbouring pixel,
            // but it also changes its value, so callers have to bring indices into 0..15
            // beforehand.
            for (int x = 0; x < width; ++x)
                row[x >> 1] = static_cast<std::uint8_t>(row[x >> 1] | ((indices[x] & 0x0F) << ((x & 1) ? 0 : 4)));
            break;
        }
        default: std::memcpy(row, indices, static_cast<std::size_t>(width)); break;
    }
}

// Uses the same bit order as UnpackIndices but looks each index up at once, so indexed and
// true-colour rows come out in one form that can be matched, compared or encoded.
void DecodeRow(const std::uint8_t* row, int width, int bitsPerPixel, bool is565,
               const std::array<std::uint32_t, 256>& indexColors, std::uint32_t* out) {
    switch (bitsPerPixel) {
        case 1:
            for (int x = 0; x < width; ++x) out[x] = indexColors[(row[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < width; ++x) out[x] = indexColors[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
            break;
        case 8:
            for (int x = 0; x < width; ++x) out[x] = indexColors[row[x]];
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                // Both 16-bit layouts arrive here with the same depth, and is565 alone tells them
                // apart.
                const TRgb8 c = UnpackRgb16(ReadLE16(row + 2 * x), is565);
                out[x] = (c.r << 16) | (c.g << 8) | c.b;
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x) out[x] = ReadLE24(row + 3 * x);
            break;
        case 32:
            // The fourth byte is dropped, so the top byte of each result is zero. The run caches
            // in SetPixelFormat and the comparison in CreateMask rely on that.
            for (int x = 0; x < width; ++x) out[x] = ReadLE24(row + 4 * x);
            break;
        default: std::fill_n(out, width, 0u); break;
    }
}

void EncodeRow(const std::uint32_t* colors, int width, int bitsPerPixel, bool is565, std::uint8_t* row) {
    switch (bitsPerPixel) {
        case 16:
            for (int x = 0; x < width; ++x) {
                std::uint32_t c = colors[x];
                std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                PutLE16(row + 2 * x, PackRgb16(r, g, b, is565));
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x) PutLE24(row + 3 * x, colors[x]);
            break;
        case 32:
            for (int x = 0; x < width; ++x) {
                std::uint32_t c = colors[x] & 0xFFFFFF;
                std::memcpy(row + 4 * x, &c, 4);  // little-endian B, G, R, 0
            }
            break;
        // Indexed depths need a palette match first and go through PackIndices; here they leave
        // the row untouched.
        default: break;
    }
}

// ---- Conversion

namespace {
bool IsIndexed(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// 8-bit indices to 24-bit colour: the hot path of showing indexed pictures.
void Convert8To24(const std::uint8_t* src, int width, const std::array<std::uint32_t, 256>& colors, std::uint8_t* dst) {
    // The store after the loop is unconditional, so an empty row has to leave here.
    if (width <= 0) return;
    int x = 0;
    // Four-byte stores overlap the next pixel; the last one is stored exactly.
    for (; x + 1 < width; ++x) std::memcpy(dst + 3 * x, &colors[src[x]], 4);
    // At width 4 the row is exactly 12 bytes and the last pixel starts at byte 9; a four-byte
    // store would write byte 12, which belongs to the next row or lies past the buffer.
    PutLE24(dst + 3 * x, colors[src[x]]);
}
}  // namespace

// Converts into a separate buffer and replaces the bitmap's fields only at the end, so an
// exception on the way leaves the picture as it was. Each row takes one of four routes: direct 8
// to 24 bits, index to index, 24 bits to index, or decoding to colours followed by matching or
// encoding.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == TPixelFormat::pfCustom) throw EInvalidGraphic(msg::InvalidPixelFormat);
    if (format == format_) return;
    const TPixelFormat from = format_;
    const int fromBpp = BitsPerPixelOf(from);
    const int toBpp = BitsPerPixelOf(format);
    const bool fromIndexed = IsIndexed(from), toIndexed = IsIndexed(format);

    // pfDevice and pf32bit share the row layout.
    if (fromBpp == 32 && toBpp == 32) {
        // Only the label changes; pixels, row size and palette remain valid.
        format_ = format;
        Changed(this);
        return;
    }

    // The target palette: the current one when it fits the target, else the
    // target's default. Indexed sources keep their indices when their
    // palette fits; otherwise every pixel goes by colour.
    TLogicalPalette targetPalette;
    bool keepIndices = false;
    // Going from indexed to true colour enters neither branch, so the old palette is dropped once
    // the pixels carry their own colours.
    if (toIndexed) {
        int capacity = 1 << toBpp;
        // A 4-bit target holds 16 entries, so a 10-entry palette is kept and a 256-entry one is
        // replaced by the default. A true-colour source also keeps a fitting palette, but its
        // pixels are matched against it.
        if (palette_.Count() > 0 && palette_.Count() <= capacity) {
            targetPalette = palette_;
            keepIndices = fromIndexed;
        } else {
            targetPalette = DefaultPaletteFor(toBpp);
        }
    } else if (!fromIndexed) {
        targetPalette = palette_;  // a palette set on a true-colour picture stays
    }

    const int width = width_, height = height_;
    const int rowBytes = DibRowBytes(width, toBpp);
    TPixelStore out;
    try {
        out.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }

    if (width > 0 && height > 0) {
        // Built from the old palette and the old depth, because the source rows are still in those
        // terms.
        const auto colors = IndexColors(palette_, fromBpp);
        const bool from565 = from == TPixelFormat::pf16bit, to565 = format == TPixelFormat::pf16bit;
        std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
        std::optional<TNearestColorMatcher> matcher;
        // Created only when pixels must be matched by colour. It lives across all rows, so cells
        // filled for one row serve the later ones.
        if (toIndexed && !keepIndices) matcher.emplace(targetPalette, 1 << toBpp);
        // Indices beyond a kept palette have no colour; they become the
        // entry nearest to black, which is how they read.
        std::array<std::uint8_t, 256> indexMap{};
        if (keepIndices) {
            int nearBlack = targetPalette.NearestIndex(clBlack);
            // Going from 8 to 4 bits with a 10-entry palette, index 200 maps to the entry nearest
            // black. Without the map, packing would keep only its low four bits and turn it into
            // index 8, an unrelated colour.
            for (int i = 0; i < 256; ++i)
                indexMap[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(i < targetPalette.Count() ? i : nearBlack);
        }

        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src =
                pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes_);
            std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
            if (fromBpp == 8 && toBpp == 24) {
                Convert8To24(src, width, colors, dst);
                continue;
            }
            if (keepIndices) {
                UnpackIndices(src, width, fromBpp, indices.data());
                for (auto& i : indices) i = indexMap[i];
                PackIndices(indices.data(), width, toBpp, dst);
                continue;
            }
            if (fromBpp == 24 && matcher) {
                // The common true-colour to indexed case, read straight from the row.
                std::uint32_t last = 0xFFFFFFFFu;
                std::uint8_t lastIndex = 0;
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t c = ReadLE24(src + 3 * x);
                    // Runs of equal colour reuse the previous answer. The starting value has a
                    // non-zero top byte, which no 24-bit colour has, so the first pixel always
                    // reaches Find.
                    if (c != last) {
                        last = c;
                        lastIndex = static_cast<std::uint8_t>(matcher->Find(c));
                    }
                    indices[static_cast<std::size_t>(x)] = lastIndex;
                }
                PackIndices(indices.data(), width, toBpp, dst);
                continue;
            }
            DecodeRow(src, width, fromBpp, from565, colors, rgb.data());
            if (matcher) {
                // Again a value no decoded colour can equal, since DecodeRow leaves the top byte
                // zero.
                std::uint32_t last = 0xFFFFFFFFu;
                std::uint8_t lastIndex = 0;
                for (int x = 0; x < width; ++x) {
                    if (rgb[static_cast<std::size_t>(x)] != last) {
                        last = rgb[static_cast<std::size_t>(x)];
                        lastIndex = static_cast<std::uint8_t>(matcher->Find(last));
                    }
                    indices[static_cast<std::size_t>(x)] = lastIndex;
                }
                PackIndices(indices.data(), width, toBpp, dst);
            } else {
                EncodeRow(rgb.data(), width, toBpp, to565, dst);
            }
        }
    }

    // Nothing below the row loop can reject the conversion, so the fields are swapped in together,
    // and Changed runs last to let listeners see a consistent bitmap.
    pixels_ = std::move(out);
    rowBytes_ = rowBytes;
    format_ = format;
    palette_ = std::move(targetPalette);
    Changed(this);
}

// Builds a 1-bit picture of the same size in which 1 marks the pixels that have the transparent
// colour and 0 all others.
std::unique_ptr<TBitmap> TBitmap::CreateMask() const {
    auto mask = std::make_unique<TBitmap>();
    mask->format_ = TPixelFormat::pf1bit;
    mask->palette_ = DefaultPaletteFor(1);
    mask->Allocate(width_, height_, TPixelFormat::pf1bit);
    if (Empty()) return mask;
    TColor transparent = TransparentColor();
    if (transparent == clNone || transparent == clDefault) return mask;  // nothing is see-through
    const std::uint32_t key = static_cast<std::uint32_t>(ColorToRGB(transparent));
    // TColor keeps red in the low byte while decoded rows keep it in the high one, so the two are
    // exchanged: 0x0080FF becomes 0xFF8000.
    const std::uint32_t want = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    const auto colors = IndexColors(palette_, BitsPerPixel());
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width_));
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        // Comparing decoded colours rather than indices means that two palette entries of the same
        // colour both count as transparent. For 16-bit pictures it is the expanded 8-bit value
        // that must match exactly.
        DecodeRow(ScanLine(y), width_, BitsPerPixel(), format_ == TPixelFormat::pf16bit, colors, rgb.data());
        for (int x = 0; x < width_; ++x) bits[static_cast<std::size_t>(x)] = rgb[static_cast<std::size_t>(x)] == want;
        PackIndices(bits.data(), width_, 1, mask->ScanLine(y));
    }
    return mask;
}

}  // namespace platform
