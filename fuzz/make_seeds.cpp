// Writes the starting inputs of the fuzz targets: small GIFs made by this
// library (reader) and short byte strings (round trip). Usage:
//   make_seeds READ_DIR ROUNDTRIP_DIR
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace {

void Save(gif::TGIFImage& image, const std::filesystem::path& path) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    out.SaveToFile(path.string());
}

gif::TGIFSubImage* AddFrame(gif::TGIFImage& image, int w, int h, int colors, bool interlaced) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, w, h);
    for (int c = 0; c < colors; ++c) frame->LocalColorMap().AppendColor(platform::RGB(c * 7, c * 3, c));
    for (std::int64_t i = 0; i < frame->PixelBytes(); ++i)
        frame->Data()[i] = static_cast<std::uint8_t>((i / 3 + i % 5) % colors);
    frame->SetInterlaced(interlaced);
    gif::TGIFSubImage* raw = frame.get();
    image.AddFrame(std::move(frame));
    return raw;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds READ_DIR ROUNDTRIP_DIR\n");
        return 2;
    }
    const std::filesystem::path readDir = argv[1], roundDir = argv[2];
    int n = 0;
    for (int colors : {2, 16, 256}) {
        for (int encoder : {0, 1}) {
            gif::TGIFImage image;
            image.EncoderKind = static_cast<std::uint8_t>(encoder);
            gif::TGIFSubImage* f = AddFrame(image, 9, 7, colors, colors == 16);
            auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(f);
            f->ExtensionBlocks().Append(std::move(loop));
            auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(f);
            gce->SetHasTransparency(true);
            gce->SetDelayHundredths(5);
            f->ExtensionBlocks().Append(std::move(gce));
            gif::TGIFSubImage* g = AddFrame(image, 4, 11, colors, false);
            auto comment = std::make_unique<gif::TGIFCommentExtension>(g);
            comment->CommentLines = {"seed"};
            g->ExtensionBlocks().Append(std::move(comment));
            Save(image, readDir / ("seed-" + std::to_string(n++) + ".gif"));
        }
    }
    const std::string rounds[] = {std::string("\x01\x02\x10\x10\xff\x07\x01\x01\x03", 9),
                                  std::string("\x00\x00\x01\x01\x01\x00\x00\x00", 8),
                                  std::string("\x00\x03\x40\x30\x0f\x05\x02\x02\x41\x09"
                                              "abcdefgh",
                                              18)};
    for (std::size_t i = 0; i < std::size(rounds); ++i) {
        platform::TMemoryStream out;
        out.WriteBuffer(rounds[i].data(), static_cast<std::int64_t>(rounds[i].size()));
        out.SaveToFile((roundDir / ("seed-" + std::to_string(i))).string());
    }
    return 0;
}
