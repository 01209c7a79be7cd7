// Saving and copying as GIF: the frames, their extensions and delays, what
// a failure leaves, and the file against the command line's encoder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "board_fixture.h"
#include "gif/format/gif_extension.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_render.h"
#include "platform/exceptions.h"
#include "platform/thread.h"
#include "support/composed_pictures.h"
#include "support/test_support.h"

namespace {

using apptest::Board;
using apptest::Difference;
using platform::TBitmap;
namespace fs = std::filesystem;

// Registration happens in this variable's initialiser, so the environment is in place before gtest
// starts the first test. The pointer is not read again, and gtest takes ownership of the object
// and deletes it, so nothing here may free it.
[[maybe_unused]] const auto* const kPictureKinds = ::testing::AddGlobalTestEnvironment(new apptest::PictureKinds);

// Directory iteration has no fixed order, so the names are sorted to let a test compare them with
// a literal list. Folders are listed too, which is how a stray temporary file or a replaced folder
// shows up as a difference.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes at most six bytes, the length of a GIF signature. A shorter file gives a shorter string,
// so the comparison fails cleanly and no read runs past the end.
std::string Signature(const fs::path& file) {
    std::vector<std::uint8_t> bytes = testsupport::ReadFile(file);
    return std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(6, bytes.size()));
}

// The message of what fn raises, empty when it raises nothing.
template <typename Fn>
std::string ErrorOf(Fn fn) {
    // Exceptions derived from std::exception end here and their text becomes the result; anything
    // else passes through to gtest. An exception with an empty text would look like success.
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(FrameDelay, FollowsTheTableWithItsStepAt30) {
    // The pairs 29/30 and 89/90 sit on both sides of the two places where the rule changes. Below
    // 30 the delay stays 30; from 30 on the values fit 100 - n, so 31 gives 69 and 89 gives 11,
    // until 90 reaches the floor of 10, which 500 still has.
    const struct {
        int n, delay;
    } cases[] = {{0, 30}, {1, 30}, {29, 30}, {30, 70}, {31, 69}, {60, 40}, {89, 11}, {90, 10}, {500, 10}};
    for (const auto& c : cases) EXPECT_EQ(app::TMainForm::FrameDelayFor(c.n), c.delay) << "n=" << c.n;
}

TEST(SaveGif, OptionOffWritesTheBoardAsOnePlainFrame) {
    const fs::path dir = testsupport::TempDir();
    Board b(300, 140);
    b.Strokes(4);
    // One step back from four strokes leaves the board on the third state. The comparison further
    // down therefore shows that the file holds what is on the board, not the newest snapshot.
    b.form.SpeedButton4Click();
    b.view.saveAnswer = (dir / "board.gif").string();
    b.form.ToolButton3Click();
    EXPECT_EQ(b.view.saveAsked, 1);
    EXPECT_EQ(b.view.minimized, 0);
    EXPECT_EQ(b.view.processed, 0);
    EXPECT_EQ(Signature(dir / "board.gif"), "GIF87a");

    // The file is read back into a fresh image, so the checks below see what reached the disk and
    // not what the exporter held in memory.
    gif::TGIFImage saved;
    saved.LoadFromFile((dir / "board.gif").string());
    ASSERT_EQ(saved.Frames().ItemCount(), 1);
    EXPECT_EQ(saved.Width(), 300);
    EXPECT_EQ(saved.Height(), 140);
    gif::TGIFSubImage& frame = *saved.Frames().FrameAt(0);
    // This goes with the GIF87a signature above: extension blocks came with 89a, so a frame
    // carrying one would need the newer signature.
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
    auto pixels = gif::FrameBitmap(frame);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Difference(*pixels, *b.form.Board()), "");
    EXPECT_EQ(b.view.progressEnded, 1);
    // The folder must hold the chosen name and nothing else, so a temporary file left by the save
    // would fail here.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"board.gif"});
}

TEST(SaveGif, OptionOnWritesSnapshotsOneToThePositionWithLoopAndDelays) {
    const fs::path dir = testsupport::TempDir();
    Board b;
    b.Strokes(5);
    b.form.SpeedButton4Click();
    b.form.SpeedButton4Click();  // position 3 of 5
    b.form.GIF1Click();
    // Board() hands out the form's live bitmap, so a copy is taken before the export to have
    // something independent to compare with afterwards.
    auto board = apptest::Copy(*b.form.Board());
    b.view.saveAnswer = (dir / "anim.gif").string();
    b.form.ToolButton3Click();
    // The animated path lets the window process its messages once, while the single-frame save
    // above expects none.
    EXPECT_EQ(b.view.processed, 1);
    EXPECT_EQ(Signature(dir / "anim.gif"), "GIF89a");

    gif::TGIFImage saved;
    saved.LoadFromFile((dir / "anim.gif").string());
    ASSERT_EQ(saved.Frames().ItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        gif::TGIFSubImage& frame = *saved.Frames().FrameAt(i);
        const gif::TGIFExtensionList& extensions = frame.ExtensionBlocks();
        // The first frame carries two blocks, the loop block at index 0 and the graphic control at
        // index 1. Later frames carry the control block alone, so theirs is at index 0.
        ASSERT_EQ(extensions.ItemCount(), i == 0 ? 2 : 1) << "frame " << i;
        if (i == 0) {
            auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(extensions.ExtensionAt(0));
            ASSERT_NE(loop, nullptr);
            // By the Netscape loop convention a count of 0 means the animation repeats without
            // end.
            EXPECT_EQ(loop->LoopCount, 0);
        }
        auto* control = dynamic_cast<gif::TGIFGraphicControlExtension*>(extensions.ExtensionAt(i == 0 ? 1 : 0));
        ASSERT_NE(control, nullptr) << "frame " << i;
        // Three frames are below the step at 30, so each gets the flat delay of 30 from the table.
        EXPECT_EQ(control->DelayHundredths(), 30) << "frame " << i;
        auto pixels = gif::FrameBitmap(frame);
        ASSERT_NE(pixels, nullptr);
        // Frames count from 0 and snapshots from 1: frame 0 is snapshot 1, and frame 2 is snapshot
        // 3, the current position.
        EXPECT_EQ(Difference(*pixels, b.Snapshot(i + 1)), "") << "frame " << i;
    }
    // Exporting changes neither the history nor the board.
    EXPECT_EQ(b.form.HistoryCount(), 5);
    EXPECT_EQ(b.form.HistoryPos, 3);
    EXPECT_EQ(Difference(*b.form.Board(), *board), "");
    // The image's own stages reached the window.
    bool converting = false;
    // Matches are gathered over all reports, so other stages may come before or after this one
    // without failing the test.
    for (const auto& p : b.view.progress) converting |= p.message == "Converting...";
    EXPECT_TRUE(converting);
}

TEST(SaveGif, OneSnapshotGivesOneFrameWithLoopAndDelay30) {
    const fs::path dir = testsupport::TempDir();
    Board b;
    // One stroke is the smallest history that can be animated. Its frame is both first and last,
    // and must still carry the loop block and a delay.
    b.Strokes(1);
    b.form.GIF1Click();
    b.view.saveAnswer = (dir / "one.gif").string();
    b.form.ToolButton3Click();
    gif::TGIFImage saved;
    saved.LoadFromFile((dir / "one.gif").string());
    ASSERT_EQ(saved.Frames().ItemCount(), 1);
    const gif::TGIFExtensionList& extensions = saved.Frames().FrameAt(0)->ExtensionBlocks();
    ASSERT_EQ(extensions.ItemCount(), 2);
    EXPECT_NE(dynamic_cast<gif::TGIFAppExtNSLoop*>(extensions.ExtensionAt(0)), nullptr);
    auto* control = dynamic_cast<gif::TGIFGraphicControlExtension*>(extensions.ExtensionAt(1));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->DelayHundredths(), 30);
}

TEST(SaveGif, EmptyHistoryWithTheOptionOnFailsAndCreatesNoFile) {
    const fs::path dir = testsupport::TempDir();
    Board b;
    b.form.GIF1Click();
    b.view.saveAnswer = (dir / "none.gif").string();
    // With no snapshots the export fails on fetching the first list entry, hence index 0 in the
    // message. The folder must still be empty, which shows that no target was created before the
    // failure.
    EXPECT_EQ(ErrorOf([&] { b.form.ToolButton3Click(); }), "List index out of bounds (0)");
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_EQ(b.view.minimized, 0);
    // The progress display is ended once although the export raised, so the window is not left
    // showing a running operation.
    EXPECT_EQ(b.view.progressEnded, 1);
}

TEST(SaveGif, AFailedExportLeavesAnExistingFileAsItWas) {
    const fs::path dir = testsupport::TempDir();
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    testsupport::WriteFile(dir / "keep.gif", old);
    Board b;
    // The option is on with an empty history, which makes the export raise. The old bytes and the
    // folder listing then show that the target was neither truncated nor joined by a second file.
    b.form.GIF1Click();
    b.view.saveAnswer = (dir / "keep.gif").string();
    EXPECT_NE(ErrorOf([&] { b.form.ToolButton3Click(); }), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "keep.gif"), old);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"keep.gif"});
}

TEST(SaveGif, OverwritesWithoutAQuestionKeepingModeAndLinks) {
    const fs::path dir = testsupport::TempDir();
    testsupport::WriteFile(dir / "target.gif", {'x'});
    // 0640 differs from the 0644 a new file gets under the usual mask, so a kept mode can be told
    // from a freshly created one.
    fs::permissions(dir / "target.gif", fs::perms(0640));
    // The link's target is relative and is resolved against the folder the link is in, so the link
    // works wherever the temporary folder lies.
    fs::create_symlink("target.gif", dir / "link.gif");
    Board b;
    b.Strokes(2);
    b.view.saveAnswer = (dir / "link.gif").string();
    b.form.ToolButton3Click();
    // Saving through the link must write to what it points at. Putting a new file in the link's
    // place would leave target.gif with its old content and turn the link into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.gif"));
    EXPECT_EQ(Signature(dir / "target.gif"), "GIF87a");
    EXPECT_EQ(fs::status(dir / "target.gif").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.gif", "target.gif"}));

    // A new file gets the mode creating it would give.
    b.view.saveAnswer = (dir / "new.gif").string();
    // The mask belongs to the whole process. It is set to 022 so that the result does not depend
    // on the user's setting: 0666 without 022 is 0644. The call returns the old mask, which is put
    // back after the save.
    const mode_t mask = ::umask(022);
    b.form.ToolButton3Click();
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "new.gif").permissions() & fs::perms::all, fs::perms(0644));
}

TEST(SaveGif, AFolderThatTakesNoFileIsReportedWithTheName) {
    const fs::path dir = testsupport::TempDir();
    // A regular file used as a parent folder fails for a different reason than a folder that does
    // not exist. Both cases must end in the same message with the full name.
    testsupport::WriteFile(dir / "plain", {'x'});
    Board b;
    b.Strokes(1);
    for (const fs::path& name : {dir / "missing" / "a.gif", dir / "plain" / "a.gif"}) {
        b.view.saveAnswer = name.string();
        EXPECT_EQ(ErrorOf([&] { b.form.ToolButton3Click(); }), "Cannot create file " + name.string());
    }
    // A folder under the chosen name: the rename fails, nothing is left.
    fs::create_directory(dir / "taken.gif");
    b.view.saveAnswer = (dir / "taken.gif").string();
    EXPECT_EQ(ErrorOf([&] { b.form.ToolButton3Click(); }), "Cannot create file " + (dir / "taken.gif").string());
    // The folder that blocked the name is still there, and no temporary file lies beside it.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"plain", "taken.gif"}));
}

TEST(SaveGif, CancelledDialogDoesNothing) {
    Board b;
    b.Strokes(1);
    // No saveAnswer has been set, which stands for a cancelled dialog. The dialog is asked once
    // and progressEnded stays 0, so no export was begun.
    b.form.ToolButton3Click();
    EXPECT_EQ(b.view.saveAsked, 1);
    EXPECT_EQ(b.view.progressEnded, 0);
    EXPECT_TRUE(b.view.errors.empty());
}

TEST(CopyGif, PlacesTheGifFirstThenTheBitmapAndMinimises) {
    Board b;
    b.Strokes(3);
    b.form.GIF1Click();
    b.form.ToolButton2Click();
    EXPECT_EQ(b.view.minimized, 1);
    std::vector<platform::TClipboardFormat> formats = apptest::ClipboardFormats();
    // Stopping here keeps the two index reads below in range. Further formats after the first two
    // are allowed.
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0], gif::GIFClipboardFormat);
    EXPECT_EQ(formats[1], platform::CF_BITMAP);
    std::optional<platform::TClipboardBlock> bytes = platform::Clipboard().GetAsHandle(gif::GIFClipboardFormat);
    ASSERT_TRUE(bytes.has_value());
    gif::TGIFImage copied;
    platform::TMemoryStream stream(*bytes);
    copied.LoadFromStream(stream);
    // Decoding the clipboard's bytes shows that they form a complete GIF with one frame for each
    // of the three strokes.
    EXPECT_EQ(copied.Frames().ItemCount(), 3);
}

// With the compact option the clipboard's GIF is the smaller file, showing
// the same pictures as the default copy.
TEST(CopyGif, CompactPlacesTheSmallerGifShowingTheSamePictures) {
    Board b;
    b.Strokes(4);
    b.form.GIF1Click();
    // Uses EXPECT because gtest's ASSERT macros return without a value, which a lambda with a
    // result cannot do. If the format is absent, an empty block is returned and the later
    // comparisons fail.
    auto copied = [&] {
        b.form.ToolButton2Click();
        std::optional<platform::TClipboardBlock> bytes = platform::Clipboard().GetAsHandle(gif::GIFClipboardFormat);
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(platform::TClipboardBlock{});
    };
    // Compares composed pictures, not raw frames, because two encodings may store different frame
    // data and still show the same animation.
    auto pictures = [](const platform::TClipboardBlock& bytes) {
        gif::TGIFImage image;
        platform::TMemoryStream stream(bytes);
        image.LoadFromStream(stream);
        return testsupport::ComposedPictures(image);
    };
    // The first copy is kept by value, since the second one replaces the clipboard's content.
    const platform::TClipboardBlock plain = copied();
    b.form.CompactGifClick();
    EXPECT_TRUE(b.view.compactGif);
    const platform::TClipboardBlock compact = copied();
    EXPECT_LT(compact.size(), plain.size());
    const auto want = pictures(plain);
    // Fixes the count at one picture per stroke, so two empty results cannot pass as equal.
    EXPECT_EQ(want.size(), 4u);
    EXPECT_EQ(pictures(compact), want);
}

TEST(CopyGif, AFailureStillMinimisesAndLeavesTheClipboardAlone) {
    auto picture = apptest::Filled(3, 3, platform::clRed);
    // A known picture is put on the clipboard first, so that a copy which cleared it before
    // failing would change the list of formats.
    apptest::PutOnClipboard(*picture);
    const std::vector<platform::TClipboardFormat> before = apptest::ClipboardFormats();
    Board b;
    b.form.GIF1Click();
    EXPECT_EQ(ErrorOf([&] { b.form.ToolButton2Click(); }), "List index out of bounds (0)");
    // Copying minimises the window even when the export raises, unlike saving, which leaves it as
    // it is on the same error.
    EXPECT_EQ(b.view.minimized, 1);
    EXPECT_EQ(b.view.progressEnded, 1);
    EXPECT_EQ(apptest::ClipboardFormats(), before);
}

// Rendering reports progress under the frame's cache lock (gif/render/
// frame_render.h): a handler that waits for another thread's step in the
// main thread, serving the main thread's queue meanwhile, still lets the
// export finish.
TEST(CopyGif, AProgressHandlerWaitingOnTheMainThreadCannotDeadlockTheExport) {
    const fs::path dir = testsupport::TempDir();
    Board b;
    b.Strokes(3);
    b.form.GIF1Click();
    // A plain int is enough: the increment runs in the main thread through Synchronize, and the
    // main thread is also the one that reads it.
    int served = 0;
    b.view.onProgress = [&] {
        // Written by the worker and read by the loop below in the main thread, so it has to be
        // atomic.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // Synchronize blocks the worker until the main thread has run the step. The handler
            // must therefore keep serving the queue; waiting without doing so would leave both
            // threads stuck.
            platform::Synchronize([&] { ++served; });
            done = true;
        });
        while (!done) platform::CheckSynchronize(1);
        // Joining is right only after the loop has seen done. Earlier, the main thread would block
        // here while the worker still waited for its step to be served.
        worker.join();
    };
    b.view.saveAnswer = (dir / "anim.gif").string();
    b.form.ToolButton3Click();
    b.form.ToolButton2Click();
    EXPECT_GT(served, 0);
    // Makes sure that the reports made while rendering reached the handler; without one of them
    // the test would pass without touching the case it is about.
    bool rendering = false;
    for (const auto& p : b.view.progress) rendering |= p.message == "Rendering...";
    EXPECT_TRUE(rendering);
    gif::TGIFImage saved;
    saved.LoadFromFile((dir / "anim.gif").string());
    EXPECT_EQ(saved.Frames().ItemCount(), 3);
}

TEST(PreviewGif, HandsTheExportImageToTheWindowAndChangesNothing) {
    Board b;
    b.Strokes(4);
    b.form.SpeedButton4Click();
    b.form.GIF1Click();
    b.form.N21Click();
    ASSERT_NE(b.view.preview, nullptr);
    // Four strokes and one step back leave position 3, so the preview has three frames, the same
    // range a save would write.
    EXPECT_EQ(b.view.preview->Frames().ItemCount(), 3);
    // The window keeps the image after the click has returned, so it must arrive with no progress
    // handler attached.
    EXPECT_FALSE(b.view.preview->OnProgress);
    EXPECT_EQ(b.form.HistoryCount(), 4);
    EXPECT_EQ(b.form.HistoryPos, 3);
    EXPECT_EQ(b.view.minimized, 0);
}

TEST(Errors, TheMessageBoxShowsTheTextAndASilentAbortNothing) {
    Board b;
    b.form.ShowException(platform::EInvalidGraphic("Unknown picture file extension (.txt)"));
    // EAbort is the exception that ends an operation without a message, so the list of errors must
    // still hold just the earlier text.
    b.form.ShowException(platform::EAbort());
    EXPECT_EQ(b.view.errors, std::vector<std::string>{"Unknown picture file extension (.txt)"});
}

// The pad's file and the command line's, from the same pictures: the
// snapshots written as BMP files and encoded by scribbet-gif.
#ifdef SCRIBBET_GIF_TOOL
void ExpectSameBytes(const fs::path& got, const fs::path& want) {
    std::vector<std::uint8_t> a = testsupport::ReadFile(got), b = testsupport::ReadFile(want);
    ASSERT_FALSE(b.empty()) << want;
    EXPECT_EQ(a.size(), b.size()) << got << " against " << want;
    EXPECT_TRUE(a == b) << got << " differs from " << want;
}

TEST(SaveGif, EqualsTheCommandLineEncoderByteForByte) {
    const fs::path dir = testsupport::TempDir();
    Board b(160, 100);
    // A colour off the web palette, a wide pen, filled ellipses.
    b.view.colorAnswer = platform::RGB(10, 200, 77);
    // Both colour buttons get the same answer, which must be set before the clicks because the
    // dialog returns it at once.
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton9);
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton8);
    b.form.N9Click(3);
    b.form.SpeedButton7Click();
    b.form.SpeedButton2Click();
    // Start points step 7 to the right and wrap at 140, so stroke 20 begins at x 0 again. Stroke
    // 30 runs from (70, 33) to (88, 60). The largest x is 133 + 18 = 151 and the largest y is 60,
    // so the points stay inside the 160 x 100 board.
    for (int i = 0; i < 31; ++i) b.Stroke({{(i * 7) % 140, 3 + i % 50}, {(i * 7) % 140 + 18, 30 + i % 60}});
    b.form.SpeedButton4Click();  // position 30: delay 70
    const std::string tool = SCRIBBET_GIF_TOOL;

    b.view.saveAnswer = (dir / "still.gif").string();
    b.form.ToolButton3Click();
    // The tool gets the board through a lossless BMP file, so any difference between the two GIFs
    // comes from the encoding and not from the input.
    b.form.Board()->SaveToFile((dir / "board.bmp").string());
    ASSERT_EQ(testsupport::RunProgram({tool, "encode", (dir / "still-cli.gif").string(), (dir / "board.bmp").string()}),
              0);
    ExpectSameBytes(dir / "still.gif", dir / "still-cli.gif");

    b.form.GIF1Click();
    b.view.saveAnswer = (dir / "anim.gif").string();
    b.form.ToolButton3Click();
    std::vector<std::string> argv = {tool, "encode", "--animate", (dir / "anim-cli.gif").string()};
    // Stops at the current position, so 30 files are written and the undone 31st stroke is left
    // out, as in the pad's own export. The order of the arguments is the order of the frames.
    for (int i = 1; i <= b.form.HistoryPos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "snapshot-%03d.bmp", i);
        b.Snapshot(i).SaveToFile((dir / name).string());
        argv.push_back((dir / name).string());
    }
    ASSERT_EQ(testsupport::RunProgram(argv), 0);
    ExpectSameBytes(dir / "anim.gif", dir / "anim-cli.gif");
}
#endif

}  // namespace
