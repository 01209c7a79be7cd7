// Copying images from and to other graphics, the clipboard, and loading a
// GIF through a picture container by its extension.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/stream.h"

namespace {

using gif::TGIFImage;

// A white 24-bit board with red on the pixels (1, 1) and (2, 1) alone, since a rectangle's right
// and bottom edges are exclusive. It needs a width of at least 3 and a height of at least 2 to
// show both.
std::unique_ptr<platform::TBitmap> Board(int w, int h) {
    auto bitmap = std::make_unique<platform::TBitmap>(w, h, platform::TPixelFormat::pf24bit);
    bitmap->Canvas().Brush.Color = platform::clWhite;
    bitmap->Canvas().FillRect({0, 0, w, h});
    bitmap->Canvas().Brush.Color = platform::clRed;
    bitmap->Canvas().FillRect({1, 1, 3, 2});
    return bitmap;
}

// A two-frame image with a global table, as the export builds it.
void TwoFrames(TGIFImage& image) {
    auto a = Board(5, 4);
    auto b = Board(5, 4);
    // The blue bottom row makes the second frame differ from the first.
    b->Canvas().Brush.Color = platform::clBlue;
    b->Canvas().FillRect({0, 3, 5, 4});
    gif::AddAnimationFrame(image, *a, 30);
    gif::AddAnimationFrame(image, *b, 30);
    gif::FinishExportImage(image);
}

// The saved bytes stand for the whole image in comparisons. They depend on the image's own encoder
// settings, so two images compare equal only when these lead to the same file.
std::vector<std::uint8_t> FileBytes(TGIFImage& image) {
    platform::TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

// Uses the in-memory clipboard for the test's life.
struct MemoryClipboard {
    // Both picture kinds are registered before any test copies or loads through the clipboard.
    MemoryClipboard() {
        gif::RegisterGIFImageKind();
        platform::RegisterPlatformPictureKinds();
        platform::SetClipboardBackend(std::make_unique<platform::TMemoryClipboard>());
    }
    // Setting no backend keeps this clipboard and its contents out of the tests that follow.
    ~MemoryClipboard() { platform::SetClipboardBackend(nullptr); }
};

TEST(ImageAssign, SelfNoneAndAnotherImage) {
    TGIFImage source;
    TwoFrames(source);
    // Taken while the encoder settings are still the defaults. The copy keeps its own defaults, so
    // its file is compared with these bytes and not with those written after the changes below.
    const std::vector<std::uint8_t> written = FileBytes(source);
    // From here on the settings get values other than a new image's (8 bits, LZW, speed 100), so a
    // setting that is copied and one that is kept can be told apart.
    source.QuantizeBits = 4;
    source.EncoderKind = gif::GIFEncoderRLE;
    source.PlaybackSpeed = 250;
    source.PaintOptions = gif::paLoop;
    source.ReductionMethod = gif::rdGrayRamp;
    source.DitherKind = gif::dkFloydSteinberg;
    source.PaintBackground = platform::clRed;
    source.PainterPriority = platform::TThreadPriority::tpLower;
    std::vector<std::string> seen;
    source.OnProgress = [&](platform::TObject*, platform::TProgressStage, std::uint8_t percent, bool,
                            const platform::TRect&, const std::string& message) {
        seen.push_back(std::to_string(percent) + " " + message);
    };
    source.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};

    // A second snapshot, now with the changed encoder, for the self-assignment. Saving may report
    // progress too, so the log is cleared before each part that matters.
    const std::vector<std::uint8_t> before = FileBytes(source);
    seen.clear();
    source.Assign(&source);
    EXPECT_EQ(FileBytes(source), before) << "assigning to itself changes nothing";

    TGIFImage copy;
    // This handler must stay silent: during the copy the source's handler stands in for it, and
    // afterwards neither is left on the copy.
    copy.OnProgress = [](platform::TObject*, platform::TProgressStage, std::uint8_t, bool, const platform::TRect&,
                         const std::string&) { ADD_FAILURE() << "the copy reports through the source's handler"; };
    seen.clear();
    copy.Assign(&source);
    // Two frames make steps of 50 percent. The handler drops the stage, so the two calls at 100
    // look alike here.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 Copying...", "50 Copying...", "100 Copying...", "100 Copying..."}));
    EXPECT_FALSE(copy.OnProgress) << "handlers are dropped afterwards";
    EXPECT_FALSE(copy.OnGIFWarning);
    EXPECT_EQ(copy.Frames().ItemCount(), 2);
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(FileBytes(copy), written) << "the same file, written with the copy's own encoder";
    EXPECT_EQ(copy.PaintOptions, gif::paLoop);
    EXPECT_EQ(copy.ReductionMethod, gif::rdGrayRamp);
    EXPECT_EQ(copy.DitherKind, gif::dkFloydSteinberg);
    EXPECT_EQ(copy.PaintBackground, platform::clRed);
    EXPECT_EQ(copy.PainterPriority, platform::TThreadPriority::tpLower);
    EXPECT_EQ(copy.QuantizeBits, 8) << "kept";
    EXPECT_EQ(copy.EncoderKind, gif::GIFEncoderLZW) << "kept";
    EXPECT_EQ(copy.PlaybackSpeed, 100) << "kept";
    // Compares the pointers, not the contents: each image must own its frames.
    EXPECT_NE(copy.Frames().FrameAt(0), source.Frames().FrameAt(0)) << "frames are copies";

    // Assigning null empties an image that held two frames.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.Width(), 0);
}

TEST(ImageAssign, FromABitmapOneFrameAndBackToABitmap) {
    TGIFImage image;
    TwoFrames(image);
    auto board = Board(6, 3);
    image.Assign(board.get());
    // The image held two frames of width 5, so one frame of width 6 shows that nothing of the old
    // content is left.
    ASSERT_EQ(image.Frames().ItemCount(), 1) << "emptied first, then one converted frame";
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Frames().FrameAt(0)->ExtensionBlocks().ItemCount(), 0);

    platform::TBitmap back;
    back.Assign(&image);
    ASSERT_EQ(back.Width(), 6);
    EXPECT_EQ(back.PixelColor(1, 1), platform::clRed);
    EXPECT_EQ(back.PixelColor(0, 0), platform::clWhite);

    // An empty image empties the bitmap.
    TGIFImage empty;
    // The bitmap still holds the 6 x 3 picture here, so an assignment that merely did nothing
    // would be noticed.
    back.Assign(&empty);
    EXPECT_TRUE(back.Empty());
}

TEST(ImageAssign, ObjectsThatAreNoGraphicAreRefused) {
    TGIFImage image;
    platform::TPersistent persistent;
    EXPECT_THROW(image.Assign(&persistent), platform::EConvertError);
    EXPECT_TRUE(image.Empty());
    try {
        // Calls the hand-over step directly. The message names the class of the source first and
        // that of the target second.
        platform::TPersistentAccess::AssignTo(image, &persistent);
        ADD_FAILURE() << "no error";
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFImage to a TPersistent");
    }
}

TEST(ImageAddFrame, AFrameOfItsOwnIsTakenItselfOthersAreRefused) {
    TGIFImage image, other;
    // No one deletes the frame here: the image takes it over when it is added.
    auto* frame = new gif::TGIFSubImage(&image);
    frame->ApplyBounds(0, 0, 2, 2);
    // Passing the base pointer picks the general AddFrame, which must find out for itself that the
    // object is a frame.
    const platform::TPersistent* persistent = frame;
    EXPECT_EQ(image.AddFrame(persistent), 0);
    EXPECT_EQ(image.Frames().FrameAt(0), frame) << "that very frame";
    auto refused = [](TGIFImage& target, const platform::TPersistent* source) {
        try {
            target.AddFrame(source);
            ADD_FAILURE() << "no error";
        } catch (const gif::GIFException& e) {
            EXPECT_STREQ(e.what(), "Object type not supported for operation");
        }
    };
    refused(image, frame);  // listed already
    refused(other, frame);  // another image's
    // A refusal must leave both lists as they were.
    EXPECT_EQ(image.Frames().ItemCount(), 1);
    EXPECT_EQ(other.Frames().ItemCount(), 0);

    // The frame above has index 0, so the converted bitmap gets index 1.
    auto bitmap = Board(3, 2);
    EXPECT_EQ(image.AddFrame(bitmap.get()), 1) << "a graphic becomes a converted frame";
}

TEST(ImageClipboard, SaveThenLoadThroughTheMemoryClipboard) {
    MemoryClipboard clipboard;
    TGIFImage image;
    TwoFrames(image);
    const std::vector<std::uint8_t> file = FileBytes(image);

    platform::Clipboard().Assign(image);
    const std::vector<platform::TClipboardFormat> formats = platform::Clipboard().Formats();
    // Stops the test here, since entries 0 and 1 are read next.
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0], gif::GIFClipboardFormat) << "the GIF goes first";
    EXPECT_EQ(platform::GetClipboardFormatName(gif::GIFClipboardFormat), "GIF Image");
    EXPECT_EQ(formats[1], platform::CF_BITMAP);
    EXPECT_EQ(*platform::Clipboard().GetAsHandle(gif::GIFClipboardFormat), file);

    // A picture container takes the first format it knows: the GIF.
    platform::TPicture picture;
    picture.LoadFromClipboard();
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TGIFImage");
    // The cast relies on the class name checked just above.
    EXPECT_EQ(static_cast<TGIFImage*>(picture.Graphic())->Frames().ItemCount(), 2);

    // Directly, by format: the GIF data, a bitmap, anything else refused.
    TGIFImage back, loaded;
    // With no handle passed, the data has to come from the clipboard itself.
    back.LoadFromClipboardFormat(gif::GIFClipboardFormat, nullptr, nullptr);
    platform::TMemoryStream stream(file);
    loaded.LoadFromStream(stream);
    // Both images were read from the same bytes and are written again, so changes that loading and
    // saving make by themselves do not count as a difference.
    EXPECT_EQ(FileBytes(back), FileBytes(loaded));
    back.LoadFromClipboardFormat(platform::CF_BITMAP, nullptr, nullptr);
    EXPECT_EQ(back.Frames().ItemCount(), 1);
    EXPECT_EQ(back.Width(), 5);
    try {
        back.LoadFromClipboardFormat(platform::CF_ENHMETAFILE, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported clipboard format");
    }

    // An empty image places nothing.
    platform::Clipboard().Clear();
    TGIFImage empty;
    platform::Clipboard().Assign(empty);
    EXPECT_TRUE(platform::Clipboard().Formats().empty());
}

// A clipboard that refuses every block.
class RefusingClipboard : public platform::TMemoryClipboard {
public:
    // The block is dropped and the base class never sees it, so storing fails at the first format.
    bool SetData(platform::TClipboardFormat, platform::TClipboardBlock) override { return false; }
};

TEST(ImageClipboard, ARefusedBlockIsReported) {
    gif::RegisterGIFImageKind();
    platform::SetClipboardBackend(std::make_unique<RefusingClipboard>());
    TGIFImage image;
    TwoFrames(image);
    try {
        platform::Clipboard().Assign(image);
        ADD_FAILURE() << "no error";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Failed to store GIF on clipboard");
    }
    // The error must not leave the clipboard open for the next user.
    EXPECT_FALSE(platform::Clipboard().IsOpen());
    platform::SetClipboardBackend(nullptr);
}

TEST(ImageKind, APictureLoadsAGifByItsExtension) {
    gif::RegisterGIFImageKind();
    gif::RegisterGIFImageKind();  // again: nothing changes
    TGIFImage image;
    TwoFrames(image);
    // The process id keeps test runs at the same time apart. The mixed case of the extension shows
    // that the lookup ignores case, as the kind is listed under "gif".
    const auto path = std::filesystem::temp_directory_path() / ("scribbet-kind-" + std::to_string(::getpid()) + ".GiF");
    image.SaveToFile(path.string());
    platform::TPicture picture;
    picture.LoadFromFile(path.string());
    // Removed before the checks, so a failed assertion leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TGIFImage");
    EXPECT_EQ(static_cast<TGIFImage*>(picture.Graphic())->Frames().ItemCount(), 2);
    bool listed = false;
    for (const auto& format : platform::TPicture::FileFormats())
        if (format.Extension == "gif" && format.Description == "GIF Image") listed = true;
    EXPECT_TRUE(listed);
}

}  // namespace
