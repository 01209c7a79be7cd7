// scribbet-gif encode and optimize on the shared drawing workloads: the
// files decode in giflib to our indices, ImageMagick and Pillow show the
// web-safe pictures we show, and the optimized animations stay within half
// as much again as gifsicle -O3's 22,464 bytes with the same composed
// frames. Skipped when ../shared/workloads is absent.
#include <gtest/gtest.h>

#include <algorithm>

#include "encode_support.h"
#include "tool_run.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "gif/format/peer_giflib.h"
#endif

namespace {

using namespace encodetest;
using clitest::Tool;
using clitest::ToolRun;

constexpr std::uintmax_t GifsicleO3Bytes = 22464;
constexpr std::uintmax_t SizeBound = GifsicleO3Bytes * 3 / 2;
constexpr int BoardFrames = 60;

fs::path Workloads() { return testsupport::SharedDir() / "workloads"; }

std::string BoardFrame(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", k);
    return (Workloads() / "board_frames" / name).string();
}

Bytes RgbOf(const Rgba& picture) {
    Bytes out(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        out[3 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 24);
        out[3 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] >> 16);
        out[3 * i + 2] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
    }
    return out;
}

// A PNG as opaque RGB bytes, each channel to its web-safe level.
Bytes WebSafeRgb(const std::string& path) {
    Rgba png = ReadPngRgba(path);
    for (std::uint32_t& p : png.pixels) p = WebSafe(p >> 8) << 8;
    return RgbOf(png);
}

// Composed frames as one RGB byte string each, by a peer writing them all
// to one raw file; empty when the peer is missing or fails.
std::vector<Bytes> PeerFrames(const std::vector<std::string>& argv, const fs::path& raw, std::size_t frameBytes) {
    if (testsupport::RunProgram(argv, raw.string()) != 0) return {};
    const Bytes all = testsupport::ReadFile(raw);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    if (all.size() % frameBytes != 0) frames.clear();
    return frames;
}

std::string ImageMagick() {
    if (fs::exists("/usr/bin/convert")) return "/usr/bin/convert";  // not a wrapper on the path
    return testsupport::HaveProgram("convert") ? "convert" : "";
}

bool HavePil() { return testsupport::RunProgram({"/usr/bin/python3", "-c", "import PIL.Image"}) == 0; }

constexpr const char* PilComposedRgb =
    "import sys\n"
    "from PIL import Image, ImageSequence\n"
    "with Image.open(sys.argv[1]) as im:\n"
    "    for frame in ImageSequence.Iterator(im):\n"
    "        sys.stdout.buffer.write(frame.convert('RGB').tobytes())\n";

// ImageMagick's and Pillow's composed frames of the file equal the wanted
// RGB pictures. ImageMagick reads only the frames named in magickFrames
// (all when empty), each alone: for files of whole opaque frames, where a
// frame alone is what is shown, that saves its slow composing.
void ExpectPeersShow(const std::string& gif, const std::vector<Bytes>& want, int width, int height,
                     const std::vector<int>& magickFrames = {}) {
    const fs::path raw = testsupport::TempDir() / "peer.rgb";
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    const std::string magick = ImageMagick();
    if (magick.empty()) {
        std::printf("ImageMagick is not installed: not compared\n");
    } else {
        std::string selection;
        for (int k : magickFrames) selection += (selection.empty() ? "[" : ",") + std::to_string(k);
        if (!selection.empty()) selection += "]";
        const auto frames = PeerFrames({magick, gif + selection, "-coalesce", "-depth", "8", "rgb:-"}, raw, frameBytes);
        ASSERT_EQ(frames.size(), magickFrames.empty() ? want.size() : magickFrames.size()) << "ImageMagick on " << gif;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::size_t k = magickFrames.empty() ? i : static_cast<std::size_t>(magickFrames[i]);
            EXPECT_TRUE(frames[i] == want[k]) << "ImageMagick, frame " << k << " of " << gif;
        }
    }
    if (!HavePil()) {
        std::printf("Pillow is not installed: not compared\n");
    } else {
        const auto frames = PeerFrames({"/usr/bin/python3", "-c", PilComposedRgb, gif}, raw, frameBytes);
        ASSERT_EQ(frames.size(), want.size()) << "Pillow on " << gif;
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(frames[i] == want[i]) << "Pillow, frame " << i << " of " << gif;
    }
}

// giflib reads the same frames with the same indices as our reader.
void ExpectGiflibAgrees(const Bytes& file) {
#ifdef SCRIBBET_HAVE_GIFLIB
    const peer::Decoded want = peer::Decode(file);
    ASSERT_EQ(want.error, "");
    auto image = ReadGif(file);
    ASSERT_EQ(static_cast<std::size_t>(image->Frames().ItemCount()), want.frames.size());
    for (std::size_t i = 0; i < want.frames.size(); ++i) {
        const gif::TGIFSubImage& f = *image->Frames().FrameAt(static_cast<int>(i));
        const peer::Frame& w = want.frames[i];
        EXPECT_EQ(f.ImageLeft(), w.left) << "frame " << i;
        EXPECT_EQ(f.ImageTop(), w.top) << "frame " << i;
        ASSERT_EQ(f.ImageWidth(), w.width) << "frame " << i;
        ASSERT_EQ(f.ImageHeight(), w.height) << "frame " << i;
        EXPECT_TRUE(Bytes(f.Data(), f.Data() + f.PixelBytes()) == w.pixels) << "indices of frame " << i;
    }
#else
    (void)file;
    std::printf("giflib is not linked: not compared\n");
#endif
}

class EncodeWorkloads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(Workloads() / "board.png") || !fs::exists(BoardFrame(BoardFrames - 1)))
            GTEST_SKIP() << "no workloads at " << Workloads();
    }
};

TEST_F(EncodeWorkloads, BoardStill) {
    const fs::path dir = testsupport::TempDir();
    const std::string out = (dir / "board.gif").string(), board = (Workloads() / "board.png").string();
    ToolRun r = Tool({"encode", out, board});
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes file = testsupport::ReadFile(out);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    ExpectGiflibAgrees(file);

    const Bytes want = WebSafeRgb(board);
    ASSERT_EQ(Tool({"frames", out, (dir / "f").string()}).code, 0);
    const auto ours = ReadFrameFolder(dir / "f");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_TRUE(RgbOf(ours[0]) == want) << "our frame is not the web-safe board";
    ExpectPeersShow(out, {want}, 800, 600);
}

// All 60 pictures; under the sanitizers the first 12 (a third of the time).
TEST_F(EncodeWorkloads, BoardAnimation) {
    const int pictures = Sanitized ? 12 : BoardFrames;
    const fs::path dir = testsupport::TempDir();
    const std::string out = (dir / "anim.gif").string();
    std::vector<std::string> args{"encode", "--animate", out};
    std::vector<Bytes> want;
    for (int k = 0; k < pictures; ++k) {
        args.push_back(BoardFrame(k));
        want.push_back(WebSafeRgb(BoardFrame(k)));
    }
    ToolRun r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes file = testsupport::ReadFile(out);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    auto image = ReadGif(file);
    ASSERT_EQ(image->Frames().ItemCount(), pictures);
    for (int i = 0; i < pictures; ++i) {
        gif::TGIFSubImage& frame = *image->Frames().FrameAt(i);
        const int extensions = frame.ExtensionBlocks().ItemCount();
        ASSERT_EQ(extensions, i == 0 ? 2 : 1) << "frame " << i;
        if (i == 0) {
            auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(frame.ExtensionBlocks().ExtensionAt(0));
            ASSERT_NE(loop, nullptr) << "frame 0 starts with the looping extension";
            EXPECT_EQ(loop->LoopCount, 0);
        }
        ASSERT_EQ(frame.ControlExtension(), frame.ExtensionBlocks().ExtensionAt(extensions - 1)) << "frame " << i;
        EXPECT_EQ(frame.ControlExtension()->DelayHundredths(), pictures == 60 ? 40 : 30) << "frame " << i;
        // Whole opaque frames: each frame alone is what a viewer shows.
        EXPECT_EQ(frame.BoundsRect(), platform::Rect(0, 0, 800, 600)) << "frame " << i;
        EXPECT_FALSE(frame.IsTransparent()) << "frame " << i;
    }
    ExpectGiflibAgrees(file);

    ASSERT_EQ(Tool({"frames", out, (dir / "f").string()}).code, 0);
    const auto ours = ReadFrameFolder(dir / "f");
    ASSERT_EQ(ours.size(), want.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_TRUE(RgbOf(ours[i]) == want[i]) << "our frame " << i << " is not the web-safe picture";
    std::vector<int> sample{0, 1, pictures / 3, 2 * pictures / 3, pictures - 2, pictures - 1};
    ExpectPeersShow(out, want, 800, 600, sample);
}

TEST_F(EncodeWorkloads, OptimizedAnimationsStayNearGifsicle) {
    // Sizes and pictures do not depend on the build; the sanitizers watch
    // optimize over the whole corpus instead.
    if (Sanitized) GTEST_SKIP() << "checked in the plain build";
    const fs::path dir = testsupport::TempDir();
    // The 60 pictures, merged and cropped while encoding.
    const std::string encoded = (dir / "encoded.gif").string();
    std::vector<std::string> args{"encode", "--animate", "--optimize", encoded};
    std::vector<Bytes> want;
    for (int k = 0; k < BoardFrames; ++k) {
        args.push_back(BoardFrame(k));
        want.push_back(WebSafeRgb(BoardFrame(k)));
    }
    ToolRun r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto encodedSize = fs::file_size(encoded);
    EXPECT_LE(encodedSize, SizeBound);
    ASSERT_EQ(Tool({"frames", "--composed", encoded, (dir / "e").string()}).code, 0);
    const auto composed = ReadFrameFolder(dir / "e");
    ASSERT_EQ(composed.size(), want.size());
    for (std::size_t i = 0; i < composed.size(); ++i)
        EXPECT_TRUE(RgbOf(composed[i]) == want[i]) << "composed frame " << i << " of the encoded file";

    // ImageMagick's full-frame file of the same drawing, optimized.
    const std::string input = (Workloads() / "anim_full_im.gif").string(), optimized = (dir / "optimized.gif").string();
    r = Tool({"optimize", input, optimized});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto optimizedSize = fs::file_size(optimized);
    EXPECT_LE(optimizedSize, SizeBound);
    ASSERT_EQ(Tool({"frames", "--composed", input, (dir / "in").string()}).code, 0);
    ASSERT_EQ(Tool({"frames", "--composed", optimized, (dir / "out").string()}).code, 0);
    const auto before = ReadFrameFolder(dir / "in"), after = ReadFrameFolder(dir / "out");
    ASSERT_EQ(before.size(), static_cast<std::size_t>(BoardFrames));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(after[i].pixels == before[i].pixels) << "composed frame " << i << " of the optimized file";
    std::printf(
        "encode --animate --optimize: %ju bytes; optimize of anim_full_im.gif (%ju bytes): %ju bytes; "
        "gifsicle -O3: %ju bytes, bound %ju\n",
        encodedSize, static_cast<std::uintmax_t>(fs::file_size(input)), optimizedSize, GifsicleO3Bytes, SizeBound);
}

}  // namespace
