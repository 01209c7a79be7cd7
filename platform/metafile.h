// TMetafile: the least metafile kind. It holds a size in pixels and a list
// of recorded drawing commands, which Draw replays onto a canvas, mapped
// from (0, 0, Width, Height) to the target rectangle. Pixels that no
// command paints are left as they were, so a metafile is transparent.
//
// Files: an enhanced metafile (.emf, or the CF_ENHMETAFILE clipboard block)
// or a placeable Windows metafile (.wmf) is accepted for its header only:
// the size comes from the header's bounds, the bytes are kept and written
// back by SaveToStream, but the records in it are not interpreted, so such
// a metafile draws nothing. Everything else is refused with
// EInvalidGraphic "Metafile is not valid".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "platform/graphic.h"

namespace platform {

namespace msg {
inline constexpr const char* MetafileNotSaved = "A recorded metafile cannot be saved";
}

inline constexpr int MaxMetafileSide = 32768;

class TMetafile : public TGraphic {
public:
    TMetafile();
    TMetafile(int width, int height);
    ~TMetafile() override;
    const char* ClassName() const override { return "TMetafile"; }

    // From another metafile (copy) or nullptr (empties).
    void Assign(const TPersistent* source) override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return width_ <= 0 || height_ <= 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Negative values count as 0; sizes above MaxMetafileSide are capped.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Transparent() const override { return true; }

    void LoadFromStream(TStream& stream) override;
    // Writes the file bytes that were loaded. A metafile made by recording
    // raises EInvalidGraphicOperation "A recorded metafile cannot be
    // saved" (its commands have no file form here).
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette) override;
    void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) override;

    // Recording, in the metafile's own coordinates. Each command keeps the
    // pen and brush given here.
    TPen Pen;
    TBrush Brush;
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Ellipse(int x1, int y1, int x2, int y2);
    void FillRect(const TRect& r);
    void Polygon(const std::vector<TPoint>& points);
    void Polyline(const std::vector<TPoint>& points);
    void SetPixel(int x, int y, TColor color);
    int CommandCount() const { return static_cast<int>(commands_.size()); }
    void ClearCommands();

private:
    enum class Kind : std::uint8_t { Line, Rectangle, Ellipse, FillRect, Polygon, Polyline, Pixel };
    struct Command {
        Kind kind;
        TPen pen;
        TBrush brush;
        std::vector<TPoint> points;
        TColor color;
    };
    void Record(Kind kind, std::vector<TPoint> points, TColor color = clBlack);
    void LoadFromBytes(std::vector<std::uint8_t> data);

    int width_ = 0;
    int height_ = 0;
    TPoint penPos_;
    std::vector<Command> commands_;
    std::vector<std::uint8_t> data_;
};

}  // namespace platform
