// The optimiser: a GIF rewritten as small as it can be while it shows the
// same pictures. It works on what a viewer sees (one full-screen picture per
// frame), not on the input's blocks, so every choice of the input (tables,
// disposal, crops, transparency) is open to it again.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace platform {
class TStream;
}

namespace gif {

class TGIFImage;

struct TShrinkSettings {
    // 0: lossless. N > 0: the encoder may show a pixel in another colour of
    // the frame's table whose ColourDistance from the true colour is at most
    // N, where that makes the compressed strings longer. Transparent (nothing
    // shown) pixels stay exact.
    int Lossy = 0;
    bool ComputePsnr = false;
    // Threads for the slowest trials (costing fresh string tables on large
    // photographic frames): 0 as many as the machine runs at once, up to 4;
    // 1 the caller's alone. The bytes are the same whatever the count.
    int Threads = 0;
    // How far the search for the fewest bytes goes: 3 (the default) tries
    // everything; 2 plans no fresh string tables (over the test corpus about
    // 0.55 of the time for 1% more bytes); 1 tries only the plain ways of
    // writing each frame, and a large change over the screen kept where it
    // can (about 0.3 of the time, 2.5% more bytes). Below 1
    // counts as 1, above 3 as 3. The pictures are the same at every level.
    int Effort = 3;
    std::function<void(int percent)> Progress;  // optional
    // ShrinkImage, for a caller done with the image: each frame's pixels are
    // released once recorded, so that the decoded frames and the planning
    // are not held at once (peak memory: bench/README.md). Once the pictures
    // are recorded every frame reads as empty (its place, blocks and tables
    // kept), also when the planning then raises; an error raised while they
    // are recorded (a frame that cannot be composed, SameForEveryReader)
    // leaves the frames played so far empty, one raised before (the checks
    // on the screen and the frames' places) leaves them all as they were.
    bool ReleaseSourcePixels = false;
    // ShrinkImage: raise (with ReadersDifferMessage) instead of rewriting an
    // image that shows, at some frame, pixels it leaves to the reader:
    // never painted under an opaque first frame that does not cover the
    // screen, or restored to the background by a frame without a
    // transparent index. Browsers show nothing there, other readers the
    // background colour or a table's first colour; a rewrite can only
    // write one of those, so a caller that promises every reader the same
    // pictures keeps the input's own frames instead. Off: such pixels are
    // written as showing nothing, as the painter shows them. Likewise
    // (ReadersDifferOnControlsMessage) a frame whose graphic controls
    // disagree; off, the first is the frame's, as the painter plays it. And
    // (ReadersDifferOnFramesMessage) an image after a frame without one
    // (extensions and a stray byte before the image, say): the painter
    // stops there, other readers play on; off, the rewrite stops there too.
    bool SameForEveryReader = false;
    // ShrinkImage: the stream the image was read from, where frames may be
    // parked (TGIFSubImage::ParkPixels, as a reader of a large file parks
    // them while it reads): each is unparked from it just before it is
    // recorded and parked again once done with (or released, with
    // ReleaseSourcePixels). nullptr: no frame may be parked. The bytes
    // written are the same either way.
    platform::TStream* ParkedFrom = nullptr;
};

inline constexpr char ReadersDifferMessage[] = "Readers differ on what the image shows where it paints nothing";
// Also raised instead of rewriting, with SameForEveryReader: a frame with
// several graphic controls that disagree (delay, disposal, transparency),
// of which this library and its painter take the first, browsers and most
// other readers the last.
inline constexpr char ReadersDifferOnControlsMessage[] = "Readers differ on which of a frame's graphic controls applies";
// Also raised instead of rewriting, with SameForEveryReader: an image after
// a frame without one, where this library's painter stops.
inline constexpr char ReadersDifferOnFramesMessage[] =
    "Readers differ on whether the images after a frame without one play";
// Whether a message is one of the three above.
inline bool ReadersDiffer(const char* message) {
    const std::string_view m = message;
    return m == ReadersDifferMessage || m == ReadersDifferOnControlsMessage || m == ReadersDifferOnFramesMessage;
}

struct TShrinkResult {
    std::vector<std::uint8_t> Bytes;  // the complete optimised GIF file
    // Over the pictures shown at each input frame's start, against the
    // lossless ones, when ComputePsnr; infinity when identical.
    double Psnr = 0;
    int FramesIn = 0, FramesOut = 0;
};

// What the optimiser works on: the picture shown after each frame, row after
// row, 0xFFRRGGBB where something shows and 0 where nothing does.
struct TShrinkPicture {
    std::vector<std::uint32_t> Pixels;
    std::uint16_t Delay = 0;  // hundredths of a second
};

struct TShrinkAnimation {
    int Width = 0, Height = 0;
    std::vector<TShrinkPicture> Pictures;
    bool Loops = false;           // the input had a looping extension
    std::uint16_t LoopCount = 0;  // its count; 0 plays for ever
};

// The lossy metric: the root mean square of the three channel differences,
// rounded down (0..255). N = 20 lets each channel drift by about 20 levels
// in 255, under what the eye picks out of a moving picture.
int ColourDistance(std::uint32_t a, std::uint32_t b);

// Every picture Width x Height. Pictures equal to the one before are
// dropped and their delay added to the frame before (up to 65535). Throws a
// GIFException on an animation it cannot write exactly (an empty screen, no
// pictures, a frame needing over 256 colours).
TShrinkResult ShrinkAnimation(const TShrinkAnimation& animation, const TShrinkSettings& settings);

// The loaded image played frame by frame (ComposeFrames: as its painter
// shows it, up to the first empty frame), each frame's delay from its
// control extension and the first looping extension's count, then
// ShrinkAnimation. Reads nothing from disk. Besides ShrinkAnimation's
// errors, an image with a frame reaching beyond the screen (readers differ
// on what shows there) raises, as do one that SameForEveryReader turns
// down, one that cannot be composed and one whose screen holds more pixels
// than its MaxFramePixels (when set): the caller keeps its own way of
// writing such images.
TShrinkResult ShrinkImage(TGIFImage& source, const TShrinkSettings& settings);

// ShrinkImage of an image the caller built and wrote as `written` (its own
// export): where a frame without an image comes before one with an image
// (an empty picture added), the file as written plays on past it, which the
// image's painter does not; the rewrite is then made from the file as read,
// so that it shows what the file shows. Otherwise ShrinkImage(image).
TShrinkResult ShrinkExport(TGIFImage& image, const std::uint8_t* written, std::size_t size,
                           const TShrinkSettings& settings);

// The GIF file's bytes with each frame's image data written again by the
// optimiser's encoder where that is shorter, every other byte as it was:
// the same blocks, tables, rectangles and indices, so any reader shows the
// same as before. A frame whose data does not decode cleanly (a warning, a
// pixel no code reaches) or holds more than maxFramePixels (0: no limit)
// stays as it is. Empty when no frame got shorter, or when the bytes are
// not a GIF file whose blocks can all be walked up to its trailer. threads:
// as TShrinkSettings::Threads.
std::vector<std::uint8_t> RecompressFrames(const std::uint8_t* data, std::size_t size, std::int64_t maxFramePixels,
                                           int threads = 0);

}  // namespace gif
