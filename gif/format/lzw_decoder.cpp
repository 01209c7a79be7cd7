#include "gif/format/lzw_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_messages.h"

namespace gif {
namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
// 2 carried bytes + 255 data bytes, and zeros behind them so a 4-byte load
// at the last data byte stays inside.
constexpr int kCodeBufferSize = 264;

// Forward reader over the stream. A TMemoryStream is read in place; any other
// stream in growing chunks, after which the stream is put back to the logical
// position so that the caller sees exactly the bytes consumed.
class ByteSource {
public:
    explicit ByteSource(platform::TStream& stream) : stream_(stream) {
        if (typeid(stream) == typeid(platform::TMemoryStream)) {
            auto& memory = static_cast<platform::TMemoryStream&>(stream);
            direct_ = true;
            data_ = memory.Memory();
            size_ = memory.Size();
            pos_ = memory.Position();
            base_ = 0;
            len_ = static_cast<std::size_t>(size_);
        } else {
            pos_ = stream.Position();
            size_ = stream.Size();
            streamPos_ = pos_;
        }
    }

    bool ReadByte(std::uint8_t& b) {
        if (pos_ >= size_ || !Ensure()) return false;
        b = data_[pos_ - base_];
        ++pos_;
        return true;
    }

    // Bytes between the position and the end; negative after a skip past it.
    std::int64_t Left() const { return size_ - pos_; }

    void ReadBytes(std::uint8_t* dst, std::size_t count) {
        while (count > 0) {
            if (!Ensure()) {
                // The stream held less than its size promised: the rest reads as 0.
                std::memset(dst, 0, count);
                pos_ += static_cast<std::int64_t>(count);
                return;
            }
            std::size_t take =
                std::min<std::size_t>(count, static_cast<std::size_t>(base_ + static_cast<std::int64_t>(len_) - pos_));
            std::memcpy(dst, data_ + (pos_ - base_), take);
            dst += take;
            pos_ += static_cast<std::int64_t>(take);
            count -= take;
        }
    }

    void Skip(std::size_t count) { pos_ += static_cast<std::int64_t>(count); }

    void Sync() {
        if (direct_ || streamPos_ != pos_) stream_.Seek(pos_, platform::TSeekOrigin::soBeginning);
    }

private:
    bool Ensure() {
        if (pos_ >= base_ && pos_ < base_ + static_cast<std::int64_t>(len_)) return true;
        if (direct_ || pos_ >= size_) return false;
        if (streamPos_ != pos_) stream_.Seek(pos_, platform::TSeekOrigin::soBeginning);
        // Start small so that many small frames do not each read far ahead.
        chunk_.resize(chunk_.empty() ? 4096 : std::min<std::size_t>(chunk_.size() * 2, 1 << 20));
        std::int64_t got = stream_.Read(chunk_.data(), static_cast<std::int64_t>(chunk_.size()));
        if (got < 0) got = 0;
        base_ = pos_;
        len_ = static_cast<std::size_t>(got);
        streamPos_ = pos_ + got;
        data_ = chunk_.data();
        return got > 0;
    }

    platform::TStream& stream_;
    bool direct_ = false;
    const std::uint8_t* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;
    std::int64_t base_ = 0;
    std::size_t len_ = 0;
    std::int64_t streamPos_ = 0;
    std::vector<std::uint8_t> chunk_;
};

struct WorkArea {
    std::uint16_t prefixOf[kTableSize];
    std::uint16_t suffixOf[kTableSize];
    // Where a code's string was first written in the output, and its length.
    std::uint32_t offsetOf[kTableSize];
    std::uint16_t lengthOf[kTableSize];
    std::uint16_t stack[kStackSize];
    std::uint8_t codeBytes[kCodeBufferSize];
};

// Copies a string that ends at or before dst (src + len <= dst), writing
// exactly len bytes: the output may be the caller's buffer, so nothing past
// the string may be touched. Short strings go as two overlapping loads and
// stores of the same width, which stays exact for every length.
inline void CopyEarlier(std::uint8_t* dst, const std::uint8_t* src, std::size_t len) {
    if (len >= 8) {
        if (len <= 16) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + len - 8, 8);
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + len - 8, &b, 8);
        } else {
            std::memcpy(dst, src, len);
        }
    } else if (len >= 4) {
        std::uint32_t a;
        std::uint32_t b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + len - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + len - 4, &b, 4);
    } else if (len > 0) {
        // 1 to 3 bytes: first, middle and last cover them all.
        const std::uint8_t x = src[0];
        const std::uint8_t y = src[len / 2];
        const std::uint8_t z = src[len - 1];
        dst[0] = x;
        dst[len / 2] = y;
        dst[len - 1] = z;
    }
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

// One frame's decoding state. The table walk (NextIndex, ExpandFrom,
// ReadCode) is the reference behaviour. While the table is known to be
// well-formed (every entry built from the previous code's output, which holds
// after a clear code followed by a root code), FastRun instead copies each
// code's string from where it was first written; anything unusual (a code
// beyond the next free one, a non-root code right after a clear) hands over
// to the walk until the next clear code.
class Decoder {
public:
    Decoder(ByteSource& source, const TDecodeWarning& warn, int minCodeSize, bool fastAllowed)
        : src_(source), warn_(warn), work_(std::make_unique<WorkArea>()) {
        minCodeSize_ = minCodeSize;
        clearValue_ = 1 << minCodeSize;
        endValue_ = clearValue_ + 1;
        readWidth_ = minCodeSize + 1;
        tableNext_ = clearValue_ + 2;
        sizeLimit_ = 2 * clearValue_;
        fastAllowed_ = fastAllowed;
        consistent_ = fastAllowed;
        std::memset(work_->codeBytes, 0, sizeof work_->codeBytes);
    }

    // Decodes into out (total values, no room behind: every write stays
    // inside the values decoded so far); answers how many values were stored.
    std::size_t Run(std::uint8_t* out, std::size_t total) {
        done_ = 0;
        while (done_ < total) {
            if (stackTop_ > 0) {
                out[done_++] = static_cast<std::uint8_t>(work_->stack[--stackTop_]);
                continue;
            }
            if (consistent_) {
                if (!FastRun(out, total)) break;
                continue;
            }
            int value = NextIndex();
            if (value < 0) break;
            out[done_++] = static_cast<std::uint8_t>(value);
            if (resync_) {
                resync_ = false;
                if (fastAllowed_ && stackTop_ == 0) {
                    consistent_ = true;
                    prevStart_ = done_ - 1;
                    prevLen_ = 1;
                }
            }
        }
        return done_;
    }

    std::size_t Done() const { return done_; }

    // The one extra value taken after the pixels; normally it meets the end
    // code and skips the rest of the data.
    void FinalRead() {
        if (endMet_ || stackTop_ > 0 || stringCut_) return;
        (void)ExpandFrom(ReadCode(readWidth_));
    }

private:
    void Warn(const char* message) {
        if (warn_) warn_(1, message);
    }

    void Push(int value) { work_->stack[stackTop_++] = static_cast<std::uint16_t>(value); }

    int NextIndex() {
        if (endMet_) return -2;
        if (stackTop_ > 0) return work_->stack[--stackTop_];
        return ExpandFrom(ReadCode(readWidth_));
    }

    void ResetTable() {
        if (!tableInitialised_) {
            for (int i = 0; i < kTableSize; ++i) {
                work_->prefixOf[i] = 0;
                work_->suffixOf[i] = static_cast<std::uint16_t>(i < clearValue_ ? i : 0);
            }
            tableInitialised_ = true;
            return;
        }
        // Only entries from the clear code up to the next free one have been filled since.
        int filled = std::min(tableNext_, kTableSize);
        if (filled > clearValue_) {
            std::memset(work_->prefixOf + clearValue_, 0,
                        sizeof(std::uint16_t) * static_cast<std::size_t>(filled - clearValue_));
            std::memset(work_->suffixOf + clearValue_, 0,
                        sizeof(std::uint16_t) * static_cast<std::size_t>(filled - clearValue_));
        }
    }

    int ClearAndRead() {
        ResetTable();
        readWidth_ = minCodeSize_ + 1;
        sizeLimit_ = 2 * clearValue_;
        tableNext_ = clearValue_ + 2;
        stackTop_ = 0;
        int code;
        do {
            code = ReadCode(readWidth_);
        } while (code == clearValue_);
        // Answered as it is, unexpanded, even when it is the end code.
        firstValue_ = code;
        previousCode_ = code;
        if (code >= 0 && code < clearValue_) resync_ = true;
        return code;
    }

    void SkipRest() {
        std::uint8_t n = 0;
        while (src_.ReadByte(n) && n != 0) src_.Skip(n);
    }

    void AddEntry(int prefix, int suffix) {
        if (tableNext_ > kTableSize - 1) return;
        work_->prefixOf[tableNext_] = static_cast<std::uint16_t>(prefix);
        work_->suffixOf[tableNext_] = static_cast<std::uint16_t>(suffix);
        ++tableNext_;
        if (tableNext_ >= sizeLimit_ && sizeLimit_ <= kTableSize - 1) {
            sizeLimit_ *= 2;
            ++readWidth_;
        }
    }

    int ExpandFrom(int code) {
        if (code < 0) return code;
        if (code == clearValue_) return ClearAndRead();
        if (code == endValue_) {
            endMet_ = true;
            if (!dataEnded_) SkipRest();
            return -2;
        }
        const int incoming = code;
        if (code >= tableNext_) {
            Push(firstValue_);
            code = std::max(previousCode_, 0);
        }
        // No honest chain visits an entry twice; a longer walk is a cycle,
        // which would otherwise run on and overflow the stack.
        const int maxSteps = kTableSize - clearValue_;
        int steps = 0;
        while (code >= clearValue_) {
            Push(work_->suffixOf[code]);
            if (work_->prefixOf[code] == code || ++steps > maxSteps) RaiseGifError(gifmsg::CircularEntry);
            code = work_->prefixOf[code];
        }
        firstValue_ = work_->suffixOf[code];
        Push(firstValue_);
        AddEntry(std::max(previousCode_, 0), firstValue_);
        previousCode_ = incoming;
        return work_->stack[--stackTop_];
    }

    // Moves the next sub-block behind the last two bytes of the current one.
    // Answers false when no size byte could be read.
    bool Refill() {
        std::uint8_t size = 0;
        if (!src_.ReadByte(size)) return false;
        std::uint8_t* cb = work_->codeBytes;
        cb[0] = cb[bufferEnd_ - 2];
        cb[1] = cb[bufferEnd_ - 1];
        std::size_t n = size;
        if (n == 0) {
            dataEnded_ = true;
        } else {
            std::int64_t left = src_.Left();
            if (left < static_cast<std::int64_t>(n)) {
                Warn(gifmsg::PrematureEnd);
                n = static_cast<std::size_t>(std::max<std::int64_t>(left, 0));
            }
            if (n > 0) src_.ReadBytes(cb + 2, n);
        }
        bufferEnd_ = static_cast<int>(n) + 2;
        // Keeps the 4-byte loads behind the data deterministic.
        std::memset(cb + bufferEnd_, 0, 4);
        // The unread bits (at most 16) now end at the carried bytes.
        bitPos_ = std::clamp(bitPos_ - bitEnd_ + 16, 0, 16);
        bitEnd_ = bufferEnd_ * 8;
        return true;
    }

    int ReadCode(int width) {
        if (clearFirst_) {
            clearFirst_ = false;
            return clearValue_;
        }
        if (bitPos_ + width >= bitEnd_) {
            if (dataEnded_) {
                if (bitPos_ >= bitEnd_) Warn(gifmsg::BitBufferUnderrun);
                return -1;
            }
            if (!Refill()) return -1;
            // A sub-block too short to complete the code: join the next ones.
            while (bitPos_ + width > bitEnd_ && !dataEnded_) {
                if (!Refill()) break;
            }
            if (bitPos_ + width > bitEnd_) {
                // The data ends inside this code; it is not made up from missing bits.
                if (dataEnded_) {
                    bitPos_ = bitEnd_;
                    Warn(gifmsg::BitBufferUnderrun);
                }
                return -1;
            }
        }
        const std::uint8_t* p = work_->codeBytes + (bitPos_ >> 3);
        std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16;
        int code = static_cast<int>((v >> (bitPos_ & 7)) & ((1u << width) - 1));
        bitPos_ += width;
        return code;
    }

    // Decodes codes by string copies while the table stays well-formed.
    // Answers false when decoding has stopped (no more data or the end code).
    bool FastRun(std::uint8_t* out, std::size_t total) {
        WorkArea& w = *work_;
        const std::uint8_t* cb = w.codeBytes;
        const int clear = clearValue_;
        const int end = endValue_;
        std::size_t d = done_;
        int bitPos = bitPos_;
        int bitEnd = bitEnd_;
        int width = readWidth_;
        std::uint32_t mask = (1u << width) - 1;
        int tableNext = tableNext_;
        int sizeLimit = sizeLimit_;
        int prevCode = previousCode_;
        std::size_t prevStart = prevStart_;
        std::size_t prevLen = prevLen_;

        auto save = [&] {
            done_ = d;
            bitPos_ = bitPos;
            bitEnd_ = bitEnd;
            readWidth_ = width;
            tableNext_ = tableNext;
            sizeLimit_ = sizeLimit;
            previousCode_ = prevCode;
            prevStart_ = prevStart;
            prevLen_ = prevLen;
        };
        auto load = [&] {
            bitPos = bitPos_;
            bitEnd = bitEnd_;
            width = readWidth_;
            mask = (1u << width) - 1;
            tableNext = tableNext_;
            sizeLimit = sizeLimit_;
            prevCode = previousCode_;
        };

        while (d < total) {
            int code;
            if (bitPos + width < bitEnd) {
                code = static_cast<int>((Load32(cb + (bitPos >> 3)) >> (bitPos & 7)) & mask);
                bitPos += width;
            } else {
                save();
                code = ReadCode(width);
                load();
            }

            std::size_t len;
            int first;
            if (code < clear) {
                if (code < 0) {
                    save();
                    return false;
                }
                out[d] = static_cast<std::uint8_t>(code);
                len = 1;
                first = code;
            } else if (code < tableNext) {
                if (code > end) {
                    len = w.lengthOf[code];
                    const std::uint8_t* src = out + w.offsetOf[code];
                    first = *src;
                    if (len <= total - d) {
                        CopyEarlier(out + d, src, len);
                    } else {
                        std::memcpy(out + d, src, total - d);
                        stringCut_ = true;
                    }
                } else if (code == clear) {
                    save();
                    int value = ClearAndRead();
                    load();
                    resync_ = false;
                    if (value < 0) return false;
                    out[d++] = static_cast<std::uint8_t>(value);
                    if (value >= clear) {
                        consistent_ = false;
                        save();
                        return true;
                    }
                    prevCode = value;
                    prevStart = d - 1;
                    prevLen = 1;
                    continue;
                } else {
                    save();
                    (void)ExpandFrom(code);
                    return false;
                }
            } else if (code == tableNext) {
                // The previous string plus its own first value.
                len = prevLen + 1;
                const std::uint8_t* src = out + prevStart;
                first = *src;
                if (len <= total - d) {
                    CopyEarlier(out + d, src, prevLen);
                    out[d + prevLen] = static_cast<std::uint8_t>(first);
                } else {
                    std::memcpy(out + d, src, total - d);
                    stringCut_ = true;
                }
            } else {
                // Beyond the next free entry: only damaged data does this.
                save();
                int value = ExpandFrom(code);
                out[done_++] = static_cast<std::uint8_t>(value);
                consistent_ = false;
                return true;
            }

            if (tableNext < kTableSize) {
                w.prefixOf[tableNext] = static_cast<std::uint16_t>(prevCode);
                w.suffixOf[tableNext] = static_cast<std::uint16_t>(first);
                w.offsetOf[tableNext] = static_cast<std::uint32_t>(prevStart);
                w.lengthOf[tableNext] = static_cast<std::uint16_t>(prevLen + 1);
                ++tableNext;
                if (tableNext >= sizeLimit && sizeLimit < kTableSize) {
                    sizeLimit *= 2;
                    ++width;
                    mask = (1u << width) - 1;
                }
            }
            firstValue_ = first;
            prevCode = code;
            prevStart = d;
            prevLen = len;
            d += std::min(len, total - d);
        }
        save();
        return true;
    }

    ByteSource& src_;
    const TDecodeWarning& warn_;
    std::unique_ptr<WorkArea> work_;

    int minCodeSize_ = 0;
    int readWidth_ = 0;
    int clearValue_ = 0;
    int endValue_ = 0;
    int tableNext_ = 0;
    int sizeLimit_ = 0;
    int firstValue_ = 0;
    int previousCode_ = 0;
    int stackTop_ = 0;
    int bitPos_ = 0;
    int bitEnd_ = 0;
    int bufferEnd_ = 2;
    bool dataEnded_ = false;
    bool clearFirst_ = true;
    bool endMet_ = false;
    bool tableInitialised_ = false;

    // Fast-path state.
    bool fastAllowed_ = false;
    bool consistent_ = false;  // every entry's (offset, length) matches its prefix chain
    bool resync_ = false;      // a clear code was followed by a root code
    bool stringCut_ = false;   // the last string ran past the pixels; the walk would still hold the rest
    std::size_t prevStart_ = 0;
    std::size_t prevLen_ = 0;
    std::size_t done_ = 0;
};

// Moves decoded values into the rows of an interlaced frame, in the four
// passes (0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, 5, ...).
void StoreInterlaced(std::uint8_t* pixels, const std::uint8_t* values, std::size_t count, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    int row = 0;
    int step = 8;
    int pass = 0;
    std::size_t offset = 0;
    for (int k = 0; k < height && offset < count; ++k) {
        std::memcpy(pixels + static_cast<std::size_t>(row) * rowBytes, values + offset,
                    std::min(rowBytes, count - offset));
        offset += rowBytes;
        row += step;
        while (row >= height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

// fill < 0: the caller has pre-filled the pixels. Otherwise every pixel no
// code reaches is set to fill here, on every way out, so the caller need
// not initialise the buffer.
void Decode(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
            const TDecodeWarning& warn, bool fastAllowed, int fill) {
    const std::size_t total =
        width > 0 && height > 0 && pixels ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    ByteSource source(stream);
    std::uint8_t minCodeSize = 0;
    if (!source.ReadByte(minCodeSize)) {
        if (fill >= 0 && total > 0) std::memset(pixels, fill, total);
        source.Sync();
        return;
    }
    // Larger sizes put the clear code outside the 4096-entry table.
    if (minCodeSize > 11) {
        if (fill >= 0 && total > 0) std::memset(pixels, fill, total);
        source.Sync();
        RaiseGifError(gifmsg::BadMinCodeSize);
    }
    // Straight frames decode in place: the decoder writes only values it has
    // decoded, so pixels it never reaches keep their fill. Interlaced rows
    // arrive out of order and go through a scratch buffer.
    std::unique_ptr<std::uint8_t[]> scratch;
    std::uint8_t* out = pixels;
    if (interlaced && total > 0) {
        scratch = std::make_unique_for_overwrite<std::uint8_t[]>(total);
        out = scratch.get();
    }
    // The copy path keeps one byte per value, so it serves the usual 2..8 bits.
    Decoder decoder(source, warn, minCodeSize, fastAllowed && minCodeSize >= 2 && minCodeSize <= 8);
    auto finish = [&] {
        std::size_t done = std::min(decoder.Done(), total);
        if (fill >= 0 && done < total) {
            std::memset(out + done, fill, total - done);
            done = total;
        }
        if (scratch) StoreInterlaced(pixels, out, done, width, height);
    };
    try {
        decoder.Run(out, total);
        decoder.FinalRead();
    } catch (...) {
        finish();
        source.Sync();
        throw;
    }
    finish();
    source.Sync();
}

}  // namespace

void DecodeImageData(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                     const TDecodeWarning& warn) {
    Decode(stream, pixels, width, height, interlaced, warn, true, -1);
}

void DecodeImageData(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                     std::uint8_t fill, const TDecodeWarning& warn) {
    Decode(stream, pixels, width, height, interlaced, warn, true, fill);
}

namespace detail {
void DecodeImageDataByTableWalk(platform::TStream& stream, std::uint8_t* pixels, int width, int height, bool interlaced,
                                const TDecodeWarning& warn) {
    Decode(stream, pixels, width, height, interlaced, warn, false, -1);
}
}  // namespace detail

}  // namespace gif
