// A board as the window makes it, picture files and clipboard contents for
// the import and export tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/board/main_form.h"
#include "fake_view.h"
#include "gif/image/gif_image.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/picture.h"
#include "platform/png.h"

namespace apptest {

// The picture kinds the program registers at start.
class PictureKinds : public ::testing::Environment {
public:
    void SetUp() override {
        platform::RegisterPlatformPictureKinds();
        platform::RegisterPngPictureKind();
        gif::RegisterGIFImageKind();
    }
};

// Created, sized 280 x 128 and shown.
struct Board {
    FakeView view;
    app::TMainForm form{view};
    explicit Board(int width = 280, int height = 128) {
        form.FormCreate();
        form.Image1.SetControlSize(width, height);
        form.FormShow();
    }
    void Stroke(const std::vector<platform::TPoint>& points) {
        form.Image1MouseDown(points.front().X, points.front().Y);
        for (std::size_t i = 1; i + 1 < points.size(); ++i) form.Image1MouseMove(points[i].X, points[i].Y);
        form.Image1MouseUp(points.back().X, points.back().Y);
    }
    // n strokes, each a short different line, so every snapshot differs.
    void Strokes(int n) {
        for (int i = 0; i < n; ++i) Stroke({{5 + 3 * i, 5}, {5 + 3 * i, 40 + i}});
    }
    platform::TBitmap& Snapshot(int pos) { return *(*form.History)[static_cast<std::size_t>(pos - 1)]->Snapshot; }
};

inline std::unique_ptr<platform::TBitmap> Filled(int width, int height, platform::TColor color,
                                                 platform::TPixelFormat format = platform::TPixelFormat::pf24bit) {
    auto bitmap = std::make_unique<platform::TBitmap>(width, height, format);
    platform::TCanvas& canvas = bitmap->Canvas();
    canvas.Brush.Color = color;
    canvas.FillRect(platform::TRect{0, 0, width, height});
    return bitmap;
}

// First differing pixel as "x,y got G want W", or empty when equal.
inline std::string Difference(const platform::TBitmap& got, const platform::TBitmap& want) {
    if (got.Width() != want.Width() || got.Height() != want.Height())
        return "size got " + std::to_string(got.Width()) + "x" + std::to_string(got.Height()) + " want " +
               std::to_string(want.Width()) + "x" + std::to_string(want.Height());
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x)
            if (got.PixelColor(x, y) != want.PixelColor(x, y))
                return std::to_string(x) + "," + std::to_string(y) + " got " + std::to_string(got.PixelColor(x, y)) +
                       " want " + std::to_string(want.PixelColor(x, y));
    return {};
}

inline std::unique_ptr<platform::TBitmap> Copy(const platform::TBitmap& bitmap) {
    auto copy = std::make_unique<platform::TBitmap>();
    copy->Assign(&bitmap);
    return copy;
}

// The clipboard emptied, then holding the graphic as the platform places it.
inline void PutOnClipboard(platform::TGraphic& graphic) {
    platform::Clipboard().Clear();
    platform::Clipboard().Assign(graphic);
}

inline std::vector<platform::TClipboardFormat> ClipboardFormats() { return platform::Clipboard().Formats(); }

}  // namespace apptest
