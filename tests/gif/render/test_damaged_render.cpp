// Damaged and hostile files: whatever frames the reader keeps from them
// render (with their masks) and play through a painter without a crash or
// a hang. The files are the corpus's rejected ones (expected.tsv: rejected
// by either reference decoder), fuzzer finds among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gif/colour/gif_error.h"
#include "gif/image/compose_support.h"
#include "gif/render/frame_render.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Read limits keep the work per file small; a logical screen above the
// screen limit is not composed (its bitmaps alone would be the cost). The
// fuzzer finds include many screens of 32 x 65312 (2 M pixels): composed
// in a plain build; under the sanitizers, where making a bitmap of that
// size takes about a second, only smaller screens are.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t ScreenLimit = std::int64_t{1} << 20;
#else
constexpr std::int64_t ScreenLimit = std::int64_t{1} << 21;
#endif
constexpr std::int64_t FrameLimit = std::int64_t{1} << 22;
constexpr std::int64_t TotalLimit = std::int64_t{1} << 24;

std::vector<std::string> DamagedFiles(const fs::path& root) {
    std::vector<std::string> files;
    std::ifstream tsv(root / "expected.tsv");
    std::string line;
    std::getline(tsv, line);  // header
    while (std::getline(tsv, line)) {
        std::stringstream row(line);
        std::string file, giflib, pillow;
        std::getline(row, file, '\t');
        std::getline(row, giflib, '\t');
        std::getline(row, pillow, '\t');
        if (giflib.rfind("error:", 0) == 0 || pillow.rfind("error:", 0) == 0) files.push_back(file);
    }
    return files;
}

TEST(DamagedRender, RejectedCorpusFilesRenderAndCompose) {
    const fs::path root = testsupport::SharedDir() / "corpus";
    if (!fs::exists(root / "expected.tsv")) GTEST_SKIP() << "no corpus at " << root;
    const std::vector<std::string> files = DamagedFiles(root);
    ASSERT_GT(files.size(), 100u);

    int withFrames = 0, rendered = 0, composed = 0, shots = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const auto bytes = testsupport::ReadFile(root / name);
        gif::TGIFImage image;
        image.MaxFramePixels = FrameLimit;
        image.MaxTotalPixels = TotalLimit;
        platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        try {
            image.LoadFromStream(stream);
        } catch (const std::exception&) {
            // The frames read before the fault stay and are used below.
        }
        if (image.Frames().ItemCount() == 0) continue;
        ++withFrames;

        for (int i = 0; i < image.Frames().ItemCount(); ++i) {
            gif::TGIFSubImage& frame = *image.Frames().FrameAt(i);
            try {
                gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
                if (!bitmap) continue;
                ++rendered;
                EXPECT_EQ(bitmap->Width(), frame.ImageWidth());
                EXPECT_EQ(bitmap->Height(), frame.ImageHeight());
                if (gif::TGIFSubImage::BitmapRef mask = frame.FrameMask()) {
                    EXPECT_EQ(mask->Width(), frame.ImageWidth());
                    EXPECT_EQ(mask->Height(), frame.ImageHeight());
                }
            } catch (const std::exception& e) {
                // A clear error is acceptable; a crash is not.
                EXPECT_NE(std::string(e.what()), "") << "frame " << i;
            }
            frame.ReleaseBitmap();
            frame.ReleaseMask();
        }

        if (std::int64_t{image.Width()} * image.Height() > ScreenLimit) continue;
        try {
            composetest::Play play = composetest::PlayOnce(image, 30, false);
            EXPECT_FALSE(play.timedOut);
            ++composed;
            shots += static_cast<int>(play.shots.size());
        } catch (const gif::GIFException& e) {
            // No colour table anywhere: the palette question has no answer.
            EXPECT_EQ(std::string(e.what()), "No global or local color table defined");
        }
    }
    std::printf("%zu damaged files: %d kept frames, %d frames rendered, %d played (%d frames painted)\n", files.size(),
                withFrames, rendered, composed, shots);
    EXPECT_GT(rendered, 0);
    EXPECT_GT(shots, 0);
}

}  // namespace
