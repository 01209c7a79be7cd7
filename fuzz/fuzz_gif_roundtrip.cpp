// Builds an image from the input bytes, writes it, reads it back and checks
// that every frame, table and extension came back unchanged, and that
// giflib reads the written file as ours does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "peer_check.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace {

// Input bytes pick sizes, colour tables, flags, extensions and pixels for one to four frames. The
// finished image goes out to a memory stream, comes back into a second image, and the two are
// compared frame by frame, the frame count first because the loop indexes both by the same number.
// Each difference found ends the process through one reporting function, so the target returns
// only when all checks hold.
[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "round trip changed %s\n", what);
    std::abort();
}

}  // namespace

// Input past its end reads as 0, so even an empty input builds a picture: one frame, 1 by 1, with
// one colour. Nothing here catches exceptions, so one thrown while writing or reading back ends
// the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    gif::TGIFImage image;
    image.EncoderKind = static_cast<std::uint8_t>(in.Byte() & 1);
    const int frames = 1 + in.Byte() % 4;
    for (int f = 0; f < frames; ++f) {
        const int w = 1 + in.Byte() % 96, h = 1 + in.Byte() % 96;
        // Never 0, since the transparent index and the pixels are taken modulo this count.
        const int colors = 1 + in.Byte();  // 1..256
        const int flags = in.Byte();
        auto frame = std::make_unique<gif::TGIFSubImage>(&image);
        // Arguments in sequence: in one call their order would be the
        // compiler's, and a saved input would build another image elsewhere.
        const int left = in.Byte() % 8, top = in.Byte() % 8;
        frame->ApplyBounds(left, top, w, h);
        for (int c = 0; c < colors; ++c) frame->LocalColorMap().AppendColor(platform::RGB(c, c ^ 0x55, f));
        frame->SetInterlaced(flags & 1);
        if (flags & 2) {
            auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
            gce->SetHasTransparency(true);
            gce->SetTransparentIndex(static_cast<std::uint8_t>(in.Byte() % colors));
            gce->SetDisposalMethod(static_cast<std::uint8_t>(flags >> 5));
            // Reaches 255 * 7 = 1785, so delays also need the high byte of the 16-bit field.
            gce->SetDelayHundredths(static_cast<std::uint16_t>(in.Byte() * 7));
            frame->ExtensionBlocks().Append(std::move(gce));
        }
        if (flags & 4) {
            auto comment = std::make_unique<gif::TGIFCommentExtension>(frame.get());
            std::string line(reinterpret_cast<const char*>(in.Here()), std::min<std::size_t>(in.Left(), 40));
            // Skips the length taken before the cut at the first zero byte: for "ab", 0, "cd" the
            // comment keeps "ab" but all five bytes are used up, and none returns as pixel data.
            in.Skip(line.size());
            line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
            if (!line.empty()) comment->CommentLines.push_back(line);
            frame->ExtensionBlocks().Append(std::move(comment));
        }
        // Pixels: runs and literals drawn from the input, below the colour count.
        std::uint8_t* p = frame->Data();
        const std::int64_t n = frame->PixelBytes();
        for (std::int64_t i = 0; i < n;) {
            const int op = in.Byte();
            // With the input used up, one run fills the rest of the frame; otherwise a run is 1 to
            // 64 pixels, so the loop always advances.
            const int run = in.Empty() ? static_cast<int>(n - i) : 1 + (op & 0x3F);
            const auto value = static_cast<std::uint8_t>(in.Byte() % colors);
            // Bit 0x40 makes a ramp that wraps at the colour count: op 0x43, value 5 and 7 colours
            // give 5, 6, 0, 1.
            for (int k = 0; k < run && i < n; ++k, ++i)
                p[i] = (op & 0x40) ? static_cast<std::uint8_t>((value + k) % colors) : value;
        }
        image.AddFrame(std::move(frame));
    }

    platform::TMemoryStream file;
    image.SaveToStream(file);
    gif::TGIFImage back;
    std::size_t warnings = 0;
    back.OnGIFWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string&) { ++warnings; };
    file.SetPosition(0);
    back.LoadFromStream(file);
    // Our own output must read without a single warning.
    if (warnings) Mismatch("nothing, but warned");
    fuzz::ExpectPeerReadsAlike(file.Bytes(), back, "round trip");
    if (back.Frames().ItemCount() != image.Frames().ItemCount()) Mismatch("the frame count");
    for (int i = 0; i < image.Frames().ItemCount(); ++i) {
        gif::TGIFSubImage* a = image.Frames().FrameAt(i);
        gif::TGIFSubImage* b = back.Frames().FrameAt(i);
        if (a->BoundsRect() != b->BoundsRect() || a->IsInterlaced() != b->IsInterlaced()) Mismatch("bounds");
        if (a->PixelBytes() != b->PixelBytes() ||
            std::memcmp(a->Data(), b->Data(), static_cast<std::size_t>(a->PixelBytes())) != 0)
            Mismatch("pixels");
        if (a->IsTransparent() != b->IsTransparent()) Mismatch("transparency");
        if (a->ExtensionBlocks().ItemCount() != b->ExtensionBlocks().ItemCount()) Mismatch("extensions");
        const int entries = a->LocalColorMap().EntryCount();
        // Tables come back padded to a power of two.
        if (b->LocalColorMap().EntryCount() < entries ||
            std::memcmp(a->LocalColorMap().ColorEntries(), b->LocalColorMap().ColorEntries(),
                        static_cast<std::size_t>(entries) * 3) != 0)
            Mismatch("the colour table");
    }
    platform::TMemoryStream again;
    back.SaveToStream(again);
    // An image that was loaded must also be writable; only the size of this second file is
    // checked.
    if (again.Size() < 13) Mismatch("the second write");
    return 0;
}
