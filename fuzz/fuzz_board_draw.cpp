// The pad's drawing on the board logic without a window: the first two
// bytes size the board (1 to 64 pixels each way), the rest is a list of
// commands, each an opcode and its arguments: a tool, a width, solid or
// hollow, a colour for the outline or the fill, a stroke (press, moves and
// release at coordinates near the board or anywhere a captured mouse may
// report), undo, redo, clearing the board. Each stroke may change only
// pixels inside the rectangles the board invalidated for it (what the
// window repaints), and undo and redo must show the boards the strokes left,
// as a model of the history has them. Anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/board/main_form.h"
#include "fake_view.h"
#include "platform/bitmap.h"
#include "platform/types.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_board_draw: %s: %s\n", what, detail.c_str());
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Mostly near the board; one in four anywhere in 16 bits (a mouse held
    // down past the window's edge).
    int Coordinate() {
        const std::uint8_t b = Byte();
        if (b < 192) return static_cast<int>(b % 96) - 16;
        return static_cast<std::int16_t>((b & 0x3F) << 10 | Byte() << 2);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The board's pixels as colours, row by row; empty without a bitmap.
struct Picture {
    int width = 0, height = 0;
    std::vector<platform::TColor> pixels;
    bool operator==(const Picture&) const = default;
};

Picture Take(const app::TMainForm& form) {
    Picture p;
    const platform::TBitmap* board = form.Board();
    if (!board) return p;
    p.width = board->Width();
    p.height = board->Height();
    p.pixels.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(board->PixelColor(x, y));
    return p;
}

bool Inside(const std::vector<platform::TRect>& rects, int x, int y) {
    for (const platform::TRect& r : rects)
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Reader in(data, size);
    apptest::FakeView view;
    app::TMainForm form(view);
    form.FormCreate();
    const int w = 1 + in.Byte() % 64, h = 1 + in.Byte() % 64;
    form.Image1.SetControlSize(w, h);
    form.FormShow();
    form.Image1.Canvas();  // the board's bitmap, as the window's first paint makes it

    // The history as the strokes made it: the board each one left.
    std::vector<Picture> model;
    std::size_t position = 0;
    int commands = 0;
    while (!in.Done() && ++commands <= 64) {
        switch (in.Byte() % 8) {
            case 0:
                switch (in.Byte() % 4) {
                    case 0: form.SpeedButton5Click(); break;
                    case 1: form.SpeedButton1Click(); break;
                    case 2: form.SpeedButton2Click(); break;
                    default: form.SpeedButton3Click(); break;
                }
                break;
            case 1: form.N9Click(in.Byte() % app::WidthItemCount); break;
            case 2: form.SpeedButton7Click(); break;
            case 3: {
                const std::uint8_t r = in.Byte(), g = in.Byte(), b = in.Byte();
                view.colorAnswer = platform::RGB(r, g, b);
                form.SpeedButton8Click((in.Byte() & 1) ? app::TColorButton::SpeedButton8
                                                       : app::TColorButton::SpeedButton9);
                break;
            }
            case 4: {
                const Picture before = Take(form);
                view.invalidated.clear();
                const int x0 = in.Coordinate(), y0 = in.Coordinate();
                form.Image1MouseDown(x0, y0);
                const int moves = in.Byte() % 6;
                for (int m = 0; m < moves; ++m) {
                    const int x = in.Coordinate(), y = in.Coordinate();
                    form.Image1MouseMove(x, y);
                }
                const int x1 = in.Coordinate(), y1 = in.Coordinate();
                form.Image1MouseUp(x1, y1);
                const Picture after = Take(form);
                if (after.width != before.width || after.height != before.height)
                    Finding("a stroke changed the board's size", std::to_string(after.width));
                for (int y = 0; y < after.height; ++y)
                    for (int x = 0; x < after.width; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width) +
                                              static_cast<std::size_t>(x);
                        if (after.pixels[i] != before.pixels[i] && !Inside(view.invalidated, x, y))
                            Finding("a stroke changed a pixel the board did not invalidate",
                                    std::to_string(x) + "," + std::to_string(y));
                    }
                model.resize(position);
                model.push_back(after);
                position = model.size();
                if (form.HistoryPos != static_cast<int>(position) || form.HistoryCount() != static_cast<int>(position))
                    Finding("a stroke left the history elsewhere", std::to_string(form.HistoryPos));
                break;
            }
            case 5:
                form.SpeedButton4Click();
                if (position >= 2) --position;
                if (position > 0 && Take(form) != model[position - 1])
                    Finding("undo shows another board", std::to_string(position));
                break;
            case 6:
                form.SpeedButton10Click();
                if (position < model.size()) ++position;
                if (position > 0 && Take(form) != model[position - 1])
                    Finding("redo shows another board", std::to_string(position));
                break;
            default:
                form.ToolButton4Click();
                model.clear();
                position = 0;
                break;
        }
        if (form.HistoryPos != static_cast<int>(position))
            Finding("the history stands elsewhere than the model's", std::to_string(form.HistoryPos));
    }
    return 0;
}
