// The optimiser's input as it is kept: each picture as the rectangle in which
// it differs from the one before (the first from an empty screen), so that
// nothing is copied or compared twice where an animation stands still.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gif/optimizer/gif_optimizer.h"
#include "platform/types.h"

namespace gif {
class TGIFImage;
}

namespace gif::shrink {

struct TPictureChange {
    int X = 0, Y = 0, W = 0, H = 0;  // W == 0: the same picture as before
    // The rectangle's pixels row after row, kept narrow where they can be
    // (a quarter of the memory): indices, 0 for a pixel as it was before
    // and k for Colours[k - 1], while at most 255 colours change; otherwise
    // wide, the colours themselves in Pixels (no rows packed then).
    // Narrow rows are packed, as most of a large rectangle may stay as it
    // was (strokes far apart on a drawing): row y starts at RowStart[y] in
    // Packed (H + 1 entries) with a 0 byte and its W indices, or with a 1
    // byte and pairs of LEB128 counts, indices of 0 to skip and indices
    // that follow, the last skip reaching the end of the row.
    std::vector<std::uint8_t> Packed;
    std::vector<std::size_t> RowStart;
    std::vector<std::uint32_t> Colours;
    // No pixel of the narrow rectangle stays as it was (a first picture, a
    // cut to another scene): index 0 stands for Colours[255] instead, so
    // that a photograph's 256 colours stay narrow too.
    bool AllNew = false;
    std::vector<std::uint32_t> Pixels;
    std::uint16_t Delay = 0;
    bool Narrow() const { return !RowStart.empty(); }
    // Row y's W indices (narrow): in Packed itself, or unpacked into out,
    // which has room for W.
    const std::uint8_t* IndexRow(int y, std::uint8_t* out) const;
    // Every row's indices, row after row.
    std::vector<std::uint8_t> Indices() const;
    // Row y (0..H-1) put onto the picture before it: screen holds W pixels
    // of that picture from X, and is left holding this one's.
    void ApplyRow(int y, std::uint32_t* screen) const;
    // Appends row (W indices, unchanged of them 0) to Packed: in runs where
    // that is clearly shorter and 0 stands for a pixel as before (not
    // AllNew). runs: room to try them in.
    void PackRow(const std::uint8_t* row, std::size_t unchanged, std::vector<std::uint8_t>& runs);
};

class TChangeRecorder {
public:
    TChangeRecorder(int width, int height);
    // pixels: width * height values as in TShrinkPicture. Outside changed
    // (when given) they are known to be those of the picture before, and
    // are not compared.
    void Add(const std::uint32_t* pixels, std::uint16_t delay, const platform::TRect* changed = nullptr);
    // The same picture given as width * height indices into colours (each
    // index below 256 and every one used opaque). Against a previous picture
    // given with the same colours the indices are compared first, and
    // colours only where they differ.
    void AddIndexed(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& colours, std::uint16_t delay);
    std::vector<TPictureChange>& Changes() { return changes_; }

private:
    int w_, h_;
    // Records the rectangle [x0, x1] x [y0, y1] (y0 < 0: no change), its
    // pixels from at(y) rows, and makes it part of last_.
    template <class Row>
    void Record(int x0, int x1, int y0, int y1, std::uint16_t delay, Row at);
    std::vector<std::uint32_t> last_;
    std::vector<TPictureChange> changes_;
    std::vector<std::uint32_t> row_;  // a row of a rectangle as it is recorded
    std::vector<std::uint8_t> indexRow_;  // its indices, before they are packed
    std::vector<std::uint8_t> packing_;   // the rows packed so far
    std::vector<std::uint8_t> rowRuns_;   // a row tried as runs
    // The previous picture's indices and colours when it came indexed.
    const std::uint8_t* lastIndices_ = nullptr;
    std::array<std::uint32_t, 256> lastColours_{};
};

// Images whose every frame covers the whole screen, opaque, drawn plainly
// from its palette: each shown picture is that frame's indices through its
// palette, so the pictures are recorded from the indices without composing
// them. False, with nothing recorded (and nothing released), for any other
// image. release: each frame's pixels go once the next is recorded (the
// recorder compares with them), all but the last frame's. parked: the
// stream the image was read from, where its frames may be parked; each is
// unparked as it comes and parked again (released) with the next. Parked
// frames are looked at only as they come: a frame found unfit then (an
// index past its palette) gives false with the frames before it recorded,
// and the caller starts another recorder.
bool RecordWholeScreenFrames(TGIFImage& image, TChangeRecorder& recorder, bool release = false,
                             platform::TStream* parked = nullptr);

TShrinkResult ShrinkChanges(int width, int height, const std::vector<TPictureChange>& changes, bool loops,
                            std::uint16_t loopCount, const TShrinkSettings& settings);

}  // namespace gif::shrink
