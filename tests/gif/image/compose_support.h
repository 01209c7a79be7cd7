// Plays an image once through a threaded painter into a bitmap of its
// logical screen and keeps the screen after every painted frame.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "gif/image/painter_clock.h"
#include "platform/bitmap.h"
#include "platform/palette.h"
#include "platform/thread.h"

namespace composetest {

// A screen pixel that no frame painted (or that was restored to what lay
// under the animation).
inline constexpr std::uint32_t Unpainted = 0xFF000000u;

struct Shot {
    int frame = -1;                     // the painter's CurrentFrame
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, or Unpainted
};

struct Play {
    std::vector<Shot> shots;
    bool timedOut = false;
    std::string error;  // of a failed run
};

// A colour outside every table and palette the frames can paint with; the
// screen starts in it.
inline std::uint32_t FreeColour(gif::TGIFImage& image) {
    std::vector<std::uint32_t> used{0x000000, 0xFFFFFF};
    auto addTable = [&](const gif::TGIFColorMap& map) {
        const std::uint8_t* e = map.ColorEntries();
        for (int i = 0; i < map.EntryCount(); ++i)
            used.push_back(std::uint32_t{e[3 * i]} << 16 | e[3 * i + 1] << 8 | e[3 * i + 2]);
    };
    addTable(image.GlobalColorTable());
    for (int i = 0; i < image.Frames().ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *image.Frames().FrameAt(i);
        addTable(frame.LocalColorMap());
        const int n = platform::GetPaletteEntryCount(frame.FramePalette());
        std::vector<platform::TPaletteEntry> entries(static_cast<std::size_t>(n));
        platform::GetPaletteEntries(frame.FramePalette(), 0, n, entries.data());
        for (const auto& e : entries) used.push_back(std::uint32_t{e.peRed} << 16 | e.peGreen << 8 | e.peBlue);
    }
    std::sort(used.begin(), used.end());
    std::uint32_t colour = 0x13579B;
    while (std::binary_search(used.begin(), used.end(), colour)) colour = (colour + 1) & 0xFFFFFF;
    return colour;
}

// One pass (paAnimate, paTransparent, no paLoop) at a negative speed on a
// stepped clock; gives up after timeoutSeconds of wall time. Without
// keepPixels the shots only record which frames were painted.
inline Play PlayOnce(gif::TGIFImage& image, int timeoutSeconds = 60, bool keepPixels = true) {
    Play play;
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0 || image.Frames().ItemCount() == 0) return play;
    const std::uint32_t free = FreeColour(image);
    platform::TBitmap screen(w, h, platform::TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = screen.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(free);
            row[4 * x + 1] = static_cast<std::uint8_t>(free >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(free >> 16);
        }
    }
    image.OnFramePainted = [&](platform::TObject* sender) {
        Shot shot;
        shot.frame = static_cast<gif::TGIFPainter*>(sender)->CurrentFrame();
        if (keepPixels) {
            shot.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            std::uint32_t* out = shot.pixels.data();
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* row = screen.ScanLine(y);
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t rgb = std::uint32_t{row[4 * x + 2]} << 16 | row[4 * x + 1] << 8 | row[4 * x];
                    *out++ = rgb == free ? Unpainted : rgb;
                }
            }
        }
        play.shots.push_back(std::move(shot));
    };
    image.PlaybackSpeed = -1;
    gif::TSteppedPainterClock clock;
    image.PainterClock = &clock;
    gif::TGIFPainter* painter = nullptr;
    const gif::TPaintOptions options = gif::paThreaded | gif::paAnimate | gif::paTransparent;
    if (gif::TGIFPainter* started =
            image.CreatePainter(&painter, screen.Canvas(), platform::Rect(0, 0, w, h), options)) {
        started->StartPainting();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (painter) {
            platform::CheckSynchronize(20);
            if (painter && std::chrono::steady_clock::now() > deadline && !play.timedOut) {
                play.timedOut = true;
                painter->StopPainting();
            }
        }
    }
    gif::ReapFinishedPainters();
    image.OnFramePainted = nullptr;
    image.PainterClock = nullptr;
    play.error = image.LastPainterError;
    return play;
}

}  // namespace composetest
