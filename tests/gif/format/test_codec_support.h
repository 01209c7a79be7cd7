// Helpers for the frame-data codec tests: packing code lists by hand,
// reading code lists back, and running the decoder and the encoders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/lzw_decoder.h"
#include "gif/format/lzw_encoder.h"
#include "gif/format/rle_encoder.h"
#include "platform/stream.h"

namespace codectest {

using Bytes = std::vector<std::uint8_t>;

// Code widths as a decoder sees them: after a clear code the width starts at
// minCodeSize + 1 and every code but the first adds a table entry; the width
// grows when the next entry reaches 2^width, up to 12 bits.
class WidthTracker {
public:
    explicit WidthTracker(int minCodeSize) : min_(minCodeSize) { Reset(); }
    int Width() const { return width_; }
    // Call after a code has been taken at Width().
    void Advance(int code) {
        const int clear = 1 << min_;
        if (code == clear) {
            Reset();
            firstAfterClear_ = true;
            return;
        }
        if (code == clear + 1) return;
        if (firstAfterClear_) {
            firstAfterClear_ = false;
            return;
        }
        if (next_ <= 4095) {
            ++next_;
            if (next_ >= limit_ && limit_ <= 4095) {
                limit_ *= 2;
                ++width_;
            }
        }
    }

private:
    void Reset() {
        width_ = min_ + 1;
        next_ = (1 << min_) + 2;
        limit_ = 2 << min_;
    }
    int min_;
    int width_ = 0, next_ = 0, limit_ = 0;
    bool firstAfterClear_ = true;
};

// Packs codes LSB first at the widths a decoder expects (the stream is taken
// to start with a clear code, as decoding does).
inline Bytes PackCodes(int minCodeSize, const std::vector<int>& codes) {
    WidthTracker widths(minCodeSize);
    Bytes out;
    std::uint64_t acc = 0;
    int bits = 0;
    for (int code : codes) {
        acc |= static_cast<std::uint64_t>(code) << bits;
        bits += widths.Width();
        widths.Advance(code);
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

// minimum code size byte, sub-blocks of at most chunk bytes, terminator.
inline Bytes Frame(int minCodeSize, const Bytes& codeStream, std::size_t chunk = 255, bool terminator = true) {
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    for (std::size_t at = 0; at < codeStream.size(); at += chunk) {
        std::size_t n = std::min(chunk, codeStream.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codeStream.begin() + static_cast<std::ptrdiff_t>(at),
                   codeStream.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

struct ParsedData {
    int minCodeSize = -1;
    std::vector<std::size_t> blockSizes;  // sub-block lengths, terminator excluded
    bool terminated = false;
    std::size_t length = 0;  // bytes up to and including the terminator
    Bytes codeStream;
};

inline ParsedData ParseData(const Bytes& data, std::size_t at = 0) {
    ParsedData p;
    if (at >= data.size()) return p;
    p.minCodeSize = data[at++];
    while (at < data.size()) {
        std::size_t n = data[at++];
        if (n == 0) {
            p.terminated = true;
            break;
        }
        p.blockSizes.push_back(n);
        for (std::size_t i = 0; i < n && at < data.size(); ++i) p.codeStream.push_back(data[at++]);
    }
    p.length = at;
    return p;
}

// The codes of encoded frame data, up to and including the end code.
inline std::vector<int> CodesOf(const Bytes& data) {
    ParsedData p = ParseData(data);
    WidthTracker widths(p.minCodeSize);
    std::vector<int> codes;
    std::size_t bit = 0;
    const std::size_t total = p.codeStream.size() * 8;
    while (bit + static_cast<std::size_t>(widths.Width()) <= total) {
        int code = 0;
        for (int i = 0; i < widths.Width(); ++i, ++bit) code |= ((p.codeStream[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back(code);
        if (code == (1 << p.minCodeSize) + 1) break;
        widths.Advance(code);
    }
    return codes;
}

struct Decoded {
    Bytes pixels;
    std::vector<std::string> warnings;
    std::string error;           // GIFException text, empty when none
    std::int64_t position = -1;  // stream position afterwards
};

// kFilling: the decoder fills what the data does not reach itself, into a
// buffer holding garbage beforehand.
enum class Path { kFast, kTableWalk, kFilling };

inline Decoded Decode(platform::TStream& stream, int width, int height, bool interlaced, std::uint8_t fill,
                      Path path = Path::kFast) {
    Decoded d;
    d.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    path == Path::kFilling ? static_cast<std::uint8_t>(~fill) : fill);
    gif::TDecodeWarning warn = [&](std::uint8_t severity, const std::string& message) {
        d.warnings.push_back((severity == 1 ? "" : "severity " + std::to_string(severity) + ": ") + message);
    };
    try {
        if (path == Path::kFast)
            gif::DecodeImageData(stream, d.pixels.data(), width, height, interlaced, warn);
        else if (path == Path::kFilling)
            gif::DecodeImageData(stream, d.pixels.data(), width, height, interlaced, fill, warn);
        else
            gif::detail::DecodeImageDataByTableWalk(stream, d.pixels.data(), width, height, interlaced, warn);
    } catch (const gif::GIFException& e) {
        d.error = e.what();
    }
    d.position = stream.Position();
    return d;
}

inline Decoded Decode(const Bytes& data, int width, int height, bool interlaced = false, std::uint8_t fill = 0,
                      Path path = Path::kFast) {
    platform::TMemoryStream stream(data);
    return Decode(stream, width, height, interlaced, fill, path);
}

enum class Kind { kLzw, kRle };

inline std::unique_ptr<gif::TGIFEncoder> MakeEncoder(Kind kind) {
    if (kind == Kind::kRle) return std::make_unique<gif::TRLEEncoder>();
    return std::make_unique<gif::TLZWEncoder>();
}

inline Bytes Encode(Kind kind, int bits, int width, int height, const Bytes& pixels, bool interlaced = false,
                    int colors = -1) {
    platform::TMemoryStream out;
    auto encoder = MakeEncoder(kind);
    encoder->EncodeFrame(out, bits, width, height, interlaced, pixels.empty() ? nullptr : pixels.data(),
                         colors < 0 ? 1 << bits : colors);
    return out.TakeBytes();
}

struct FrameRef {
    std::size_t dataAt = 0;  // the minimum code size byte
    int width = 0, height = 0;
    bool interlaced = false;
};

// The frames of a GIF file, found by walking its blocks; stops quietly at
// the first thing that does not fit.
inline std::vector<FrameRef> WalkFrames(const Bytes& file) {
    std::vector<FrameRef> frames;
    auto skipSubBlocks = [&](std::size_t at) {
        while (at < file.size() && file[at] != 0) at += 1 + file[at];
        return at + 1;
    };
    if (file.size() < 13) return frames;
    std::size_t at = 13;
    if (file[10] & 0x80) at += 3u * (2u << (file[10] & 7));
    while (at < file.size()) {
        const std::uint8_t kind = file[at];
        if (kind == 0x21 && at + 2 < file.size()) {
            at = skipSubBlocks(at + 2);
        } else if (kind == 0x2C && at + 10 < file.size()) {
            FrameRef f;
            f.width = file[at + 5] | file[at + 6] << 8;
            f.height = file[at + 7] | file[at + 8] << 8;
            f.interlaced = (file[at + 9] & 0x40) != 0;
            f.dataAt = at + 10;
            if (file[at + 9] & 0x80) f.dataAt += 3u * (2u << (file[at + 9] & 7));
            if (f.dataAt >= file.size()) break;
            frames.push_back(f);
            at = skipSubBlocks(f.dataAt + 1);
        } else {
            break;
        }
    }
    return frames;
}

// The rows of an interlaced frame in the order they are stored.
inline std::vector<int> InterlacedRowOrder(int height) {
    std::vector<int> rows;
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
    return rows;
}

}  // namespace codectest
