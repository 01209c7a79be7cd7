// The committed fixtures in tests/data (made by tests/data/make_test_data.cpp),
// read whole: frames, bounds, index hashes as the check command prints them,
// warnings and errors; the valid ones also against giflib.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <set>

#include "gif/image/gif_image.h"
#include "support/test_support.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "peer_giflib.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Holds what one load left behind. The image is allocated up front, so its frames can be looked at
// even after a load that threw, and the raw bytes stay beside it for the giflib comparison and the
// write-back test.
struct Read {
    std::unique_ptr<gif::TGIFImage> image = std::make_unique<gif::TGIFImage>();
    Bytes file;
    Strings lines;  // "frame N LEFT TOP WIDTH HEIGHT FNV" for each frame with pixels
    Strings warnings;
    std::string error;
};

// FNV-1a, 64 bits: each byte goes in by XOR before the multiplication, which wraps modulo 2^64.
// Swapping the two steps gives other hashes, and the table would no longer match. A single index 0
// gives af63bd4c8601b7df, the value in the one-pixel.gif row.
std::uint64_t Fnv1a(const std::uint8_t* data, std::int64_t size) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::int64_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
    return h;
}

// An exception from the loader becomes text in the result instead of leaving the function, so a
// damaged file is checked by the same steps as a sound one.
Read ReadFixture(const std::string& name) {
    Read r;
    r.file = testsupport::ReadFile(testsupport::DataDir() / name);
    // The severity is dropped, as the table compares message texts alone. The handler must be in
    // place before LoadFromStream runs, or the warnings of the load are lost.
    r.image->OnGIFWarning = [&w = r.warnings](platform::TObject*, std::uint8_t, const std::string& m) {
        w.push_back(m);
    };
    platform::TReadOnlyMemoryStream stream(r.file.data(), r.file.size());
    try {
        r.image->LoadFromStream(stream);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    // Frames read before an error stay in the image and are listed too.
    int n = 0;
    // n numbers the frames with pixels while i numbers the list entries, so they drift apart after
    // an entry holding only extensions. In zero-byte-after-extension.gif entry 0 is empty and
    // entry 1 is printed as "frame 0".
    for (int i = 0; i < r.image->Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage* f = r.image->Frames().FrameAt(i);
        if (f->IsEmpty()) continue;
        // Room enough for the longest line: 6 characters of "frame ", five ints of up to 11
        // characters with a space after each, and 16 hash digits make 82, plus the closing zero.
        // The hash is padded to 16 digits so that one with a leading zero still matches its row.
        char line[128];
        std::snprintf(line, sizeof line, "frame %d %d %d %d %d %016" PRIx64, n++, f->ImageLeft(), f->ImageTop(),
                      f->ImageWidth(), f->ImageHeight(), Fnv1a(f->Data(), f->PixelBytes()));
        r.lines.emplace_back(line);
    }
    return r;
}

// One row of the table, filled by position, so the order of the fields matters. An empty error
// means the load must not throw; warnings may still be expected then. The number of lines can be
// lower than items, because entries without pixels print no line.
struct Expected {
    const char* file;
    Strings lines;
    int items;  // frames in the list, those with extensions only included
    Strings warnings;
    const char* error;
    bool valid;  // giflib reads it to the same frames
};

const std::string kExceeds = "Image exceeds Logical Screen size";
// The same text can arrive either way: truncated-mid-frame.gif gives it as a warning and keeps the
// frame, truncated-in-descriptor.gif ends with it as the error.
const std::string kPremature = "Premature end of data";
const std::string kUnderrun = "Decoder bit buffer under-run";
// Both rows that expect this warning expect kBadTrailer right after it.
const std::string kUnknownBlock = "Unknown GIF block type";
const std::string kBadTrailer = "Invalid Image trailer";

// Hashes of the valid files are giflib's (the giflib test below checks them
// again where it is installed); those of the others are this reader's own.
const std::vector<Expected>& Table() {
    // Built at the first call, when the tests already run, so the string constants above are ready
    // by then. Later calls return the same table.
    static const std::vector<Expected> table = {
        {"one-pixel.gif", {"frame 0 0 0 1 1 af63bd4c8601b7df"}, 1, {}, "", true},
        {"still-87a.gif", {"frame 0 0 0 16 12 6cfe34da244c32ed"}, 1, {}, "", true},
        {"two-colours-min-code-size-2.gif", {"frame 0 0 0 13 7 84fe7baec220f184"}, 1, {}, "", true},
        {"interlaced-9-rows.gif", {"frame 0 0 0 5 9 d9816dbca80c59a3"}, 1, {}, "", true},
        {"global-and-local-tables.gif",
         {"frame 0 0 0 10 6 f40848e0c8a29f9d", "frame 1 2 1 6 4 50f3168210419031", "frame 2 4 2 6 4 4d6e3cfb74d1af7d"},
         3,
         {},
         "",
         true},
        {"transparent-disposal-0-to-3.gif",
         {"frame 0 0 0 6 6 b2190c8cc913b0e5", "frame 1 2 2 6 6 7d240a02580f319b", "frame 2 4 4 6 6 0a680f0f0f44b839",
          "frame 3 6 6 6 6 cdbb12b83056c52b"},
         4,
         {},
         "",
         true},
        {"loop-3-times.gif", {"frame 0 0 0 8 8 73e6360fb7d30585", "frame 1 0 0 8 8 fdc864d2e552497d"}, 2, {}, "", true},
        {"extensions-comment-text-app.gif", {"frame 0 0 0 8 4 a90aaeeec59f45c8"}, 1, {}, "", true},
        {"unknown-extension-label.gif", {"frame 0 0 0 4 4 db7ff25e932b0e68"}, 1, {}, "", true},
        {"run-length-encoded.gif",
         {"frame 0 0 0 24 10 8d1271b8b5df8ed5", "frame 1 3 2 9 11 dc5d5ed98c97c1d5"},
         2,
         {},
         "",
         true},
        {"lzw-table-full-clear.gif", {"frame 0 0 0 70 60 3b5979d2c1e1e3a7"}, 1, {}, "", true},
        // Signatures: any letter case, any version, or four bytes in.
        {"signature-lower-case.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {}, "", false},
        {"signature-version-99z.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {}, "", true},
        {"signature-after-4-bytes.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {}, "", false},
        // LZW data.
        {"lzw-code-equals-table-next.gif", {"frame 0 0 0 4 2 11736229d6c99a69"}, 1, {}, "", true},
        {"lzw-one-byte-sub-blocks.gif", {"frame 0 0 0 8 5 99d35c5cce1c6023"}, 1, {}, "", true},
        {"lzw-clear-then-end.gif", {"frame 0 0 0 4 1 4475327f98e05411"}, 1, {}, "", true},
        // 1 1 1 2: code 7 is taken as the next free entry 6 would be.
        {"lzw-code-beyond-table-next.gif", {"frame 0 0 0 4 1 b5d0dd774c7d6f80"}, 1, {}, "", false},
        // 1 0 1 0 by the usual rules with 1-bit roots.
        {"lzw-min-code-size-1.gif", {"frame 0 0 0 4 1 ad2e3077479b3a8d"}, 1, {}, "", false},
        // 0 1 2 1, then the transparent index 3 where no code reached.
        {"lzw-early-end-code.gif", {"frame 0 0 0 4 2 7107695383cbec9f"}, 1, {}, "", false},
        // The same pixels, and the under-run reported twice: while decoding
        // and by the one extra read after it.
        {"lzw-data-ends-early.gif", {"frame 0 0 0 4 2 7107695383cbec9f"}, 1, {kUnderrun, kUnderrun}, "", false},
        {"lzw-cyclic-prefix.gif", {}, 0, {}, "Circular decoder table entry", false},
        {"lzw-min-code-size-12.gif", {}, 0, {}, "Invalid minimum code size", false},
        // The unread sub-blocks of frame 0 are taken for blocks: the second
        // frame is not reached.
        {"lzw-data-after-last-pixel.gif",
         {"frame 0 0 0 2 2 95bd7d904f1bc570"},
         1,
         {kUnknownBlock, kBadTrailer},
         "",
         false},
        // Damaged and unusual block structure.
        {"zero-size-frame.gif", {"frame 0 0 0 3 2 a543fdbf0ea04e58"}, 1, {kExceeds}, "", false},
        {"frame-outside-screen.gif",
         {"frame 0 0 0 8 8 73e6360fb7d30585", "frame 1 6 5 4 4 d237230b043945d4"},
         2,
         {},
         "",
         true},
        {"no-trailer.gif", {"frame 0 0 0 8 8 73e6360fb7d30585", "frame 1 0 0 8 8 fdc864d2e552497d"}, 2, {}, "", false},
        {"truncated-mid-frame.gif", {"frame 0 0 0 16 16 e6866e86eaa52a2a"}, 1, {kPremature}, "", false},
        {"truncated-in-descriptor.gif", {"frame 0 0 0 6 4 df43158ca3b3a459"}, 1, {}, "Premature end of data", false},
        {"unknown-block-byte.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {kUnknownBlock, kBadTrailer}, "", false},
        {"zero-bytes-between-blocks.gif",
         {"frame 0 0 0 4 3 998af284fdfce78d", "frame 1 0 0 4 3 7382416b1c1c5fb9"},
         2,
         {},
         "",
         false},
        // The 0x00 ends the extensions: they make a frame of their own.
        {"zero-byte-after-extension.gif",
         {"frame 0 0 0 4 3 998af284fdfce78d"},
         2,
         {"Invalid extension introducer"},
         "",
         false},
        {"extensions-before-trailer.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 2, {}, "", true},
        {"loop-sub-block-id-9.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {}, "", true},
        {"app-extension-long-identifier.gif", {"frame 0 0 0 4 3 998af284fdfce78d"}, 1, {}, "", true},
        {"frame-too-large.gif",
         {},
         0,
         {},
         "Image too large to load: a frame of 4294836225 pixels exceeds the frame limit of 268435456 pixels",
         false},
    };
    return table;
}

// Checks in both directions: each row against its file, then each .gif file against the rows.
// EXPECT is used throughout, so one bad fixture does not hide the results of the others.
TEST(Fixtures, EveryFileReadsAsExpected) {
    std::set<std::string> listed;
    for (const Expected& e : Table()) {
        SCOPED_TRACE(e.file);
        listed.insert(e.file);
        Read r = ReadFixture(e.file);
        EXPECT_EQ(r.error, e.error);
        // Frames finished before an error count too: truncated-in-descriptor.gif still has its
        // first frame, while lzw-cyclic-prefix.gif fails in its first frame and leaves none.
        EXPECT_EQ(r.lines, e.lines);
        EXPECT_EQ(r.image->Frames().ItemCount(), e.items);
        // Order and repeats count: lzw-data-ends-early.gif must report the same under-run text
        // exactly twice.
        EXPECT_EQ(r.warnings, e.warnings);
    }
    // A fixture without a row here would go unchecked.
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir())) {
        // The comparison is case-sensitive and subdirectories are not entered, so a fixture named
        // .GIF or placed deeper would not be noticed here.
        if (entry.path().extension() != ".gif") continue;
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " has no expected row";
    }
}

// Details that the frame lines do not show.
TEST(Fixtures, ExtensionsAndFrameSettings) {
    {
        Read r = ReadFixture("extensions-comment-text-app.gif");
        const gif::TGIFExtensionList& ext = r.image->Frames().FrameAt(0)->ExtensionBlocks();
        // Checked before the entries are fetched by index. A failed ASSERT leaves the whole test,
        // so the blocks further down do not run either.
        ASSERT_EQ(ext.ItemCount(), 3);
        // The cast tells which class the reader chose for the block: it gives null for any
        // unrelated class, and the ASSERT after it stops before the pointer is used.
        auto* comment = dynamic_cast<gif::TGIFCommentExtension*>(ext.ExtensionAt(0));
        ASSERT_NE(comment, nullptr);
        // The parentheses around the braced list are needed: without them the preprocessor would
        // take its comma as the start of another macro argument.
        EXPECT_EQ(comment->CommentLines, (Strings{"made by make_test_data", "second line"}));
        auto* text = dynamic_cast<gif::TGIFTextExtension*>(ext.ExtensionAt(1));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->TextLines, Strings{"Hi"});
        // Offset 5 is the low byte of the width when the record starts with its size byte: 1 for
        // the size, 2 for left and 2 for top come before it.
        EXPECT_EQ(text->Record[5], 8) << "text grid width";
        auto* app = dynamic_cast<gif::TGIFUnknownAppExtension*>(ext.ExtensionAt(2));
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->Identity, gif::MakeIdentity("SCRIBBET1.0"));
        ASSERT_EQ(app->RawBlocks.size(), 1u);
        EXPECT_EQ(app->RawBlocks[0].BlockData, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    }
    {
        Read r = ReadFixture("unknown-extension-label.gif");
        gif::TGIFExtension* e = r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0);
        ASSERT_NE(dynamic_cast<gif::TGIFUnknownExtension*>(e), nullptr);
        EXPECT_EQ(e->ExtensionLabel(), 0x02);
    }
    {
        Read r = ReadFixture("app-extension-long-identifier.gif");
        auto* app =
            dynamic_cast<gif::TGIFUnknownAppExtension*>(r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(app, nullptr);
        // The identifier here has 16 bytes. The first 11 fill Identity and the other 5 must be
        // kept in IdentityTail, not dropped or mixed into the data block.
        EXPECT_EQ(app->Identity, gif::MakeIdentity("SCRIBBETLON"));
        EXPECT_EQ(app->IdentityTail, (Bytes{'G', 'I', 'D', '1', '6'}));
        ASSERT_EQ(app->RawBlocks.size(), 1u);
        EXPECT_EQ(app->RawBlocks[0].DataLength(), 4);
    }
    // Both files must come out as the loop class and not as an unknown application extension. The
    // counts differ, so a fixed or default count could not pass for both.
    for (auto [file, count] : {std::pair{"loop-3-times.gif", 3}, std::pair{"loop-sub-block-id-9.gif", 7}}) {
        Read r = ReadFixture(file);
        auto* loop =
            dynamic_cast<gif::TGIFAppExtNSLoop*>(r.image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(loop, nullptr) << file;
        EXPECT_EQ(loop->LoopCount, count) << file;
    }
    {
        Read r = ReadFixture("transparent-disposal-0-to-3.gif");
        // The screen just holds the last frame: left 6 plus width 6 gives 12.
        EXPECT_EQ(r.image->Width(), 12);
        // Frame d has disposal method d and transparent index d + 4, so the four frames carry the
        // indices 4 to 7. Settings attached to the wrong frame would therefore show up.
        for (int d = 0; d < 4; ++d) {
            gif::TGIFSubImage* f = r.image->Frames().FrameAt(d);
            ASSERT_NE(f->ControlExtension(), nullptr) << "frame " << d;
            EXPECT_TRUE(f->IsTransparent()) << "frame " << d;
            EXPECT_EQ(f->ControlExtension()->DisposalMethod(), d);
            EXPECT_EQ(f->ControlExtension()->TransparentIndex(), d + 4);
        }
    }
    {
        // The graphic control extension sits on a frame of its own, so the
        // image that follows is not transparent.
        Read r = ReadFixture("zero-byte-after-extension.gif");
        gif::TGIFSubImage* first = r.image->Frames().FrameAt(0);
        gif::TGIFSubImage* second = r.image->Frames().FrameAt(1);
        EXPECT_TRUE(first->IsEmpty());
        EXPECT_NE(first->ControlExtension(), nullptr);
        EXPECT_EQ(second->ControlExtension(), nullptr);
        EXPECT_FALSE(second->IsTransparent());
    }
    {
        Read r = ReadFixture("extensions-before-trailer.gif");
        // Extensions with no image after them are kept in an entry of their own at the end of the
        // list, which is why this file has 2 items but one frame line.
        gif::TGIFSubImage* last = r.image->Frames().FrameAt(1);
        EXPECT_TRUE(last->IsEmpty());
        ASSERT_EQ(last->ExtensionBlocks().ItemCount(), 1);
        auto* c = dynamic_cast<gif::TGIFCommentExtension*>(last->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->CommentLines, Strings{"the end"});
    }
    {
        // Placed as read: the screen does not grow to hold the frame.
        Read r = ReadFixture("frame-outside-screen.gif");
        // Frame 1 starts at 6,5 and is 4 by 4, so it reaches to 10,9, past the 8 by 8 screen. Its
        // row in the table expects no warning.
        EXPECT_EQ(r.image->Width(), 8);
        EXPECT_EQ(r.image->Height(), 8);
    }
}

// What the writer made, read and written again, gives the same bytes.
TEST(Fixtures, WriterFilesWriteBackUnchanged) {
    // Comparing bytes is stricter than comparing pixels: a change in how the encoder splits its
    // data or when it sends a clear code fails here, even if the result still decodes to the same
    // image.
    for (const char* file : {"one-pixel.gif", "still-87a.gif", "two-colours-min-code-size-2.gif",
                             "interlaced-9-rows.gif", "global-and-local-tables.gif", "transparent-disposal-0-to-3.gif",
                             "loop-3-times.gif", "extensions-comment-text-app.gif", "unknown-extension-label.gif",
                             "run-length-encoded.gif", "lzw-table-full-clear.gif"}) {
        SCOPED_TRACE(file);
        Read r = ReadFixture(file);
        ASSERT_EQ(r.error, "");
        // The encoder has to be chosen before saving, since the loaded image is compressed anew
        // and this file was made with run lengths. The name is wrapped in std::string to compare
        // the characters and not the pointers.
        if (std::string(file) == "run-length-encoded.gif") r.image->EncoderKind = 1;
        platform::TMemoryStream out;
        r.image->SaveToStream(out);
        EXPECT_EQ(out.Bytes(), r.file);
    }
    // The size adds up as 13 bytes of header and screen descriptor, 6 for two colours, 10 for the
    // image descriptor, 5 for the frame data and 1 for the trailer.
    EXPECT_EQ(ReadFixture("one-pixel.gif").file.size(), 35u);
    // Kept by value, because the Read it comes from is gone at the end of this statement.
    const Bytes still = ReadFixture("still-87a.gif").file;
    EXPECT_EQ(std::string(still.begin(), still.begin() + 6), "GIF87a");
}

#ifdef SCRIBBET_HAVE_GIFLIB
// Compares places and pixels directly with giflib's, without the stored hashes, so a wrong hash in
// the table cannot hide a decoding difference.
TEST(Fixtures, ValidFilesReadAsGiflibReadsThem) {
    for (const Expected& e : Table()) {
        if (!e.valid) continue;
        SCOPED_TRACE(e.file);
        Read r = ReadFixture(e.file);
        peer::Decoded want = peer::Decode(r.file);
        ASSERT_EQ(want.error, "");
        // Entries without pixels are left out, so that index i means the same image on both sides.
        // In extensions-before-trailer.gif the list has 2 entries but giflib gives one image.
        std::vector<const gif::TGIFSubImage*> frames;
        for (int i = 0; i < r.image->Frames().ItemCount(); ++i)
            if (!r.image->Frames().FrameAt(i)->IsEmpty()) frames.push_back(r.image->Frames().FrameAt(i));
        ASSERT_EQ(frames.size(), want.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const gif::TGIFSubImage* f = frames[i];
            const peer::Frame& w = want.frames[i];
            // Right and bottom lie one past the last pixel: a 6 by 4 frame at 2,1 has the
            // rectangle 2,1,8,5.
            EXPECT_EQ(f->BoundsRect(), (platform::TRect{w.left, w.top, w.left + w.width, w.top + w.height}))
                << "frame " << i;
            EXPECT_EQ(Bytes(f->Data(), f->Data() + f->PixelBytes()), w.pixels) << "frame " << i;
        }
    }
}
#endif

}  // namespace
