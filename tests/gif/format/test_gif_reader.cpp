// Whole-file reading: block structure, damaged data, extensions.
#include <gtest/gtest.h>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif_builder.h"

using giftest::Bytes;

namespace {

// Builds small GIF files byte by byte, reads them through TGIFImage and checks frames, extensions,
// warnings, error text and the final stream position. Load runs one read over a byte vector and
// gathers the outcome in a Loaded value, so a refused file can be examined in the same way as an
// accepted one. Damage shows up in two ways: as a warning with the read carrying on, or as an
// error that ends it. The parking test keeps its own image and stream instead of calling Load,
// because its frames are decoded a second time from that stream.
struct Loaded {
    std::unique_ptr<gif::TGIFImage> image = std::make_unique<gif::TGIFImage>();
    std::vector<std::string> warnings;
    std::string error;
    std::int64_t positionAfter = -1;
};

// Turns an exception into text in the result, so a test compares error with "" for success. The
// stream is local and gone on return, so frames from here cannot be unparked later.
Loaded Load(const Bytes& bytes) {
    Loaded r;
    r.image->OnGIFWarning = [&w = r.warnings](platform::TObject*, std::uint8_t, const std::string& m) {
        w.push_back(m);
    };
    platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        r.image->LoadFromStream(stream);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    // Taken after the catch, so it is filled in for failed reads too; those are expected to be
    // back at 0.
    r.positionAfter = stream.Position();
    return r;
}

// Pixel i gets i % modulo, so neighbours differ and a shifted or swapped row shows up in a
// comparison. The modulo keeps values inside a small colour table: Ramp(40, 7) stays within 0 to 6
// and fits a minimum code size of 3.
Bytes Ramp(int n, int modulo = 256) {
    Bytes p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % modulo);
    return p;
}

Bytes SimpleFile(const char* sig = "GIF89a") {
    Bytes f = giftest::Header(4, 2, 256, sig);
    giftest::Append(f, giftest::Image(0, 0, 4, 2, Ramp(8)));
    f.push_back(0x3B);
    return f;
}

// Copies the pixels out, so the result outlives a later park or crop. The frame must not be
// parked: Data() is then null while PixelBytes() still reports the full size.
Bytes Pixels(const gif::TGIFSubImage* frame) { return Bytes(frame->Data(), frame->Data() + frame->PixelBytes()); }

TEST(GifReader, Signatures) {
    struct Case {
        const char* name;
        Bytes prefix;
        const char* sig;
        const char* error;
    } cases[] = {
        {"89a", {}, "GIF89a", ""},
        {"lower case", {}, "gif89a", ""},
        {"any version", {}, "GIFxyz", ""},
        {"four bytes before", {1, 2, 3, 4}, "GIF87a", ""},
        {"nothing like it", {'X', 'X', 'X', 'X'}, "JUNK89", "Invalid GIF signature"},
    };
    for (const Case& c : cases) {
        Bytes f = c.prefix;
        giftest::Append(f, SimpleFile(c.sig));
        Loaded r = Load(f);
        EXPECT_EQ(r.error, c.error) << c.name;
        // An empty expected error marks a case that must load, with its one frame intact and no
        // warning, even when the signature starts at offset 4.
        if (!*c.error) {
            ASSERT_EQ(r.image->Frames().ItemCount(), 1) << c.name;
            EXPECT_EQ(Pixels(r.image->Frames().FrameAt(0)), Ramp(8)) << c.name;
            EXPECT_TRUE(r.warnings.empty()) << c.name;
        } else {
            EXPECT_EQ(r.positionAfter, 0) << c.name << ": a failed read leaves the stream where it began";
        }
    }
    // Data that ends inside the signature counts as cut short, not as a wrong signature. The next
    // check has the whole signature but ends inside the screen descriptor.
    EXPECT_EQ(Load(Bytes{'G', 'I', 'F'}).error, "Premature end of data");
    EXPECT_EQ(Load(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0}).error, "Premature end of data");
}

TEST(GifReader, BlockStructure) {
    const Bytes frame = giftest::Image(0, 0, 4, 2, Ramp(8));
    {
        // Zero bytes between blocks are skipped; no trailer is no warning.
        Bytes f = giftest::Header(4, 2, 256);
        giftest::Append(f, {0, 0});
        giftest::Append(f, frame);
        giftest::Append(f, {0});
        giftest::Append(f, frame);
        Loaded r = Load(f);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.image->Frames().ItemCount(), 2);
        EXPECT_TRUE(r.warnings.empty());
    }
    {
        // An unknown block byte ends the frames; the trailer check then warns.
        Bytes f = giftest::Header(4, 2, 256);
        giftest::Append(f, frame);
        giftest::Append(f, {0x99});
        giftest::Append(f, frame);
        giftest::Append(f, {0x3B});
        Loaded r = Load(f);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.image->Frames().ItemCount(), 1);
        // The order matters, since the vectors are compared whole. The later 0x3B does not help:
        // the trailer check happens where the frames ended, not at the end of the file.
        EXPECT_EQ(r.warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
    }
    {
        // Extensions directly before the trailer make a frame without image.
        Bytes f = giftest::Header(4, 2, 256);
        giftest::Append(f, frame);
        giftest::Append(f, giftest::Comment("bye"));
        giftest::Append(f, {0x3B});
        Loaded r = Load(f);
        ASSERT_EQ(r.image->Frames().ItemCount(), 2);
        gif::TGIFSubImage* last = r.image->Frames().FrameAt(1);
        // The comment needs a frame to belong to, so the count is 2 although one image was stored.
        // Code that walks the frames has to expect an entry without pixels.
        EXPECT_TRUE(last->IsEmpty());
        ASSERT_EQ(last->ExtensionBlocks().ItemCount(), 1);
        auto* c = dynamic_cast<gif::TGIFCommentExtension*>(last->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->CommentLines, std::vector<std::string>{"bye"});
        EXPECT_EQ(last->RequiredVersion(), gif::fv89a);
    }
}

TEST(GifReader, ZeroSizeFrameTakesTheScreenSize) {
    Bytes f = giftest::Header(3, 2, 256);
    // The descriptor says 0 x 0 but the data holds 6 pixels, exactly the 3 x 2 screen. The frame
    // is widened to that size, and the reader still warns once.
    Bytes img = giftest::Image(0, 0, 0, 0, Ramp(6));
    giftest::Append(f, img);
    f.push_back(0x3B);
    Loaded r = Load(f);
    ASSERT_EQ(r.image->Frames().ItemCount(), 1);
    const gif::TGIFSubImage* frame = r.image->Frames().FrameAt(0);
    EXPECT_EQ(frame->ImageWidth(), 3);
    EXPECT_EQ(frame->ImageHeight(), 2);
    EXPECT_EQ(Pixels(frame), Ramp(6));
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
}

TEST(GifReader, InterlacedFramesOfEveryShortHeight) {
    // Short heights leave interlace passes empty: height 1 has a row in the first pass only, and
    // below 5 the second pass, which starts at row 4, has none. Height 9 is the first to put two
    // rows, 0 and 8, in the first pass.
    for (int h = 1; h <= 9; ++h) {
        const int w = 3;
        Bytes pixels = Ramp(w * h, 251);
        Bytes f = giftest::Header(w, h, 256);
        Bytes img{0x2C};
        giftest::AppendWord(img, 0);
        giftest::AppendWord(img, 0);
        giftest::AppendWord(img, w);
        giftest::AppendWord(img, h);
        // Flag 0x40 marks the frame as interlaced, with no local colour table. The rows below are
        // written in stored order, so comparing with the unshuffled pixels proves the reader put
        // them back.
        img.push_back(0x40);
        giftest::Append(img, giftest::SubBlocks(8, giftest::LiteralLzwCodes(giftest::InterlaceRows(pixels, w, h), 8)));
        giftest::Append(f, img);
        f.push_back(0x3B);
        Loaded r = Load(f);
        ASSERT_EQ(r.error, "") << "height " << h;
        ASSERT_EQ(r.image->Frames().ItemCount(), 1);
        EXPECT_TRUE(r.image->Frames().FrameAt(0)->IsInterlaced());
        EXPECT_EQ(Pixels(r.image->Frames().FrameAt(0)), pixels) << "height " << h;
        EXPECT_TRUE(r.warnings.empty()) << "height " << h;
    }
}

TEST(GifReader, CodesSplitAcrossOneByteSubBlocks) {
    Bytes pixels = Ramp(40, 7);
    Bytes f = giftest::Header(8, 5, 8);
    Bytes img{0x2C, 0, 0, 0, 0, 8, 0, 5, 0, 0};
    // The last argument limits sub-blocks to one data byte, so a code that crosses a byte boundary
    // also crosses a sub-block boundary and must be joined from two reads.
    giftest::Append(img, giftest::SubBlocks(3, giftest::LiteralLzwCodes(pixels, 3), 1));
    giftest::Append(f, img);
    f.push_back(0x3B);
    Loaded r = Load(f);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Pixels(r.image->Frames().FrameAt(0)), pixels);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(GifReader, ShortDataLeavesTheTransparentFill) {
    // Codes for the first half of the pixels only, then the terminator.
    Bytes pixels = Ramp(32, 3);
    Bytes codes = giftest::LiteralLzwCodes(Bytes(pixels.begin(), pixels.begin() + 16), 8, false);
    Bytes f = giftest::Header(8, 4, 256);
    // Index 7 is the transparent colour and so the expected fill. The coded pixels are 0 to 2, so
    // a 7 in the result cannot have come from the data.
    giftest::Append(f, giftest::GraphicControl(5, 1, true, 7));
    Bytes img{0x2C, 0, 0, 0, 0, 8, 0, 4, 0, 0};
    giftest::Append(img, giftest::SubBlocks(8, codes));
    giftest::Append(f, img);
    f.push_back(0x3B);
    Loaded r = Load(f);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.image->Frames().ItemCount(), 1);
    Bytes got = Pixels(r.image->Frames().FrameAt(0));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 16), Bytes(pixels.begin(), pixels.begin() + 16));
    // Index 16, the first pixel without a code, is in neither comparison. Indices 17 to 31 are the
    // 15 pixels that must hold the fill.
    EXPECT_EQ(Bytes(got.begin() + 17, got.end()), Bytes(15, 7));
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0], "Decoder bit buffer under-run");
}

TEST(GifReader, SubBlockLongerThanTheFile) {
    Bytes pixels = Ramp(64, 200);
    Bytes codes = giftest::LiteralLzwCodes(pixels, 8);
    Bytes f = giftest::Header(8, 8, 256);
    // The last two bytes are the minimum code size 8 and a sub-block length of 200. The 64 pixels
    // at 9 bits take 72 bytes plus a little for control codes, so the file ends well inside the
    // block. Neither a terminator nor a trailer follows, yet the pixels must come out complete.
    Bytes img{0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 200};
    giftest::Append(img, codes);  // announces 200 bytes, holds fewer
    giftest::Append(f, img);
    Loaded r = Load(f);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Pixels(r.image->Frames().FrameAt(0)), pixels);
    EXPECT_EQ(r.warnings.at(0), "Premature end of data");
}

TEST(GifReader, CircularTableEntryFailsTheRead) {
    // Min code size 2 (clear 4, end 5, first free 6). After a clear the
    // first code 6 is taken as a value; the next 6 is the string-plus-first
    // case and builds entry 6 with prefix 6; the third 6 then walks into it.
    Bytes f = giftest::Header(4, 4, 4);
    // A good frame goes first, so the test can tell that a later failure does not discard it.
    giftest::Append(f, giftest::Image(0, 0, 4, 1, Bytes{1, 2, 3, 0}, 2));
    giftest::BitWriter w;
    // Three bits suffice throughout, as the table has not outgrown codes 0 to 7 when the read
    // fails. The frame is 4 x 2, and the first two 6s give 1 and 2 pixels, so the third is still
    // needed to fill it.
    for (int code : {4, 6, 6, 6, 5}) w.Put(code, 3);
    Bytes img{0x2C, 0, 0, 1, 0, 4, 0, 2, 0, 0};
    giftest::Append(img, giftest::SubBlocks(2, w.Finish()));
    giftest::Append(f, img);
    f.push_back(0x3B);
    Loaded r = Load(f);
    EXPECT_EQ(r.error, "Circular decoder table entry");
    EXPECT_EQ(r.positionAfter, 0);
    EXPECT_EQ(r.image->Frames().ItemCount(), 1) << "frames read before the failure stay";
}

TEST(GifReader, HugeFrameIsRefusedBeforeAllocating) {
    Bytes f = giftest::Header(10, 10, 4);
    // Width and height are both 0xFFFF, and 65535 * 65535 is 4294836225. In a signed 32-bit
    // integer that would wrap to -131071 and slip under the limit, so the count has to be formed
    // in a wider type. The screen is only 10 x 10; the frame's own size decides.
    Bytes img{0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 0};
    giftest::Append(f, img);
    Loaded r = Load(f);
    EXPECT_EQ(r.error,
              "Image too large to load: a frame of 4294836225 pixels exceeds the frame limit of 268435456 pixels");
}

// ---- Extensions

Bytes AppExtension(const Bytes& idBlock, const Bytes& data) {
    // Introducer and label only. Both parts are appended as given, so the caller supplies the
    // length bytes and the terminator, which lets a case leave them out or get them wrong.
    Bytes out{0x21, 0xFF};
    giftest::Append(out, idBlock);
    giftest::Append(out, data);
    return out;
}

Bytes IdBlock(const std::string& id) {
    // The length byte follows the text, so "NETSCAPE2.0" gives 11 and "NETSC" gives 5. One byte
    // holds the length, so an id may have at most 255 characters.
    Bytes out{static_cast<std::uint8_t>(id.size())};
    giftest::AppendText(out, id);
    return out;
}

Bytes FileWithExtension(const Bytes& ext) {
    // The extension sits right before the image, so it ends up on frame 0. It must be complete, or
    // the reader would take image bytes for extension data.
    Bytes f = giftest::Header(2, 2, 4);
    giftest::Append(f, ext);
    giftest::Append(f, giftest::Image(0, 0, 2, 2, Bytes{0, 1, 2, 3}, 2));
    f.push_back(0x3B);
    return f;
}

// Returns the extension as written, introducer and label included, so it can be compared with the
// bytes that were read.
Bytes Resave(gif::TGIFExtension* ext) {
    platform::TMemoryStream out;
    ext->SaveToStream(out);
    return out.Bytes();
}

TEST(GifReader, ApplicationExtensions) {
    {
        // One sub-block of 3 bytes: id 9, then the count 7 with its low byte first; the final 0 is
        // the terminator.
        const Bytes ext = AppExtension(IdBlock("ANIMEXTS1.0"), {3, 0x09, 7, 0, 0});
        Loaded r = Load(FileWithExtension(ext));
        ASSERT_EQ(r.error, "");
        auto* loop =
            dynamic_cast<gif::TGIFAppExtNSLoop*>(r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(loop, nullptr) << "ANIMEXTS1.0 reads as a looping extension";
        EXPECT_EQ(loop->LoopCount, 7) << "sub-block id 9 counts as 1";
        // Saving writes id 1 where 9 was read, so this extension does not come back byte for byte,
        // unlike the unregistered ones below.
        EXPECT_EQ(Resave(loop), AppExtension(IdBlock("ANIMEXTS1.0"), {3, 1, 7, 0, 0}));
    }
    {
        // Unregistered: kept byte for byte; an identifier block longer than
        // 11 bytes is kept whole.
        for (const std::string id : {"XMP DataXMP", "LONGERIDENTIFIER"}) {
            // The second sub-block has length 1 and holds a 0. Taking that data byte for the
            // terminator would lose the real one and put the reader out of step.
            const Bytes ext = AppExtension(IdBlock(id), {4, 'a', 'b', 'c', 'd', 1, 0, 0});
            Loaded r = Load(FileWithExtension(ext));
            ASSERT_EQ(r.error, "") << id;
            gif::TGIFExtension* e = r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0);
            ASSERT_NE(dynamic_cast<gif::TGIFUnknownAppExtension*>(e), nullptr) << id;
            EXPECT_EQ(Resave(e), ext) << id;
            // The right width shows that reading resumed exactly at the image after the extension.
            EXPECT_EQ(r.image->Frames().FrameAt(0)->ImageWidth(), 2) << id;
        }
    }
    {
        // An unregistered label is kept with its data and written back.
        const Bytes ext{0x21, 0x02, 3, 'a', 'b', 'c', 1, 'd', 0};
        Loaded r = Load(FileWithExtension(ext));
        ASSERT_EQ(r.error, "");
        gif::TGIFExtension* e = r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0);
        EXPECT_EQ(e->ExtensionLabel(), 0x02);
        EXPECT_EQ(Resave(e), ext);
    }
    // The loop case has an id but no count, and the buffer case has 2 bytes after its id. In the
    // first case the file ends straight after the identifier, which is an error here and not a
    // premature-end warning.
    struct Bad {
        const char* name;
        Bytes ext;
        const char* error;
    } bad[] = {
        {"cut after identifier", AppExtension(IdBlock("NETSCAPE2.0"), {}), "Unknown extension type"},
        {"identifier block of 5", AppExtension(IdBlock("NETSC"), {0}), "Unsupported Application Extension block size"},
        {"loop sub-block too short", AppExtension(IdBlock("NETSCAPE2.0"), {1, 1, 0}), "Invalid GIF data"},
        {"buffer sub-block too short", AppExtension(IdBlock("NETSCAPE2.0"), {3, 2, 0, 0, 0}), "Invalid GIF data"},
    };
    for (const Bad& b : bad) {
        // Built without FileWithExtension, because an image after the cut extension would supply
        // the bytes that are meant to be absent.
        Bytes f = giftest::Header(2, 2, 4);
        giftest::Append(f, b.ext);
        Loaded r = Load(f);
        EXPECT_EQ(r.error, b.error) << b.name;
    }
}

TEST(GifReader, GraphicControlExtensions) {
    {
        // Disposal 5 and reserved bits are kept; transparency marks the frame.
        Bytes gce{0x21, 0xF9, 4, 0xE0 | (5 << 2) | 1, 0x34, 0x12, 2, 0};
        Loaded r = Load(FileWithExtension(gce));
        ASSERT_EQ(r.error, "");
        gif::TGIFSubImage* frame = r.image->Frames().FrameAt(0);
        ASSERT_NE(frame->ControlExtension(), nullptr);
        EXPECT_TRUE(frame->IsTransparent());
        EXPECT_EQ(frame->ControlExtension()->DisposalMethod(), 5);
        EXPECT_EQ(frame->ControlExtension()->DelayHundredths(), 0x1234);
        EXPECT_EQ(Resave(frame->ControlExtension()), gce);
        // Removing it clears the frame's transparency and control link.
        frame->ExtensionBlocks().DeleteAt(0);
        EXPECT_FALSE(frame->IsTransparent());
        EXPECT_EQ(frame->ControlExtension(), nullptr);
    }
    {
        Bytes f = giftest::Header(2, 2, 4);
        // Announces 4 bytes but holds one. A cut control extension gives a warning and no error,
        // unlike the cut application extension above.
        giftest::Append(f, {0x21, 0xF9, 4, 0});
        Loaded r = Load(f);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.warnings.at(0), "Premature end of data");
    }
}

}  // namespace

namespace {

// A frame parked as read and unparked from the same stream gives back its
// pixels: interlaced rows, data that stops short (the rest the transparent
// fill), the frames around it in the stream; a frame changed or never read
// does not park.
TEST(GifReader, ParkedFramesDecodeAgainFromTheirStream) {
    const Bytes plain = Ramp(8);
    Bytes interlaced = Ramp(15, 5);
    Bytes f = giftest::Header(4, 2, 256);
    giftest::Append(f, giftest::Image(0, 0, 4, 2, plain));
    Bytes img{0x2C, 0, 0, 0, 0, 3, 0, 5, 0, 0x40};
    giftest::Append(img, giftest::SubBlocks(8, giftest::LiteralLzwCodes(giftest::InterlaceRows(interlaced, 3, 5), 8)));
    giftest::Append(f, img);
    // Belongs to the short frame that follows, making it the one with a fill of 7. A plain frame
    // comes after that one, so unparking must also find its way past data that stopped early.
    giftest::Append(f, giftest::GraphicControl(5, 1, true, 7));
    Bytes shortData{0x2C, 0, 0, 0, 0, 8, 0, 4, 0, 0};
    const Bytes half = Ramp(16, 3);
    giftest::Append(shortData, giftest::SubBlocks(8, giftest::LiteralLzwCodes(half, 8, false)));
    giftest::Append(f, shortData);
    giftest::Append(f, giftest::Image(0, 0, 4, 2, plain));
    f.push_back(0x3B);

    gif::TGIFImage image;
    std::vector<std::string> warnings;
    image.OnGIFWarning = [&](platform::TObject*, std::uint8_t, const std::string& m) { warnings.push_back(m); };
    // Has to stay open after the load: UnparkPixels decodes from it again.
    platform::TReadOnlyMemoryStream stream(f.data(), f.size());
    image.LoadFromStream(stream);
    gif::TGIFImageList& frames = image.Frames();
    ASSERT_EQ(frames.ItemCount(), 4);
    const std::size_t told = warnings.size();
    ASSERT_GT(told, 0u) << "the short frame warns as it is read";
    std::vector<Bytes> read;
    // Copied before parking, since Data() is null afterwards.
    for (int i = 0; i < frames.ItemCount(); ++i) read.push_back(Pixels(frames.FrameAt(i)));
    for (int i = 0; i < frames.ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        // Parking gives up the pixel memory but not the frame's size or its place, so PixelBytes()
        // is still the full count.
        ASSERT_TRUE(frame.ParkPixels()) << i;
        EXPECT_TRUE(frame.IsParked());
        EXPECT_FALSE(frame.IsEmpty()) << "a parked frame keeps its place among the images";
        EXPECT_EQ(frame.Data(), nullptr);
        EXPECT_EQ(frame.PixelBytes(), static_cast<std::int64_t>(read[static_cast<std::size_t>(i)].size()));
    }
    // Out of order, as a composition that stops and starts again would.
    for (int i : {2, 0, 3, 1}) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        // Each frame must find its own data, because the order 2, 0, 3, 1 leaves the stream
        // position of no use to the next one. The short frame runs dry again here, but must not
        // repeat its warning.
        frame.UnparkPixels(stream);
        EXPECT_FALSE(frame.IsParked());
        EXPECT_EQ(Pixels(&frame), read[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(warnings.size(), told) << "warnings are told once, when read";
    EXPECT_EQ(Bytes(read[2].begin() + 17, read[2].end()), Bytes(15, 7));

    gif::TGIFSubImage& cropped = *frames.FrameAt(0);
    // Cropping makes the pixels differ from the stored data, so parking is refused from then on.
    cropped.CropPixels(1, 0, 2, 2);
    EXPECT_FALSE(cropped.ParkPixels()) << "changed pixels would not come back";
    gif::TGIFSubImage& released = *frames.FrameAt(1);
    ASSERT_TRUE(released.ParkPixels());
    // Releasing ends the parked state as well: a parked frame counts as having an image, a
    // released one as empty.
    released.ReleasePixels();
    EXPECT_FALSE(released.IsParked());
    EXPECT_TRUE(released.IsEmpty());
    gif::TGIFSubImage made(&image);
    made.SetImageWidth(2);
    made.SetImageHeight(2);
    // A size alone is not enough; without stored data there would be nothing to decode the pixels
    // from.
    EXPECT_FALSE(made.ParkPixels()) << "not read from a stream";
}

}  // namespace
