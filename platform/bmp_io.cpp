// BMP reading and writing, and the bitmap's stream and clipboard exchange.
#include "platform/bmp_io.h"
#include "platform/picture_limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bitmap_nearest.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/png.h"
#include "platform/stream.h"

namespace platform {

namespace {

// Turns BMP files and packed DIBs into a TBitmap's top-down rows and writes them back. Loading
// funnels into LoadDibAt: LoadBmp consumes the file header and passes the pixel offset, while
// LoadDib passes -1, meaning the pixels follow the colour table. LoadDibAt checks the header,
// reads the table, picks a format and gets the rows by RLE decoding, a direct read or channel
// masks. The bitmap is assigned only once all that has succeeded. SaveBmp writes uncompressed
// bottom-up rows, and the clipboard methods reuse these paths over memory streams.
constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::InvalidBitmap); }

// Reads exactly count bytes or reports the file as invalid.
void ReadExact(TStream& stream, void* buffer, std::int64_t count) {
    // A count of zero reads nothing, so an empty colour table needs no special case.
    if (count > 0 && stream.Read(buffer, count) != count) Invalid();
}

template <class Store = std::vector<std::uint8_t>>
Store AllocateBytes(std::size_t n) {
    // Sizes here follow from what the file claims, so a failed allocation is reported as the
    // platform's own EOutOfMemory.
    try {
        return Store(n);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
}

// One colour channel of a masked pixel, able to scale a field of any width to 0..255.
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // mask >> shift
    std::uint32_t Extract(std::uint32_t v) const {
        // An absent channel reads as 0, and the division below is never reached with a zero
        // divisor.
        if (max == 0) return 0;
        std::uint64_t value = (v & mask) >> shift;
        // Adding half of max rounds to the nearest value: in a 5-bit channel 16 becomes (16 * 255
        // + 15) / 31 = 132, and 31 becomes 255. The 64-bit type is needed because a mask may be up
        // to 32 bits wide, and the product would then overflow.
        return static_cast<std::uint32_t>((value * 255 + max / 2) / max);
    }
};

MaskChannel MakeChannel(std::uint32_t mask) {
    MaskChannel c;
    c.mask = mask;
    // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined, so shift
    // and max stay 0. For 0x07E0 the shift is 5 and max is 63.
    if (mask != 0) {
        c.shift = std::countr_zero(mask);
        c.max = mask >> c.shift;
    }
    return c;
}

// RLE8/RLE4 data into bottom-up rows of `bitmap` (already zeroed). Answers
// the bytes consumed. Every write is checked against the picture.
std::size_t DecodeRle(const std::uint8_t* data, std::size_t length, bool rle4, int width, int height,
                      std::uint8_t* pixels, int rowBytes) {
    // Here y counts from the bottom, as in the file, and is flipped to the bitmap's top-down
    // storage. In 4-bit rows only the addressed half of the byte changes, because its neighbour
    // may already be written.
    auto put = [&](int x, int y, unsigned v) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(rowBytes);
        if (!rle4) {
            row[x] = static_cast<std::uint8_t>(v);
        } else if (x & 1) {
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
        } else {
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        }
    };
    std::size_t p = 0;
    int x = 0, y = 0;
    while (y < height) {
        // Position p never passes length, so this unsigned difference cannot wrap around.
        if (length - p < 2) Invalid();  // ran out before the end code
        unsigned count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            // Pixels beyond the right edge are dropped, not wrapped to the next row; at x == width
            // the run writes nothing.
            int n = std::min(static_cast<int>(count), width - x);
            // In RLE4 the two halves of the value alternate from the start of the run, whatever
            // the parity of x: count 5 with value 0xA3 gives A, 3, A, 3, A.
            for (int i = 0; i < n; ++i, ++x) put(x, y, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of picture
                return p;
            case 2:  // delta
                if (length - p < 2) Invalid();
                // The column stops at width, which keeps the later width - x from going negative.
                // The row may pass the last one, and the loop condition then ends decoding.
                // Skipped pixels keep their zero.
                x = std::min(x + data[p], width);
                y += data[p + 1];
                p += 2;
                break;
            default: {  // literal pixels, padded to a 16-bit boundary
                // Five RLE4 literals take 3 bytes plus 1 of padding, and three RLE8 literals also
                // take 3 plus 1.
                std::size_t bytes = rle4 ? (value + 1) / 2 : value;
                if (length - p < bytes) Invalid();
                int n = std::min(static_cast<int>(value), width - x);
                for (int i = 0; i < n; ++i, ++x) {
                    unsigned v = rle4 ? ((i & 1) ? data[p + static_cast<std::size_t>(i / 2)] & 0x0F
                                                 : data[p + static_cast<std::size_t>(i / 2)] >> 4)
                                      : data[p + static_cast<std::size_t>(i)];
                    put(x, y, v);
                }
                p += bytes + (bytes & 1);
                // The padding byte may be missing at the very end of the data; capping p keeps it
                // within length.
                p = std::min(p, length);
                break;
            }
        }
    }
    return p;  // every row done; a missing end code does not matter
}

}  // namespace

void TBitmapIO::LoadBmp(TBitmap& bitmap, TStream& stream) {
    // The pixel offset counts from the file header, so its position is remembered for pictures
    // that do not begin at the start of the stream.
    std::int64_t start = stream.Position();
    std::uint8_t header[kFileHeaderSize];
    ReadExact(stream, header, kFileHeaderSize);
    if (header[0] != 'B' || header[1] != 'M') Invalid();
    std::uint32_t offBits = ReadLE32(header + 10);
    // Some writers leave the offset 0: the pixels then follow the table.
    LoadDibAt(bitmap, stream, offBits == 0 ? -1 : start + offBits);
}

void TBitmapIO::LoadDib(TBitmap& bitmap, TStream& stream) { LoadDibAt(bitmap, stream, -1); }

void TBitmapIO::LoadDibAt(TBitmap& bitmap, TStream& stream, std::int64_t pixelOffset) {
    // Used further down to check the claimed pixel data against what the stream really holds
    // before buffers are allocated for it.
    const std::int64_t streamSize = stream.Size();

    std::uint8_t h[124] = {};
    ReadExact(stream, h, 4);
    const std::uint32_t headerSize = ReadLE32(h);
    // The size field tells the header kinds apart. The 12-byte one has 16-bit unsigned dimensions,
    // no compression field and three-byte colour entries.
    const bool core = headerSize == 12;
    std::int64_t width = 0, height = 0;
    int bpp = 0;
    std::uint32_t compression = BI_RGB, sizeImage = 0, colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{};
    if (core) {
        ReadExact(stream, h + 4, 8);
        width = ReadLE16(h + 4);
        height = ReadLE16(h + 6);
        bpp = ReadLE16(h + 10);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        ReadExact(stream, h + 4, headerSize - 4);
        width = static_cast<std::int32_t>(ReadLE32(h + 4));
        height = static_cast<std::int32_t>(ReadLE32(h + 8));
        bpp = ReadLE16(h + 14);
        compression = ReadLE32(h + 16);
        sizeImage = ReadLE32(h + 20);
        colorsUsed = ReadLE32(h + 32);
        if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
            // With a 40-byte header the masks follow it in the stream; longer headers contain
            // them. Both end up at offset 40, so one loop reads either. A fourth mask is consumed
            // to keep the stream aligned with the table but is not used.
            if (headerSize == 40) ReadExact(stream, h + 40, compression == BI_BITFIELDS ? 12 : 16);
            for (int i = 0; i < 3; ++i) masks[static_cast<std::size_t>(i)] = ReadLE32(h + 40 + 4 * i);
        }
    } else {
        Invalid();
    }

    const bool topDown = height < 0;
    // Negating in 64 bits also works for the smallest 32-bit height, which has no positive
    // counterpart in 32 bits.
    height = topDown ? -height : height;
    // The side limits come first, so the pixel count is taken from bounded values and the later
    // narrowing to int keeps them intact.
    if (width < 0 || width > kMaxBmpSide || height > kMaxBmpSide) Invalid();
    CheckPicturePixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    const bool bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    // Each depth accepts only the compressions that can describe it; RLE4 data in an 8-bit
    // picture, for example, is rejected.
    switch (bpp) {
        case 1:
        case 24:
            if (compression != BI_RGB) Invalid();
            break;
        case 4:
            if (compression != BI_RGB && compression != BI_RLE4) Invalid();
            break;
        case 8:
            if (compression != BI_RGB && compression != BI_RLE8) Invalid();
            break;
        case 16:
        case 32:
            if (compression != BI_RGB && !bitfields) Invalid();
            break;
        default: Invalid();
    }
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (rle && topDown) Invalid();  // RLE pictures are bottom-up by definition

    // Colour table.
    TLogicalPalette palette;
    const int entrySize = core ? 3 : 4;
    std::int64_t tableStart = stream.Position();
    // An explicit offset may leave a gap after the headers but may not point back into them.
    if (pixelOffset >= 0 && pixelOffset < tableStart) Invalid();
    std::int64_t tableEntries = 0;
    if (bpp <= 8) {
        std::int64_t maxEntries = std::int64_t{1} << bpp;
        tableEntries = colorsUsed == 0 ? maxEntries : std::min<std::int64_t>(colorsUsed, maxEntries);
        // The table must end before the pixels: with 64 bytes between them and four-byte entries,
        // at most 16 entries are read even if the header claims 256.
        if (pixelOffset >= 0) tableEntries = std::min(tableEntries, (pixelOffset - tableStart) / entrySize);
        std::vector<std::uint8_t> table(static_cast<std::size_t>(tableEntries * entrySize));
        ReadExact(stream, table.data(), static_cast<std::int64_t>(table.size()));
        std::vector<TPaletteEntry> entries(static_cast<std::size_t>(tableEntries));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uint8_t* e = table.data() + i * static_cast<std::size_t>(entrySize);
            // The file stores blue, green, red, so the outer bytes change places.
            entries[i] = TPaletteEntry{e[2], e[1], e[0], 0};
        }
        palette = TLogicalPalette(std::move(entries));
    } else if (pixelOffset < 0) {
        // A packed DIB may carry an optimisation table before the pixels.
        tableEntries = std::min<std::int64_t>(colorsUsed, 256);
    }
    const std::int64_t pixelStart = pixelOffset >= 0 ? pixelOffset : tableStart + tableEntries * entrySize;
    // Equality is allowed, since a picture without pixels may end right after its table.
    if (pixelStart > streamSize) Invalid();
    stream.SetPosition(pixelStart);
    const std::int64_t available = streamSize - pixelStart;

    // Target format.
    TPixelFormat format = TPixelFormat::pf24bit;
    bool generic = false;  // pixels go through the masks
    switch (bpp) {
        case 1: format = TPixelFormat::pf1bit; break;
        case 4: format = TPixelFormat::pf4bit; break;
        case 8: format = TPixelFormat::pf8bit; break;
        case 16:
            // Without masks a 16-bit picture is 5-5-5. The two layouts the bitmap supports
            // directly are kept; any other set of masks is expanded to 32 bits.
            if (!bitfields || (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)) {
                format = TPixelFormat::pf15bit;
            } else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
                format = TPixelFormat::pf16bit;
            } else {
                format = TPixelFormat::pf32bit;
                generic = true;
            }
            break;
        case 24: format = TPixelFormat::pf24bit; break;
        default:
            format = TPixelFormat::pf32bit;
            // These masks describe the usual blue, green, red byte order, so such rows can be
            // copied as they are.
            generic = bitfields && !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
            break;
    }

    const int w = static_cast<int>(width), ht = static_cast<int>(height);
    const int rowBytes = DibRowBytes(w, BitsPerPixelOf(format));
    const int fileRowBytes = DibRowBytes(w, bpp);
    std::int64_t consumed = 0;
    TPixelStore pixels;

    if (w > 0 && ht > 0) {
        if (rle) {
            // A size of 0 means the header does not tell, and everything left in the stream is
            // taken. A size larger than the rest is cut to it.
            std::int64_t length = sizeImage > 0 ? std::min<std::int64_t>(sizeImage, available) : available;
            // Bounds how large a picture a small amount of data may claim before the pixels are
            // allocated: 100 bytes allow (100 + 64) * 1024 = 167936 pixels.
            if (width * height > (length + 64) * 1024) Invalid();
            std::vector<std::uint8_t> data = AllocateBytes(static_cast<std::size_t>(length));
            ReadExact(stream, data.data(), length);
            pixels = AllocateBytes<TPixelStore>(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(ht));
            consumed = static_cast<std::int64_t>(
                DecodeRle(data.data(), data.size(), compression == BI_RLE4, w, ht, pixels.data(), rowBytes));
        } else {
            const std::int64_t full = static_cast<std::int64_t>(fileRowBytes) * ht;
            // The last row in the file may lack its padding. Two 24-bit rows of 5 pixels fill 32
            // bytes, but 31 are enough.
            const std::int64_t need = full - fileRowBytes + (width * bpp + 7) / 8;
            if (available < need) Invalid();
            consumed = std::min(full, available);
            pixels = AllocateBytes<TPixelStore>(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(ht));
            if (!generic) {
                // File rows are laid out exactly as ours: one read, then put
                // the rows top first.
                ReadExact(stream, pixels.data(), consumed);
                if (!topDown) {
                    std::vector<std::uint8_t> swap(static_cast<std::size_t>(rowBytes));
                    // Exchanges rows from both ends towards the middle; with an odd height the
                    // middle row is already in place.
                    for (int y = 0; y < ht / 2; ++y) {
                        std::uint8_t* a =
                            pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
                        std::uint8_t* b =
                            pixels.data() + static_cast<std::size_t>(ht - 1 - y) * static_cast<std::size_t>(rowBytes);
                        std::memcpy(swap.data(), a, swap.size());
                        std::memcpy(a, b, swap.size());
                        std::memcpy(b, swap.data(), swap.size());
                    }
                }
            } else {
                const MaskChannel r = MakeChannel(masks[0]), g = MakeChannel(masks[1]), b = MakeChannel(masks[2]);
                std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowBytes));
                const int bytesPerPixel = bpp / 8;
                for (int i = 0; i < ht; ++i) {
                    // Only the last row can come up short, and then only in its padding, so every
                    // pixel read below is from the current row.
                    std::int64_t n = std::min<std::int64_t>(fileRowBytes, consumed - std::int64_t{i} * fileRowBytes);
                    ReadExact(stream, fileRow.data(), n);
                    int y = topDown ? i : ht - 1 - i;
                    std::uint8_t* out =
                        pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
                    for (int x = 0; x < w; ++x) {
                        const std::uint8_t* q = fileRow.data() + static_cast<std::size_t>(x * bytesPerPixel);
                        std::uint32_t v = bytesPerPixel == 2 ? ReadLE16(q) : ReadLE32(q);
                        out[4 * x] = static_cast<std::uint8_t>(b.Extract(v));
                        out[4 * x + 1] = static_cast<std::uint8_t>(g.Extract(v));
                        out[4 * x + 2] = static_cast<std::uint8_t>(r.Extract(v));
                        out[4 * x + 3] = 0;
                    }
                }
            }
        }
    }
    // Leaves the stream right after the pixels actually used, so data behind the picture can be
    // read next. For RLE that is where decoding stopped, which may be before the size given in the
    // header.
    stream.SetPosition(pixelStart + consumed);

    // Every check and read lies behind, so a rejected picture leaves the bitmap's previous
    // contents alone.
    bitmap.pixels_ = std::move(pixels);
    bitmap.width_ = w;
    bitmap.height_ = ht;
    bitmap.rowBytes_ = rowBytes;
    bitmap.format_ = format;
    bitmap.palette_ = std::move(palette);
    bitmap.Changed(&bitmap);
}

void TBitmapIO::SaveBmp(const TBitmap& bitmap, TStream& stream) {
    const int bpp = bitmap.BitsPerPixel();
    const int w = bitmap.width_, ht = bitmap.height_;
    const int rowBytes = bitmap.rowBytes_;

    std::vector<std::uint32_t> table;
    if (bpp <= 8) {
        int capacity = 1 << bpp;
        int count = bitmap.palette_.Count();
        auto colors = IndexColors(bitmap.palette_, bpp);
        // A palette that fits is written at its own length; a missing or oversized one gives a
        // full table. For 4 bits, 10 entries give 10, while 0 or 256 give 16.
        int n = count >= 1 && count <= capacity ? count : capacity;
        table.assign(colors.begin(), colors.begin() + n);
    }
    const bool masks = bitmap.format_ == TPixelFormat::pf16bit;
    // A full 8-bit table puts the pixels at 14 + 40 + 4 * 256 = 1078, and a pf16bit picture at 14
    // + 40 + 12 = 66.
    const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + (masks ? 12 : 0) + 4 * table.size();
    const std::uint64_t imageSize = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(ht);
    // The header's size and offset fields have 32 bits. The sum is formed in 64 bits so that it
    // cannot wrap before the test.
    if (offBits + imageSize > std::numeric_limits<std::uint32_t>::max()) Invalid();  // too big for the format

    // Zero-filled, so reserved and unused header fields need no writing of their own.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(offBits), 0);
    std::uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    PutLE32(p + 2, static_cast<std::uint32_t>(offBits + imageSize));
    PutLE32(p + 10, static_cast<std::uint32_t>(offBits));
    p += kFileHeaderSize;
    PutLE32(p, kInfoHeaderSize);
    PutLE32(p + 4, static_cast<std::uint32_t>(w));
    // A positive height announces bottom-up rows, which is the order the loop at the end writes.
    PutLE32(p + 8, static_cast<std::uint32_t>(ht));
    PutLE16(p + 12, 1);
    PutLE16(p + 14, static_cast<std::uint32_t>(bpp));
    // Only 5-6-5 needs explicit masks; a 16-bit picture without them is read as 5-5-5, matching
    // LoadDibAt.
    PutLE32(p + 16, masks ? BI_BITFIELDS : BI_RGB);
    PutLE32(p + 20, static_cast<std::uint32_t>(imageSize));
    // Colours used: 0 stands for a full table.
    if (bpp <= 8 && table.size() < (std::size_t{1} << bpp)) PutLE32(p + 32, static_cast<std::uint32_t>(table.size()));
    p += kInfoHeaderSize;
    if (masks) {
        PutLE32(p, 0xF800);
        PutLE32(p + 4, 0x07E0);
        PutLE32(p + 8, 0x001F);
        p += 12;
    }
    for (std::uint32_t c : table) {
        PutLE32(p, c & 0xFFFFFF);  // blue, green, red, 0
        p += 4;
    }
    stream.WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
    if (w > 0)
        for (int y = ht - 1; y >= 0; --y) stream.WriteBuffer(bitmap.ScanLine(y), rowBytes);
}

// ---- TBitmap's stream and clipboard operations

void TBitmap::LoadFromStream(TStream& stream) {
    // PNG pictures open as bitmaps too.
    if (IsPngData(stream)) {
        // The PNG is decoded completely into its own bitmap first, so a decoding error leaves this
        // one unchanged.
        std::unique_ptr<TBitmap> loaded = LoadPngBitmap(stream);
        Assign(loaded.get());
        return;
    }
    TBitmapIO::LoadBmp(*this, stream);
}

void TBitmap::SaveToStream(TStream& stream) { TBitmapIO::SaveBmp(*this, stream); }

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE) {
    // The colour table in the data governs; a palette passed alongside is
    // the same table again and is not needed.
    if (!data || (format != CF_BITMAP && format != CF_DIB)) throw EInvalidGraphic(msg::UnknownClipboardFormat);
    TReadOnlyMemoryStream stream(data->data(), data->size());
    // CF_BITMAP data is a whole BMP file here, as SaveToClipboardFormat produces it, whereas
    // CF_DIB data begins directly with the info header.
    if (format == CF_BITMAP)
        TBitmapIO::LoadBmp(*this, stream);
    else
        TBitmapIO::LoadDib(*this, stream);
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) {
    TMemoryStream stream;
    // Saving comes before any output argument is set, so if it throws, format, data and palette
    // keep their old values.
    SaveToStream(stream);
    data = stream.TakeBytes();
    format = CF_BITMAP;
    palette = CopyPalette(Palette());
}

}  // namespace platform
