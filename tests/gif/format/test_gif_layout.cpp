// Byte-exact output of the file layout: header, tables, extensions, version.
#include <gtest/gtest.h>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif_builder.h"

using giftest::Bytes;

namespace {

// Builds small images in memory and checks their saved bytes at fixed offsets. The offsets follow
// from the write order: 13 bytes of signature and screen descriptor, the global table, then each
// frame's extensions, descriptor, local table and data, and last the trailer 0x3B. Whole images go
// through Save, which returns the stream's contents, while single extensions and colour tables are
// also written on their own to pin down their bytes. The tests share no image, so their order does
// not matter.
Bytes Save(gif::TGIFImage& image) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

// A frame of w x h zero pixels whose local table holds `entries` colours.
gif::TGIFSubImage* AddPlainFrame(gif::TGIFImage& image, int w, int h, int entries) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, w, h);
    for (int i = 0; i < entries; ++i) frame->LocalColorMap().AppendColor(platform::RGB(i, i, i));
    // The pointer is taken before the move, because AddFrame takes over the frame and leaves
    // `frame` null. It stays usable as long as the image keeps the frame.
    gif::TGIFSubImage* raw = frame.get();
    image.AddFrame(std::move(frame));
    return raw;
}

TEST(GifLayout, OnePixelFileIs35Bytes) {
    gif::TGIFImage image;
    gif::TGIFSubImage* frame = AddPlainFrame(image, 1, 1, 0);
    frame->LocalColorMap().AppendColor(platform::clBlack);
    frame->LocalColorMap().AppendColor(platform::clWhite);
    // 13 bytes "GIF87a" and screen, 10 descriptor, 6 table, 1 minimum code size, 1 sub-block
    // length, 2 data, 1 terminator and 1 trailer make 35. Read from the low bit in 3-bit codes,
    // 0x44 0x01 gives 4 (clear), 0 (the pixel) and 5 (end).
    const Bytes want = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                        0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    EXPECT_EQ(Save(image), want);
}

TEST(GifLayout, LoopingAndGraphicControlExtensions) {
    gif::TGIFImage image;
    gif::TGIFSubImage* frame = AddPlainFrame(image, 1, 1, 2);

    platform::TMemoryStream loopBytes;
    gif::TGIFAppExtNSLoop loop(frame);
    loop.SaveToStream(loopBytes);
    // 0x0B is the length of the 11-character identifier. With the sub-block of length 3 (id 1,
    // loop count 0 as a word) and the terminator the total is 3 + 11 + 5 = 19 bytes.
    Bytes wantLoop = {0x21, 0xFF, 0x0B};
    giftest::AppendText(wantLoop, "NETSCAPE2.0");
    giftest::Append(wantLoop, {0x03, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(loopBytes.Bytes(), wantLoop);
    EXPECT_EQ(loopBytes.Bytes().size(), 19u);

    platform::TMemoryStream gceBytes;
    gif::TGIFGraphicControlExtension gce(frame);
    gce.SetDelayHundredths(10);
    gce.SaveToStream(gceBytes);
    // The delay 10 is stored low byte first as 0x0A 0x00. The extra parentheses keep the macro
    // from splitting the braced list at its commas.
    EXPECT_EQ(gceBytes.Bytes(), (Bytes{0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00}));

    // A buffer size adds its own sub-block.
    loop.BufferBytes = 0x01020304;
    loop.LoopCount = 3;
    platform::TMemoryStream withBuffer;
    loop.SaveToStream(withBuffer);
    // The last 11 bytes are the loop sub-block (4), the buffer sub-block (length 5, id 2, four
    // bytes low byte first) and the terminator.
    Bytes tail(withBuffer.Bytes().end() - 11, withBuffer.Bytes().end());
    EXPECT_EQ(tail, (Bytes{0x03, 0x01, 0x03, 0x00, 0x05, 0x02, 0x04, 0x03, 0x02, 0x01, 0x00}));
}

TEST(GifLayout, ColourTablesArePaddedToAPowerOfTwo) {
    struct Case {
        int entries;
        // One entry still writes two, the smallest table the size field can express, while an
        // empty table writes nothing.
        std::size_t written;
    } cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {129, 256}, {256, 256}};
    for (const Case& c : cases) {
        gif::TGIFLocalColorMap table(nullptr);
        for (int i = 0; i < c.entries; ++i) table.AppendColor(platform::RGB(i, 1, 2));
        platform::TMemoryStream out;
        table.WriteEntries(out);
        ASSERT_EQ(out.Bytes().size(), c.written * 3) << c.entries << " entries";
        // Padding starts right after the real entries: 5 colours fill bytes 0 to 14, so bytes 15
        // to 23 of the 24 must be zero.
        for (std::size_t i = static_cast<std::size_t>(c.entries) * 3; i < out.Bytes().size(); ++i)
            ASSERT_EQ(out.Bytes()[i], 0) << c.entries << " entries, padding byte " << i;
    }
}

TEST(GifLayout, VersionRule) {
    gif::TGIFImage image;
    EXPECT_EQ(image.ImageVersion(), gif::fvNone);
    platform::TMemoryStream none;
    try {
        image.SaveToStream(none);
        FAIL() << "an image without frames was written";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
    // The refusal comes before the first byte goes out, so a failed save leaves no partial header
    // behind.
    EXPECT_EQ(none.Size(), 0);

    AddPlainFrame(image, 2, 2, 0);
    gif::TGIFSubImage* second = AddPlainFrame(image, 2, 2, 0);
    // A sorted global table alone does not make the file 89a.
    image.GlobalColorTable().AppendColor(platform::clRed);
    image.GlobalColorTable().AppendColor(platform::clBlue);
    EXPECT_TRUE(image.GlobalColorTable().SortByUsage());
    // Index 4 is the version digit in "GIF87a" or "GIF89a".
    EXPECT_EQ(Save(image)[4], '7');

    // One extension on the second of two frames is enough to raise the version of the whole file,
    // even with no comment text in it.
    second->ExtensionBlocks().Append(std::make_unique<gif::TGIFCommentExtension>(second));
    EXPECT_EQ(image.ImageVersion(), gif::fv89a);
    EXPECT_EQ(Save(image)[4], '9');
}

TEST(GifLayout, ScreenDescriptorPackedFields) {
    {
        // Global table of 3 entries: present, size field 1, four entries written.
        gif::TGIFImage image;
        AddPlainFrame(image, 1, 1, 0);
        for (int i = 0; i < 3; ++i) image.GlobalColorTable().AppendColor(platform::RGB(i, i, i));
        Bytes out = Save(image);
        EXPECT_EQ(out[10] & 0x80, 0x80);
        // A size field of n stands for 2^(n+1) entries, so 3 colours are rounded up to 4 and give
        // n = 1.
        EXPECT_EQ(out[10] & 0x07, 1);
        EXPECT_EQ(out[10] & 0x08, 0);
        // The table starts at 13 and three colours take 9 bytes, so 22 is the first padding byte
        // and 25 holds the image separator.
        EXPECT_EQ(out[13 + 9], 0);  // fourth entry is padding
        EXPECT_EQ(out[13 + 12], 0x2C);
    }
    {
        // Global table of 2, a local table of 256: size from the global table,
        // colour resolution from the largest table.
        gif::TGIFImage image;
        AddPlainFrame(image, 1, 1, 256);
        image.GlobalColorTable().AppendColor(platform::clBlack);
        image.GlobalColorTable().AppendColor(platform::clWhite);
        Bytes out = Save(image);
        EXPECT_EQ(out[10] & 0x07, 0);
        // Bits 4 to 6 hold the colour bits less one: 256 local entries need 8 bits, which gives 7.
        EXPECT_EQ((out[10] >> 4) & 0x07, 7);
    }
}

TEST(GifLayout, ImageDescriptorPackedFields) {
    gif::TGIFImage image;
    gif::TGIFSubImage* frame = AddPlainFrame(image, 3, 2, 5);
    frame->SetInterlaced(true);
    // The current value is read back and extended, so the interlace flag set just before is kept.
    frame->SetPackedFields(static_cast<std::uint8_t>(frame->PackedFields() | 0x18));  // reserved bits
    // Five local colours are padded to 8, size field 2, so the packed byte is 0x80 + 0x40 + 0x18 +
    // 2 = 0xDA.
    Bytes out = Save(image);
    // Header 13, no global table, descriptor packed byte at 13 + 9.
    EXPECT_EQ(out[22], 0x80 | 0x40 | 0x18 | 2);
    // Without a local table the table bits go, interlace and reserved bits stay.
    frame->LocalColorMap().ResetTable();
    image.GlobalColorTable().AppendColor(platform::clBlack);
    image.GlobalColorTable().AppendColor(platform::clWhite);
    out = Save(image);
    // The two global colours add 6 bytes, which moves the descriptor to 19 and its packed byte to
    // 28.
    EXPECT_EQ(out[13 + 6 + 9], 0x40 | 0x18);
}

TEST(GifLayout, EmptyFrameWritesOnlyItsExtensions) {
    gif::TGIFImage image;
    AddPlainFrame(image, 1, 1, 2);
    // No bounds are set, so this frame has no pixels and must produce neither a descriptor nor
    // image data.
    auto empty = std::make_unique<gif::TGIFSubImage>(&image);
    auto comment = std::make_unique<gif::TGIFCommentExtension>(empty.get());
    comment->CommentLines = {"hi"};
    empty->ExtensionBlocks().Append(std::move(comment));
    image.AddFrame(std::move(empty));
    Bytes out = Save(image);
    const Bytes tail = {0x21, 0xFE, 0x02, 'h', 'i', 0x00, 0x3B};
    // Guards the iterator arithmetic below, which would step before the start of a shorter buffer.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);
}

TEST(GifLayout, CommentLinesAreCutInto255ByteSubBlocks) {
    gif::TGIFCommentExtension comment(nullptr);
    // The empty line yields no sub-block, because a length of 0 would end the chain before "end".
    comment.CommentLines = {std::string(300, 'x'), "", "end"};
    platform::TMemoryStream out;
    comment.SaveToStream(out);
    const Bytes& b = out.Bytes();
    // Two introducer bytes, then sub-blocks of 255, 45 and 3 bytes, each with its length byte, and
    // the terminator: 309 in all.
    ASSERT_EQ(b.size(), 2 + 1 + 255 + 1 + 45 + 1 + 3 + 1u);
    EXPECT_EQ(b[2], 255);
    EXPECT_EQ(b[2 + 256], 45);
    EXPECT_EQ(b[2 + 256 + 46], 3);
    EXPECT_EQ(b.back(), 0);

    gif::TGIFCommentExtension back(nullptr);
    out.SetPosition(0);
    back.LoadFromStream(out);
    // Each sub-block reads back as one line, so the cut at 255 stays visible and the empty line is
    // gone.
    EXPECT_EQ(back.CommentLines, (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "end"}));
}

}  // namespace
