// Makes the GIF fixtures in tests/data and their README. Valid files come
// from the library's own writer; damaged and unusual ones are put together
// byte by byte (with frame data from the library's LZW encoder where the
// data itself is not the point). Usage:
//   make_test_data DIR           write every fixture and README.md into DIR
//   make_test_data --check DIR   compare DIR with what would be written
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../gif/format/gif_builder.h"
#include "gif/format/lzw_encoder.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace {

using giftest::Append;
using giftest::AppendWord;
using giftest::Bytes;

// ---- Pixels

// A fixed pseudo-random sequence (a plain LCG), the same on every machine.
Bytes Noise(int count, int modulo, std::uint32_t seed) {
    Bytes out(static_cast<std::size_t>(count));
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>((seed >> 16) % static_cast<std::uint32_t>(modulo));
    }
    return out;
}

// Diagonal bands: long runs with a change on every row.
Bytes Bands(int width, int height, int colors) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint8_t>(((x + y) / 3) % colors));
    return out;
}

// ---- Files from the library's writer

Bytes Save(gif::TGIFImage& image) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

void AddGreys(gif::TGIFColorMap& table, int count) {
    for (int i = 0; i < count; ++i) {
        const int v = count > 1 ? i * 255 / (count - 1) : 0;
        table.AppendColor(platform::RGB(v, v, v));
    }
}

void AddRainbow(gif::TGIFColorMap& table, int count) {
    for (int i = 0; i < count; ++i) table.AppendColor(platform::RGB(i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256));
}

// Appends a frame; localColors 0 leaves it on the global table.
gif::TGIFSubImage* AddFrame(gif::TGIFImage& image, int left, int top, int width, int height, const Bytes& pixels,
                            int localColors = 0, bool interlaced = false) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(left, top, width, height);
    if (localColors > 0) AddRainbow(frame->LocalColorMap(), localColors);
    std::memcpy(frame->Data(), pixels.data(), pixels.size());
    frame->SetInterlaced(interlaced);
    gif::TGIFSubImage* raw = frame.get();
    image.AddFrame(std::move(frame));
    return raw;
}

gif::TGIFGraphicControlExtension* AddControl(gif::TGIFSubImage* frame, int delay, int disposal, int transparent = -1) {
    auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(frame);
    gce->SetDelayHundredths(static_cast<std::uint16_t>(delay));
    gce->SetDisposalMethod(static_cast<std::uint8_t>(disposal));
    if (transparent >= 0) {
        gce->SetHasTransparency(true);
        gce->SetTransparentIndex(static_cast<std::uint8_t>(transparent));
    }
    gif::TGIFGraphicControlExtension* raw = gce.get();
    frame->ExtensionBlocks().Append(std::move(gce));
    return raw;
}

void AddLoop(gif::TGIFSubImage* frame, int count) {
    auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(frame);
    loop->LoopCount = static_cast<std::uint16_t>(count);
    frame->ExtensionBlocks().Append(std::move(loop));
}

Bytes OnePixel() {
    gif::TGIFImage image;
    gif::TGIFSubImage* f = AddFrame(image, 0, 0, 1, 1, {0});
    f->LocalColorMap().AppendColor(platform::RGB(0, 0, 0));
    f->LocalColorMap().AppendColor(platform::RGB(255, 255, 255));
    return Save(image);
}

Bytes Still87a() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 16);
    AddFrame(image, 0, 0, 16, 12, Bands(16, 12, 16));
    return Save(image);
}

Bytes TwoColours() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 2);
    Bytes p;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) p.push_back(static_cast<std::uint8_t>((x / 2 + y) % 2));
    AddFrame(image, 0, 0, 13, 7, p);
    return Save(image);
}

Bytes Interlaced9Rows() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 16);
    Bytes p;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x) p.push_back(static_cast<std::uint8_t>(y + (x == 0 ? 0 : 7)));
    AddFrame(image, 0, 0, 5, 9, p, 0, true);
    return Save(image);
}

Bytes GlobalAndLocalTables() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 4);
    AddFrame(image, 0, 0, 10, 6, Bands(10, 6, 4));
    AddFrame(image, 2, 1, 6, 4, Noise(24, 8, 11), 8);
    AddFrame(image, 4, 2, 6, 4, Noise(24, 4, 12));
    return Save(image);
}

Bytes TransparentDisposals() {
    gif::TGIFImage image;
    image.SetWidth(12);
    image.SetHeight(12);
    AddGreys(image.GlobalColorTable(), 8);
    for (int d = 0; d < 4; ++d) {
        Bytes p = Bands(6, 6, 8);
        for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(i * 7)] = static_cast<std::uint8_t>(d + 4);
        gif::TGIFSubImage* f = AddFrame(image, d * 2, d * 2, 6, 6, p);
        AddControl(f, 10, d, d + 4);
    }
    return Save(image);
}

Bytes Loop3Times() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 4);
    gif::TGIFSubImage* f = AddFrame(image, 0, 0, 8, 8, Bands(8, 8, 4));
    AddLoop(f, 3);
    AddControl(f, 20, 1);
    gif::TGIFSubImage* g = AddFrame(image, 0, 0, 8, 8, Noise(64, 4, 5));
    AddControl(g, 20, 1);
    return Save(image);
}

Bytes CommentTextApplication() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 4);
    gif::TGIFSubImage* f = AddFrame(image, 0, 0, 8, 4, Bands(8, 4, 4));
    auto comment = std::make_unique<gif::TGIFCommentExtension>(f);
    comment->CommentLines = {"made by make_test_data", "second line"};
    f->ExtensionBlocks().Append(std::move(comment));
    auto text = std::make_unique<gif::TGIFTextExtension>(f);
    text->Record = {12, 0, 0, 0, 0, 8, 0, 4, 0, 4, 4, 3, 0};
    text->TextLines = {"Hi"};
    f->ExtensionBlocks().Append(std::move(text));
    auto app = std::make_unique<gif::TGIFUnknownAppExtension>(f);
    app->Identity = gif::MakeIdentity("SCRIBBET1.0");
    gif::TGIFBlock block(5);
    block.BlockData = {'h', 'e', 'l', 'l', 'o'};
    app->RawBlocks.push_back(block);
    f->ExtensionBlocks().Append(std::move(app));
    return Save(image);
}

Bytes UnknownExtensionLabel() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 4);
    gif::TGIFSubImage* f = AddFrame(image, 0, 0, 4, 4, Bands(4, 4, 4));
    auto ext = std::make_unique<gif::TGIFUnknownExtension>(f, 0x02);
    gif::TGIFBlock block(3);
    block.BlockData = {'a', 'b', 'c'};
    ext->RawBlocks.push_back(block);
    f->ExtensionBlocks().Append(std::move(ext));
    return Save(image);
}

Bytes RunLengthEncoded() {
    gif::TGIFImage image;
    image.EncoderKind = 1;
    AddGreys(image.GlobalColorTable(), 16);
    AddFrame(image, 0, 0, 24, 10, Bands(24, 10, 16));
    Bytes runs;
    for (int i = 0; i < 9 * 11; ++i) runs.push_back(static_cast<std::uint8_t>(i < 40 ? 3 : i < 45 ? i % 16 : 9));
    AddFrame(image, 3, 2, 9, 11, runs, 0, true);
    return Save(image);
}

Bytes TableFullClear() {
    gif::TGIFImage image;
    AddRainbow(image.GlobalColorTable(), 256);
    AddFrame(image, 0, 0, 70, 60, Noise(70 * 60, 256, 2024));
    return Save(image);
}

// ---- Files put together byte by byte

// One frame's image data (minimum code size, sub-blocks, terminator) from the
// library's LZW encoder.
Bytes EncodeData(int bits, int width, int height, const Bytes& pixels, bool interlaced = false) {
    platform::TMemoryStream out;
    gif::TLZWEncoder encoder;
    encoder.EncodeFrame(out, bits, width, height, interlaced, pixels.data(), 1 << bits);
    return out.Bytes();
}

Bytes Descriptor(int left, int top, int width, int height, int packed = 0) {
    Bytes out{0x2C};
    AppendWord(out, left);
    AppendWord(out, top);
    AppendWord(out, width);
    AppendWord(out, height);
    out.push_back(static_cast<std::uint8_t>(packed));
    return out;
}

// Descriptor and data of a frame on a table of 2^bits entries.
Bytes Frame(int left, int top, int width, int height, const Bytes& pixels, int bits) {
    Bytes out = Descriptor(left, top, width, height);
    Append(out, EncodeData(bits, width, height, pixels));
    return out;
}

Bytes Codes(int minCodeSize, std::initializer_list<std::pair<int, int>> codesAndWidths) {
    giftest::BitWriter w;
    for (auto [code, width] : codesAndWidths) w.Put(code, width);
    return giftest::SubBlocks(minCodeSize, w.Finish());
}

Bytes WithTrailer(Bytes f) {
    f.push_back(0x3B);
    return f;
}

Bytes ScreenWithFrame(const char* signature) {
    Bytes f = giftest::Header(4, 3, 4, signature);
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    return WithTrailer(f);
}

Bytes SignatureAfter4Bytes() {
    Bytes f{'J', 'U', 'N', 'K'};
    Append(f, ScreenWithFrame("GIF89a"));
    return f;
}

Bytes CodeEqualsTableNext() {
    // The 4 x 2 picture of gif/format/README.md: codes 4 0 6 0 1 9 1 5, where
    // 6 and 9 are each the next free entry when they arrive.
    Bytes f;
    giftest::AppendText(f, "GIF87a");
    Append(f, {4, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
    Append(f, Descriptor(0, 0, 4, 2));
    Append(f, {0x02, 0x04, 0x84, 0x11, 0x19, 0x05, 0x00});
    return WithTrailer(f);
}

Bytes OneByteSubBlocks() {
    Bytes f = giftest::Header(8, 5, 8);
    Append(f, Descriptor(0, 0, 8, 5));
    Append(f, giftest::SubBlocks(3, giftest::LiteralLzwCodes(Noise(40, 8, 3), 3), 1));
    return WithTrailer(f);
}

Bytes ZeroSizeFrame() {
    Bytes f = giftest::Header(3, 2, 4);
    Append(f, Descriptor(0, 0, 0, 0));
    Append(f, EncodeData(2, 3, 2, {0, 1, 2, 3, 2, 1}));
    return WithTrailer(f);
}

Bytes FrameOutsideScreen() {
    Bytes f = giftest::Header(8, 8, 4);
    Append(f, Frame(0, 0, 8, 8, Bands(8, 8, 4), 2));
    Append(f, Frame(6, 5, 4, 4, Noise(16, 4, 9), 2));
    return WithTrailer(f);
}

Bytes NoTrailer() {
    Bytes f = Loop3Times();
    f.pop_back();
    return f;
}

Bytes TruncatedMidFrame() {
    gif::TGIFImage image;
    AddGreys(image.GlobalColorTable(), 16);
    AddFrame(image, 0, 0, 16, 16, Noise(256, 16, 77));
    Bytes f = Save(image);
    // Cut inside the first data sub-block: its size byte promises more.
    const std::size_t dataStart = 13 + 48 + 10 + 2;
    f.resize(dataStart + 60);
    return f;
}

Bytes TruncatedInDescriptor() {
    Bytes f = giftest::Header(6, 4, 4);
    Append(f, Frame(0, 0, 6, 4, Bands(6, 4, 4), 2));
    Bytes second = Descriptor(1, 1, 4, 2);
    second.resize(6);
    Append(f, second);
    return f;
}

Bytes CyclicPrefix() {
    // Minimum code size 2: clear 4, end 5, first free 6. After the clear, the
    // first 6 reads as a value, the second builds entry 6 = (6, ...), and the
    // third walks into that entry, whose prefix is itself.
    Bytes f = giftest::Header(4, 2, 4);
    Append(f, Descriptor(0, 0, 4, 2));
    Append(f, Codes(2, {{4, 3}, {6, 3}, {6, 3}, {6, 3}, {5, 3}}));
    return WithTrailer(f);
}

Bytes CodeBeyondTableNext() {
    // After the clear and a 1, the next free entry is 6; code 7 is past it and
    // is taken as if it were 6 (the previous string plus its first value).
    Bytes f = giftest::Header(4, 1, 4);
    Append(f, Descriptor(0, 0, 4, 1));
    Append(f, Codes(2, {{4, 3}, {1, 3}, {7, 3}, {2, 3}, {5, 4}}));
    return WithTrailer(f);
}

Bytes MinCodeSize12() {
    Bytes f = giftest::Header(2, 2, 4);
    Append(f, Descriptor(0, 0, 2, 2));
    Append(f, {12, 2, 0x00, 0x10, 0x00});
    return WithTrailer(f);
}

Bytes MinCodeSize1() {
    // Two colours with 1-bit roots: clear 2, end 3, codes start 2 bits wide.
    Bytes f = giftest::Header(4, 1, 2);
    Append(f, Descriptor(0, 0, 4, 1));
    Append(f, Codes(1, {{2, 2}, {1, 2}, {0, 2}, {4, 3}, {3, 3}}));
    return WithTrailer(f);
}

Bytes EarlyEndCode() {
    // Transparent index 3; the end code comes after 4 of 8 pixels.
    Bytes f = giftest::Header(4, 2, 4);
    Append(f, giftest::GraphicControl(0, 0, true, 3));
    Append(f, Descriptor(0, 0, 4, 2));
    Append(f, Codes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {1, 4}, {5, 4}}));
    return WithTrailer(f);
}

Bytes DataEndsEarly() {
    // Transparent index 3; codes for 4 of 8 pixels, no end code, then the
    // terminator.
    Bytes f = giftest::Header(4, 2, 4);
    Append(f, giftest::GraphicControl(0, 0, true, 3));
    Append(f, Descriptor(0, 0, 4, 2));
    Append(f, Codes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {1, 4}}));
    return WithTrailer(f);
}

Bytes ClearThenEnd() {
    // All 4 pixels, then a clear code directly followed by the end code.
    Bytes f = giftest::Header(4, 1, 4);
    Append(f, Descriptor(0, 0, 4, 1));
    Append(f, Codes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {4, 4}, {5, 3}}));
    return WithTrailer(f);
}

Bytes DataAfterLastPixel() {
    // The first frame's data holds codes for 12 pixels but the frame has 4,
    // in sub-blocks of one byte, and no end code where the pixels stop.
    Bytes f = giftest::Header(2, 2, 4);
    Append(f, Descriptor(0, 0, 2, 2));
    Append(f, giftest::SubBlocks(2, giftest::LiteralLzwCodes(Noise(12, 4, 6), 2), 1));
    Append(f, Frame(0, 0, 2, 2, {3, 2, 1, 0}, 2));
    return WithTrailer(f);
}

Bytes UnknownBlockByte() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    f.push_back(0x99);
    Append(f, Frame(0, 0, 4, 3, Noise(12, 4, 8), 2));
    return WithTrailer(f);
}

Bytes ZeroBytesBetweenBlocks() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, {0, 0});
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    Append(f, {0});
    Append(f, Frame(0, 0, 4, 3, Noise(12, 4, 8), 2));
    Append(f, {0, 0, 0});
    return WithTrailer(f);
}

Bytes ZeroByteAfterExtension() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, giftest::GraphicControl(7, 1, true, 2));
    f.push_back(0);
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    return WithTrailer(f);
}

Bytes ExtensionsBeforeTrailer() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    Append(f, giftest::Comment("the end"));
    return WithTrailer(f);
}

Bytes AppExtension(const std::string& id, const Bytes& data) {
    Bytes out{0x21, 0xFF, static_cast<std::uint8_t>(id.size())};
    giftest::AppendText(out, id);
    Append(out, data);
    return out;
}

Bytes LoopSubBlockId9() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, AppExtension("NETSCAPE2.0", {3, 0x09, 7, 0, 0}));
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    return WithTrailer(f);
}

Bytes LongAppIdentifier() {
    Bytes f = giftest::Header(4, 3, 4);
    Append(f, AppExtension("SCRIBBETLONGID16", {4, 'd', 'a', 't', 'a', 0}));
    Append(f, Frame(0, 0, 4, 3, Bands(4, 3, 4), 2));
    return WithTrailer(f);
}

Bytes FrameTooLarge() {
    Bytes f = giftest::Header(10, 10, 4);
    Append(f, Descriptor(0, 0, 0xFFFF, 0xFFFF));
    Append(f, {2, 2, 0x4C, 0x01, 0});
    return WithTrailer(f);
}

struct Fixture {
    const char* name;
    const char* note;
    std::function<Bytes()> make;
};

const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> all = {
        // Written by the library.
        {"one-pixel.gif", "writer: 1x1, local table black and white, pixel 0; the 35-byte smallest file", OnePixel},
        {"still-87a.gif", "writer: 16x12 still on a 16-grey global table, no extensions, so version 87a", Still87a},
        {"two-colours-min-code-size-2.gif", "writer: 13x7, 2-colour global table; minimum code size 2, not 1",
         TwoColours},
        {"interlaced-9-rows.gif", "writer: 5x9 interlaced, all four passes (rows 0,8 / 4 / 2,6 / 1,3,5,7)",
         Interlaced9Rows},
        {"global-and-local-tables.gif", "writer: 4-entry global table; frame 1 of 3 has its own 8-entry local table",
         GlobalAndLocalTables},
        {"transparent-disposal-0-to-3.gif",
         "writer: 12x12 screen, four 6x6 frames, each transparent (index 4..7) with disposal 0, 1, 2, 3",
         TransparentDisposals},
        {"loop-3-times.gif", "writer: NETSCAPE2.0 loop count 3, two frames with delay 20 and disposal 1", Loop3Times},
        {"extensions-comment-text-app.gif",
         "writer: a comment of two sub-blocks, a plain text extension, an unregistered application "
         "extension SCRIBBET1.0 with one raw sub-block",
         CommentTextApplication},
        {"unknown-extension-label.gif", "writer: an extension with label 0x02 (none registered), kept raw",
         UnknownExtensionLabel},
        {"run-length-encoded.gif", "writer, run-length encoder: a straight 24x10 frame and an interlaced 9x11 one",
         RunLengthEncoded},
        {"lzw-table-full-clear.gif",
         "writer: 70x60 noise on 256 colours; the string table fills and the encoder sends a clear code",
         TableFullClear},
        // Put together byte by byte.
        {"signature-lower-case.gif", "bytes: signature gif89a in lower case", [] { return ScreenWithFrame("gif89a"); }},
        {"signature-version-99z.gif", "bytes: signature GIF99z, an unknown version",
         [] { return ScreenWithFrame("GIF99z"); }},
        {"signature-after-4-bytes.gif", "bytes: four bytes JUNK, then a whole valid file", SignatureAfter4Bytes},
        {"lzw-code-equals-table-next.gif",
         "bytes: the 4x2 picture of gif/format/README.md, codes 4 0 6 0 1 9 1 5 (6 and 9 are the next free entry)",
         CodeEqualsTableNext},
        {"lzw-one-byte-sub-blocks.gif", "bytes: 8x5 literal codes in data sub-blocks of one byte each",
         OneByteSubBlocks},
        {"zero-size-frame.gif", "bytes: descriptor of width 0 and height 0 on a 3x2 screen; data for 3x2 pixels",
         ZeroSizeFrame},
        {"frame-outside-screen.gif", "bytes: 8x8 screen; the second frame is 4x4 at (6,5), past both edges",
         FrameOutsideScreen},
        {"no-trailer.gif", "bytes: loop-3-times.gif without its last byte, the trailer", NoTrailer},
        {"truncated-mid-frame.gif", "bytes: a 16x16 frame cut 60 bytes into its first data sub-block",
         TruncatedMidFrame},
        {"truncated-in-descriptor.gif", "bytes: one whole frame, then a second image descriptor cut after 6 bytes",
         TruncatedInDescriptor},
        {"lzw-cyclic-prefix.gif", "bytes: codes 4 6 6 6 5 (min code size 2) make entry 6 its own prefix", CyclicPrefix},
        {"lzw-code-beyond-table-next.gif", "bytes: codes 4 1 7 2 5 for 4x1; 7 is past the next free entry 6",
         CodeBeyondTableNext},
        {"lzw-min-code-size-12.gif", "bytes: minimum code size 12 (clear code 4096, outside the table)", MinCodeSize12},
        {"lzw-min-code-size-1.gif", "bytes: 4x1 on two colours with minimum code size 1: codes 2 1 0 4 3",
         MinCodeSize1},
        {"lzw-early-end-code.gif", "bytes: 4x2, transparent index 3, the end code after 4 pixels", EarlyEndCode},
        {"lzw-data-ends-early.gif", "bytes: 4x2, transparent index 3, codes for 4 pixels, then the terminator",
         DataEndsEarly},
        {"lzw-clear-then-end.gif", "bytes: 4x1, all pixels, then a clear code and the end code", ClearThenEnd},
        {"lzw-data-after-last-pixel.gif",
         "bytes: a 2x2 frame whose one-byte sub-blocks hold codes for 12 pixels, then a second 2x2 frame",
         DataAfterLastPixel},
        {"unknown-block-byte.gif", "bytes: a frame, the byte 0x99, a second frame, the trailer", UnknownBlockByte},
        {"zero-bytes-between-blocks.gif", "bytes: 0x00 bytes after the header, between and after the two frames",
         ZeroBytesBetweenBlocks},
        {"zero-byte-after-extension.gif",
         "bytes: a graphic control extension, one 0x00 byte, then the image descriptor", ZeroByteAfterExtension},
        {"extensions-before-trailer.gif", "bytes: a frame, then a comment extension directly before the trailer",
         ExtensionsBeforeTrailer},
        {"loop-sub-block-id-9.gif", "bytes: NETSCAPE2.0 whose loop sub-block has id 9 and count 7", LoopSubBlockId9},
        {"app-extension-long-identifier.gif",
         "bytes: application extension with a 16-byte identifier block and one data sub-block", LongAppIdentifier},
        {"frame-too-large.gif", "bytes: a 65535x65535 image descriptor on a 10x10 screen", FrameTooLarge},
    };
    return all;
}

std::string Readme() {
    std::string s =
        "# Test fixtures\n\n"
        "Small GIFs made by `make_test_data.cpp` beside this file; do not edit them by\n"
        "hand. `tests/gif/format/test_fixtures.cpp` reads each one and checks what\n"
        "it must give (frames, bounds, index hashes, warnings or error).\n\n"
        "To remake them after changing the generator:\n\n"
        "    cmake --build BUILD --target make_test_data\n"
        "    BUILD/tests/make_test_data tests/data\n\n"
        "The test `make_test_data_reproducible` checks that the generator still\n"
        "writes these files byte for byte. `peers.py` prints what giflib and Pillow\n"
        "read from each file (used for gif/format/QUIRKS.md).\n\n"
        "\"writer\" files come from the library's own writer; \"bytes\" files are put\n"
        "together byte by byte, with frame data from the library's LZW encoder\n"
        "unless the codes are given.\n\n"
        "| file | bytes | how it was made |\n"
        "|---|---|---|\n";
    for (const Fixture& f : Fixtures())
        s += std::string("| `") + f.name + "` | " + std::to_string(f.make().size()) + " | " + f.note + " |\n";
    return s;
}

std::map<std::string, Bytes> Everything() {
    std::map<std::string, Bytes> files;
    for (const Fixture& f : Fixtures()) files[f.name] = f.make();
    const std::string readme = Readme();
    files["README.md"] = Bytes(readme.begin(), readme.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: make_test_data [--check] DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    int failures = 0;
    for (const auto& [name, bytes] : Everything()) {
        const std::filesystem::path path = dir / name;
        if (!check) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
                return 1;
            }
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        const Bytes have{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::printf("missing: %s\n", name.c_str());
            ++failures;
        } else if (have != bytes) {
            std::printf("differs: %s (%zu bytes, generator makes %zu)\n", name.c_str(), have.size(), bytes.size());
            ++failures;
        }
    }
    if (check) std::printf("%zu files checked, %d differ\n", Everything().size(), failures);
    return failures == 0 ? 0 : 1;
}
