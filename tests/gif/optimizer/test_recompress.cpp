// The input's frames recompressed as they stand: shorter image data, every
// other byte the same, and a frame whose data is not clean left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/format/gif_builder.h"
#include "gif/format/gif_frame.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/stream.h"

namespace {

using giftest::Bytes;

std::unique_ptr<gif::TGIFImage> Read(const Bytes& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    auto image = std::make_unique<gif::TGIFImage>();
    image->LoadFromStream(stream);
    return image;
}

Bytes Stripes(int w, int h, int colours) {
    Bytes p(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>((i / 7) % static_cast<std::size_t>(colours));
    return p;
}

// Every frame the same: rectangle, interlacing, table, indices.
void ExpectSameFrames(const Bytes& a, const Bytes& b) {
    const auto x = Read(a), y = Read(b);
    ASSERT_EQ(x->Frames().ItemCount(), y->Frames().ItemCount());
    for (int k = 0; k < x->Frames().ItemCount(); ++k) {
        SCOPED_TRACE(k);
        const gif::TGIFSubImage &f = *x->Frames().FrameAt(k), &g = *y->Frames().FrameAt(k);
        auto shape = [](const gif::TGIFSubImage& s) {
            return std::vector<int>({s.ImageLeft(), s.ImageTop(), s.ImageWidth(), s.ImageHeight(), s.IsInterlaced()});
        };
        EXPECT_EQ(shape(f), shape(g));
        EXPECT_EQ(f.LocalColorMap().EntryCount(), g.LocalColorMap().EntryCount());
        ASSERT_EQ(f.PixelBytes(), g.PixelBytes());
        EXPECT_EQ(Bytes(f.Data(), f.Data() + f.PixelBytes()), Bytes(g.Data(), g.Data() + g.PixelBytes()));
    }
}

TEST(RecompressFrames, ShorterDataEveryOtherByteKept) {
    using namespace giftest;
    const int w = 40, h = 30;
    Bytes file = Header(w, h, 16);
    Append(file, Comment("kept"));
    Append(file, GraphicControl(10, 1));
    const Bytes stripes = Stripes(w, h, 16);
    // Up to the first image data: header, table, comment, control and
    // descriptor.
    const std::size_t firstData = file.size() + 10;
    Append(file, Image(0, 0, w, h, stripes, 4));
    Append(file, GraphicControl(10, 1, true, 3));
    // Interlaced, with a local table: the indices stay in the order the
    // data holds them.
    const Bytes small = Stripes(10, 9, 5);
    Append(file, Image(3, 4, 10, 9, InterlaceRows(small, 10, 9), 4, 8, true));
    file.push_back(0x3B);
    AppendText(file, "after the trailer");

    const Bytes again = gif::RecompressFrames(file.data(), file.size(), 0);
    ASSERT_FALSE(again.empty());
    EXPECT_LT(again.size(), file.size());
    ExpectSameFrames(file, again);
    // The blocks before the first image data, and the bytes from the
    // trailer on, byte for byte.
    const auto firstAt = static_cast<std::ptrdiff_t>(firstData);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + firstAt), Bytes(file.begin(), file.begin() + firstAt));
    const std::string tail = "after the trailer";
    EXPECT_EQ(std::string(again.end() - static_cast<std::ptrdiff_t>(tail.size()) - 1, again.end()), ";" + tail);
}

TEST(RecompressFrames, UncleanOrLargeFramesStayAndBadFilesGiveNothing) {
    using namespace giftest;
    const int w = 40, h = 30;
    const Bytes stripes = Stripes(w, h, 16);
    // The second frame's data ends before its last pixel.
    Bytes shortData = LiteralLzwCodes(Bytes(stripes.begin(), stripes.begin() + 600), 4, true);
    Bytes file = Header(w, h, 16);
    Append(file, Image(0, 0, w, h, stripes, 4));
    const std::size_t shortAt = file.size();
    Append(file, {0x2C, 0, 0, 0, 0, w, 0, h, 0, 0});
    Append(file, SubBlocks(4, shortData));
    file.push_back(0x3B);
    const Bytes again = gif::RecompressFrames(file.data(), file.size(), 0);
    ASSERT_FALSE(again.empty());
    const std::size_t tail = file.size() - shortAt;
    EXPECT_EQ(Bytes(again.end() - static_cast<std::ptrdiff_t>(tail), again.end()),
              Bytes(file.begin() + static_cast<std::ptrdiff_t>(shortAt), file.end()));

    // A frame over the limit is not decoded; nothing else gets shorter.
    EXPECT_TRUE(gif::RecompressFrames(file.data(), file.size(), w * h - 1).empty());
    // Not a GIF, cut short, or an unknown block: nothing.
    for (const std::size_t cut : {std::size_t{5}, std::size_t{13}, shortAt + 3, file.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(gif::RecompressFrames(file.data(), cut, 0).empty());
    }
    Bytes odd = file;
    odd[shortAt] = 0x42;
    EXPECT_TRUE(gif::RecompressFrames(odd.data(), odd.size(), 0).empty());
    const Bytes text = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_TRUE(gif::RecompressFrames(text.data(), text.size(), 0).empty());
}

}  // namespace
