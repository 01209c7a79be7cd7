// The scribbet-gif commands. Each reads a whole GIF held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The input bytes, from a file or standard input ("-").
class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();
    // Answers an error text, empty on success.
    std::string Open(const std::string& name);
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::vector<std::uint8_t> buffer_;
    void* mapped_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// 64-bit FNV-1a.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size);

// Options every reading command takes.
struct ReadOptions {
    // Most pixels over all frames (--max-pixels); 0 is unlimited.
    std::int64_t maxTotalPixels = std::int64_t{1} << 32;
};

// Exit codes: 0 done, 1 the file could not be read (frames: or a PNG file
// could not be written).
int RunCheck(const InputBytes& input, const ReadOptions& options, std::FILE* out, std::FILE* err);
int RunInfo(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
            std::FILE* err);
// Writes the frames into dir (made when missing) as frame-NNN.png: each
// frame alone, or with composed the logical screen after each painted frame.
int RunFrames(const InputBytes& input, const std::string& dir, bool composed, const ReadOptions& options,
              std::FILE* err);

}  // namespace cli
