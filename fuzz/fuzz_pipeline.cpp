// The whole path of a file through the library, with an oracle: the bytes
// are read (small limits), every frame is rendered alone, the animation is
// composed, then rewritten two ways (the optimiser, and UnifyColorMaps +
// Streamline with the choices the last byte picks), each written file is
// read back and composed again. A written file that does not read back, or
// an optimised one whose composed pictures differ on a pixel the input
// showed (lossy: lie further from it than allowed), aborts: a wrong
// picture is a finding as much as a crash. The input's frames recompressed
// as they stand must read back as the same frames. giflib must read every
// written file as ours does.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_limits.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_optimize.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/render/frame_compose.h"
#include "gif/render/frame_render.h"
#include "peer_check.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "same_pictures.h"
#include "support/composed_pictures.h"

namespace {

using fuzz::Compose;
using fuzz::Picture;

// Composition keeps a full screen per picture: screens and frame counts
// stay small so an input costs well under a millisecond. Replaying real
// files (the oracle over a suite) sets SCRIBBET_FUZZ_FULL_SIZE to lift the
// caps to the library's defaults.
bool FullSize() {
    static const bool full = std::getenv("SCRIBBET_FUZZ_FULL_SIZE") != nullptr;
    return full;
}
std::int64_t MaxScreenPixels() { return FullSize() ? std::int64_t{1} << 28 : 1 << 12; }
int MaxFrames() { return FullSize() ? 1 << 20 : 32; }
int LossyDistance() {
    static const int distance = [] {
        const char* value = std::getenv("SCRIBBET_FUZZ_LOSSY");
        return value ? std::clamp(std::atoi(value), 0, 255) : 0;
    }();
    return distance;
}

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "pipeline: %s\n", what);
    std::abort();
}

void Quiet(gif::TGIFImage& image) {
    image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
}

bool Read(gif::TGIFImage& image, const std::uint8_t* data, std::size_t size) {
    if (!FullSize()) fuzz::SetSmallGifLimits(image, std::int64_t{1} << 14);
    Quiet(image);
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    try {
        image.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        return false;
    }
    return image.Width() > 0 && image.Height() > 0 &&
           static_cast<std::int64_t>(image.Width()) * image.Height() <= MaxScreenPixels() &&
           image.Frames().ItemCount() <= MaxFrames();
}

// The pictures a written file shows; one that does not read back is a finding.
std::vector<Picture> ReadBack(const std::vector<std::uint8_t>& file, const char* how) {
    gif::TGIFImage back;
    Quiet(back);
    platform::TReadOnlyMemoryStream stream(file.data(), static_cast<std::int64_t>(file.size()));
    try {
        back.LoadFromStream(stream);
        fuzz::ExpectPeerReadsAlike(file, back, how);
        return Compose(back);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "pipeline: %s: %s\n", how, e.what());
        Finding("the written file does not read back");
    }
}

// The written file reads back; with comparePictures, it shows the input's
// distinct pictures in order, equal wherever the input showed anything.
void ExpectSamePictures(const std::vector<Picture>& input, const std::vector<std::uint8_t>& file, const char* how,
                        bool comparePictures) {
    const std::vector<Picture> output = ReadBack(file, how);
    if (!comparePictures) return;
    const std::string difference = fuzz::PicturesDiffer(input, output);
    if (difference.empty()) return;
    std::fprintf(stderr, "pipeline: %s: %s\n", how, difference.c_str());
    Finding("the written file shows other pictures");
}

// The lossy rewrite: each written picture stands for one or more
// consecutive input pictures (one within reach of what is shown already is
// not written), each of them near it. Since the error is measured against
// the input's own pictures, not the lossy ones before, it never adds up.
void ExpectNearPictures(const std::vector<Picture>& input, const std::vector<std::uint8_t>& file, int lossy) {
    const std::vector<Picture> output = ReadBack(file, "lossy ShrinkImage");
    const std::size_t k = input.size(), j = output.size();
    if (k == 0) return;
    // reach[a * j + b]: input pictures 0..a matched in order onto written
    // pictures 0..b, input a onto written b.
    std::vector<char> reach(k * j, 0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < j && b <= a; ++b) {
            const bool from = a == 0 ? b == 0 : reach[(a - 1) * j + b] || (b > 0 && reach[(a - 1) * j + b - 1]);
            reach[a * j + b] = from && fuzz::ShowsNear(input[a], output[b], lossy);
        }
    if (j == 0 || !reach[(k - 1) * j + j - 1]) {
        std::fprintf(stderr, "pipeline: lossy %d: %zu pictures written for %zu do not match them in order\n", lossy, j,
                     k);
        Finding("a lossy picture is too far from the input's");
    }
}

// UnifyColorMaps + Streamline keep the pictures only of images they can
// hold exactly; on others they change them by design (out-of-range indices
// become entry 0, more than 256 colours are cut, a new global table brings
// a background colour, a frame past the screen is trimmed). Their pictures
// are compared only when SCRIBBET_FUZZ_STRICT_STREAMLINE is set; the written
// file must read back in any case.
bool StrictStreamline() {
    static const bool strict = std::getenv("SCRIBBET_FUZZ_STRICT_STREAMLINE") != nullptr;
    return strict;
}

std::vector<std::uint8_t> Write(gif::TGIFImage& image) {
    platform::TMemoryStream out;
    image.SaveToStream(out);
    return out.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage image;
    if (!Read(image, data, size)) return 0;
    std::vector<Picture> pictures;
    try {
        for (int i = 0; i < image.Frames().ItemCount(); ++i) gif::FrameBitmap(*image.Frames().FrameAt(i));
        pictures = Compose(image);
        // Composition converts again only what each frame changed; the
        // whole screen converted after every frame must agree.
        if (testsupport::WholeScreenPictures(image) != pictures) Finding("a composed picture is not the whole screen's");
    } catch (const platform::Exception&) {
        return 0;  // a frame that cannot be rendered: refused, nothing to compare
    }

    bool shrunk = false;
    gif::TShrinkResult result;
    try {
        result = gif::ShrinkImage(image, {});
        shrunk = true;
    } catch (const platform::Exception&) {
        // The optimiser declines what it cannot write exactly.
    }
    if (shrunk) ExpectSamePictures(pictures, result.Bytes, "ShrinkImage", true);
    // A lower effort tries fewer ways of writing each frame (a quarter of the
    // inputs each, by their size): never other pictures, and never a refusal
    // where the full search writes the image.
    if (size % 4 == 1 || size % 4 == 2) {
        gif::TShrinkSettings lower;
        lower.Effort = static_cast<int>(size % 4);
        gif::TShrinkResult quick;
        bool wrote = false;
        try {
            quick = gif::ShrinkImage(image, lower);
            wrote = true;
        } catch (const platform::Exception&) {
            if (shrunk) Finding("a lower effort refused what the full search wrote");
        }
        if (wrote) ExpectSamePictures(pictures, quick.Bytes, "ShrinkImage at a lower effort", true);
    }

    // A quarter more (sizes divisible by four): counting the error changes
    // no byte (a still's frame is checked without a screen unless it is
    // counted), and an exact rewrite counts none.
    if (shrunk && size % 4 == 0) {
        gif::TShrinkSettings counted;
        counted.ComputePsnr = true;
        gif::TShrinkResult same;
        try {
            same = gif::ShrinkImage(image, counted);
        } catch (const platform::Exception&) {
            Finding("counting the error refused the rewrite");
        }
        if (same.Bytes != result.Bytes) Finding("counting the error changed the rewrite");
        if (!std::isinf(same.Psnr)) Finding("an exact rewrite counts an error");
    }

    // Half the inputs (the last byte's top bit) are also rewritten lossy,
    // at a distance its next two bits pick; every one at the distance
    // SCRIBBET_FUZZ_LOSSY gives, when set (a GIF file ends in 0x3B).
    const int last = size ? data[size - 1] : 0;
    static constexpr int kDistances[] = {3, 20, 60, 255};
    const int distance = LossyDistance() > 0 ? LossyDistance() : (last & 0x80) != 0 ? kDistances[(last >> 5) & 3] : 0;
    if (shrunk && distance > 0) {
        gif::TShrinkSettings lossy;
        lossy.Lossy = distance;
        lossy.ComputePsnr = true;
        gif::TShrinkResult near;
        try {
            near = gif::ShrinkImage(image, lossy);
        } catch (const platform::Exception&) {
            Finding("the lossy rewrite refused what the exact one wrote");
        }
        if (!(near.Psnr >= 0)) Finding("the lossy rewrite's PSNR is not a number of decibels");
        ExpectNearPictures(pictures, near.Bytes, lossy.Lossy);
    }

    // The input's frames recompressed as they stand read back as the same
    // frames: rectangles, interlacing and indices.
    const std::vector<std::uint8_t> again = gif::RecompressFrames(data, size, image.MaxFramePixels);
    if (!again.empty()) {
        if (again.size() >= size) Finding("a recompressed file is not smaller");
        gif::TGIFImage back;
        if (!Read(back, again.data(), again.size())) Finding("a recompressed file does not read back");
        if (back.Frames().ItemCount() != image.Frames().ItemCount()) Finding("a recompressed file has other frames");
        // Every byte but the shortened frames' data is kept, damage and all:
        // where giflib reads the input as ours does, it reads this so too.
        if (fuzz::PeerDifference(std::vector<std::uint8_t>(data, data + size), image).empty())
            fuzz::ExpectPeerReadsAlike(again, back, "RecompressFrames");
        for (int i = 0; i < image.Frames().ItemCount(); ++i) {
            const gif::TGIFSubImage &a = *image.Frames().FrameAt(i), &b = *back.Frames().FrameAt(i);
            if (a.ImageLeft() != b.ImageLeft() || a.ImageTop() != b.ImageTop() || a.ImageWidth() != b.ImageWidth() ||
                a.ImageHeight() != b.ImageHeight() || a.IsInterlaced() != b.IsInterlaced() ||
                a.PixelBytes() != b.PixelBytes() ||
                (a.PixelBytes() > 0 && std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.PixelBytes())) != 0))
                Finding("a recompressed frame differs");
        }
    }

    // Half the inputs (odd sizes): the rewrite that lets go of the frames'
    // pixels as it records them writes the same file, and leaves every
    // frame empty. Half of those also ask for the same pictures in every
    // reader, which may only turn the rewrite down.
    if (size % 2 == 1) {
        gif::TGIFImage released;
        Read(released, data, size);
        gif::TShrinkSettings freeing;
        freeing.ReleaseSourcePixels = true;
        freeing.SameForEveryReader = size % 4 == 3;
        bool done = false, turnedDown = false;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = gif::ShrinkImage(released, freeing).Bytes;
            done = true;
        } catch (const platform::Exception& e) {
            turnedDown = gif::ReadersDiffer(e.what());
            if (turnedDown && !freeing.SameForEveryReader) Finding("turned down for readers unasked");
        }
        if (!turnedDown && (done != shrunk || (done && bytes != result.Bytes)))
            Finding("releasing the frames changed the rewrite");
        for (int i = 0; done && i < released.Frames().ItemCount(); ++i)
            if (!released.Frames().FrameAt(i)->IsEmpty()) Finding("a released frame kept its pixels");
    }

    gif::TGIFImage copy;
    Read(copy, data, size);
    const auto choices = static_cast<gif::TStreamlineChoices>(size ? data[size - 1] & 0x1F : 0);
    std::vector<std::uint8_t> file;
    try {
        copy.UnifyColorMaps();
        copy.Streamline(choices, gif::GIFDefaultReductionMethod, gif::GIFDefaultDitherKind, gif::GIFDefaultQuantizeBits);
        file = Write(copy);
    } catch (const platform::Exception&) {
        return 0;
    }
    ExpectSamePictures(pictures, file, "UnifyColorMaps + Streamline", StrictStreamline());
    return 0;
}
