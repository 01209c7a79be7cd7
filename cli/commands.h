// The scribbet-gif commands. Each reads whole files held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"

namespace cli {

// The input bytes, from a file or standard input ("-").
class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();
    // Answers an error message (without the file's name), empty on success.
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

// Calls visit with each frame holding an image as soon as the reader has
// appended it (through the image's OnProgress, whose every event then goes
// to shown, when given), so that a command can take what it needs and
// release the frame's pixels before the next is read.
void OnEachFrameRead(gif::TGIFImage& image, std::function<void(gif::TGIFSubImage&)> visit,
                     platform::TProgressEvent shown = {});

// Options every reading command takes.
struct ReadOptions {
    // Most pixels over all frames (--max-pixels); 0 is unlimited, and then
    // one frame is not limited either.
    std::int64_t maxTotalPixels = std::int64_t{1} << 32;
    void ApplyTo(gif::TGIFImage& image) const {
        image.MaxTotalPixels = maxTotalPixels;
        if (maxTotalPixels == 0) image.MaxFramePixels = 0;
    }
};

// name is the input's as given ("-" for standard input); messages go to err
// in the form of cli_messages.h. Exit codes: 0 done, 1 the file could not be
// read (frames: or a PNG file could not be written).
int RunCheck(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
             std::FILE* err);
int RunInfo(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
            std::FILE* err);
// info --json: the same facts as one JSON object.
int RunInfoJson(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
                std::FILE* err);
// Writes the frames into dir (made when missing) as frame-NNN.png: each
// frame alone, or with composed the logical screen after each painted frame.
int RunFrames(const InputBytes& input, const std::string& name, const std::string& dir, bool composed,
              const ReadOptions& options, std::FILE* err);

// --lossy without a value.
inline constexpr int DefaultLossy = 20;

// Settings of encode; the defaults are a new image's, as the drawing pad
// uses them.
struct EncodeOptions {
    bool animate = false;
    int delay = -1;  // hundredths of a second; -1: FrameDelayFor(pictures)
    gif::TReductionMethod reduction = gif::GIFDefaultReductionMethod;
    gif::TDitherKind dither = gif::GIFDefaultDitherKind;
    int bits = gif::GIFDefaultQuantizeBits;
    std::uint8_t encoder = gif::GIFDefaultEncoderKind;
    bool optimize = false;  // the smallest file showing the same pictures
    int lossy = 0;          // with optimize: allowed colour distance, 0 exact
    bool verbose = false;   // sizes (and PSNR) on standard error
    bool quiet = false;
    int threads = 0;        // with optimize: TShrinkSettings::Threads
    int effort = 3;         // with optimize: TShrinkSettings::Effort
    ReadOptions read;
};

struct OptimizeOptions {
    int lossy = 0;         // 0: exact pictures
    bool force = false;    // write the result even when not smaller
    bool verbose = false;  // sizes and PSNR on standard error
    bool unify = false;    // --unify / --pack: the frame-merging optimiser
    bool pack = false;
    bool quiet = false;
    int threads = 0;       // TShrinkSettings::Threads
    int effort = 3;        // TShrinkSettings::Effort
    // The rewrite parks the frames as they are read once they hold more
    // than this many decoded bytes (a long full-HD recording decodes to
    // gigabytes) and decodes them again one at a time; below it, decoding
    // twice would only cost time. No option sets it; the tests lower it.
    std::int64_t parkFramesAbove = std::int64_t{64} << 20;
    ReadOptions read;
};

// Exit codes: 0 written, 1 an input could not be read or the output not
// written (no output file is left and an existing one is unchanged), 2
// several pictures without animate.
int RunEncode(const std::vector<std::string>& inputs, const std::string& output, const EncodeOptions& options,
              std::FILE* err);
// The optimiser's settings for --lossy, --verbose, --threads and --effort;
// its progress goes to the progress line.
class ProgressLine;
gif::TShrinkSettings ShrinkSettings(int lossy, bool verbose, int threads, int effort, ProgressLine& progress);
// The image after Streamline(choices) and Compact, as the bytes of a file.
std::vector<std::uint8_t> StreamlinedBytes(gif::TGIFImage& image, gif::TStreamlineChoices choices);
// "PSNR N dB against the exact pictures" for file.
void NotePsnr(std::FILE* err, const std::string& file, double psnr);

int RunOptimize(const InputBytes& input, const std::string& inputName, const std::string& output,
                const OptimizeOptions& options, std::FILE* err);

}  // namespace cli
