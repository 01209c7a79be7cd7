// scribbet-gif frames: the PNG files it writes, read back with libpng, and
// its errors.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_messages.h"
#include "gif/format/gif_builder.h"
#include "gif/format/gif_messages.h"
#include "platform/exceptions.h"
#include "support/test_support.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using giftest::Bytes;

using clitest::Tool;
using clitest::ToolRun;
using clitest::WriteTemp;

// A decoded PNG: four bytes per pixel, row after row with no padding, so rgba holds width * height
// * 4 bytes after a good read. When the file is too short or its header fails to parse, the sizes
// stay 0 and rgba stays empty; At does no bounds check, so compare the sizes before asking for
// pixels.
struct Png {
    int width = 0, height = 0;
    int bitDepth = 0, colourType = 0;  // as the file's header holds them
    std::vector<std::uint8_t> rgba;
    // Red, green, blue, alpha of one pixel as one number, 0xRRGGBBAA.
    std::uint32_t At(int x, int y) const {
        // The cast comes before the product so that the offset is computed in size_t. In a picture
        // 4 wide, pixel (3,1) starts at byte (1 * 4 + 3) * 4 = 28.
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        // Red is widened to an unsigned 32-bit value first, since a promoted int shifted by 24
        // could reach the sign bit. Bytes 5, 250, 5, 255 become 0x05FA05FF.
        return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
};

// Reads the file twice over: depth and colour type straight from the raw header bytes, because
// libpng's simplified reader converts everything to RGBA and hides them, then the pixels through
// that reader. Failures are recorded without stopping the test, and a partly filled Png comes
// back.
Png ReadPng(const fs::path& path) {
    Png png;
    const auto bytes = testsupport::ReadFile(path);
    EXPECT_GT(bytes.size(), 26u) << path;
    if (bytes.size() <= 26) return png;
    // The 8-byte signature, the chunk's length and type (4 each) and width and height (4 each)
    // come first, which puts the bit depth at byte 24 and the colour type at 25. The size check
    // above keeps both reads in range.
    png.bitDepth = bytes[24];
    png.colourType = bytes[25];
    png_image image{};
    // libpng refuses the structure unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    // Must be set after the begin call, which stores the file's own format here, and before
    // PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, as At expects. No background colour is needed
    // because the alpha channel is kept.
    if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return png;
}

// Directory iteration has no defined order, so the names are sorted. Every entry is listed, which
// lets a comparison with the expected names also catch stray files.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Grey i of the builder's global table, opaque; transparent is 0.
constexpr std::uint32_t Grey(std::uint32_t i) { return i << 24 | i << 16 | i << 8 | 0xFF; }
// Comparisons cover all four channels, so a transparent pixel must have zero colour as well as
// zero alpha to equal this.
constexpr std::uint32_t Clear = 0;

// A 4 x 2 screen with four grey entries and three frames:
//   0: 2 x 2 at (0,0), pixels 1 2 / 3 1, kept;
//   1: 2 x 1 at (1,0), pixels 0 3 with 0 transparent, restored to the
//      background afterwards;
//   2: 1 x 1 at (3,1), pixel 2.
Bytes ThreeFrames() {
    using namespace giftest;
    Bytes gif = Header(4, 2, 4);
    Append(gif, GraphicControl(10, 1));
    Append(gif, Image(0, 0, 2, 2, {1, 2, 3, 1}, 2));
    // Disposal 2 clears this frame's rectangle before the next frame is drawn, and index 0 is the
    // transparent one. The other two frames use disposal 1, which leaves their pixels in place.
    Append(gif, GraphicControl(10, 2, true, 0));
    Append(gif, Image(1, 0, 2, 1, {0, 3}, 2));
    Append(gif, GraphicControl(10, 1));
    Append(gif, Image(3, 1, 1, 1, {2}, 2));
    // The GIF trailer byte, which ends the file.
    gif.push_back(0x3B);
    return gif;
}

// Wanted pixels are listed row by row. A wrong size returns before any pixel is read, keeping At
// within the buffer, but it leaves only this helper: the calling test goes on.
void ExpectPicture(const Png& png, int w, int h, const std::vector<std::uint32_t>& want, const std::string& name) {
    ASSERT_EQ(png.width, w) << name;
    ASSERT_EQ(png.height, h) << name;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(png.At(x, y), want[static_cast<std::size_t>(y * w + x)])
                << name << " pixel (" << x << "," << y << ")" << std::hex << ": got 0x" << png.At(x, y) << ", want 0x"
                << want[static_cast<std::size_t>(y * w + x)];
}

TEST(ScribbetGifFrames, EachFrameAloneAtItsOwnSize) {
    const fs::path dir = testsupport::TempDir() / "out";  // made by the tool
    ToolRun r = Tool({"frames", WriteTemp(ThreeFrames()), dir.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"frame-000.png", "frame-001.png", "frame-002.png"}));
    ExpectPicture(ReadPng(dir / "frame-000.png"), 2, 2, {Grey(1), Grey(2), Grey(3), Grey(1)}, "frame 0");
    // Index 0 is this frame's transparent index, so its first pixel comes out clear while index 3
    // is opaque grey.
    ExpectPicture(ReadPng(dir / "frame-001.png"), 2, 1, {Clear, Grey(3)}, "frame 1");
    ExpectPicture(ReadPng(dir / "frame-002.png"), 1, 1, {Grey(2)}, "frame 2");
}

TEST(ScribbetGifFrames, ComposedAsAViewerShowsThem) {
    const fs::path dir = testsupport::TempDir();
    ToolRun r = Tool({"frames", "--composed", WriteTemp(ThreeFrames()), dir.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"frame-000.png", "frame-001.png", "frame-002.png"}));
    // Never painted: alpha 0. Frame 1 shows frame 0 through its transparent
    // pixel; its area goes back to the background (unpainted) before frame 2.
    ExpectPicture(ReadPng(dir / "frame-000.png"), 4, 2,
                  {Grey(1), Grey(2), Clear, Clear,  //
                   Grey(3), Grey(1), Clear, Clear},
                  "composed 0");
    // Frame 1 sits at (1,0): its transparent pixel leaves Grey(2) visible there, and its second
    // pixel paints Grey(3) at (2,0).
    ExpectPicture(ReadPng(dir / "frame-001.png"), 4, 2,
                  {Grey(1), Grey(2), Grey(3), Clear,  //
                   Grey(3), Grey(1), Clear, Clear},
                  "composed 1");
    // Clearing frame 1's rectangle also removes frame 0's Grey(2) at (1,0); it does not bring the
    // earlier picture back. Frame 2 then paints only (3,1).
    ExpectPicture(ReadPng(dir / "frame-002.png"), 4, 2,
                  {Grey(1), Clear, Clear, Clear,  //
                   Grey(3), Grey(1), Clear, Grey(2)},
                  "composed 2");
}

TEST(ScribbetGifFrames, StandardInputAndReplacedFiles) {
    const std::string file = WriteTemp(ThreeFrames());
    const fs::path dir = testsupport::TempDir();
    // A file from an earlier run is replaced whole; nothing else is left.
    testsupport::WriteFile(dir / "frame-000.png", Bytes(100000, 'x'));
    // The dash makes the tool read the GIF from standard input, which is fed from the file given
    // as the second argument.
    ToolRun r = Tool({"frames", "-", dir.string()}, file);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"frame-000.png", "frame-001.png", "frame-002.png"}));
    ExpectPicture(ReadPng(dir / "frame-000.png"), 2, 2, {Grey(1), Grey(2), Grey(3), Grey(1)}, "frame 0 from stdin");
}

// More than 256 values go out as RGBA, fewer indexed at the smallest depth;
// the colours read back the same either way.
TEST(ScribbetGifFrames, IndexedAndTrueColourFiles) {
    using namespace giftest;
    // Holds each index once, filling a 16 x 16 frame, so the pixel at (x,y) has index y * 16 + x.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Frame 0: local table (i, 255 - i, i); frame 1: the global greys.
    Bytes gif = Header(32, 16, 256);
    Append(gif, Image(0, 0, 16, 16, all, 8, 256));
    // Without a local table this frame takes the global greys. It fills the right half of the
    // screen, which stays unpainted in the first composed picture.
    Append(gif, Image(16, 0, 16, 16, all, 8));
    Append(gif, Image(0, 0, 1, 1, {7}, 8));
    gif.push_back(0x3B);
    const std::string file = WriteTemp(gif);

    const fs::path alone = testsupport::TempDir();
    ASSERT_EQ(Tool({"frames", file, alone.string()}).code, 0);
    // Exactly 256 colours still fit a palette, which needs the full 8 bits.
    Png f0 = ReadPng(alone / "frame-000.png");
    EXPECT_EQ(f0.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(f0.bitDepth, 8);
    EXPECT_EQ(f0.At(5, 0), 0x05FA05FFu);
    Png f2 = ReadPng(alone / "frame-002.png");
    EXPECT_EQ(f2.colourType, PNG_COLOR_TYPE_PALETTE);
    // A single colour needs only the smallest palette depth, although the GIF frame was coded with
    // 8-bit indices.
    EXPECT_EQ(f2.bitDepth, 1);
    EXPECT_EQ(f2.At(0, 0), Grey(7));

    const fs::path composed = testsupport::TempDir();
    ASSERT_EQ(Tool({"frames", "--composed", file, composed.string()}).code, 0);
    Png c0 = ReadPng(composed / "frame-000.png");  // 256 colours and the unpainted half
    Png c1 = ReadPng(composed / "frame-001.png");  // 512 colours
    Png c2 = ReadPng(composed / "frame-002.png");
    // The first picture has 256 colours plus the clear value, 257 in all, one too many for a
    // palette.
    for (const Png* c : {&c0, &c1}) EXPECT_EQ(c->colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(c0.At(15, 15), 0xFF00FFFFu);
    EXPECT_EQ(c0.At(16, 0), Clear);
    // Pixel (5,1) of the second frame has index 16 + 5 = 21.
    EXPECT_EQ(c1.At(16 + 5, 1), Grey(21));
    EXPECT_EQ(c2.At(0, 0), Grey(7));
    // The one-pixel last frame covers only (0,0). Its neighbour still shows index 1 of the first
    // frame: 1, 254, 1.
    EXPECT_EQ(c2.At(1, 0), 0x01FE01FFu);
}

TEST(ScribbetGifFrames, Errors) {
    const std::string good = WriteTemp(ThreeFrames());
    const fs::path base = testsupport::TempDir();
    const fs::path plainFile = base / "plain";
    testsupport::WriteFile(plainFile, {1, 2, 3});

    namespace msg = cli::climsg;
    using clitest::ErrorStart;
    // One path lies beneath a plain file and another beneath a folder that does not exist; both
    // must fail, so the tool may create the last folder of a path but not its parents.
    const std::string plain = plainFile.string(), sub = (plainFile / "sub").string(),
                      deep = (base / "a" / "b").string(), missing = (base / "missing.gif").string();
    // Code 1 goes with failures on files and folders, code 2 with a wrong command line. The pixel
    // limit of 5 is below both the screen's 8 pixels and the 7 of the three frames together.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string start;  // of standard error
    } cases[] = {
        {"folder is a file", {"frames", good, plain}, 1, cli::ErrorLine(plain, msg::NotAFolder)},
        {"folder under a file", {"frames", good, sub}, 1, ErrorStart(sub, msg::CannotMakeFolder)},
        {"folder under a missing folder", {"frames", good, deep}, 1, ErrorStart(deep, msg::CannotMakeFolder)},
        {"composed into a file", {"frames", "--composed", good, plain}, 1, cli::ErrorLine(plain, msg::NotAFolder)},
        {"not a GIF", {"frames", plain, (base / "x").string()}, 1, cli::ErrorLine(plain, gif::gifmsg::PrematureEnd)},
        {"missing input", {"frames", missing, (base / "y").string()}, 1, ErrorStart(missing, msg::CannotOpen)},
        {"over the pixel limit",
         {"frames", "--max-pixels", "5", good, (base / "z").string()},
         1,
         ErrorStart(good, gif::gifmsg::ImageTooLarge)},
        {"no folder", {"frames", good}, 2, cli::ErrorLine({}, msg::FramesArguments) + "Usage: scribbet-gif"},
        {"two folders", {"frames", good, "a", "b"}, 2, cli::ErrorLine({}, msg::FramesArguments)},
        {"composed elsewhere",
         {"check", "--composed", good},
         2,
         cli::ErrorLine({}, platform::Format(msg::UnknownOptionFor, "--composed", "check"))},
    };
    // Only the start of the error text is compared, so whatever follows the prefix, such as the
    // usage text, is not pinned.
    for (const Case& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_TRUE(clitest::StartsWith(r.err, c.start)) << c.name << ": " << r.err;
    }
    // Nothing was written where reading failed.
    EXPECT_FALSE(fs::exists(base / "x" / "frame-000.png"));
    EXPECT_FALSE(fs::exists(base / "z" / "frame-000.png"));
}

TEST(ScribbetGifFrames, DamagedInputAsCheckSeesIt) {
    // The file cut at every few bytes: frames end as check ends, with the
    // same exit code, never a crash.
    const Bytes whole = ThreeFrames();
    // The first cut keeps just the six signature bytes; later ones end inside the screen
    // descriptor, tables, extensions or image data.
    for (std::size_t size = 6; size < whole.size(); size += 5) {
        const std::string file = WriteTemp(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        // The check command's own result is the yardstick, so no cut needs a fixed expected code.
        const int checkCode = Tool({"check", file}).code;
        for (const char* mode : {"--max-pixels=0", "--composed"}) {
            ToolRun r = Tool({"frames", mode, file, testsupport::TempDir().string()});
            EXPECT_EQ(r.code, checkCode) << size << " bytes, " << mode << ": " << r.err;
        }
    }
}

// ImageMagick's coalesced frames as a peer: the same pictures, pixel for
// pixel, where either side is opaque (it keeps colours under transparent
// pixels, which says nothing).
TEST(ScribbetGifFrames, ComposedLikeImageMagickCoalesce) {
    const fs::path corpus = testsupport::SharedDir() / "corpus";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name :
         {"pillow/dispose_bgnd.gif", "pillow/dispose_bgnd_transparency.gif", "pillow/dispose_prev.gif",
          "pillow/transparent_dispose.gif", "pillow/iss634.gif", "wuffs/muybridge.gif"}) {
        const fs::path ours = testsupport::TempDir(), theirs = testsupport::TempDir();
        ASSERT_EQ(Tool({"frames", "--composed", (corpus / name).string(), ours.string()}).code, 0) << name;
        // The numbered pattern makes convert write one file per frame, padded to three digits to
        // match the names built below.
        ASSERT_EQ(testsupport::RunProgram(
                      {"convert", (corpus / name).string(), "-coalesce", (theirs / "f-%03d.png").string()}),
                  0)
            << name;
        const std::vector<std::string> files = Listing(ours);
        // Frames are paired by position, so the counts must agree first. The sorted names run in
        // frame order because their numbers are zero-padded.
        ASSERT_EQ(files.size(), Listing(theirs).size()) << name;
        for (std::size_t i = 0; i < files.size(); ++i) {
            char peerName[32];
            std::snprintf(peerName, sizeof peerName, "f-%03zu.png", i);
            const Png a = ReadPng(ours / files[i]), b = ReadPng(theirs / peerName);
            ASSERT_EQ(a.width, b.width) << name;
            ASSERT_EQ(a.height, b.height) << name;
            // Counts every differing pixel, but only the first is reported in detail. The
            // increment stands last in the condition, so it runs only for a real difference; a
            // pair is passed over when both alphas are 0, as with 0x12345600 against 0.
            int wrong = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    if (a.At(x, y) != b.At(x, y) && ((a.At(x, y) | b.At(x, y)) & 0xFF) != 0 && wrong++ == 0)
                        ADD_FAILURE() << name << " frame " << i << " (" << x << "," << y << "): got 0x" << std::hex
                                      << a.At(x, y) << ", want 0x" << b.At(x, y);
            EXPECT_EQ(wrong, 0) << name << " frame " << i;
        }
    }
}

// Help must succeed and go to standard output; only these fragments are looked for, so the wording
// around them can change.
TEST(ScribbetGifFrames, HelpListsTheCommand) {
    ToolRun r = Tool({"frames", "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* want : {"frames FILE DIR", "--composed", "frame-NNN.png"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want;
}

}  // namespace
