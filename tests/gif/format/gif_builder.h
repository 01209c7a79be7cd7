// Builds GIF byte streams by hand for reader tests, independently of the
// library's own writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace giftest {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void AppendText(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
inline void AppendWord(Bytes& out, int v) { Append(out, {v & 0xFF, (v >> 8) & 0xFF}); }

// Codes packed LSB first at fixed widths.
class BitWriter {
public:
    void Put(int code, int width) {
        acc_ |= static_cast<std::uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes Finish() {
        if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
        return bytes_;
    }

private:
    Bytes bytes_;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

// Cuts a code stream into sub-blocks of at most `chunk` bytes plus the
// terminator, after the minimum code size byte.
inline Bytes SubBlocks(int minCodeSize, const Bytes& codes, std::size_t chunk = 255, bool terminator = true) {
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    for (std::size_t at = 0; at < codes.size(); at += chunk) {
        std::size_t n = std::min(chunk, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

// LZW data that never lets the table grow: a clear code, then every pixel as
// a literal code, with a new clear code before the code width would change.
// Rows are taken in the order given (interlace them beforehand if needed).
inline Bytes LiteralLzwCodes(const Bytes& pixels, int minCodeSize, bool endCode = true) {
    const int clear = 1 << minCodeSize;
    const int width = minCodeSize + 1;
    // After a clear, each literal (except the first) adds one entry; the
    // width grows when the next free entry reaches 2^width.
    const int maxRun = (1 << width) - (clear + 2);
    BitWriter w;
    int run = maxRun;
    for (std::uint8_t p : pixels) {
        if (run >= maxRun) {
            w.Put(clear, width);
            run = 0;
        }
        w.Put(p, width);
        ++run;
    }
    if (endCode) w.Put(clear + 1, width);
    return w.Finish();
}

// Header and logical screen descriptor with an optional global table of
// `globalEntries` grey entries (must be a power of two, 2..256, or 0).
inline Bytes Header(int width, int height, int globalEntries = 0, const char* sig = "GIF89a", int background = 0,
                    int aspect = 0) {
    Bytes out;
    AppendText(out, sig);
    AppendWord(out, width);
    AppendWord(out, height);
    int packed = 0;
    if (globalEntries > 0) {
        int bits = 1;
        while ((1 << bits) < globalEntries) ++bits;
        packed = 0x80 | ((bits - 1) << 4) | (bits - 1);
    }
    Append(out, {packed, background, aspect});
    for (int i = 0; i < globalEntries; ++i) Append(out, {i, i, i});
    return out;
}

// An image descriptor (no local table unless localEntries > 0) and literal
// LZW data of the pixels, in sub-blocks.
inline Bytes Image(int left, int top, int width, int height, const Bytes& pixels, int minCodeSize = 8,
                   int localEntries = 0, bool interlaced = false) {
    Bytes out{0x2C};
    AppendWord(out, left);
    AppendWord(out, top);
    AppendWord(out, width);
    AppendWord(out, height);
    int packed = interlaced ? 0x40 : 0;
    if (localEntries > 0) {
        int bits = 1;
        while ((1 << bits) < localEntries) ++bits;
        packed |= 0x80 | (bits - 1);
    }
    out.push_back(static_cast<std::uint8_t>(packed));
    for (int i = 0; i < localEntries; ++i) Append(out, {i, 255 - i, i});
    Append(out, SubBlocks(minCodeSize, LiteralLzwCodes(pixels, minCodeSize)));
    return out;
}

inline Bytes GraphicControl(int delay, int disposal = 0, bool transparent = false, int index = 0) {
    Bytes out{0x21, 0xF9, 4};
    out.push_back(static_cast<std::uint8_t>((disposal << 2) | (transparent ? 1 : 0)));
    AppendWord(out, delay);
    Append(out, {index, 0});
    return out;
}

inline Bytes Comment(const std::string& text) {
    Bytes out{0x21, 0xFE};
    if (!text.empty()) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
        AppendText(out, text);
    }
    out.push_back(0);
    return out;
}

// Rows in the order an interlaced stream stores them.
inline Bytes InterlaceRows(const Bytes& pixels, int width, int height) {
    Bytes out;
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            out.insert(out.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    return out;
}

}  // namespace giftest
