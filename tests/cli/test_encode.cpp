// scribbet-gif encode and optimize as a user runs them: the drawing pad's
// export byte for byte, options, inputs told apart by content, failures
// that leave no file behind, usage errors and progress on a terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "cli/cli_messages.h"
#include "encode_support.h"
#include "gif/format/gif_builder.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "support/composed_pictures.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_limits.h"
#include "support/bomb_pictures.h"
#include "tool_run.h"

namespace {

using namespace encodetest;
using clitest::ErrorStart;
using clitest::StartsWith;
using clitest::Tool;
using clitest::ToolRun;
namespace msg = cli::climsg;

// Only the folder's own entries are listed, subfolders by name without their contents. Iteration
// order is unspecified, so the names go into a set, and two listings compare equal exactly when
// the folder holds the same names. File contents are not compared here.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The extensions of a frame as short names, in order.
std::vector<std::string> ExtensionNames(gif::TGIFSubImage& frame) {
    // Sorts by dynamic type instead of comparing raw block bytes. The loop type is tried first and
    // the control type second; what matches neither becomes "other", so an unexpected block shows
    // up in the comparison instead of being dropped.
    std::vector<std::string> names;
    for (int k = 0; k < frame.ExtensionBlocks().ItemCount(); ++k) {
        gif::TGIFExtension* e = frame.ExtensionBlocks().ExtensionAt(k);
        names.push_back(dynamic_cast<gif::TGIFAppExtNSLoop*>(e)              ? "loop"
                        : dynamic_cast<gif::TGIFGraphicControlExtension*>(e) ? "control"
                                                                             : "other");
    }
    return names;
}

// Colours of a frame's pixels through the global table, 0xRRGGBB.
std::vector<std::uint32_t> FrameColours(gif::TGIFImage& image, int i) {
    // Precondition: the frame's indices refer to the global table and lie inside it, because the
    // lookup does no range check and does not consult a local table. The images written by encode
    // in these tests are read this way.
    const gif::TGIFSubImage& f = *image.Frames().FrameAt(i);
    const std::uint8_t* table = image.GlobalColorTable().ColorEntries();
    std::vector<std::uint32_t> out;
    for (int k = 0; k < f.PixelBytes(); ++k) {
        // Each table entry takes three bytes, red first, so index 2 starts at byte 6 and its
        // colour is e[0] << 16 | e[1] << 8 | e[2].
        const std::uint8_t* e = table + 3 * f.Data()[k];
        out.push_back(std::uint32_t{e[0]} << 16 | e[1] << 8 | e[2]);
    }
    return out;
}

// Applies the reduction pixel by pixel and keeps the order, so the result can be compared directly
// with FrameColours. A channel of 47 gives (47 + 3) / 51 = 0 and becomes 0, while 48 gives 1 and
// becomes 51.
std::vector<std::uint32_t> WebSafePixels(const Picture& p) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c : p.rgb) out.push_back(WebSafe(c));
    return out;
}

// The tool runs as a separate process and its file is compared with PadExport, which builds the
// same export in this process. After the byte comparison the file is decoded as well, so that the
// size, the frame count and the colours are checked against the source picture and not only
// against the library's own output.
TEST(ScribbetGifEncode, OnePictureIsThePadsStillExport) {
    const fs::path dir = testsupport::TempDir();
    const Picture picture = Gradient(37, 23, 1);
    WritePng(dir / "in.png", picture);
    ToolRun r = Tool({"encode", (dir / "out.gif").string(), (dir / "in.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes out = testsupport::ReadFile(dir / "out.gif");
    // Byte equality covers the palette, the compressed data and the block order at once. A change
    // to the export settings on only one side fails here, even if the picture still looks the
    // same.
    EXPECT_EQ(out, PadExport({picture}, false)) << "not the pad's still export";
    // Must stop the test on failure, since the next check reads six bytes from the start of the
    // file.
    ASSERT_GT(out.size(), 6u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF87a");

    auto image = ReadGif(out);
    ASSERT_EQ(image->Frames().ItemCount(), 1);
    gif::TGIFSubImage& frame = *image->Frames().FrameAt(0);
    // A still carries no extension blocks, which fits the older GIF87a signature checked above. A
    // graphic control or a loop block belongs to GIF89a.
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
    EXPECT_EQ(image->Width(), 37);
    EXPECT_EQ(image->Height(), 23);
    EXPECT_EQ(FrameColours(*image, 0), WebSafePixels(picture));
}

TEST(ScribbetGifEncode, KindsAreToldApartByContent) {
    // The same picture as PNG and as BMP gives the same file, whatever the
    // names say; a JPEG file is read too.
    const fs::path dir = testsupport::TempDir();
    // One picture is stored under misleading names: PNG data in a .bmp file, BMP data in a .png
    // file and JPEG data under an extension that names no picture kind. Choosing the reader by
    // extension would fail or give different results.
    const Picture picture = Gradient(20, 9, 2);
    WritePng(dir / "png-named.bmp", picture);
    WriteBmp(dir / "bmp-named.png", picture);
    testsupport::WriteFile(dir / "photo.dat", platform::EncodeJPEG(*ToBitmap(picture), 90));
    ToolRun a = Tool({"encode", (dir / "a.gif").string(), (dir / "png-named.bmp").string()});
    ToolRun b = Tool({"encode", (dir / "b.gif").string(), (dir / "bmp-named.png").string()});
    ToolRun c = Tool({"encode", (dir / "c.gif").string(), (dir / "photo.dat").string()});
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(testsupport::ReadFile(dir / "a.gif"), testsupport::ReadFile(dir / "b.gif"));
    // JPEG is lossy, so the pixels cannot be expected to match the PNG's. Only the size and the
    // frame count are checked for this input.
    auto jpeg = ReadGif(testsupport::ReadFile(dir / "c.gif"));
    EXPECT_EQ(jpeg->Width(), 20);
    EXPECT_EQ(jpeg->Height(), 9);
    EXPECT_EQ(jpeg->Frames().ItemCount(), 1);

    // Palette BMPs are expanded to true colour first, as the board holds
    // them: the same file as from the 24-bit picture.
    auto indexed = ToBitmap(picture);
    // Going down to 8 bits replaces the gradient's colours by those of the palette. The later
    // return to 24 bits keeps these replaced colours, so both files show the same picture and
    // differ only in how the pixels are stored.
    indexed->SetPixelFormat(platform::TPixelFormat::pf8bit);  // halftone palette
    indexed->SaveToFile((dir / "indexed.bmp").string());
    indexed->SetPixelFormat(platform::TPixelFormat::pf24bit);
    indexed->SaveToFile((dir / "expanded.bmp").string());
    ASSERT_EQ(Tool({"encode", (dir / "i.gif").string(), (dir / "indexed.bmp").string()}).code, 0);
    ASSERT_EQ(Tool({"encode", (dir / "e.gif").string(), (dir / "expanded.bmp").string()}).code, 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "i.gif"), testsupport::ReadFile(dir / "e.gif"));
}

TEST(ScribbetGifEncode, AnimationIsThePadsAnimatedExport) {
    const fs::path dir = testsupport::TempDir();
    std::vector<Picture> pictures;
    // The positions matter further down: args[2] is the output file, and args[3] to args[5] are
    // the three pictures, appended by the loop below.
    std::vector<std::string> args{"encode", "--animate", (dir / "out.gif").string()};
    for (int k = 0; k < 3; ++k) {
        pictures.push_back(Gradient(16, 12, k));
        const fs::path path = dir / ("p" + std::to_string(k) + ".png");
        WritePng(path, pictures.back());
        args.push_back(path.string());
    }
    ToolRun r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes out = testsupport::ReadFile(dir / "out.gif");
    // PadExport gets the pictures in the same order as the command line, and it derives the delay
    // from their number, so a wrong order or a wrong count changes the bytes.
    EXPECT_EQ(out, PadExport(pictures, true)) << "not the pad's animated export";
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    auto image = ReadGif(out);
    ASSERT_EQ(image->Frames().ItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        gif::TGIFSubImage& frame = *image->Frames().FrameAt(i);
        // Only the first frame carries the loop block, and it comes before that frame's graphic
        // control. The list is compared whole, so an extra block or another order fails too.
        const std::vector<std::string> want =
            i == 0 ? std::vector<std::string>{"loop", "control"} : std::vector<std::string>{"control"};
        EXPECT_EQ(ExtensionNames(frame), want) << "frame " << i;
        ASSERT_NE(frame.ControlExtension(), nullptr);
        // The delay depends on the number of pictures, so all three frames share the value
        // computed for 3.
        EXPECT_EQ(frame.ControlExtension()->DelayHundredths(), gif::FrameDelayFor(3)) << "frame " << i;
        EXPECT_EQ(FrameColours(*image, i), WebSafePixels(pictures[static_cast<std::size_t>(i)])) << "frame " << i;
    }
    auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(image->Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0));
    ASSERT_NE(loop, nullptr);
    // By the convention of this extension, a count of 0 means that the animation repeats without
    // end.
    EXPECT_EQ(loop->LoopCount, 0);

    // A picture without pixels among them: the export plays on past its
    // empty frame, and so does the optimised one (it once stopped there).
    WriteBmp(dir / "empty.bmp", Picture{});
    // The empty picture stands between two real ones, p0 and p1, so a player that stopped at its
    // frame would lose the last picture.
    std::vector<std::string> withEmpty{
        "encode", "--animate", "--optimize", (dir / "small.gif").string(), args[3], (dir / "empty.bmp").string(),
        args[4]};
    r = Tool(withEmpty);
    ASSERT_EQ(r.code, 0) << r.err;
    // Removing element 2 takes out --optimize, and the output path moves from position 3 to
    // position 2. The next line then replaces it, which leaves the same inputs encoded without
    // optimization into plain.gif.
    withEmpty.erase(withEmpty.begin() + 2);
    withEmpty[2] = (dir / "plain.gif").string();
    ASSERT_EQ(Tool(withEmpty).code, 0);
    ASSERT_EQ(Tool({"frames", "--composed", (dir / "plain.gif").string(), (dir / "plain").string()}).code, 0);
    ASSERT_EQ(Tool({"frames", "--composed", (dir / "small.gif").string(), (dir / "small").string()}).code, 0);
    const auto plain = ReadFrameFolder(dir / "plain"), small = ReadFrameFolder(dir / "small");
    // Three inputs give two composed pictures, since the one without pixels contributes none.
    // ReadFrameFolder stops at the first missing number, so the two files must also be numbered
    // 000 and 001 without a gap.
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(small.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(small[i].pixels, plain[i].pixels) << i;
}

// A GIF input gives one picture per frame with an image, each alone at its
// own size; the delay counts the pictures of every input (29 + 1 = 30
// pictures play at 70, where 2 inputs would give 30).
TEST(ScribbetGifEncode, GifInputsGiveTheirFramesAndCountForTheDelay) {
    using namespace giftest;
    // The screen is large enough for all the frames made below. The furthest right edge is 4 + 4 =
    // 8 of 9 and the lowest bottom edge is 3 + 3 = 6 of 7, so no frame reaches outside.
    Bytes gif = Header(9, 7, 4);
    for (int k = 0; k < 29; ++k) {
        // Widths run through 1 to 4 and heights through 1 to 3 on different cycles, so
        // neighbouring frames differ in size and a frame taken in the wrong order is noticed by
        // the size checks at the end.
        const int w = 1 + k % 4, h = 1 + k % 3;
        Bytes pixels;
        // The modulus keeps the indices between 0 and 3, within the four colours of the table, and
        // adding k shifts the pattern from frame to frame.
        for (int i = 0; i < w * h; ++i) pixels.push_back(static_cast<std::uint8_t>((i + k) % 4));
        Append(gif, GraphicControl(5));
        Append(gif, Image(k % 5, k % 4, w, h, pixels, 2));
    }
    Append(gif, GraphicControl(5));  // extensions without an image: no picture
    // 0x3B is the GIF trailer, which ends the file. The control just before it therefore has no
    // image to apply to.
    gif.push_back(0x3B);
    const fs::path dir = testsupport::TempDir();
    testsupport::WriteFile(dir / "in.gif", gif);
    WritePng(dir / "last.png", Gradient(5, 5, 3));
    ToolRun r = Tool(
        {"encode", "--animate", (dir / "out.gif").string(), (dir / "in.gif").string(), (dir / "last.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    auto image = ReadGif(testsupport::ReadFile(dir / "out.gif"));
    // 29 frames with an image and one PNG make 30. The control at the end of the input would make
    // it 31 if it counted as a picture.
    ASSERT_EQ(image->Frames().ItemCount(), 30);
    for (int k = 0; k < 30; ++k) {
        gif::TGIFSubImage& frame = *image->Frames().FrameAt(k);
        ASSERT_NE(frame.ControlExtension(), nullptr);
        EXPECT_EQ(frame.ControlExtension()->DelayHundredths(), 70) << "frame " << k;
        // The input frames were placed at offsets of up to 4 and 3. Each picture is taken out of
        // its screen, so the offset is dropped and the output frame starts at the corner with the
        // frame's own size.
        EXPECT_EQ(frame.ImageLeft(), 0);
        EXPECT_EQ(frame.ImageTop(), 0);
        EXPECT_EQ(frame.ImageWidth(), k < 29 ? 1 + k % 4 : 5) << "frame " << k;
        EXPECT_EQ(frame.ImageHeight(), k < 29 ? 1 + k % 3 : 5) << "frame " << k;
    }
    // Grey i of the input's table is (i, i, i): web-safe black.
    EXPECT_EQ(FrameColours(*image, 0), std::vector<std::uint32_t>{0});
}

// One row of the option table. The options are put between --animate and the output path, and name
// labels the failures. Some checks capture a local lambda by reference, so the rows may only be
// used while the test body that builds them is running.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    // Checks the image written with the options against the one without.
    std::function<void(gif::TGIFImage& with, gif::TGIFImage& without, const Bytes& withBytes,
                       const Bytes& withoutBytes)>
        check;
};

// Two pictures are encoded once without options as a baseline, then once for each row, and the
// row's check compares the two decoded images or their bytes. --optimize is tested separately
// afterwards, because it needs a second picture that differs only in a small part.
TEST(ScribbetGifEncode, OptionsTakeEffect) {
    const fs::path dir = testsupport::TempDir();
    std::vector<std::string> inputs;
    for (int k = 0; k < 2; ++k) {
        inputs.push_back((dir / ("p" + std::to_string(k) + ".png")).string());
        WritePng(inputs.back(), Gradient(40, 30, k));
    }
    // The second picture changes only a 3 x 2 patch of the first.
    Picture patched = Gradient(40, 30, 0);
    // The patch covers x 20 to 22 and y 10 to 11, which gives the frame at 20, 10 of size 3 x 2
    // expected below. The gradient's red there is 130 to 143, which reduces to 102, so black
    // differs in all six pixels after the reduction as well and the crop cannot shrink further.
    for (int y = 10; y < 12; ++y)
        for (int x = 20; x < 23; ++x) patched.rgb[static_cast<std::size_t>(y * 40 + x)] = 0x000000;
    const std::string patchedPath = (dir / "patched.png").string();
    WritePng(patchedPath, patched);

    // Collects the colours used over all frames. The set holds colours that pixels refer to, so
    // unused entries of the table do not count.
    auto distinctColours = [](gif::TGIFImage& image) {
        std::set<std::uint32_t> colours;
        for (int i = 0; i < image.Frames().ItemCount(); ++i) {
            const auto c = FrameColours(image, i);
            colours.insert(c.begin(), c.end());
        }
        return colours;
    };
    const OptionCase cases[] = {
        {"--encoder rle",
         {"--encoder", "rle"},
         [](gif::TGIFImage& with, gif::TGIFImage& without, const Bytes& wb, const Bytes& wob) {
             // The encoder may change only how the indices are compressed: the bytes must differ,
             // which shows that the option had an effect, while the decoded colours stay equal in
             // both frames.
             EXPECT_NE(wb, wob);
             for (int i = 0; i < 2; ++i) EXPECT_EQ(FrameColours(with, i), FrameColours(without, i)) << "frame " << i;
         }},
        {"--delay 7",
         {"--delay", "7"},
         [](gif::TGIFImage& with, gif::TGIFImage&, const Bytes&, const Bytes&) {
             for (int i = 0; i < 2; ++i) EXPECT_EQ(with.Frames().FrameAt(i)->ControlExtension()->DelayHundredths(), 7);
         }},
        {"--delay=0",
         {"--delay=0"},
         [](gif::TGIFImage& with, gif::TGIFImage&, const Bytes&, const Bytes&) {
             // Zero is a valid delay and must be written as given, not taken as a missing value
             // that falls back to the computed one. This row also covers the form with an equals
             // sign.
             for (int i = 0; i < 2; ++i) EXPECT_EQ(with.Frames().FrameAt(i)->ControlExtension()->DelayHundredths(), 0);
         }},
        {"--reduce mono",
         {"--reduce", "mono"},
         [&](gif::TGIFImage& with, gif::TGIFImage&, const Bytes&, const Bytes&) {
             const auto colours = distinctColours(with);
             // At most two colours, and each of them pure black or pure white; a picture that uses
             // only one of them would also pass.
             EXPECT_LE(colours.size(), 2u);
             for (std::uint32_t c : colours) EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << std::hex << c;
         }},
        {"--reduce grayramp",
         {"--reduce", "grayramp"},
         [&](gif::TGIFImage& with, gif::TGIFImage&, const Bytes&, const Bytes&) {
             // A colour is grey when its three channels are equal. The first shift needs no mask
             // because FrameColours leaves the top byte zero.
             for (std::uint32_t c : distinctColours(with))
                 EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF)) << std::hex << c;
         }},
        {"--reduce quantize --bits 3",
         {"--reduce", "quantize", "--bits", "3"},
         [](gif::TGIFImage& with, gif::TGIFImage&, const Bytes&, const Bytes&) {
             // 8 colours of each picture.
             for (int i = 0; i < 2; ++i) {
                 // The limit is 2 to the power 3 = 8 colours for one picture. It is checked frame
                 // by frame, since both frames share the global table and together may use up to
                 // 16.
                 const auto c = FrameColours(with, i);
                 const std::set<std::uint32_t> colours(c.begin(), c.end());
                 // More than two colours tells a real quantization to 3 bits from a reduction to
                 // black and white, which the upper limit alone would accept.
                 EXPECT_GT(colours.size(), 2u) << "frame " << i;
                 EXPECT_LE(colours.size(), 8u) << "frame " << i;
             }
         }},
        {"--dither floyd",
         {"--dither", "floyd"},
         [&](gif::TGIFImage& with, gif::TGIFImage& without, const Bytes&, const Bytes&) {
             // Dithering must pick other colours for at least one pixel of the first frame. The
             // loop below shows that the palette is still web-safe: a level 51 * n gives (51 * n +
             // 3) / 51 = n and so maps to itself, while a value between the levels would change.
             EXPECT_NE(FrameColours(with, 0), FrameColours(without, 0));
             // Same palette: only the choice of colours differs.
             for (std::uint32_t c : distinctColours(with)) EXPECT_EQ(WebSafe(c), c) << std::hex << c;
         }},
    };
    const std::string plain = (dir / "plain.gif").string();
    ASSERT_EQ(Tool({"encode", "--animate", plain, inputs[0], inputs[1]}).code, 0);
    const Bytes plainBytes = testsupport::ReadFile(plain);
    auto without = ReadGif(plainBytes);
    for (const OptionCase& c : cases) {
        // Each row overwrites the same output file, so it has to be read back before the next row
        // runs.
        const std::string out = (dir / "with.gif").string();
        std::vector<std::string> args{"encode", "--animate"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {out, inputs[0], inputs[1]});
        ToolRun r = Tool(args);
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        const Bytes bytes = testsupport::ReadFile(out);
        auto with = ReadGif(bytes);
        ASSERT_EQ(with->Frames().ItemCount(), 2) << c.name;
        // The checks inside the lambdas do not name their row. The trace adds the name to their
        // failure messages, so it must be in place before check is called.
        SCOPED_TRACE(c.name);
        c.check(*with, *without, bytes, plainBytes);
    }

    // --optimize: the unchanged pixels of the second picture become
    // transparent and its frame is cropped to the patch; a viewer shows
    // the same.
    const std::string merged = (dir / "merged.gif").string(), full = (dir / "full.gif").string();
    ASSERT_EQ(Tool({"encode", "--animate", "--optimize", merged, inputs[0], patchedPath}).code, 0);
    ASSERT_EQ(Tool({"encode", "--animate", full, inputs[0], patchedPath}).code, 0);
    auto image = ReadGif(testsupport::ReadFile(merged));
    ASSERT_EQ(image->Frames().ItemCount(), 2);
    const gif::TGIFSubImage& second = *image->Frames().FrameAt(1);
    EXPECT_EQ(second.ImageLeft(), 20);
    EXPECT_EQ(second.ImageTop(), 10);
    EXPECT_EQ(second.ImageWidth(), 3);
    EXPECT_EQ(second.ImageHeight(), 2);
    // The smaller file shows that cropping saves space, and the composed frames compared below
    // show that it costs nothing visible. Neither check is enough alone.
    EXPECT_LT(fs::file_size(merged), fs::file_size(full));
    ASSERT_EQ(Tool({"frames", "--composed", merged, (dir / "cm").string()}).code, 0);
    ASSERT_EQ(Tool({"frames", "--composed", full, (dir / "cf").string()}).code, 0);
    const auto cm = ReadFrameFolder(dir / "cm"), cf = ReadFrameFolder(dir / "cf");
    ASSERT_EQ(cm.size(), 2u);
    ASSERT_EQ(cf.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(cm[i].pixels, cf[i].pixels) << "composed frame " << i;
}

// Without reduction a picture keeps its own colours, as long as it has at
// most 256 of them.
TEST(ScribbetGifEncode, ReduceNoneKeepsThePicturesColours) {
    const fs::path dir = testsupport::TempDir();
    // Three colours in eight pixels, none of them web-safe. Under the default reduction 0x123456
    // would become 0x003333, so the exact match below can only hold when the reduction is really
    // off.
    Picture few{4, 2, {0x123456, 0xABCDEF, 0x123456, 0x010203, 0x010203, 0x010203, 0xABCDEF, 0x123456}};
    WritePng(dir / "few.png", few);
    // In this gradient red is different for each of the 64 columns and green for each of the 64
    // rows, so the picture has 4096 colours, far more than a table of 256 can hold.
    WritePng(dir / "many.png", Gradient(64, 64, 7));
    ToolRun r = Tool({"encode", "--reduce", "none", (dir / "few.gif").string(), (dir / "few.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    auto image = ReadGif(testsupport::ReadFile(dir / "few.gif"));
    EXPECT_EQ(FrameColours(*image, 0), few.rgb);
    r = Tool({"encode", "--reduce", "none", (dir / "many.gif").string(), (dir / "many.png").string()});
    // Too many colours is a failure of the run, with code 1, and not a usage error, which has code
    // 2. The error line names the input picture, and no output file may be left.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, cli::ErrorLine((dir / "many.png").string(), gif::gifmsg::TableOverflow));
    EXPECT_FALSE(fs::exists(dir / "many.gif"));
}

TEST(ScribbetGifOptimize, SameComposedFramesInASmallerFile) {
    // Five pictures, each adding a stroke to the one before, as encoded by
    // the pad (full frames), then optimized in each way.
    const fs::path dir = testsupport::TempDir();
    std::vector<std::string> args{"encode", "--animate", (dir / "full.gif").string()};
    // White and the stroke colour 0xCC0000 are both web-safe, so the default reduction leaves them
    // unchanged.
    Picture p{48, 32, std::vector<std::uint32_t>(48 * 32, 0xFFFFFF)};
    for (int k = 0; k < 5; ++k) {
        // The picture is not cleared between rounds, so the strokes add up. Stroke k covers six
        // pixels of row 5 + 4 * k from x = 4 + 8 * k; the last one, k = 4, covers x 36 to 41 on
        // row 21 and still lies inside 48 x 32.
        for (int x = 4 + k * 8; x < 10 + k * 8; ++x) p.rgb[static_cast<std::size_t>((5 + 4 * k) * 48 + x)] = 0xCC0000;
        const fs::path path = dir / ("s" + std::to_string(k) + ".png");
        WritePng(path, p);
        args.push_back(path.string());
    }
    ASSERT_EQ(Tool(args).code, 0);
    const std::string full = (dir / "full.gif").string();
    ASSERT_EQ(Tool({"frames", "--composed", full, (dir / "want").string()}).code, 0);
    // The composed frames of the unoptimized file are the reference for all variants. They are
    // made by the same command as the later ones, so only the optimization can cause a difference.
    const auto want = ReadFrameFolder(dir / "want");
    ASSERT_EQ(want.size(), 5u);

    // The empty list runs optimize with its defaults. The others add one option each, and the last
    // combines the two that can be used together here.
    const std::vector<std::vector<std::string>> variants = {
        {}, {"--threads", "1"}, {"--unify"}, {"--pack"}, {"--unify", "--pack"}};
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const auto& options = variants[v];
        std::string name = "optimize";
        for (const auto& o : options) name += " " + o;
        SCOPED_TRACE(name);
        // The GIF is overwritten by each variant, but the composed pictures go to a folder of
        // their own. ReadFrameFolder takes whatever numbered files it finds, so frames left from
        // an earlier variant could otherwise be counted.
        const fs::path out = dir / "small.gif", frames = dir / ("got" + std::to_string(v));
        std::vector<std::string> run{"optimize"};
        run.insert(run.end(), options.begin(), options.end());
        run.insert(run.end(), {full, out.string()});
        ToolRun r = Tool(run);
        ASSERT_EQ(r.code, 0) << r.err;
        // On a successful run without --verbose nothing is reported. A note that the input was
        // already as small as possible would also fail here.
        EXPECT_EQ(r.err, "");
        EXPECT_LT(fs::file_size(out), fs::file_size(full));
        ASSERT_EQ(Tool({"frames", "--composed", out.string(), frames.string()}).code, 0);
        const auto got = ReadFrameFolder(frames);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].pixels, want[i].pixels) << "composed frame " << i;
    }
}

// A file whose frames decode to more than 64 MiB is parked as it is read
// and each frame decoded again as it is recorded: the file written is the
// one the optimiser writes from the frames held whole.
TEST(ScribbetGifOptimize, ALargeFileParkedAsReadGivesTheSameFile) {
    if (Sanitized) GTEST_SKIP() << "66 MiB of frames; the parking is checked in-process there";
    const fs::path dir = testsupport::TempDir();
    // At one byte per pixel a frame takes 1 MiB, so 66 frames take 66 MiB, just over the 64 MiB at
    // which parking starts. Smaller numbers here would make the test pass without reaching that
    // path.
    const int w = 1024, h = 1024, frames = 66;
    std::vector<std::string> pictures;
    for (int k = 0; k < 3; ++k) {
        Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFFFFFF)};
        // Picture k has its pattern in rows 100 * k to 100 * k + 39, so the three bands do not
        // overlap and consecutive frames differ, as the pictures are used in turn by i % 3.
        for (int y = 100 * k; y < 100 * k + 40; ++y)
            for (int x = 0; x < w; x += 3) p.rgb[static_cast<std::size_t>(y * w + x)] = 0x0000CC;
        const fs::path path = dir / ("big" + std::to_string(k) + ".png");
        WritePng(path, p);
        pictures.push_back(path.string());
    }
    const fs::path full = dir / "big.gif", out = dir / "big-small.gif";
    std::vector<std::string> args{"encode", "--animate", full.string()};
    for (int i = 0; i < frames; ++i) args.push_back(pictures[static_cast<std::size_t>(i % 3)]);
    ASSERT_EQ(Tool(args).code, 0);
    // With --force the rewritten file is what goes out, never the unchanged input, so the
    // comparison below is with the optimiser's own result.
    ToolRun r = Tool({"optimize", "--force", full.string(), out.string()});
    ASSERT_EQ(r.code, 0) << r.err;

    const Bytes input = testsupport::ReadFile(full);
    // The reference is made in this process from the file with its frames loaded whole, and then
    // optimized by a direct call. Equal bytes show that decoding the frames again while recording
    // changes nothing.
    gif::TGIFImage whole;
    platform::TReadOnlyMemoryStream stream(input.data(), input.size());
    whole.LoadFromStream(stream);
    ASSERT_EQ(whole.Frames().ItemCount(), frames);
    gif::TShrinkSettings settings;
    // The settings must be those under which the tool runs; otherwise the bytes could differ for
    // reasons that have nothing to do with the parking.
    settings.SameForEveryReader = true;
    EXPECT_EQ(testsupport::ReadFile(out), gif::ShrinkImage(whole, settings).Bytes);
}

// Lossy: a smaller file whose pictures stay within the distance of the
// exact ones, the PSNR reported with --verbose; encode --optimize takes the
// same option.
TEST(ScribbetGifOptimize, LossyStaysWithinTheDistanceAndReportsPsnr) {
    // The exact file is made with an adaptive palette and --optimize, so it is already small. The
    // lossy file must then be smaller because of the permitted colour error, not because of a crop
    // that the exact file lacked.
    const fs::path dir = testsupport::TempDir();
    std::vector<std::string> args{"encode", "--animate", "--reduce", "quantize", "--optimize",
                                  (dir / "exact.gif").string()};
    for (int k = 0; k < 3; ++k) {
        const fs::path path = dir / ("g" + std::to_string(k) + ".png");
        WritePng(path, Gradient(64, 48, k * 40));
        args.push_back(path.string());
    }
    ASSERT_EQ(Tool(args).code, 0);
    const std::string exact = (dir / "exact.gif").string(), lossy = (dir / "lossy.gif").string();
    ToolRun r = Tool({"optimize", "--force", "--lossy=40", "--verbose", exact, lossy});
    ASSERT_EQ(r.code, 0) << r.err;
    // The PSNR line, its number aside.
    const std::string psnr = msg::PsnrReport;
    // The message holds %s where the number goes. The part before it is turned into an error line
    // and its last character, the line end, is cut off, because in the real output the number
    // follows at that point.
    const std::string line = cli::ErrorLine(exact, psnr.substr(0, psnr.find("%s")));
    const std::size_t at = r.err.find(line.substr(0, line.size() - 1));
    ASSERT_NE(at, std::string::npos) << r.err;
    // The text after the placeholder is searched only from the start of the report found above.
    // What stands between the two parts, the number itself, is not checked.
    EXPECT_NE(r.err.find(psnr.substr(psnr.find("%s") + 2) + "\n", at), std::string::npos) << r.err;
    EXPECT_LT(fs::file_size(lossy), fs::file_size(exact));
    // Both files are composed in this process to full pictures, because the frames of the two
    // files may have different rectangles and transparent pixels and cannot be compared directly.
    auto pictures = [](const std::string& file) {
        gif::TGIFImage image;
        image.LoadFromFile(file);
        return testsupport::ComposedPictures(image);
    };
    const auto want = pictures(exact), got = pictures(lossy);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        for (std::size_t k = 0; k < got[i].size(); ++k) {
            // The top byte must match exactly: the permitted distance applies to colours, and a
            // pixel may not change between transparent and opaque.
            ASSERT_EQ(got[i][k] >> 24, want[i][k] >> 24) << "frame " << i << " pixel " << k;
            worst = std::max(worst, gif::ColourDistance(got[i][k], want[i][k]));
        }
    // The limit is the value given to --lossy. Only the largest distance over all pixels is kept,
    // since a single pixel beyond the limit breaks the rule.
    EXPECT_LE(worst, 40);

    // --lossy stands here without a value, directly before the output path. The value can only be
    // attached with an equals sign, so the path is not taken for a number. The pictures and the
    // other options are those of the exact file, which makes the sizes comparable.
    r = Tool({"encode", "--animate", "--reduce", "quantize", "--optimize", "--lossy", (dir / "e.gif").string(),
              (dir / "g0.png").string(), (dir / "g1.png").string(), (dir / "g2.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(fs::file_size(dir / "e.gif"), fs::file_size(exact));
}

// Files the steps cannot simply write back.
TEST(ScribbetGifOptimize, FilesWithoutAWritableResult) {
    using namespace giftest;
    const fs::path dir = testsupport::TempDir();
    const std::string out = (dir / "out.gif").string();
    // A spacer: one fully transparent frame. Cropping would leave no frame,
    // so it stays whole.
    Bytes spacer = Header(1, 1, 2);
    // The control declares index 0 transparent, and the only pixel of the frame has that index, so
    // nothing of it is visible.
    Append(spacer, GraphicControl(0, 0, true, 0));
    Append(spacer, Image(0, 0, 1, 1, {0}, 2));
    spacer.push_back(0x3B);
    testsupport::WriteFile(dir / "spacer.gif", spacer);
    // Nothing smaller exists: the input goes out unchanged, and it says so.
    ToolRun r = Tool({"optimize", (dir / "spacer.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    // This is a note and not an error: the code is 0, and the line gives the size of the input in
    // bytes. The output file is still written, as a copy of the input.
    EXPECT_EQ(r.err, cli::ErrorLine((dir / "spacer.gif").string(),
                                    platform::Format(msg::AlreadyOptimal, std::to_string(spacer.size()))));
    EXPECT_EQ(testsupport::ReadFile(out), spacer);
    // Forced, the rewrite keeps it one transparent frame.
    r = Tool({"optimize", "--force", (dir / "spacer.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto image = ReadGif(testsupport::ReadFile(out));
    ASSERT_EQ(image->Frames().ItemCount(), 1);
    // One frame alone would not be enough: the rewrite must also keep the transparency, or the
    // spacer would turn into a visible dot.
    EXPECT_TRUE(image->Frames().FrameAt(0)->IsTransparent());

    // No frame at all: nothing a GIF can hold.
    Bytes empty = Header(3, 3, 2);
    empty.push_back(0x3B);
    testsupport::WriteFile(dir / "empty.gif", empty);
    // The earlier runs left this file behind. Without removing it, the check that the failing run
    // writes nothing would find the old file.
    fs::remove(out);
    r = Tool({"optimize", (dir / "empty.gif").string(), out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, cli::ErrorLine((dir / "empty.gif").string(), msg::NoFrame));
    EXPECT_FALSE(fs::exists(out));

    // Two one-pixel frames on a declared screen of 2^32 pixels: the rewrite
    // would keep whole screens (it ran out of memory), so the frames are
    // merged as they stand, and the file is already as small as that makes it.
    auto twoDots = [](int width, int height) {
        // Only the declared screen size varies; the two frames stay single pixels at 0, 0 and 5,
        // 5. The file is tiny whatever size is declared, so the memory needed depends on the
        // screen alone.
        Bytes file = Header(width, height, 2);
        for (int at : {0, 5}) {
            Append(file, GraphicControl(10, 1));
            Append(file, Image(at, at, 1, 1, {1}, 2));
        }
        file.push_back(0x3B);
        return file;
    };
    const Bytes huge = twoDots(65535, 65535);
    testsupport::WriteFile(dir / "huge.gif", huge);
    r = Tool({"optimize", "--verbose", (dir / "huge.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    // Giving up the rewrite is not a failure. The run ends with code 0 and --verbose names the
    // reason, while the output equals the input.
    EXPECT_NE(r.err.find("A screen of 65535 x 65535 pixels exceeds the frame limit"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::ReadFile(out), huge);
    // A screen within the frame limit but over --max-pixels: the limit asks
    // for little memory, so the rewrite's screens are not taken either.
    const Bytes spread = twoDots(16000, 1000);
    // 16000 x 1000 is 16,000,000 pixels, far above the 100,000 given, though each frame holds a
    // single pixel. The limit restrains the rewrite here and does not reject the file.
    testsupport::WriteFile(dir / "spread.gif", spread);
    r = Tool({"optimize", "--verbose", "--max-pixels", "100000", (dir / "spread.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("A screen of 16000 x 1000 pixels exceeds the image limit of 100000 pixels"), std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::ReadFile(out), spread);

    // Pixels beyond the colour table read (with a warning) but cannot be
    // written back as they are; --unify maps them to a colour.
    Bytes beyond = Header(2, 1, 2);
    // The table has two colours, so index 1 is valid and index 3 lies beyond it. The code size of
    // 2 can still express 3, so the compressed data itself is well formed.
    Append(beyond, Image(0, 0, 2, 1, {1, 3}, 2));
    beyond.push_back(0x3B);
    testsupport::WriteFile(dir / "beyond.gif", beyond);
    const std::string beyondFile = (dir / "beyond.gif").string();
    // Rewritten from the pictures shown, such pixels are what a viewer
    // shows for them; the frame-merging steps keep the indices and fail.
    r = Tool({"optimize", "--force", beyondFile, out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadGif(testsupport::ReadFile(out))->Frames().ItemCount(), 1);
    // The forced run before this one succeeded and wrote the file, so it has to go before a run
    // that must leave none.
    fs::remove(out);
    r = Tool({"optimize", "--pack", beyondFile, out});
    EXPECT_EQ(r.code, 1);
    // The message is searched for and not compared with the whole output, since reading this input
    // also gives a warning. The hint that follows it names the option that helps.
    EXPECT_NE(r.err.find(cli::ErrorLine(beyondFile, std::string(gif::gifmsg::ColorNotInTable) + msg::UnifyHint)),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    r = Tool({"optimize", "--unify", beyondFile, out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(cli::WarningLine(beyondFile, gif::gifmsg::ColorNotInTable)), std::string::npos) << r.err;
    EXPECT_NO_THROW(ReadGif(testsupport::ReadFile(out)));

    // An opaque first frame short of the screen: browsers show nothing
    // beside it, other readers the background colour, and a rewrite could
    // show only one of those (here it could not even hold the picture: 256
    // colours and the empty part). The input's own frames are kept, so each
    // reader shows what it showed before.
    Bytes colourful = Header(17, 16);
    Bytes all(256);
    // The 256 pixels use each index once, so no entry is free to serve as the transparent one: the
    // colours and the empty part would need 257 entries.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    Append(colourful, GraphicControl(10));
    Append(colourful, Image(0, 0, 16, 16, all, 8, 256));
    Append(colourful, GraphicControl(10));
    // The screen is 17 wide and the first frame covers columns 0 to 15. This frame fills only rows
    // 0 and 1 of column 16, so part of the screen stays uncovered in both pictures.
    Append(colourful, Image(16, 0, 1, 2, {7, 9}, 8, 256));
    colourful.push_back(0x3B);
    const fs::path colourfulFile = dir / "colourful.gif";
    testsupport::WriteFile(colourfulFile, colourful);
    r = Tool({"optimize", "--force", "--verbose", colourfulFile.string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(gif::ReadersDifferMessage), std::string::npos) << r.err;
    auto colourfulIn = ReadGif(colourful), colourfulOut = ReadGif(testsupport::ReadFile(out));
    ASSERT_EQ(colourfulOut->Frames().ItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const gif::TGIFSubImage &a = *colourfulIn->Frames().FrameAt(i), &b = *colourfulOut->Frames().FrameAt(i);
        // The four values are compared as one vector, so a failure prints the whole rectangle.
        EXPECT_EQ(std::vector<int>({b.ImageLeft(), b.ImageTop(), b.ImageWidth(), b.ImageHeight()}),
                  std::vector<int>({a.ImageLeft(), a.ImageTop(), a.ImageWidth(), a.ImageHeight()}));
        // These are indices, which say nothing about the colours behind them. The composed frames
        // compared below cover the colour tables.
        EXPECT_EQ(Bytes(b.Data(), b.Data() + b.PixelBytes()), Bytes(a.Data(), a.Data() + a.PixelBytes()));
    }
    ASSERT_EQ(Tool({"frames", "--composed", colourfulFile.string(), (dir / "colourful-in").string()}).code, 0);
    ASSERT_EQ(Tool({"frames", "--composed", out, (dir / "colourful-out").string()}).code, 0);
    const auto shownIn = ReadFrameFolder(dir / "colourful-in"), shownOut = ReadFrameFolder(dir / "colourful-out");
    ASSERT_EQ(shownOut.size(), shownIn.size());
    for (std::size_t i = 0; i < shownIn.size(); ++i) EXPECT_EQ(shownOut[i].pixels, shownIn[i].pixels) << i;

    // Two graphic controls before one image, of other delays: this library
    // plays the first, browsers and other readers the last. Both are kept.
    Bytes controls = Header(4, 4);
    Append(controls, GraphicControl(20));
    Append(controls, GraphicControl(30));
    Append(controls, Image(0, 0, 4, 4, Bytes(16, 1), 2));
    Append(controls, GraphicControl(10));
    Append(controls, Image(1, 1, 2, 2, {2, 3, 2, 3}, 2));
    controls.push_back(0x3B);
    testsupport::WriteFile(dir / "controls.gif", controls);
    r = Tool({"optimize", "--force", "--verbose", (dir / "controls.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(gif::ReadersDifferOnControlsMessage), std::string::npos) << r.err;
    {
        auto kept = ReadGif(testsupport::ReadFile(out));
        ASSERT_EQ(kept->Frames().ItemCount(), 2);
        std::vector<int> delays;
        // The extension list is walked in file order instead of asking the frame for its one
        // control, because both controls must survive, and in their original order.
        gif::TGIFExtensionList& extensions = kept->Frames().FrameAt(0)->ExtensionBlocks();
        for (int e = 0; e < extensions.ItemCount(); ++e)
            if (auto* control = dynamic_cast<gif::TGIFGraphicControlExtension*>(extensions.ExtensionAt(e)))
                delays.push_back(control->DelayHundredths());
        EXPECT_EQ(delays, (std::vector<int>{20, 30}));
    }

    // A stray byte between a control and its image: this library stops
    // playing there, other readers show every image. All three stay (they
    // were once rewritten away, leaving the first).
    Bytes stray = Header(4, 4);
    Append(stray, Image(0, 0, 4, 4, Bytes(16, 1), 2));
    Append(stray, GraphicControl(10));
    // A GIF block starts with 0x21, 0x2C or 0x3B. A zero byte is none of these, and it separates
    // the control from the image that follows.
    stray.push_back(0x00);
    Append(stray, Image(1, 1, 2, 2, {2, 3, 2, 3}, 2));
    Append(stray, Image(0, 0, 1, 1, {3}, 2));
    stray.push_back(0x3B);
    testsupport::WriteFile(dir / "stray.gif", stray);
    r = Tool({"optimize", "--force", "--verbose", (dir / "stray.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(gif::ReadersDifferOnFramesMessage), std::string::npos) << r.err;
    {
        auto kept = ReadGif(testsupport::ReadFile(out));
        int images = 0;
        // A control cut off from its image may be read as a frame without one. Counting only
        // frames that are not empty gives the number of images, however the blocks are grouped
        // into frames.
        for (int i = 0; i < kept->Frames().ItemCount(); ++i) images += kept->Frames().FrameAt(i)->IsEmpty() ? 0 : 1;
        EXPECT_EQ(images, 3);
    }

    // A frame reaching beyond the screen, which readers show differently:
    // the rewrite leaves it, and its plainly written data is recompressed
    // as it stands (the same frame, rectangle and indices).
    Bytes wide = Header(8, 8, 16);
    Bytes stripes(20 * 12);
    // Runs of five equal indices: bytes 0 to 4 are 0, bytes 75 to 79 are 15, and at byte 80 the
    // pattern starts again. Such data compresses well, so recompressing it must make the file
    // smaller.
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<std::uint8_t>(i / 5 % 16);
    Append(wide, Image(2, 2, 20, 12, stripes, 4));
    wide.push_back(0x3B);
    testsupport::WriteFile(dir / "wide.gif", wide);
    r = Tool({"optimize", "--verbose", (dir / "wide.gif").string(), out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(msg::Recompressed), std::string::npos) << r.err;
    const Bytes written = testsupport::ReadFile(out);
    EXPECT_LT(written.size(), wide.size());
    // The input is decoded next to the output so that the indices can be compared after
    // decompression; the compressed bytes are meant to differ.
    auto before = ReadGif(wide), after = ReadGif(written);
    ASSERT_EQ(after->Frames().ItemCount(), 1);
    const gif::TGIFSubImage &a = *before->Frames().FrameAt(0), &b = *after->Frames().FrameAt(0);
    EXPECT_EQ(std::vector<int>({b.ImageLeft(), b.ImageTop(), b.ImageWidth(), b.ImageHeight()}),
              std::vector<int>({2, 2, 20, 12}));
    EXPECT_EQ(Bytes(b.Data(), b.Data() + b.PixelBytes()), Bytes(a.Data(), a.Data() + a.PixelBytes()));
}

TEST(ScribbetGifEncode, StandardInputAndOutput) {
    const fs::path dir = testsupport::TempDir();
    WritePng(dir / "in.png", Gradient(8, 8, 4));
    ToolRun file = Tool({"encode", (dir / "a.gif").string(), (dir / "in.png").string()});
    // The second argument of Tool is the file that becomes standard input. The first dash stands
    // for the output and the second for the input, as encode takes its output first.
    ToolRun piped = Tool({"encode", "-", "-"}, (dir / "in.png").string());
    ASSERT_EQ(file.code, 0) << file.err;
    ASSERT_EQ(piped.code, 0) << piped.err;
    const Bytes a = testsupport::ReadFile(dir / "a.gif");
    // Writing to a pipe must give the same bytes as writing to a file, so no other text may get
    // into standard output.
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), a);

    ToolRun optimized = Tool({"optimize", "-", "-"}, (dir / "a.gif").string());
    ASSERT_EQ(optimized.code, 0) << optimized.err;
    // Only checks that the output is a readable GIF. The name of the input is unknown here, but
    // its content is the file encoded above.
    EXPECT_NO_THROW(ReadGif(Bytes(optimized.out.begin(), optimized.out.end())));
}

// Each failing run leaves the folder as it was: an existing target keeps
// its bytes and no temporary file stays behind.
TEST(ScribbetGifEncode, FailuresLeaveNoFileAndKeepTheTarget) {
    const fs::path dir = testsupport::TempDir();
    const Picture picture = Gradient(30, 20, 5);
    WritePng(dir / "good.png", picture);
    // Half of a valid PNG keeps its signature, so it is recognised as a picture and fails only
    // while its data is read.
    Bytes cut = testsupport::ReadFile(dir / "good.png");
    cut.resize(cut.size() / 2);
    testsupport::WriteFile(dir / "cut.png", cut);
    testsupport::WriteFile(dir / "text.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    Bytes badGif = giftest::Header(4, 4, 2);
    // After the separator 0x2C a descriptor has nine bytes, and only seven are given: the height
    // lacks its high byte and the flags are absent.
    giftest::Append(badGif, {0x2C, 0, 0, 0, 0, 4, 0, 4});  // descriptor cut short
    testsupport::WriteFile(dir / "bad.gif", badGif);
    // Bombs: a few bytes that declare 60,000 x 60,000 pixels.
    testsupport::WriteFile(dir / "bomb.png", testsupport::PngDeclaring(60000, 60000));
    testsupport::WriteFile(dir / "bomb.bmp", testsupport::BmpDeclaring(60000, 60000));
    testsupport::WriteFile(dir / "bomb.jpg", testsupport::JpegDeclaring(60000, 60000));
    // 60000 x 60000 is 3,600,000,000 pixels, over the limit of 268,435,456. All three formats must
    // give the same message, although each is read by a decoder of its own.
    const std::string bomb = std::string(platform::msg::ImageTooLarge) +
                             ": a picture of 60000 x 60000 pixels exceeds the limit of 268435456 pixels";
    ASSERT_EQ(Tool({"encode", (dir / "still.gif").string(), (dir / "good.png").string()}).code, 0);
    const Bytes old{'o', 'l', 'd'};
    const std::string target = (dir / "target.gif").string();
    testsupport::WriteFile(target, old);
    // Taken after all inputs and the old target are in place, so later listings must match it
    // exactly: a file left behind adds a name, and a deleted target removes one.
    const std::set<std::string> before = Listing(dir);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Some cases give the complete line and others only its beginning. An ErrorStart with an
        // empty message checks just that the right input is named, as the rest comes from the
        // decoder.
        std::string start;  // of the one error line
    };
    const std::string missing = (dir / "missing.png").string(), cutPng = (dir / "cut.png").string(),
                      text = (dir / "text.txt").string(), damaged = (dir / "bad.gif").string(),
                      still = (dir / "still.gif").string(), goodPng = (dir / "good.png").string();
    // The second case fails only after a good picture has been read, so the output may already
    // have been started. The still has 30 x 20 = 600 pixels, so a limit of 599 refuses it by a
    // single pixel.
    const Case cases[] = {
        {"missing input", {"encode", target, missing}, ErrorStart(missing, msg::CannotOpen)},
        {"damaged PNG after a good one", {"encode", "--animate", target, goodPng, cutPng}, ErrorStart(cutPng, "")},
        {"not a picture", {"encode", target, text}, cli::ErrorLine(text, msg::NotAPicture)},
        {"damaged GIF input", {"encode", target, damaged}, ErrorStart(damaged, "")},
        {"GIF over --max-pixels",
         {"encode", "--max-pixels", "10", target, still},
         ErrorStart(still, gif::gifmsg::ImageTooLarge)},
        {"optimize of a damaged GIF", {"optimize", damaged, target}, ErrorStart(damaged, "")},
        {"optimize of a PNG", {"optimize", goodPng, target}, cli::ErrorLine(goodPng, gif::gifmsg::BadSignature)},
        {"optimize over --max-pixels",
         {"optimize", "--max-pixels=599", still, target},
         ErrorStart(still, gif::gifmsg::ImageTooLarge)},
        {"PNG bomb", {"encode", target, (dir / "bomb.png").string()}, cli::ErrorLine((dir / "bomb.png").string(), bomb)},
        {"BMP bomb", {"encode", target, (dir / "bomb.bmp").string()}, cli::ErrorLine((dir / "bomb.bmp").string(), bomb)},
        {"JPEG bomb", {"encode", target, (dir / "bomb.jpg").string()}, cli::ErrorLine((dir / "bomb.jpg").string(), bomb)},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(StartsWith(r.err, c.start)) << c.name << ": " << r.err;
        // One line end means one error line, so a failure is not reported a second time by an
        // outer layer.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(testsupport::ReadFile(target), old) << c.name;
        EXPECT_EQ(Listing(dir), before) << c.name;
    }

    // Targets that cannot be written: a missing folder, a file as folder,
    // a folder as target, a folder where no file can be made.
    const std::string good = (dir / "good.png").string();
    // In all four places creating the output must fail, so the message has to name the target
    // instead of the picture, which is good. Both commands are tried, as optimize takes its target
    // last.
    for (const std::string& bad : {(dir / "no" / "x.gif").string(), (dir / "text.txt" / "x.gif").string(), dir.string(),
                                   std::string("/proc/self/x.gif")}) {
        ToolRun r = Tool({"encode", bad, good});
        EXPECT_EQ(r.code, 1) << bad << ": " << r.err;
        EXPECT_TRUE(StartsWith(r.err, ErrorStart(bad, msg::CannotCreate))) << bad << ": " << r.err;
        ToolRun o = Tool({"optimize", (dir / "still.gif").string(), bad});
        EXPECT_EQ(o.code, 1) << bad << ": " << o.err;
        EXPECT_EQ(Listing(dir), before) << bad;
    }

    // A successful run replaces the target and keeps its permission bits.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ToolRun r = Tool({"encode", target, good});
    ASSERT_EQ(r.code, 0) << r.err;
    // still.gif was encoded from the same picture with the same options, so it serves as the
    // expected content.
    EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(dir / "still.gif"));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the content of the target has changed. The set of names is the same, so the successful
    // run leaves no temporary file either.
    EXPECT_EQ(Listing(dir), before);
}

// The cases pair a command line with its message. Values just outside a range are used on either
// side where both sides can be missed, such as 0 and 256 for --lossy. The delay 65536 is the first
// that does not fit the 16 bits of a GIF delay. Options are also given to commands that do not
// know them, or without the option they depend on.
TEST(ScribbetGifEncode, UsageErrors) {
    const fs::path dir = testsupport::TempDir();
    const std::string png = (dir / "in.png").string(), out = (dir / "out.gif").string();
    WritePng(png, Gradient(3, 3, 0));
    using platform::Format;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"encode", out, png, png}, Format(msg::PicturesWithoutAnimate, "2")},
        {{"encode", out}, msg::EncodeArguments},
        {{"encode", "--reduce", "best", out, png}, Format(msg::BadValue, "--reduce", "best")},
        {{"encode", "--dither", "floyd-steinberg", out, png}, Format(msg::BadValue, "--dither", "floyd-steinberg")},
        {{"encode", "--encoder", "zip", out, png}, Format(msg::BadValue, "--encoder", "zip")},
        {{"encode", "--animate", "--delay", "65536", out, png},
         Format(msg::BadValue, "--delay", "65536") + msg::DelayRange},
        {{"encode", "--delay", "5", out, png}, msg::DelayNeedsAnimate},
        {{"encode", "--reduce", "quantize", "--bits", "9", out, png},
         Format(msg::BadValue, "--bits", "9") + msg::BitsRange},
        {{"encode", "--bits", "4", out, png}, msg::BitsNeedQuantize},
        {{"encode", "--unify", out, png}, Format(msg::UnknownOptionFor, "--unify", "encode")},
        {{"encode", "--animate=yes", out, png}, Format(msg::UnknownOptionFor, "--animate=yes", "encode")},
        {{"optimize", out}, msg::OptimizeArguments},
        {{"optimize", "--animate", png, out}, Format(msg::UnknownOptionFor, "--animate", "optimize")},
        {{"check", "--quiet", png}, Format(msg::UnknownOptionFor, "--quiet", "check")},
        {{"optimize", "--lossy=0", png, out}, Format(msg::BadValue, "--lossy", "0") + msg::LossyRange},
        {{"optimize", "--lossy=256", png, out}, Format(msg::BadValue, "--lossy", "256") + msg::LossyRange},
        {{"encode", "--lossy", out, png}, msg::LossyNeedsOptimize},
        {{"encode", "--force", out, png}, Format(msg::UnknownOptionFor, "--force", "encode")},
        {{"optimize", "--threads", "65", png, out}, Format(msg::BadValue, "--threads", "65") + msg::ThreadsRange},
        {{"optimize", "--threads=-1", png, out}, Format(msg::BadValue, "--threads", "-1") + msg::ThreadsRange},
        {{"encode", "--threads", "2", out, png}, msg::ThreadsNeedOptimize},
        {{"check", "--threads", "2", png}, Format(msg::UnknownOptionFor, "--threads", "check")},
        {{"optimize", "--effort", "0", png, out}, Format(msg::BadValue, "--effort", "0") + msg::EffortRange},
        {{"optimize", "--effort=4", png, out}, Format(msg::BadValue, "--effort", "4") + msg::EffortRange},
        {{"optimize", png, out, "--effort"}, Format(msg::NeedsNumber, "--effort")},
        {{"encode", "--effort", "1", out, png}, msg::EffortNeedsOptimize},
        {{"info", "--effort", "1", png}, Format(msg::UnknownOptionFor, "--effort", "info")},
        {{"check", "--lossy", png}, Format(msg::UnknownOptionFor, "--lossy", "check")},
    };
    // A wrong command line ends with code 2, which tells it from a failure while working, code 1.
    // The message names no file, and only the start is compared, so further text may follow it.
    for (const Case& c : cases) {
        ToolRun r = Tool(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined << r.err;
        EXPECT_TRUE(StartsWith(r.err, cli::ErrorLine({}, c.message))) << joined << ": got '" << r.err << "'";
        // No case may write the output, including those whose only mistake is an option given next
        // to a valid picture. This also means that no case can disturb the ones after it.
        EXPECT_FALSE(fs::exists(out)) << joined;
    }
    // --help lists every option of the new commands with its default.
    ToolRun help = Tool({"encode", "--help"});
    EXPECT_EQ(help.code, 0);
    // The pieces are searched separately, so the layout of the help text and the order of the
    // options may change freely. A changed default must be changed here as well.
    for (const char* want :
         {"encode OUT.gif IN...", "optimize IN.gif OUT.gif", "--animate", "--delay CS", "--reduce METHOD",
          "quantizesystem (default websafe)", "--dither KIND", "(default nearest)", "--bits N", "(default 8)",
          "--encoder KIND", "(default lzw)", "--optimize", "--unify", "--pack", "--quiet", "--max-pixels",
          "--lossy[=N]", "default 20", "--force", "--verbose", "--threads N", "--effort N", "(default 3"})
        EXPECT_NE(help.out.find(want), std::string::npos) << "missing '" << want << "'";
}

// Standard error on a pseudo-terminal: the progress line appears there,
// rewritten in place, and --quiet silences it. (On a pipe nothing shows:
// the other tests expect an empty standard error.)
TEST(ScribbetGifEncode, ProgressOnlyOnATerminal) {
    const fs::path dir = testsupport::TempDir();
    const std::string png = (dir / "in.png").string();
    WritePng(png, Gradient(64, 64, 6));
    // Runs the tool with standard error on a new terminal and returns all it wrote there. The
    // arguments are taken by value because execv needs writable character pointers, which here
    // point into the lambda's own strings.
    auto runOnTerminal = [&](std::vector<std::string> args) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        // When no terminal can be made, the returned text matches none of the expectations,
        // neither the searched pieces nor the empty string, so the test fails instead of passing
        // unnoticed.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::string("no pty");
        // ptsname returns a pointer to a static buffer, so the name is copied at once.
        const std::string slaveName = ptsname(master);
        pid_t pid = fork();
        if (pid == 0) {
            // Only the child opens this side. If the parent held it open too, the read loop would
            // not see the end after the child has exited, and would wait forever.
            const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            // Standard output goes to the null device, so the captured text is that of standard
            // error alone.
            dup2(null, 1);
            dup2(slave, 2);
            std::vector<char*> argv{const_cast<char*>(SCRIBBET_GIF_TOOL)};
            for (auto& a : args) argv.push_back(a.data());
            // execv finds the end of the arguments by a null pointer.
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit skips the exit handlers and buffered output that
            // the child copied from the test process, which would otherwise run or be printed
            // twice.
            _exit(127);
        }
        std::string text;
        char buffer[4096];
        // The text is read to its end before the wait below. In the other order, a child that had
        // filled the terminal's buffer would block while writing, and the parent would wait for it
        // forever.
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);  // EIO once the child closed the terminal
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        return text;
    };
    // This run also creates a.gif, which the optimize runs at the end read, so it must come first.
    const std::string shown = runOnTerminal({"encode", "--animate", (dir / "a.gif").string(), png, png});
    EXPECT_NE(shown.find("\rConverting... "), std::string::npos) << shown;
    EXPECT_NE(shown.find("(picture 2 of 2)"), std::string::npos) << shown;
    // The optimizing step is shown although --optimize was not given, so it is part of the plain
    // export as well.
    EXPECT_NE(shown.find("\rOptimizing... "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rSaving... 100%"), std::string::npos) << shown;
    // Each step begins with a carriage return and overwrites the one before. A single line end
    // would leave an old state standing on the screen.
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line: " << shown;
    // The result must be entirely empty, so --quiet may not leave even a carriage return or an
    // erased line behind.
    EXPECT_EQ(runOnTerminal({"encode", "--quiet", "--animate", (dir / "b.gif").string(), png, png}), "");
    const std::string optimizing = runOnTerminal({"optimize", (dir / "a.gif").string(), (dir / "c.gif").string()});
    EXPECT_NE(optimizing.find("\rOptimizing... "), std::string::npos) << optimizing;
    EXPECT_EQ(runOnTerminal({"optimize", "--quiet", (dir / "a.gif").string(), (dir / "d.gif").string()}), "");
}

}  // namespace
