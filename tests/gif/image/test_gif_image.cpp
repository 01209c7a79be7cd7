// The image object: defaults, frames, size, whole-file reading and writing
// with their progress notifications.
#include <gtest/gtest.h>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_render.h"
#include "platform/palette.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Drives TGIFImage through building, saving, loading and its read limits, comparing exact messages
// and counts. Frame makes small two-colour frames, ProgressLog turns each OnProgress call into one
// line of text, and RepeatedFrames builds long files out of one saved frame for LoadError to read.
// The log's handler keeps a pointer to the log, so the log must stay in place while the image may
// still report.
struct ProgressLog {
    std::vector<std::string> calls;
    void Attach(gif::TGIFImage& image) {
        image.OnProgress = [this](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool redraw,
                                  const platform::TRect& r, const std::string& message) {
            const char* s = stage == platform::TProgressStage::psStarting  ? "start"
                            : stage == platform::TProgressStage::psRunning ? "run"
                                                                           : "end";
            EXPECT_EQ(r, (platform::TRect{0, 0, 0, 0}));
            calls.push_back(std::string(s) + " " + std::to_string(percent) + (redraw ? " redraw " : " ") + message);
        };
    }
};

// The caller still has to add the frame to the image; its pixels stay as ApplyBounds leaves them.
std::unique_ptr<gif::TGIFSubImage> Frame(gif::TGIFImage& image, int w, int h) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, w, h);
    frame->LocalColorMap().AppendColor(platform::clBlack);
    frame->LocalColorMap().AppendColor(platform::clWhite);
    return frame;
}

TEST(GifImage, Defaults) {
    gif::TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.PaintOptions, 0x060F);
    EXPECT_EQ(image.ReductionMethod, gif::rdWebSafe);
    EXPECT_EQ(image.QuantizeBits, 8);
    EXPECT_EQ(image.DitherKind, gif::dkNearest);
    EXPECT_EQ(image.EncoderKind, 0);
    EXPECT_EQ(image.PlaybackSpeed, 100);
    EXPECT_EQ(image.PaintBackground, platform::clNone);
    EXPECT_EQ(image.PainterPriority, platform::TThreadPriority::tpNormal);
    EXPECT_STREQ(image.ClassName(), "TGIFImage");

    gif::TGIFImage other;
    EXPECT_TRUE(image.Equals(&image));
    EXPECT_FALSE(image.Equals(&other));
    image.ReportWarning(&image, 1, "dropped without a handler");

    // Dithering follows the options and the display.
    EXPECT_EQ(image.DitherWanted(), gif::PaletteDisplay);
    // With this flag off, paDither alone decides, whatever the display.
    image.PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paDitherOnPaletteDisplay);
    EXPECT_TRUE(image.DitherWanted());
    image.PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paDither);
    EXPECT_FALSE(image.DitherWanted());
}

TEST(GifImage, AddFrameAndSize) {
    gif::TGIFImage image;
    int changes = 0;
    image.OnChange = [&](platform::TObject*) { ++changes; };
    auto frame = Frame(image, 10, 8);
    // The pointer is taken before the move, which empties frame.
    gif::TGIFSubImage* raw = frame.get();
    EXPECT_EQ(image.AddFrame(std::move(frame)), 0);
    EXPECT_EQ(image.Frames().FrameAt(0), raw) << "the frame itself is taken";
    EXPECT_EQ(image.AddFrame(Frame(image, 4, 4)), 1);
    EXPECT_EQ(changes, 2);

    platform::TPersistent persistent;
    try {
        // The raw-pointer form refuses an object that is not a frame, and the frame count below
        // stays at 2.
        image.AddFrame(&persistent);
        FAIL();
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Object type not supported for operation");
    }
    EXPECT_EQ(image.Frames().ItemCount(), 2);

    EXPECT_EQ(image.Width(), 10);
    changes = 0;
    try {
        // The widest frame is 10, so 9 is refused and 10 is the smallest width allowed.
        image.SetWidth(9);
        FAIL();
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Image width too small for contained frames");
    }
    EXPECT_EQ(image.Width(), 10);
    image.SetWidth(10);
    EXPECT_EQ(changes, 0) << "the same width sends no change";
    image.SetHeight(300);
    EXPECT_EQ(image.Height(), 300);
    // Only the new height counts: the refused width of 9 and the unchanged 10 sent nothing.
    EXPECT_EQ(changes, 1);
    try {
        image.SetHeight(7);
        FAIL();
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Image height too small for contained frames");
    }

    image.Reset();
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.GlobalColorTable().EntryCount(), 0);
}

TEST(GifImage, SaveAndLoadReportProgress) {
    gif::TGIFImage image;
    image.AddFrame(Frame(image, 3, 3));
    image.AddFrame(Frame(image, 3, 3));
    image.AddFrame(Frame(image, 3, 3));
    ProgressLog log;
    log.Attach(image);
    platform::TMemoryStream file;
    image.SaveToStream(file);
    // Three frames give one running call each, with the share done rounded to the nearest percent:
    // 1/3 is 33 and 2/3 is 67.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0 Saving...", "run 33 Saving...", "run 67 Saving...",
                                                   "run 100 Saving...", "end 100 redraw Saving..."}));

    gif::TGIFImage back;
    ProgressLog loadLog;
    loadLog.Attach(back);
    // Saving leaves the position at the end, and loading starts from the current position.
    file.SetPosition(0);
    back.LoadFromStream(file);
    ASSERT_EQ(back.Frames().ItemCount(), 3);
    ASSERT_EQ(loadLog.calls.size(), 5u);
    EXPECT_EQ(loadLog.calls.front(), "start 0 Loading...");
    EXPECT_EQ(loadLog.calls.back(), "end 100 redraw Loading...");
    // The percentage of a running call is not fixed here, only its kind.
    EXPECT_EQ(loadLog.calls[3].rfind("run ", 0), 0u);
}

TEST(GifImage, FailedLoadRestoresThePositionAndKeepsEarlierFrames) {
    gif::TGIFImage image;
    image.AddFrame(Frame(image, 2, 2));
    image.AddFrame(Frame(image, 2, 2));
    platform::TMemoryStream file;
    // Bytes ahead of the image make its start 4 rather than 0, so restoring the position can be
    // told from rewinding the stream.
    file.WriteBuffer("junk", 4);
    image.SaveToStream(file);
    Bytes bytes = file.Bytes();
    // Cut the second frame's descriptor short.
    std::size_t second = 0;
    // 0x2C opens an image descriptor. The search runs from the end, past the trailer byte, so the
    // first hit is the second frame's.
    for (std::size_t i = bytes.size() - 2; i > 0; --i)
        if (bytes[i] == 0x2C) {
            second = i;
            break;
        }
    // Keeps the separator and 4 of the 9 descriptor bytes, the left and top fields, so the data
    // ends before the width.
    bytes.resize(second + 5);

    platform::TMemoryStream cut(bytes);
    cut.SetPosition(4);
    gif::TGIFImage back;
    ProgressLog log;
    log.Attach(back);
    try {
        back.LoadFromStream(cut);
        FAIL();
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
    EXPECT_EQ(cut.Position(), 4);
    // The first frame was complete and stays; the failed load ends at 0 percent instead of 100.
    EXPECT_EQ(back.Frames().ItemCount(), 1);
    EXPECT_EQ(log.calls.back(), "end 0 redraw Loading...");
}

}  // namespace

// ---- Read limits

namespace {

// A file of `count` blank w x h frames: the first frame's bytes as our writer
// makes them, repeated.
Bytes RepeatedFrames(int w, int h, int count) {
    gif::TGIFImage image;
    image.AddFrame(Frame(image, w, h));
    platform::TMemoryStream one;
    image.SaveToStream(one);
    const auto* data = static_cast<const std::uint8_t*>(one.Memory());
    const auto size = static_cast<std::size_t>(one.Size());
    // The signature and version take 6 bytes and the screen descriptor 7.
    const std::size_t headerSize = 13;  // no global table: the frame has its own
    Bytes out(data, data + headerSize);
    // The last byte of the saved file is the trailer 0x3B; it is left out of each copy and written
    // once at the end.
    for (int i = 0; i < count; ++i) out.insert(out.end(), data + headerSize, data + size - 1);
    out.push_back(0x3B);
    return out;
}

// Returns the message of a failed load and an empty text for success. Errors other than
// GIFException pass through and fail the test.
std::string LoadError(gif::TGIFImage& image, const Bytes& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        image.LoadFromStream(stream);
    } catch (const gif::GIFException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(GifImageLimits, LongScreenRecordingLoadsUnderTheDefaultTotal) {
    // 900 frames of 640 x 480: more pixels than one frame may hold, far
    // below the default total.
    const Bytes file = RepeatedFrames(640, 480, 900);
    // That is 900 * 307200 = 276480000 pixels in all.
    gif::TGIFImage image;
    EXPECT_EQ(LoadError(image, file), "");
    EXPECT_EQ(image.Frames().ItemCount(), 900);
}

TEST(GifImageLimits, EachLimitNamesItselfAndItsValue) {
    const Bytes file = RepeatedFrames(10, 10, 3);
    {
        gif::TGIFImage image;
        // Two frames make 200 pixels; the third would bring 300 and is refused.
        image.MaxTotalPixels = 250;
        EXPECT_EQ(LoadError(image, file), "Image too large to load: the frames exceed the image limit of 250 pixels");
        EXPECT_EQ(image.Frames().ItemCount(), 2) << "frames read before the limit stay";
    }
    {
        gif::TGIFImage image;
        image.MaxFramePixels = 99;
        EXPECT_EQ(LoadError(image, file),
                  "Image too large to load: a frame of 100 pixels exceeds the frame limit of 99 pixels");
    }
    {
        gif::TGIFImage image;
        // One frame is 10 * 10 = 100 pixels and three are 300, so both limits are met exactly.
        image.MaxFramePixels = 100;
        image.MaxTotalPixels = 300;
        EXPECT_EQ(LoadError(image, file), "") << "limits are inclusive";
    }
    {
        gif::TGIFImage image;
        image.MaxFramePixels = image.MaxTotalPixels = 0;
        EXPECT_EQ(LoadError(image, file), "") << "0 is unlimited";
    }
    {
        // A second read starts counting again.
        gif::TGIFImage image;
        // A count kept from the first read would reach 600 and fail the second.
        image.MaxTotalPixels = 300;
        EXPECT_EQ(LoadError(image, file), "");
        EXPECT_EQ(LoadError(image, file), "");
    }
}

// ---- Palette

TEST(GifImagePalette, GlobalTableThenFirstFrameThenReentry) {
    gif::TGIFImage image;
    EXPECT_EQ(image.Palette(), nullptr) << "no frames, no tables";

    // A frame without a table of its own renders in the global table's colours.
    image.GlobalColorTable().AppendColor(platform::clRed);
    image.GlobalColorTable().AppendColor(platform::clLime);
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, 2, 1);
    frame->RowPointer(0)[1] = 1;
    // AddFrame takes over the frame object itself, so this reference stays valid after the move.
    gif::TGIFSubImage& f = *frame;
    image.AddFrame(std::move(frame));
    gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(f);
    ASSERT_TRUE(bitmap);
    platform::TPaletteEntry entries[2]{};
    ASSERT_EQ(platform::GetPaletteEntries(bitmap->Palette(), 0, 2, entries), 2);
    // Entry 1 is lime, not the red of entry 0, so the order of the table is kept.
    EXPECT_EQ(entries[1].peGreen, 255);
    EXPECT_EQ(entries[1].peRed, 0);

    // Without any table the question comes back to the image.
    image.GlobalColorTable().ResetTable();
    // The frame's rendered bitmap and the image's palette are let go along with the table, so the
    // question has to be answered afresh.
    f.ReleaseBitmap();
    image.SetPalette(nullptr);
    try {
        image.Palette();
        ADD_FAILURE() << "no error";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
    // The guard is released on the way out: a table given later answers.
    image.GlobalColorTable().AppendColor(platform::clBlue);
    EXPECT_NE(image.Palette(), nullptr);
}
