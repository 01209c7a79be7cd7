// Writes the starting inputs of the fuzz targets into CORPUS_DIR/<target>/:
// small GIFs made by this library (reader, pipeline), short byte strings
// (round trip), and small pictures of every other kind made here (BMP in
// each depth and compression, PNG in each colour type, JPEG, icons,
// metafile headers), with the clipboard target's format byte in front.
// Usage: make_seeds CORPUS_DIR
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gif/image/gif_image.h"
#include "platform/bitmap.h"
#include "platform/bmp_io.h"
#include "platform/jpeg.h"
#include "platform/little_endian.h"
#include "platform/palette.h"
#include "platform/stream.h"

// After the standard headers: the library's header needs size_t and FILE.
#include <jpeglib.h>

namespace {

// Writes straight to the path without creating its directory, unlike Put, so main has to make
// fuzz_gif_read before the first call.
void Save(gif::TGIFImage& image, const std::filesystem::path& path) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    out.SaveToFile(path.string());
}

// Builds a frame at the top left corner with its own colour map, then hands it to the image. The
// pointer returned does not own the frame; callers use it to attach extensions while the image
// keeps it.
gif::TGIFSubImage* AddFrame(gif::TGIFImage& image, int w, int h, int colors, bool interlaced) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, w, h);
    for (int c = 0; c < colors; ++c) frame->LocalColorMap().AppendColor(platform::RGB(c * 7, c * 3, c));
    // The modulo keeps each index inside the local colour map filled above: pixel 10 gives 3 + 0 =
    // 3 with 16 colours, but 1 with 2 colours.
    for (std::int64_t i = 0; i < frame->PixelBytes(); ++i)
        frame->Data()[i] = static_cast<std::uint8_t>((i / 3 + i % 5) % colors);
    frame->SetInterlaced(interlaced);
    // Taken before the move, which leaves frame null.
    gif::TGIFSubImage* raw = frame.get();
    image.AddFrame(std::move(frame));
    return raw;
}

using Bytes = std::vector<std::uint8_t>;

// A JPEG in a colour space the pad never writes (grey, CMYK, YCCK) or
// progressive, made with the library directly: the reader's other paths
// (CMYK without the Adobe marker is stored the other way up).
Bytes RawJpeg(int w, int h, J_COLOR_SPACE input, int components, J_COLOR_SPACE stored, bool progressive,
              bool adobe = true) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    if (!adobe) cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((i * 37 + cinfo.next_scanline * 11) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Creates the directory first, so a new target needs no setup in main. A file already at the path
// is meant to be written anew with the same bytes, as nothing here is random.
void Put(const Bytes& bytes, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    platform::TMemoryStream out;
    out.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    out.SaveToFile(path.string());
}

Bytes GifBytes(gif::TGIFImage& image) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    return out.TakeBytes();
}

// Appends the low 16 bits, low byte first, and silently drops anything above them.
void Le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x0B1D07 becomes the bytes 07 1D 0B 00.
void Le32(Bytes& b, std::uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
// High byte first, the order PNG uses for chunk lengths, picture sizes and checksums.
void Be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A bitmap of the format with a little pattern (and a palette when indexed).
std::unique_ptr<platform::TBitmap> Pattern(int w, int h, platform::TPixelFormat format, int colours) {
    auto made = std::make_unique<platform::TBitmap>(w, h, format);
    platform::TBitmap& bitmap = *made;
    if (colours) {
        std::vector<platform::TPaletteEntry> entries;
        // The casts wrap modulo 256, so entry 7 has red 259 - 256 = 3. Blue falls by one per
        // entry, which keeps the entries distinct for up to 256 colours.
        for (int c = 0; c < colours; ++c)
            entries.push_back({static_cast<std::uint8_t>(c * 37), static_cast<std::uint8_t>(c * 11),
                               static_cast<std::uint8_t>(255 - c), 0});
        bitmap.SetPalette(platform::CreatePalette(entries).get());
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        // Bytes that hold pixels, rounded up: 9 pixels of 1 bit take (9 + 7) / 8 = 2. Padding
        // after them is not written here.
        const int bytes = (w * platform::BitsPerPixelOf(format) + 7) / 8;
        // 8-bit indices stay within the palette; 1 and 4 bits fill theirs.
        const int range = format == platform::TPixelFormat::pf8bit ? colours : 256;
        // In the 17-pixel-wide picture of 200 colours, byte 16 of row 0 is 464 % 200 = 64, a valid
        // index. A range of 0 would divide by zero, so pf8bit needs a colour count.
        for (int i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>((i * 29 + y * 7) % range);
    }
    return made;
}

// Taking the pointer by const reference lets callers pass the result of Pattern directly; the
// temporary lives until the call is over.
Bytes BmpBytes(const std::unique_ptr<platform::TBitmap>& bitmap) {
    platform::TMemoryStream out;
    platform::TBitmapIO::SaveBmp(*bitmap, out);
    return out.TakeBytes();
}

// A BMP file around an info header of headerSize bytes (40 or more; the
// masks follow the first 40 bytes), a colour table and pixel data.
Bytes HandBmp(int headerSize, int w, int h, int bpp, std::uint32_t compression, const std::vector<std::uint32_t>& masks,
              int colours, const Bytes& pixels) {
    Bytes b = {'B', 'M'};
    // Pixels start after the 14-byte file header, the info header and four bytes per colour: 14 +
    // 40 + 16 = 70 for the RLE8 seed. Its 22 bytes of codes make the file size below 92.
    const std::uint32_t offset = 14 + static_cast<std::uint32_t>(headerSize) + 4u * static_cast<std::uint32_t>(colours);
    Le32(b, offset + static_cast<std::uint32_t>(pixels.size()));
    Le32(b, 0);
    Le32(b, offset);
    Le32(b, static_cast<std::uint32_t>(headerSize));
    // The 12-byte header has 16-bit sizes and no compression field, so compression and masks are
    // ignored on this path.
    if (headerSize == 12) {
        Le16(b, static_cast<std::uint32_t>(w));
        Le16(b, static_cast<std::uint32_t>(h));
        Le16(b, 1);
        Le16(b, static_cast<std::uint32_t>(bpp));
    } else {
        Le32(b, static_cast<std::uint32_t>(w));
        // A negative height survives the cast as two's complement: -2 is written as 0xFFFFFFFE,
        // which BMP reads as two rows stored top down.
        Le32(b, static_cast<std::uint32_t>(h));
        Le16(b, 1);
        Le16(b, static_cast<std::uint32_t>(bpp));
        Le32(b, compression);
        Le32(b, static_cast<std::uint32_t>(pixels.size()));
        Le32(b, 2835);
        Le32(b, 2835);
        Le32(b, static_cast<std::uint32_t>(colours));
        Le32(b, 0);
        // The masks must fit in headerSize, because the resize below cuts as well as pads. Three
        // masks fill a 52-byte header exactly (40 + 12); four take a 108-byte one to 56, and zeros
        // fill the rest.
        for (std::uint32_t m : masks) Le32(b, m);
        b.resize(14 + static_cast<std::size_t>(headerSize), 0);
    }
    // Core headers take three-byte table entries; the seeds use none there.
    for (int c = 0; c < colours; ++c) Le32(b, static_cast<std::uint32_t>(c * 0x0B1D07));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Type must point to at least four characters; just the first four are copied.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    // The length counts the data alone, not the type or the checksum.
    Be32(png, static_cast<std::uint32_t>(data.size()));
    // Marks where the type begins, because the CRC covers type and data but not the length before
    // them.
    const std::size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Be32(png, static_cast<std::uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
}

// A PNG file, rows unfiltered; extra chunks (PLTE, tRNS) go before IDAT.
Bytes PngBytes(int w, int h, int depth, int colourType, int interlace, int channels,
               const std::vector<std::pair<const char*, Bytes>>& extra) {
    // The caller must pass channels that match colourType (3 for RGB, 4 for RGBA, 1 for palette or
    // grey), as nothing here checks them. A mismatch would give rows of a length the header does
    // not announce.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, static_cast<std::uint32_t>(w));
    Be32(ihdr, static_cast<std::uint32_t>(h));
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                             static_cast<std::uint8_t>(interlace)});
    PngChunk(png, "IHDR", ihdr);
    // Written in the order given, so a caller must list PLTE before tRNS, as PNG requires.
    for (const auto& [type, data] : extra) PngChunk(png, type, data);
    // Rows of each Adam7 pass (one pass covering all when not interlaced).
    static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    Bytes raw;
    // Pass 6 starts at column 0 with step 1, but its rows start at 1 with step 2, hence the
    // separate sizes for a picture that is not interlaced.
    for (int pass = interlace ? 0 : 6; pass < 7; ++pass) {
        // Counts the columns from x0 in steps of dx, rounded up. For the 3 x 2 interlaced seed,
        // pass 0 has (3 - 0 + 7) / 8 = 1 column, while pass 1 has (3 - 4 + 7) / 8 = 0.
        const int pw = interlace ? (w - x0[pass] + dx[pass] - 1) / dx[pass] : w;
        const int ph = interlace ? (h - y0[pass] + dy[pass] - 1) / dy[pass] : h;
        // An empty pass adds nothing to the stream, not even filter bytes. The 3 x 2 picture keeps
        // passes 0, 3, 5 and 6, with 1 + 1 + 1 + 3 = 6 pixels.
        if (pw <= 0 || ph <= 0) continue;
        const int rowBytes = (pw * depth * channels + 7) / 8;
        for (int y = 0; y < ph; ++y) {
            // Each row starts with its filter type; 0 means the bytes follow as they are.
            raw.push_back(0);
            for (int i = 0; i < rowBytes; ++i) raw.push_back(static_cast<std::uint8_t>(i * 13 + y * 5));
        }
    }
    // Room for the worst case; compress then sets packedSize to the length really used, and the
    // resize drops the tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});
    return png;
}

// An icon file of one uncompressed image of the depth, with its AND mask
// (none when withMask is false).
Bytes IconBytes(int w, int h, int bpp, bool withMask) {
    // Up to 8 bits the table is full, 256 entries at 8 bits; deeper images have none.
    const int colours = bpp <= 8 ? 1 << bpp : 0;
    // Rows of both masks are padded to four bytes: 2 pixels of 24 bits are 48 bits, so (48 + 31) /
    // 32 = 2 words, or 8 bytes.
    const int xorRow = ((w * bpp + 31) / 32) * 4, andRow = ((w + 31) / 32) * 4;
    Bytes image;
    Le32(image, 40);
    Le32(image, static_cast<std::uint32_t>(w));
    // An icon's header counts the colour rows and the AND mask rows together, hence twice the
    // height. It stays doubled when withMask is false, so that seed announces a mask its data
    // lacks.
    Le32(image, static_cast<std::uint32_t>(h * 2));
    Le16(image, 1);
    Le16(image, static_cast<std::uint32_t>(bpp));
    // Sixteen bytes are written so far; the zeros complete the 40-byte header, including
    // compression 0 for plain pixels.
    image.resize(40, 0);
    for (int c = 0; c < colours; ++c) Le32(image, static_cast<std::uint32_t>(c * 0x102030));
    for (int i = 0; i < xorRow * h; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
    if (withMask)
        for (int i = 0; i < andRow * h; ++i) image.push_back(static_cast<std::uint8_t>(i & 1 ? 0xA5 : 0));
    Bytes b;
    Le16(b, 0);
    Le16(b, 1);
    Le16(b, 1);
    // The directory entry has one byte for each side, so w and h must stay below 256 to be stored
    // as they are.
    b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0, 0});
    Le16(b, 1);
    Le16(b, static_cast<std::uint32_t>(bpp));
    Le32(b, static_cast<std::uint32_t>(image.size()));
    // The image starts after the 6-byte directory header and this one 16-byte entry.
    Le32(b, 22);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

// Makes a metafile that is nothing but its header record, so record size and file size are both 88
// and the record count is 1.
Bytes EmfBytes(int w, int h) {
    Bytes b;
    Le32(b, 1);   // header record
    Le32(b, 88);  // its size
    // The bounds include their last row and column: a 9 x 6 picture gets 8 and 5.
    for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(w - 1), static_cast<std::uint32_t>(h - 1)}) Le32(b, v);
    // Leaves the frame rectangle zero and brings the signature to offset 40, where the format has
    // it.
    b.resize(40, 0);
    Le32(b, 0x464D4520);
    Le32(b, 0x10000);
    Le32(b, 88);
    Le32(b, 1);
    b.resize(88, 0);
    return b;
}

Bytes PlaceableWmfBytes() {
    Bytes b;
    Le32(b, 0x9AC6CDD7);
    for (std::uint32_t v : {0u, 0u, 0u, 1440u, 720u, 1440u, 0u, 0u}) Le16(b, v);
    std::uint16_t sum = 0;
    // The checksum is the XOR of the ten 16-bit words before it, so it has to be computed before
    // it is appended. These fields give 0x55C1.
    for (std::size_t i = 0; i < 10; ++i) sum ^= platform::ReadLE16(b.data() + 2 * i);
    Le16(b, sum);
    // Sizes here count 16-bit words: 9 for this header, and 12 for the header plus the three-word
    // end record.
    for (std::uint32_t v : {1u, 9u, 0x300u, 12u, 0u, 0u, 0u, 0u, 0u}) Le16(b, v);
    for (std::uint32_t v : {3u, 0u, 0u}) Le16(b, v);  // the end record
    return b;
}

Bytes Prefixed(std::uint8_t first, const Bytes& rest) {
    Bytes b = {first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

void WritePictureSeeds(const std::filesystem::path& root, const Bytes& gif) {
    using PF = platform::TPixelFormat;
    std::vector<Bytes> bmps = {BmpBytes(Pattern(9, 5, PF::pf1bit, 2)),   BmpBytes(Pattern(7, 3, PF::pf4bit, 16)),
                               BmpBytes(Pattern(6, 4, PF::pf8bit, 200)), BmpBytes(Pattern(5, 5, PF::pf15bit, 0)),
                               BmpBytes(Pattern(5, 2, PF::pf16bit, 0)),  BmpBytes(Pattern(3, 7, PF::pf24bit, 0)),
                               BmpBytes(Pattern(4, 4, PF::pf32bit, 0))};
    // RLE8: a run, literals, end of line, a delta, end of picture.
    bmps.push_back(HandBmp(40, 8, 3, 8, 1, {}, 4,
                           {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 2, 1, 0, 0, 0, 2, 2, 1, 8, 2, 0, 1}));
    // RLE4: runs of alternating nibbles and literals.
    bmps.push_back(HandBmp(40, 9, 2, 4, 2, {}, 16, {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 9, 0x7F, 0, 1}));
    // Core header, 24 bits; V4 header with bit fields (10-10-10 over 32 bits).
    bmps.push_back(HandBmp(12, 2, 2, 24, 0, {}, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    bmps.push_back(HandBmp(108, 2, 2, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}, 0,
                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    bmps.push_back(HandBmp(52, 3, -2, 16, 3, {0xF800, 0x07E0, 0x001F}, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    for (std::size_t i = 0; i < bmps.size(); ++i) Put(bmps[i], root / "fuzz_bmp_read" / ("seed-" + std::to_string(i) + ".bmp"));

    const Bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::vector<Bytes> pngs = {
        PngBytes(5, 4, 8, 2, 0, 3, {}),                                       // RGB
        PngBytes(7, 3, 4, 3, 0, 1, {{"PLTE", palette}, {"tRNS", {0, 128}}}),  // palette, transparency
        PngBytes(3, 3, 16, 0, 0, 1, {}),                                      // 16-bit grey
        PngBytes(4, 2, 8, 6, 0, 4, {}),                                       // RGBA
        PngBytes(3, 2, 8, 4, 1, 2, {}),                                       // grey + alpha, interlaced
        PngBytes(9, 2, 1, 0, 0, 1, {}),                                       // 1-bit grey
    };
    for (std::size_t i = 0; i < pngs.size(); ++i) Put(pngs[i], root / "fuzz_png_read" / ("seed-" + std::to_string(i) + ".png"));

    const std::vector<Bytes> jpegs = {platform::EncodeJPEG(*Pattern(16, 9, PF::pf24bit, 0), 75),
                                      platform::EncodeJPEG(*Pattern(17, 3, PF::pf8bit, 200), 10),
                                      platform::EncodeJPEG(*Pattern(8, 8, PF::pf1bit, 2), 100),
                                      RawJpeg(9, 5, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false),
                                      RawJpeg(6, 4, JCS_CMYK, 4, JCS_CMYK, false),
                                      RawJpeg(5, 7, JCS_CMYK, 4, JCS_YCCK, false),
                                      RawJpeg(12, 10, JCS_RGB, 3, JCS_YCbCr, true),
                                      RawJpeg(10, 3, JCS_RGB, 3, JCS_RGB, false),
                                      RawJpeg(4, 4, JCS_CMYK, 4, JCS_CMYK, false, false)};
    for (std::size_t i = 0; i < jpegs.size(); ++i) Put(jpegs[i], root / "fuzz_jpeg_read" / ("seed-" + std::to_string(i) + ".jpg"));

    const std::vector<Bytes> icons = {IconBytes(4, 4, 8, true), IconBytes(3, 2, 32, false), IconBytes(8, 2, 1, true),
                                      IconBytes(5, 3, 4, true), IconBytes(2, 2, 24, true)};
    for (std::size_t i = 0; i < icons.size(); ++i) Put(icons[i], root / "fuzz_icon_read" / ("seed-" + std::to_string(i) + ".ico"));

    Put(EmfBytes(9, 6), root / "fuzz_metafile_read" / "seed-0.emf");
    Put(PlaceableWmfBytes(), root / "fuzz_metafile_read" / "seed-1.wmf");

    // The DIB is the BMP file without its 14-byte file header.
    const Bytes dib(bmps[2].begin() + 14, bmps[2].end());
    const std::vector<Bytes> pastes = {Prefixed(0, gif), Prefixed(1, bmps[2]), Prefixed(1, bmps[5]),
                                       Prefixed(2, bmps[1]), Prefixed(3, dib), Prefixed(4, EmfBytes(3, 3))};
    for (std::size_t i = 0; i < pastes.size(); ++i) Put(pastes[i], root / "fuzz_clipboard" / ("seed-" + std::to_string(i)));

    const std::vector<Bytes> inputs = {gif, bmps[0], bmps[7], pngs[0], pngs[1], jpegs[0]};
    for (std::size_t i = 0; i < inputs.size(); ++i) Put(inputs[i], root / "fuzz_picture_load" / ("seed-" + std::to_string(i)));

    // The command's encode: byte 0 bit 0 --optimize, 1 RLE, 2-5 the
    // reduction, 6-7 with byte 1's bits 0-2 the dither and bits; byte 1 bit
    // 4 --animate, 6 two inputs split by byte 2, 7 lossy.
    const std::vector<std::pair<std::uint16_t, Bytes>> encodes = {
        {0x0000, pngs[0]}, {0x001B, bmps[5]}, {0x1001, gif},     {0x0006, jpegs[0]}, {0x0A1D, pngs[3]},
        {0x8001, bmps[2]}, {0x0022, pngs[1]}, {0x02C4, bmps[7]}, {0x101D, gif}};
    for (std::size_t i = 0; i < encodes.size(); ++i) {
        const auto& [options, picture] = encodes[i];
        Bytes bytes = {static_cast<std::uint8_t>(options), static_cast<std::uint8_t>(options >> 8)};
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        Put(bytes, root / "fuzz_cli_encode" / ("seed-" + std::to_string(i)));
    }
    // Two pictures, a GIF's frames and a bitmap, each padded to the same
    // size (both readers take trailing bytes), so that byte 2 = 128 splits
    // them exactly.
    const std::size_t half = (std::max(gif.size(), bmps[5].size()) + 255) / 256 * 256;
    Bytes pair = {0x01, 0x40, 128};
    for (const Bytes* picture : {&gif, static_cast<const Bytes*>(&bmps[5])}) {
        pair.insert(pair.end(), picture->begin(), picture->end());
        pair.resize(pair.size() + half - picture->size());
    }
    Put(pair, root / "fuzz_cli_encode" / "seed-pair");

    // The board's open: kind in bits 0-1 (GIF, BMP, PNG, JPEG), 4: animated
    // save, 8: compact save. 0x10: pasted instead ("GIF Image", bitmap,
    // packed DIB, enhanced metafile), the top three bits placing it.
    const std::vector<Bytes> opened = {Prefixed(0, gif),         Prefixed(4, gif),         Prefixed(12, gif),
                                       Prefixed(1, bmps[2]),     Prefixed(5, bmps[7]),     Prefixed(2, pngs[1]),
                                       Prefixed(14, pngs[3]),    Prefixed(3, jpegs[0]),    Prefixed(11, jpegs[1]),
                                       Prefixed(0x34, gif),      Prefixed(0x51, bmps[2]),  Prefixed(0x92, dib),
                                       Prefixed(0xF3, EmfBytes(5, 4))};
    for (std::size_t i = 0; i < opened.size(); ++i) Put(opened[i], root / "fuzz_board_open" / ("seed-" + std::to_string(i)));

    // The board's drawing: width - 1, height - 1, then commands (0 tool, 1
    // width, 2 solid, 3 colour, 4 stroke, 5 undo, 6 redo, 7 clear); a stroke's
    // coordinates are byte - 16 below 192, else 16 bits from two bytes.
    const std::vector<Bytes> drawings = {
        {39, 29, 4, 26, 26, 2, 46, 28, 36, 41, 21, 21},
        {39, 29, 0, 1, 1, 4, 4, 16, 20, 1, 50, 40, 50, 40, 5, 6},
        {63, 63, 0,    2,    2,  3, 200, 10, 10,   1,    4,    20, 20, 1, 60, 50, 70, 60, 0, 3,  1,
         8,  4,  0xC1, 0x20, 30, 1, 40,  40, 0xFE, 0x7F, 0xFF, 5,  5,  6, 7,  4,  30, 30, 0, 31, 31},
        {15, 9, 0, 3, 3, 9, 9, 9, 1, 4, 9, 9, 9, 9, 9, 9, 0, 2, 4, 17, 17, 0, 17, 17, 5, 6, 6}};
    for (std::size_t i = 0; i < drawings.size(); ++i)
        Put(drawings[i], root / "fuzz_board_draw" / ("seed-" + std::to_string(i)));

    // Reductions: width, height, format (0-6: 1, 4, 8, 15, 16, 24, 32 bits),
    // method, dither kind, bits + 1, palette entries (two bytes), their
    // colours, then the rows.
    const std::vector<Bytes> reductions = {
        {16, 9, 5, 7, 1, 5, 0, 0, 10, 200, 30, 90, 90, 250, 0, 0, 0, 255, 255, 255},  // quantize, Floyd-Steinberg
        {7, 5, 2, 9, 3, 0, 4, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 1, 2, 3, 3, 2, 1},  // custom, Sierra
        {12, 12, 6, 6, 5, 0, 0, 0, 1, 2, 3, 4, 250, 128, 7, 33, 90},                         // web-safe, Stevenson-Arce
        // 15 bits, monochrome, Burkes
        {9, 4, 3, 4, 6, 0, 0, 0, 255, 127, 31, 0, 248},
        // 1 bit, system colours and the picture's
        {5, 3, 0, 8, 2, 0, 2, 0, 0, 0, 0, 255, 255, 255, 0x5A, 0xC3},
        {3, 2, 4, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6},                                           // 16 bits, no reduction
    };
    for (std::size_t i = 0; i < reductions.size(); ++i)
        Put(reductions[i], root / "fuzz_reduce" / ("seed-" + std::to_string(i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::filesystem::path readDir = root / "fuzz_gif_read", roundDir = root / "fuzz_gif_roundtrip";
    std::filesystem::create_directories(readDir);
    std::filesystem::create_directories(roundDir);
    Bytes firstGif;
    std::vector<Bytes> animations;
    int n = 0;
    for (int colors : {2, 16, 256}) {
        for (int encoder : {0, 1}) {
            gif::TGIFImage image;
            image.EncoderKind = static_cast<std::uint8_t>(encoder);
            gif::TGIFSubImage* f = AddFrame(image, 9, 7, colors, colors == 16);
            auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(f);
            f->ExtensionBlocks().Append(std::move(loop));
            auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(f);
            gce->SetHasTransparency(true);
            gce->SetDelayHundredths(5);
            f->ExtensionBlocks().Append(std::move(gce));
            gif::TGIFSubImage* g = AddFrame(image, 4, 11, colors, false);
            auto comment = std::make_unique<gif::TGIFCommentExtension>(g);
            comment->CommentLines = {"seed"};
            g->ExtensionBlocks().Append(std::move(comment));
            Save(image, readDir / ("seed-" + std::to_string(n) + ".gif"));
            // The pipeline and the command-line reports start from the same
            // animations.
            const Bytes bytes = GifBytes(image);
            Put(bytes, root / "fuzz_cli_info" / ("seed-" + std::to_string(n) + ".gif"));
            Put(bytes, root / "fuzz_pipeline" / ("seed-" + std::to_string(n++) + ".gif"));
            if (firstGif.empty()) firstGif = bytes;
            animations.push_back(bytes);
        }
    }
    {
        // The disposals the painter composes: to the background, to what
        // was before, kept.
        gif::TGIFImage image;
        int disposal = 2;
        for (const auto& [w, h] : {std::pair{8, 6}, std::pair{3, 3}, std::pair{5, 2}}) {
            gif::TGIFSubImage* f = AddFrame(image, w, h, 4, false);
            auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(f);
            gce->SetHasTransparency(w == 3);
            gce->SetDelayHundredths(3);
            gce->SetDisposalMethod(static_cast<std::uint8_t>(disposal == 4 ? 1 : disposal++));
            f->ExtensionBlocks().Append(std::move(gce));
        }
        animations.push_back(GifBytes(image));
    }
    {
        // Photographic frames: noise in 256 colours of each frame's own,
        // whose codes fill string tables (the optimiser's kept-table and
        // fresh-table trials), and a restore to what was before under a
        // frame covering half the screen, so that one picture's change holds
        // more than 256 colours and the animation more than a table.
        gif::TGIFImage image;
        std::uint32_t noise = 12345;
        int k = 0;
        for (const auto& [h, disposal] : {std::pair{64, 1}, std::pair{64, 3}, std::pair{32, 1}}) {
            auto frame = std::make_unique<gif::TGIFSubImage>(&image);
            frame->ApplyBounds(0, 0, 64, h);
            for (int c = 0; c < 256; ++c) frame->LocalColorMap().AppendColor(platform::RGB(c, 40 + k * 80, 255 - c));
            for (std::int64_t i = 0; i < frame->PixelBytes(); ++i) {
                noise = noise * 1103515245u + 12345u;
                frame->Data()[i] = static_cast<std::uint8_t>(noise >> 24);
            }
            auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
            gce->SetDelayHundredths(4);
            gce->SetDisposalMethod(static_cast<std::uint8_t>(disposal));
            frame->ExtensionBlocks().Append(std::move(gce));
            image.AddFrame(std::move(frame));
            ++k;
        }
        const Bytes bytes = GifBytes(image);
        Put(bytes, root / "fuzz_pipeline" / "seed-photo.gif");
        animations.push_back(bytes);
    }
    // The command's optimize: options in the first byte (1 lossy, 2 unify,
    // 4 pack, 8 force, 16 and 32 effort).
    const std::uint8_t optimizes[] = {0, 1, 2, 4, 8, 9, 0, 1};
    for (std::size_t i = 0; i < animations.size(); ++i)
        Put(Prefixed(optimizes[i % std::size(optimizes)], animations[i]),
            root / "fuzz_cli_optimize" / ("seed-" + std::to_string(i)));
    // The photographic frames at efforts 1 and 2 (bits 16 and 32).
    Put(Prefixed(0x10, animations.back()), root / "fuzz_cli_optimize" / "seed-effort-1");
    Put(Prefixed(0x20, animations.back()), root / "fuzz_cli_optimize" / "seed-effort-2");
    // Drawing: paint options (two bytes, little-endian), the rectangle's place.
    const std::uint8_t draws[][3] = {{0x06, 0x00, 0x55}, {0x84, 0x00, 0xF3}, {0x04, 0x01, 0x2A},
                                     {0x00, 0x00, 0x00}, {0x46, 0x02, 0x99}, {0x06, 0x04, 0xC6},
                                     {0x04, 0x00, 0xFF}};
    for (std::size_t i = 0; i < animations.size(); ++i) {
        const std::uint8_t* draw = draws[i % std::size(draws)];
        Bytes bytes(draw, draw + 3);
        bytes.insert(bytes.end(), animations[i].begin(), animations[i].end());
        Put(bytes, root / "fuzz_gif_draw" / ("seed-" + std::to_string(i)));
    }
    const std::string rounds[] = {std::string("\x01\x02\x10\x10\xff\x07\x01\x01\x03", 9),
                                  std::string("\x00\x00\x01\x01\x01\x00\x00\x00", 8),
                                  std::string("\x00\x03\x40\x30\x0f\x05\x02\x02\x41\x09"
                                              "abcdefgh",
                                              18)};
    for (std::size_t i = 0; i < std::size(rounds); ++i) {
        platform::TMemoryStream out;
        out.WriteBuffer(rounds[i].data(), static_cast<std::int64_t>(rounds[i].size()));
        out.SaveToFile((roundDir / ("seed-" + std::to_string(i))).string());
    }
    WritePictureSeeds(root, firstGif);
    return 0;
}
