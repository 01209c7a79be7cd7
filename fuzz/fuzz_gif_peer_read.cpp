// Our reader beside giflib on the same bytes: the input itself, or (an
// input that does not start "GIF") a file built from it whose frames hold
// codes no encoder of ours writes (any string the table holds, clears
// anywhere, sub-blocks of any size). Where the file is plainly well formed
// (every block where a walk along the block chain expects it, every frame's
// codes valid LZW for exactly its pixels) and our reader reads it without a
// warning, giflib must read it too, to the same screen, colour tables,
// images (place, interlacing, indices) and control blocks. Files outside
// that are where the readers are known to part (gif/format/QUIRKS.md: codes
// past the next entry, a minimum code size of 1, damaged framing, data past
// the last pixel) and are passed over, as is every file when giflib is not
// installed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_limits.h"
#include "gif/format/gif_builder.h"
#include "gif/image/gif_image.h"
#include "peer_check.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

constexpr std::int64_t kMaxPixels = std::int64_t{1} << 16;

// The codes of one frame's data are valid LZW that spell exactly its pixel
// count, before the end code or the end of the data: a root after every
// clear, no code past the next entry, the width growing as the usual
// decoder grows it. The code after the last pixel (which our reader reads
// too) lies in the last sub-block: sub-blocks after it are where readers
// part (ours reads on from the one the codes came from, giflib skips to the
// terminator).
bool ValidCodes(const std::vector<std::uint8_t>& data, std::size_t lastBlock, int minCodeSize, std::int64_t pixels) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<int> length(4096, 1);
    int size = minCodeSize + 1, next = clear + 2, previous = -1;
    std::int64_t spelled = 0;
    std::size_t bit = 0;
    const std::size_t bits = data.size() * 8;
    while (spelled < pixels) {
        if (bit + static_cast<std::size_t>(size) > bits) return false;
        int code = 0;
        for (int k = 0; k < size; ++k, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1) << k;
        if (code == clear) {
            size = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return false;
        if (previous < 0) {
            if (code > clear) return false;
            previous = code;
            spelled += 1;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) return false;
        const int spelledNow = code == next ? length[static_cast<std::size_t>(previous)] + 1
                                            : length[static_cast<std::size_t>(code)];
        if (next < 4096) {
            length[static_cast<std::size_t>(next)] = length[static_cast<std::size_t>(previous)] + 1;
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
        previous = code;
        spelled += spelledNow;
    }
    // A string that spells past the last pixel: readers differ on the rest.
    if (spelled != pixels) return false;
    const std::size_t extraEnd = std::min(bit + static_cast<std::size_t>(size), bits);
    return extraEnd > 0 && (extraEnd - 1) / 8 >= data.size() - lastBlock;
}

// Walks the block chain as the format lays it out; false where anything is
// not where the walk expects it.
bool WellFormed(const std::uint8_t* d, std::size_t n) {
    if (n < 13 || std::memcmp(d, "GIF", 3) != 0 || (std::memcmp(d + 3, "87a", 3) != 0 && std::memcmp(d + 3, "89a", 3) != 0))
        return false;
    std::size_t at = 13;
    if (d[10] & 0x80) at += 3u << ((d[10] & 7) + 1);
    std::size_t lastBlock = 0;
    auto subBlocks = [&](std::vector<std::uint8_t>* into) {
        for (;;) {
            if (at >= n) return false;
            const std::size_t k = d[at++];
            if (k == 0) return true;
            if (at + k > n) return false;
            if (into) into->insert(into->end(), d + at, d + at + k);
            lastBlock = k;
            at += k;
        }
    };
    std::int64_t total = 0;
    while (at < n) {
        const std::uint8_t b = d[at];
        if (b == 0x3B) return true;
        if (b == 0x21) {
            if (at + 3 > n) return false;
            const std::uint8_t label = d[at + 1], first = d[at + 2];
            if (first == 0) return false;  // giflib misreads an extension without sub-blocks
            if (label == 0xF9 && (first != 4 || at + 7 >= n || d[at + 7] != 0)) return false;
            if (label == 0x01 && first != 12) return false;
            if (label == 0xFF && first != 11) return false;
            at += 2;
            if (!subBlocks(nullptr)) return false;
        } else if (b == 0x2C) {
            if (at + 11 > n) return false;
            const int w = d[at + 5] | d[at + 6] << 8, h = d[at + 7] | d[at + 8] << 8;
            const std::uint8_t flags = d[at + 9];
            total += std::int64_t{w} * h;
            if (w == 0 || h == 0 || std::int64_t{w} * h > kMaxPixels || total > kMaxPixels) return false;
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            if (at >= n) return false;
            const int minCodeSize = d[at++];
            if (minCodeSize < 2 || minCodeSize > 8) return false;
            std::vector<std::uint8_t> data;
            if (!subBlocks(&data) || data.empty() || !ValidCodes(data, lastBlock, minCodeSize, std::int64_t{w} * h))
                return false;
        } else {
            return false;
        }
    }
    return false;  // no trailer
}

// A frame's data for exactly `pixels` pixels: each code a root, a clear, or
// any string the table holds (the next entry too), as the input picks; a
// string that would spell past the last pixel is replaced by a root.
std::vector<std::uint8_t> MadeUpCodes(fuzz::Input& in, int minCodeSize, std::int64_t pixels) {
    const int clear = 1 << minCodeSize;
    giftest::BitWriter w;
    std::vector<int> length(4096, 1);
    int size = minCodeSize + 1, next = clear + 2, previous = -1;
    w.Put(clear, size);
    std::int64_t spelled = 0;
    // Two bytes, low first (in one expression their order would be the
    // compiler's, and a saved input would build another file elsewhere).
    auto word = [&in] {
        const int low = in.Byte();
        return low | in.Byte() << 8;
    };
    while (spelled < pixels) {
        const int pick = in.Byte();
        if (pick == 0xFF && previous >= 0) {
            w.Put(clear, size);
            size = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        int code = (pick & 0x80) ? word() % clear : pick % clear;
        if (previous >= 0 && (pick & 0x40) && next > clear + 2) {
            const int top = std::min(next, 4095);
            code = clear + 2 + word() % (top - clear - 1);
            if (code >= next && next >= 4096) code = pick % clear;
        }
        if (previous < 0) code = pick % clear;
        const int spells = code < clear ? 1 : code == next ? length[static_cast<std::size_t>(previous)] + 1
                                                           : length[static_cast<std::size_t>(code)];
        if (spelled + spells > pixels) code = pick % clear;
        w.Put(code, size);
        if (previous >= 0 && next < 4096) {
            length[static_cast<std::size_t>(next)] = length[static_cast<std::size_t>(previous)] + 1;
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
        spelled += code < clear ? 1 : length[static_cast<std::size_t>(code)];
        previous = code;
    }
    w.Put(clear + 1, size);
    return w.Finish();
}

void AppendSubBlocks(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data, fuzz::Input& in) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t k = std::min<std::size_t>(data.size() - at, 1 + in.Byte() % 255);
        out.push_back(static_cast<std::uint8_t>(k));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + k));
        at += k;
    }
    out.push_back(0);
}

// A well-formed file of one to three frames, every field from the input.
std::vector<std::uint8_t> MadeUpFile(fuzz::Input& in) {
    auto table = [&](std::vector<std::uint8_t>& out, int bits) {
        for (int i = 0; i < (2 << bits); ++i)
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(in.Byte()));
    };
    std::vector<std::uint8_t> f{'G', 'I', 'F', '8', '9', 'a'};
    const int sw = 1 + in.Byte() % 64, sh = 1 + in.Byte() % 64, screen = in.Byte();
    giftest::AppendWord(f, sw);
    giftest::AppendWord(f, sh);
    f.push_back(static_cast<std::uint8_t>(screen & 0x87));
    f.push_back(static_cast<std::uint8_t>(in.Byte()));  // background
    f.push_back(0);
    if (screen & 0x80) table(f, screen & 7);
    const int frames = 1 + in.Byte() % 3;
    for (int k = 0; k < frames; ++k) {
        const int flags = in.Byte();
        if (flags & 1) {
            f.insert(f.end(), {0x21, 0xF9, 4});
            f.push_back(static_cast<std::uint8_t>(in.Byte() & 0x1F));
            giftest::AppendWord(f, in.Byte());
            f.push_back(static_cast<std::uint8_t>(in.Byte()));
            f.push_back(0);
        }
        // Larger frames fill the string table: past the input's end every
        // code is a root, one entry each, so the table fills without a clear.
        const int side = (flags & 2) ? 128 : 64;
        const int w = 1 + in.Byte() % side, h = 1 + in.Byte() % side;
        f.push_back(0x2C);
        giftest::AppendWord(f, in.Byte() % 8);
        giftest::AppendWord(f, in.Byte() % 8);
        giftest::AppendWord(f, w);
        giftest::AppendWord(f, h);
        const int local = in.Byte();
        f.push_back(static_cast<std::uint8_t>((local & 0x87) | (flags & 0x40)));
        if (local & 0x80) table(f, local & 7);
        const int minCodeSize = 2 + in.Byte() % 7;
        f.push_back(static_cast<std::uint8_t>(minCodeSize));
        AppendSubBlocks(f, MadeUpCodes(in, minCodeSize, std::int64_t{w} * h), in);
    }
    f.push_back(0x3B);
    return f;
}

[[noreturn]] void Differ(const char* what, std::size_t image) {
    std::fprintf(stderr, "our reader and giflib differ on %s (image %zu)\n", what, image);
    std::abort();
}

std::vector<std::uint8_t> Table(const gif::TGIFColorMap& map) {
    return {map.ColorEntries(), map.ColorEntries() + 3 * static_cast<std::size_t>(map.EntryCount())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
    std::vector<std::uint8_t> made;
    const std::uint8_t* data = input;
    std::size_t size = inputSize;
    if (inputSize < 3 || std::memcmp(input, "GIF", 3) != 0) {
        fuzz::Input in(input, inputSize);
        made = MadeUpFile(in);
        data = made.data();
        size = made.size();
    }
    if (!WellFormed(data, size)) return 0;
    gif::TGIFImage image;
    fuzz::SetSmallGifLimits(image, kMaxPixels);
    bool warned = false;
    image.OnGIFWarning = [&warned](platform::TObject*, std::uint8_t, const std::string&) { warned = true; };
    platform::TReadOnlyMemoryStream stream(data, size);
    try {
        image.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    if (warned) return 0;
    const std::vector<const gif::TGIFSubImage*> frames = fuzz::ImageFrames(image);
    if (frames.empty()) return 0;  // giflib refuses a file without images
#ifdef SCRIBBET_HAVE_GIFLIB
    const peer::Decoded theirs = peer::Decode(std::vector<std::uint8_t>(data, data + size));
    if (!theirs.error.empty()) {
        std::fprintf(stderr, "giflib: %s\n", theirs.error.c_str());
        Differ("whether the file reads", 0);
    }
    const gif::TGIFHeader& header = image.FileHeader();
    if (header.ScreenWidth() != theirs.screenWidth || header.ScreenHeight() != theirs.screenHeight ||
        header.BackgroundIndex() != theirs.background)
        Differ("the screen", 0);
    if (Table(header.GlobalColorMap()) != theirs.globalTable) Differ("the global colour table", 0);
    const std::string images = fuzz::ImagesDiffer(frames, theirs);
    if (!images.empty()) {
        std::fprintf(stderr, "giflib %s\n", images.c_str());
        Differ("the images", 0);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const gif::TGIFSubImage& a = *frames[i];
        const peer::Frame& b = theirs.frames[i];
        if (Table(a.LocalColorMap()) != b.localTable) Differ("a local colour table", i);
        const gif::TGIFGraphicControlExtension* control = a.ControlExtension();
        if ((control != nullptr) != b.hasControl ||
            (control && std::memcmp(control->Record().data() + 1, b.control, 4) != 0))
            Differ("a graphic control block", i);
    }
#endif
    return 0;
}
