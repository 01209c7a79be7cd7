// A GIF file's frames written again by the optimiser's encoder, every other
// byte kept: the same blocks, tables and indices, so that every reader shows
// what it showed before, whatever it makes of the file's odd parts.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_frame.h"
#include "gif/format/lzw_decoder.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_lzw.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace gif {

namespace {

// The byte walker: every read is checked, and a file that ends early or
// holds an unknown block stops the walk.
class Walker {
public:
    Walker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Has(std::size_t n) const { return n <= size_ - at_; }
    std::uint8_t Peek(std::size_t offset = 0) const { return data_[at_ + offset]; }
    std::size_t At() const { return at_; }
    void Skip(std::size_t n) { at_ += n; }
    // Data sub-blocks up to and with their terminator; false when the file
    // ends first.
    bool SkipSubBlocks() {
        for (;;) {
            if (!Has(1)) return false;
            const std::size_t n = Peek();
            Skip(1);
            if (n == 0) return true;
            if (!Has(n)) return false;
            Skip(n);
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

// The frame's indices in the order its data holds them (interlaced or
// not), when the data is clean: every pixel reached and no warning. Empty
// otherwise, and the frame is kept as it is.
std::vector<std::uint8_t> CleanIndices(const std::uint8_t* data, std::size_t size, std::int64_t pixels) {
    if (size < 2 || data[0] < 2 || data[0] > 8 || pixels <= 0 || pixels > std::numeric_limits<int>::max()) return {};
    // Decoded over two fills: a pixel no code reaches keeps each, and the
    // two differ there.
    auto decode = [&](std::uint8_t fill, std::vector<std::uint8_t>& indices) {
        indices.resize(static_cast<std::size_t>(pixels));
        bool warned = false;
        try {
            platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
            DecodeImageData(stream, indices.data(), static_cast<int>(pixels), 1, false, fill,
                            [&](std::uint8_t, const std::string&) { warned = true; });
        } catch (const platform::Exception&) {
            warned = true;
        }
        return !warned;
    };
    std::vector<std::uint8_t> low, high;
    if (!decode(0, low) || !decode(255, high) || low != high) return {};
    return low;
}

// The smallest of the encoder's ways with the frame's exact indices, framed
// as image data; empty when none beats `than` bytes.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& indices, std::size_t than, int threads) {
    const int top = *std::max_element(indices.begin(), indices.end());
    int minCodeSize = 2;
    while ((1 << minCodeSize) <= top) ++minCodeSize;
    shrink::TLzwCoder coder;
    shrink::TLzwJob job;
    job.Want = indices.data();
    job.Count = static_cast<std::int64_t>(indices.size());
    job.MinCodeSize = minCodeSize;
    std::vector<std::uint8_t> best, codes;
    int bestClearMode = 0, bestLookahead = 0;
    auto consider = [&] {
        codes.clear();
        if (!coder.Encode(job, codes, nullptr)) return;
        if (!best.empty() && codes.size() >= best.size()) return;
        best = codes;
        bestClearMode = job.ClearMode;
        bestLookahead = job.Lookahead;
    };
    consider();
    // The slower ways only where the optimiser tries them too.
    if (best.size() > shrink::kKeepTableMinBytes) {
        for (const int clearMode : {1, 2}) {
            job.ClearMode = clearMode;
            consider();
        }
        job.ClearMode = bestClearMode;
    }
    if (indices.size() <= shrink::kFlexibleMaxPixels) {
        job.Lookahead = 2;
        consider();
        job.Lookahead = bestLookahead;
    }
    if (best.size() > shrink::kCutMinBytes && indices.size() < shrink::kCutMaxPixelsPerByte * best.size()) {
        const std::vector<std::int64_t> cuts = coder.PlanCuts(job, shrink::kPlanCutsWork, threads);
        if (!cuts.empty()) {
            job.Cuts = cuts.data();
            job.CutCount = cuts.size();
            consider();
        }
    }
    std::vector<std::uint8_t> framed;
    shrink::AppendImageData(framed, minCodeSize, best);
    if (framed.size() >= than) framed.clear();
    return framed;
}

// The walk: each frame's image data written again where that is shorter;
// empty when no frame got shorter or a block cannot be walked.
std::vector<std::uint8_t> Rewrite(const std::uint8_t* data, std::size_t size, std::int64_t maxFramePixels,
                                  int threads) {
    Walker in(data, size);
    std::vector<std::uint8_t> out;
    // Header, screen descriptor and global table.
    if (!in.Has(13) || std::memcmp(data, "GIF", 3) != 0) return {};
    const std::uint8_t flags = in.Peek(10);
    std::size_t head = 13 + ((flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0);
    if (!in.Has(head)) return {};
    in.Skip(head);
    out.assign(data, data + head);
    bool changed = false;
    for (;;) {
        if (!in.Has(1)) return {};
        const std::uint8_t kind = in.Peek();
        const std::size_t start = in.At();
        if (kind == 0x3B) {
            // The trailer, and whatever follows it, as it stands.
            out.insert(out.end(), data + start, data + size);
            break;
        }
        if (kind == 0x21) {
            if (!in.Has(2)) return {};
            in.Skip(2);
            if (!in.SkipSubBlocks()) return {};
            out.insert(out.end(), data + start, data + in.At());
            continue;
        }
        if (kind != 0x2C || !in.Has(10)) return {};
        const std::int64_t width = in.Peek(5) | in.Peek(6) << 8, height = in.Peek(7) | in.Peek(8) << 8;
        const std::uint8_t frameFlags = in.Peek(9);
        std::size_t descriptor = 10 + ((frameFlags & 0x80) != 0 ? std::size_t{3} << ((frameFlags & 7) + 1) : 0);
        if (!in.Has(descriptor)) return {};
        in.Skip(descriptor);
        out.insert(out.end(), data + start, data + in.At());
        const std::size_t imageStart = in.At();
        if (!in.Has(1)) return {};
        in.Skip(1);
        if (!in.SkipSubBlocks()) return {};
        const std::size_t imageBytes = in.At() - imageStart;
        const std::int64_t pixels = width * height;
        std::vector<std::uint8_t> again;
        if (maxFramePixels <= 0 || pixels <= maxFramePixels) {
            const std::vector<std::uint8_t> indices = CleanIndices(data + imageStart, imageBytes, pixels);
            if (!indices.empty()) again = Encode(indices, imageBytes, threads);
        }
        if (again.empty()) {
            out.insert(out.end(), data + imageStart, data + in.At());
        } else {
            out.insert(out.end(), again.begin(), again.end());
            changed = true;
        }
    }
    if (!changed) return {};
    return out;
}

// What the reader makes of a file's frames (rectangle, interlacing, a hash
// of the indices), or nothing when it warns or fails: only a file read
// cleanly is rewritten, so that the blocks walked here are the blocks every
// reader walks.
struct FrameSummary {
    int Left, Top, Width, Height;
    bool Interlaced;
    std::uint64_t Hash;
    bool operator==(const FrameSummary&) const = default;
};

std::optional<std::vector<FrameSummary>> ReadCleanly(const std::uint8_t* data, std::size_t size,
                                                     std::int64_t maxFramePixels) {
    TGIFImage image;
    image.MaxFramePixels = maxFramePixels;
    bool warned = false;
    image.OnGIFWarning = [&](platform::TObject*, std::uint8_t, const std::string&) { warned = true; };
    // Each frame's indices are hashed, and let go, as soon as it is read.
    std::vector<std::uint64_t> hashes;
    TGIFImageList& list = image.Frames();
    image.OnProgress = [&](platform::TObject* sender, platform::TProgressStage stage, std::uint8_t, bool,
                           const platform::TRect&, const std::string&) {
        if (sender != &list || stage != platform::TProgressStage::psRunning || list.ItemCount() == 0) return;
        const auto at = static_cast<std::size_t>(list.ItemCount() - 1);
        TGIFSubImage& frame = *list.FrameAt(static_cast<int>(at));
        std::uint64_t hash = 1469598103934665603ull;
        for (std::int64_t k = 0; k < frame.PixelBytes(); ++k) hash = (hash ^ frame.Data()[k]) * 1099511628211ull;
        hashes.resize(std::max(hashes.size(), at + 1));
        hashes[at] = hash;
        frame.ReleasePixels();
    };
    try {
        platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
        image.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        return std::nullopt;
    }
    if (warned) return std::nullopt;
    hashes.resize(static_cast<std::size_t>(list.ItemCount()));
    std::vector<FrameSummary> frames;
    for (int i = 0; i < list.ItemCount(); ++i) {
        const TGIFSubImage& f = *list.FrameAt(i);
        frames.push_back({f.ImageLeft(), f.ImageTop(), f.ImageWidth(), f.ImageHeight(), f.IsInterlaced(),
                          hashes[static_cast<std::size_t>(i)]});
    }
    return frames;
}

}  // namespace

std::vector<std::uint8_t> RecompressFrames(const std::uint8_t* data, std::size_t size, std::int64_t maxFramePixels,
                                           int threads) {
    const auto before = ReadCleanly(data, size, maxFramePixels);
    if (!before) return {};
    std::vector<std::uint8_t> out = Rewrite(data, size, maxFramePixels, shrink::TrialThreads(threads));
    if (out.empty() || out.size() >= size || ReadCleanly(out.data(), out.size(), maxFramePixels) != before) return {};
    return out;
}

}  // namespace gif
