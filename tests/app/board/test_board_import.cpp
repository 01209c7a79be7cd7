// Opening picture files and pasting: snapshots, the animation option and
// what a failure keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board_fixture.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_render.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_limits.h"
#include "platform/stream.h"
#include "support/bomb_pictures.h"
#include "support/test_support.h"

namespace {

using apptest::Board;
using apptest::Difference;
using apptest::Filled;
using platform::TBitmap;
using platform::TPoint;
namespace fs = std::filesystem;

// The initialiser registers the environment before gtest runs, and gtest deletes it at the end.
// The variable exists for that side effect alone.
[[maybe_unused]] const auto* const kPictureKinds = ::testing::AddGlobalTestEnvironment(new apptest::PictureKinds);

// One frame to be written: its place on the GIF screen and its size in pixels. The import tests
// expect the size to survive and the place to be ignored.
struct FramePlan {
    int left, top, width, height;
    platform::TColor color;  // web-safe, so the frame keeps it exactly
};

// A GIF written by the library: one plain frame per plan entry on a screen
// that holds them all.
fs::path WriteGif(const fs::path& path, const std::vector<FramePlan>& plans) {
    gif::TGIFImage image;
    for (const FramePlan& p : plans) {
        auto bitmap = Filled(p.width, p.height, p.color);
        // A mark in the corner tells the frames' orientation apart.
        bitmap->Canvas().SetPixel(0, 0, platform::clBlack);
        // The position can be set only once the frame exists, so the index returned here is used
        // to fetch it from the image's list.
        int index = image.AddFrame(bitmap.get());
        gif::TGIFSubImage& frame = *image.Frames().FrameAt(index);
        frame.SetImageLeft(p.left);
        frame.SetImageTop(p.top);
    }
    image.SaveToFile(path.string());
    return path;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) { testsupport::WriteFile(path, bytes); }

TEST(OpenPicture, BmpGivesOneSnapshotAndTheBoardKeepsTheLoadedBitmap) {
    const fs::path dir = testsupport::TempDir();
    auto picture = Filled(50, 30, platform::RGB(0x33, 0x66, 0x99));
    // The mark is in the last row and column, away from the origin, so a picture loaded upside
    // down, mirrored or cut short would differ.
    picture->Canvas().SetPixel(49, 29, platform::clRed);
    // The upper-case extension checks that the file type is found without regard to case.
    picture->SaveToFile((dir / "picture.BMP").string());

    Board b;
    b.Strokes(3);
    b.view.openAnswer = (dir / "picture.BMP").string();
    b.form.N10Click();
    EXPECT_EQ(b.view.openAsked, 1);
    // The three strokes are gone: opening a picture starts a new history with the picture as its
    // single state.
    ASSERT_EQ(b.form.HistoryCount(), 1);
    EXPECT_EQ(b.form.HistoryPos, 1);
    EXPECT_EQ(Difference(b.Snapshot(1), *picture), "");
    ASSERT_NE(b.form.Board(), nullptr);
    EXPECT_EQ(Difference(*b.form.Board(), *picture), "");
    // Opening a still picture leaves the animation option off; the GIF test below expects it to be
    // switched on.
    EXPECT_FALSE(b.view.gif1);

    b.form.SpeedButton4Click();  // nothing to step back to
    EXPECT_EQ(b.form.HistoryPos, 1);
    EXPECT_EQ(Difference(*b.form.Board(), *picture), "");

    // Cancelling the dialog changes nothing.
    b.view.openAnswer.reset();
    b.form.N10Click();
    EXPECT_EQ(b.form.HistoryCount(), 1);
}

TEST(OpenPicture, JpegBecomesABitmapBoardThatCanBeDrawnOn) {
    const fs::path dir = testsupport::TempDir();
    auto picture = Filled(40, 24, platform::RGB(200, 40, 40));
    platform::TJPEGImage jpeg;
    jpeg.Assign(picture.get());
    jpeg.SaveToFile((dir / "photo.jpeg").string());

    Board b;
    b.view.openAnswer = (dir / "photo.jpeg").string();
    b.form.N10Click();
    ASSERT_EQ(b.form.HistoryCount(), 1);
    EXPECT_EQ(b.form.HistoryPos, 1);
    TBitmap* board = b.form.Board();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Width(), 40);
    EXPECT_EQ(board->Height(), 24);
    // Compared with the snapshot and not with the source picture, because JPEG is lossy and the
    // decoded colours may differ slightly.
    EXPECT_EQ(Difference(*board, b.Snapshot(1)), "");
    // Same pixels but separate objects. If the board were the snapshot itself, the stroke below
    // would also alter the recorded state.
    EXPECT_NE(board, &b.Snapshot(1));
    b.Stroke({{2, 2}, {20, 2}});
    EXPECT_EQ(b.form.HistoryCount(), 2);
}

TEST(OpenPicture, GifGivesOneSnapshotPerFrameAloneAtItsOwnSize) {
    const fs::path dir = testsupport::TempDir();
    // The offsets and sizes all differ, so a mix-up shows. The frames reach x 12 (5 + 7) and y 10
    // (1 + 9), so a 12 x 10 screen holds all three.
    const std::vector<FramePlan> plans = {{0, 0, 12, 10, platform::RGB(0xFF, 0, 0)},
                                          {3, 2, 6, 4, platform::RGB(0, 0, 0xFF)},
                                          {5, 1, 7, 9, platform::RGB(0, 0x99, 0)}};
    WriteGif(dir / "three.gif", plans);

    Board b;
    b.Strokes(2);
    b.view.openAnswer = (dir / "three.gif").string();
    b.form.N10Click();
    EXPECT_TRUE(b.form.GIF1Checked);
    EXPECT_TRUE(b.view.gif1);
    // The two strokes made before are replaced: three frames give three snapshots, and the
    // position is on the last one.
    ASSERT_EQ(b.form.HistoryCount(), 3);
    EXPECT_EQ(b.form.HistoryPos, 3);
    for (int i = 0; i < 3; ++i) {
        const FramePlan& p = plans[static_cast<std::size_t>(i)];
        // The expected picture is built from size and colour alone. Left and top are left out, as
        // a frame becomes a snapshot without being placed on the screen.
        auto want = Filled(p.width, p.height, p.color);
        want->Canvas().SetPixel(0, 0, platform::clBlack);
        EXPECT_EQ(Difference(b.Snapshot(i + 1), *want), "") << "frame " << i;
    }
    EXPECT_EQ(Difference(*b.form.Board(), b.Snapshot(3)), "");

    // Undo steps back frame by frame, the board taking each frame's size.
    b.form.SpeedButton4Click();
    EXPECT_EQ(b.form.HistoryPos, 2);
    EXPECT_EQ(Difference(*b.form.Board(), b.Snapshot(2)), "");
    b.form.SpeedButton4Click();
    EXPECT_EQ(Difference(*b.form.Board(), b.Snapshot(1)), "");
    // A third step back has nowhere to go from position 1, so the first frame stays.
    b.form.SpeedButton4Click();
    EXPECT_EQ(b.form.HistoryPos, 1);
}

TEST(OpenPicture, GifFramesSmallerThanTheScreenAreNotComposed) {
    const fs::path file = testsupport::DataDir() / "transparent-disposal-0-to-3.gif";
    Board b;
    b.view.openAnswer = file.string();
    b.form.N10Click();
    ASSERT_EQ(b.form.HistoryCount(), 4);
    // The file is decoded a second time, independently of the form, to give the expected frames.
    // Snapshot i is compared with frame i - 1, since frames count from 0.
    gif::TGIFImage reference;
    reference.LoadFromFile(file.string());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(b.Snapshot(i).Width(), 6) << i;
        EXPECT_EQ(b.Snapshot(i).Height(), 6) << i;
        auto frame = gif::FrameBitmap(*reference.Frames().FrameAt(i - 1));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Difference(b.Snapshot(i), *frame), "") << i;
    }
}

TEST(OpenPicture, GifWithoutFramesLeavesTheImageOnTheBoardAndDrawingFails) {
    // Header, 4x3 screen without a table, trailer.
    const fs::path file = testsupport::TempDir() / "empty.gif";
    WriteBytes(file, {'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0, 0, 0, 0x3B});
    Board b;
    b.Strokes(2);
    b.view.openAnswer = file.string();
    b.form.N10Click();
    // The option is switched on because the file is a GIF, even though it has no frame to add to
    // the history.
    EXPECT_TRUE(b.form.GIF1Checked);
    EXPECT_EQ(b.form.HistoryCount(), 0);
    EXPECT_EQ(b.form.HistoryPos, 0);
    // With no frames the GIF object itself stays on the board. It is not a bitmap, so it offers no
    // canvas, and the stroke below must raise.
    ASSERT_NE(b.form.Image1.Graphic(), nullptr);
    EXPECT_STREQ(b.form.Image1.Graphic()->ClassName(), "TGIFImage");
    try {
        b.Stroke({{1, 1}, {3, 3}});
        FAIL() << "drawing on a GIF picture did not fail";
    } catch (const platform::EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), platform::msg::ImageNotBitmap);
    }
}

TEST(OpenPicture, FailuresEmptyTheHistoryAndKeepTheBoard) {
    const fs::path dir = testsupport::TempDir();
    WriteBytes(dir / "notes.txt", {'h', 'i'});
    WriteBytes(dir / "broken.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9});
    WriteBytes(dir / "broken.jpg",
               {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9});
    fs::copy_file(testsupport::DataDir() / "truncated-in-descriptor.gif", dir / "broken.gif");
    fs::copy_file(testsupport::DataDir() / "lzw-cyclic-prefix.gif", dir / "cyclic.gif");
    // Bombs: a few bytes that declare 60,000 x 60,000 pixels are refused
    // from their headers with the limit's message.
    WriteBytes(dir / "bomb.png", testsupport::PngDeclaring(60000, 60000));
    WriteBytes(dir / "bomb.bmp", testsupport::BmpDeclaring(60000, 60000));
    WriteBytes(dir / "bomb.jpg", testsupport::JpegDeclaring(60000, 60000));
    // 60,000 x 60,000 is 3,600,000,000 pixels, above the limit and also above what a signed 32-bit
    // int can hold. All three formats must give the same text.
    const std::string bomb = std::string(platform::msg::ImageTooLarge) +
                             ": a picture of 60000 x 60000 pixels exceeds the limit of 268435456 pixels";
    struct Case {
        const char* file;
        std::string want;  // the whole message, or its start when it ends in '*'
    } cases[] = {
        {"notes.txt", "Unknown picture file extension (.txt)"},
        {"broken.bmp", platform::msg::InvalidBitmap},
        {"broken.jpg", "JPEG error #*"},
        {"broken.gif", "Premature end of data"},
        {"cyclic.gif", "Circular decoder table entry"},
        {"missing.bmp", "Cannot open file " + (dir / "missing.bmp").string()},
        {"bomb.png", bomb},
        {"bomb.bmp", bomb},
        {"bomb.jpg", bomb},
    };
    for (const Case& c : cases) {
        // Every case gets its own form, because a failed open empties the history and would spoil
        // the next case's starting state.
        Board b;
        b.Strokes(3);
        // Stepping back puts the board on the second of three states, so the copy below would show
        // it if a failure went back to the newest snapshot instead.
        b.form.SpeedButton4Click();
        auto before = apptest::Copy(*b.form.Board());
        b.view.openAnswer = (dir / c.file).string();
        std::string message;
        // The failures have different exception types, so the common base is caught and the text
        // alone is compared.
        try {
            b.form.N10Click();
        } catch (const std::exception& e) {
            message = e.what();
        }
        ASSERT_FALSE(message.empty()) << c.file << ": no error";
        // A trailing '*' turns the check into a prefix match: for \"JPEG error #*\" the first 12
        // characters count and the number after them is free. A message shorter than that simply
        // compares unequal.
        if (c.want.back() == '*')
            EXPECT_EQ(message.substr(0, c.want.size() - 1), c.want.substr(0, c.want.size() - 1)) << c.file;
        else
            EXPECT_EQ(message, c.want) << c.file;
        // The history is empty although the open failed, while the board keeps its picture. After
        // a failed open the two no longer belong together.
        EXPECT_EQ(b.form.HistoryCount(), 0) << c.file;
        EXPECT_EQ(b.form.HistoryPos, 0) << c.file;
        ASSERT_NE(b.form.Board(), nullptr) << c.file;
        EXPECT_EQ(Difference(*b.form.Board(), *before), "") << c.file;
    }
}

TEST(PastePicture, BitmapBeforeAnyReleaseLandsAtTheOrigin) {
    auto picture = Filled(8, 5, platform::RGB(0, 0x66, 0xCC));
    // Nothing has been clicked on the new board, so the release point is still (0, 0) and the
    // paste goes there.
    apptest::PutOnClipboard(*picture);
    Board b;
    b.form.N14Click();
    ASSERT_EQ(b.form.HistoryCount(), 1);
    EXPECT_EQ(b.form.HistoryPos, 1);
    TBitmap& board = *b.form.Board();
    // The board keeps its own width and is not shrunk to the pasted picture.
    EXPECT_EQ(board.Width(), 280);
    EXPECT_EQ(board.PixelColor(0, 0), platform::RGB(0, 0x66, 0xCC));
    // The 8 x 5 picture covers x 0 to 7 and y 0 to 4, so (7, 4) is its last pixel and (8, 5) the
    // first one past its corner.
    EXPECT_EQ(board.PixelColor(7, 4), platform::RGB(0, 0x66, 0xCC));
    EXPECT_EQ(board.PixelColor(8, 5), platform::clWhite);
    EXPECT_EQ(Difference(b.Snapshot(1), board), "");
    EXPECT_FALSE(b.form.GIF1Checked);
}

TEST(PastePicture, AfterUndosTheRightClickCutsTheTailAndThePasteFollows) {
    auto picture = Filled(6, 6, platform::RGB(0xFF, 0x99, 0));
    apptest::PutOnClipboard(*picture);
    Board b;
    b.Strokes(5);
    b.form.SpeedButton4Click();
    b.form.SpeedButton4Click();
    ASSERT_EQ(b.form.HistoryPos, 3);
    // The right-click that opens the menu is a release on the board.
    b.form.Image1MouseDown(100, 60);
    b.form.Image1MouseUp(100, 60);
    // Position 3 of 5: the release drops states 4 and 5 and records its own, giving 4 of 4. The
    // paste then adds the fifth.
    EXPECT_EQ(b.form.HistoryCount(), 4);
    EXPECT_EQ(b.form.HistoryPos, 4);
    b.form.N14Click();
    EXPECT_EQ(b.form.HistoryCount(), 5);
    EXPECT_EQ(b.form.HistoryPos, 5);
    EXPECT_EQ(b.form.Board()->PixelColor(100, 60), platform::RGB(0xFF, 0x99, 0));
    // A 6 x 6 picture placed at (100, 60) ends at (105, 65), so (106, 66) must still be white.
    EXPECT_EQ(b.form.Board()->PixelColor(105, 65), platform::RGB(0xFF, 0x99, 0));
    EXPECT_EQ(b.form.Board()->PixelColor(106, 66), platform::clWhite);
    EXPECT_EQ(Difference(b.Snapshot(5), *b.form.Board()), "");
}

TEST(PastePicture, ByShortcutAfterUndosTheUndoneStatesGo) {
    auto picture = Filled(4, 4, platform::clBlack);
    apptest::PutOnClipboard(*picture);
    Board b;
    b.Strokes(4);
    b.form.SpeedButton4Click();
    b.form.SpeedButton4Click();
    auto shown = apptest::Copy(*b.form.Board());
    b.form.N14Click();  // no release before it
    // Two steps back from 4 leave position 2. With no release to cut the tail, the paste drops
    // states 3 and 4 itself and becomes the new third state.
    EXPECT_EQ(b.form.HistoryCount(), 3);
    EXPECT_EQ(b.form.HistoryPos, 3);
    EXPECT_EQ(Difference(b.Snapshot(3), *b.form.Board()), "");
    b.form.SpeedButton4Click();
    // One step back from the paste must show the board as it was just before, which proves that
    // the state under it was kept.
    EXPECT_EQ(Difference(*b.form.Board(), *shown), "");
}

TEST(PastePicture, NothingUsableOnTheClipboardChangesNothing) {
    // The clipboard is shared by the tests in a process and others leave pictures on it, so it is
    // emptied first.
    platform::Clipboard().Clear();
    Board b;
    b.Strokes(2);
    auto before = apptest::Copy(*b.form.Board());
    try {
        b.form.N14Click();
        FAIL() << "paste from an empty clipboard did not fail";
    } catch (const platform::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), platform::msg::UnknownClipboardFormat);
    }
    // Unlike a failed open, a failed paste keeps the history as well as the board.
    EXPECT_EQ(b.form.HistoryCount(), 2);
    EXPECT_EQ(Difference(*b.form.Board(), *before), "");
}

TEST(PastePicture, CopyThenPasteTakesTheGifPathFrameByFrame) {
    Board b;
    b.Strokes(3);
    // The option is on for the copy so that the clipboard gets a GIF with one frame for each of
    // the three snapshots.
    b.form.GIF1Click();
    b.form.ToolButton2Click();
    const std::vector<platform::TClipboardFormat> formats = apptest::ClipboardFormats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front(), gif::GIFClipboardFormat);
    EXPECT_EQ(platform::GetClipboardFormatName(formats.front()), "GIF Image");

    b.form.GIF1Click();  // off: the paste switches it on again
    b.form.Image1MouseDown(40, 20);
    b.form.Image1MouseUp(40, 20);  // the right-click: a fourth snapshot
    ASSERT_EQ(b.form.HistoryPos, 4);
    std::vector<std::unique_ptr<TBitmap>> frames;
    // The frames and the board are copied before the paste, so the expected pictures are built
    // from data the form cannot change.
    for (int i = 1; i <= 3; ++i) frames.push_back(apptest::Copy(b.Snapshot(i)));
    auto board = apptest::Copy(*b.form.Board());

    b.form.N14Click();
    EXPECT_TRUE(b.form.GIF1Checked);
    EXPECT_TRUE(b.view.gif1);
    // Four snapshots and three pasted frames make seven; the paste appends to the history and does
    // not replace it as opening a file does.
    ASSERT_EQ(b.form.HistoryCount(), 7);
    EXPECT_EQ(b.form.HistoryPos, 7);
    // Each frame (a whole 280 x 128 board) drawn at the release point over
    // what the one before left.
    for (int i = 0; i < 3; ++i) {
        // The same bitmap is drawn on each time, so snapshot 5 holds frame 0, and snapshot 7 holds
        // all three in order. At (40, 20) a 280 x 128 frame is clipped to its top left 240 x 108
        // pixels.
        board->Canvas().Draw(40, 20, *frames[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Difference(b.Snapshot(5 + i), *board), "") << "frame " << i;
    }
    EXPECT_EQ(Difference(*b.form.Board(), *board), "");
}

}  // namespace
