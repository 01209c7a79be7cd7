// Small frames for the rendering and drawing tests: an image holding frames
// with given pixels, colour tables and transparency.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "platform/bitmap.h"

namespace framefixtures {

using platform::TColor;

// Adds a frame at (left, top) with the rows of indices given (all rows the
// same length) and a local table of the colours given (none: the frame uses
// the global table).
inline gif::TGIFSubImage& AddFrame(gif::TGIFImage& image, int left, int top, const std::vector<std::vector<int>>& rows,
                                   const std::vector<TColor>& colors) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    gif::TGIFSubImage& f = *frame;
    f.ApplyBounds(left, top, static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (TColor c : colors) f.LocalColorMap().AppendColor(c);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            f.RowPointer(static_cast<int>(y))[x] = static_cast<std::uint8_t>(rows[y][x]);
    image.AddFrame(std::move(frame));
    return f;
}

// A frame of one index everywhere.
inline gif::TGIFSubImage& AddFilledFrame(gif::TGIFImage& image, int left, int top, int width, int height, int index,
                                         const std::vector<TColor>& colors) {
    return AddFrame(image, left, top,
                    std::vector<std::vector<int>>(static_cast<std::size_t>(height),
                                                  std::vector<int>(static_cast<std::size_t>(width), index)),
                    colors);
}

// Gives the frame a graphic control extension with the transparent index.
inline gif::TGIFGraphicControlExtension& MakeTransparent(gif::TGIFSubImage& frame, int index) {
    auto ext = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
    gif::TGIFGraphicControlExtension& e = *ext;
    frame.ExtensionBlocks().Append(std::move(ext));
    e.SetHasTransparency(true);
    e.SetTransparentIndex(static_cast<std::uint8_t>(index));
    return e;
}

// The 8-bit rows of a bitmap as numbers.
inline std::vector<std::vector<int>> IndexRows(const platform::TBitmap& bitmap) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.ScanLine(y);
        rows.emplace_back(p, p + bitmap.Width());
    }
    return rows;
}

// Progress notifications as "start 0", "run 50", "end 100 redraw" lines.
struct ProgressLog {
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    void Attach(gif::TGIFImage& image) {
        image.OnProgress = [this](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool redraw,
                                  const platform::TRect&, const std::string& message) {
            const char* s = stage == platform::TProgressStage::psStarting  ? "start"
                            : stage == platform::TProgressStage::psRunning ? "run"
                                                                           : "end";
            calls.push_back(std::string(s) + " " + std::to_string(percent) + (redraw ? " redraw" : ""));
            messages.push_back(message);
        };
    }
};

}  // namespace framefixtures
