/*
 * Records drawing calls for scaled replay on a canvas, and separately keeps the bytes of a loaded
 * metafile. Streams and clipboard blocks both end in LoadFromBytes, where EmfSize and then
 * PlaceableSize try the header. Recording methods go through Record into commands_, which Draw
 * turns back into canvas calls. The two contents meet when saving: the kept bytes are written only
 * while commands_ is empty.
 */
#include "platform/metafile.h"
#include "platform/picture_limits.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/stream.h"

namespace platform {

namespace {

[[noreturn]] void InvalidMetafile() { throw EInvalidGraphic(msg::InvalidMetafile); }

// Neither helper checks its offset, so callers test d.size() before they read.
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) { return ReadLE32(d.data() + at); }
std::uint16_t U16(const std::vector<std::uint8_t>& d, std::size_t at) { return ReadLE16(d.data() + at); }

constexpr std::uint32_t EmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::size_t EmfHeaderSize = 88;
constexpr std::size_t PlaceableHeaderSize = 22;
constexpr std::size_t WmfHeaderSize = 18;

struct Size {
    int width;
    int height;
    bool emf;
};

// Size from an enhanced metafile header (inclusive bounds in pixels).
std::optional<Size> EmfSize(const std::vector<std::uint8_t>& d) {
    // nullopt means some other kind of data, so LoadFromBytes goes on to the next header; a block
    // with the right signature but bad fields raises instead. The size test stands first because
    // the reads at 0 and 40 depend on it.
    if (d.size() < EmfHeaderSize || U32(d, 0) != 1 || U32(d, 40) != EmfSignature) return std::nullopt;
    std::uint32_t recordSize = U32(d, 4);
    if (recordSize < EmfHeaderSize || recordSize > d.size()) InvalidMetafile();
    // The bounds are signed 32-bit values, widened to 64 bits so that right - left + 1 cannot
    // overflow even at the extremes.
    std::int64_t left = static_cast<std::int32_t>(U32(d, 8));
    std::int64_t top = static_cast<std::int32_t>(U32(d, 12));
    std::int64_t right = static_cast<std::int32_t>(U32(d, 16));
    std::int64_t bottom = static_cast<std::int32_t>(U32(d, 20));
    // Both edges count: left 0 and right 99 give 100. Reversed bounds are cut to 0, since a
    // negative value would become a huge count in the unsigned casts below.
    std::int64_t w = std::max<std::int64_t>(right - left + 1, 0);
    std::int64_t h = std::max<std::int64_t>(bottom - top + 1, 0);
    if (w > MaxMetafileSide || h > MaxMetafileSide) InvalidMetafile();
    // Drawn into a bitmap of that size: the picture limit holds.
    CheckPicturePixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    return Size{static_cast<int>(w), static_cast<int>(h), true};
}

// Size from a placeable metafile header: bounds in logical units, `inch`
// of them per inch, shown at 96 pixels per inch.
std::optional<Size> PlaceableSize(const std::vector<std::uint8_t>& d) {
    if (d.size() < PlaceableHeaderSize || U32(d, 0) != PlaceableKey) return std::nullopt;
    // The key has matched, so from here on a fault raises instead of returning nullopt. At least
    // 22 + 18 = 40 bytes are needed.
    if (d.size() < PlaceableHeaderSize + WmfHeaderSize) InvalidMetafile();
    // The checksum is the XOR of the ten 16-bit words at offsets 0 to 18, compared with the word
    // at offset 20.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 10; ++i) sum ^= U16(d, 2 * i);
    if (sum != U16(d, 20)) InvalidMetafile();
    int inch = U16(d, 14);
    if (inch == 0) InvalidMetafile();
    // Coordinates are signed 16-bit values: 0xFFFF reads as -1, not 65535.
    auto coord = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(U16(d, at))); };
    // Bounds may run in either direction. No 1 is added, unlike in EmfSize: 0 to 2880 at 1440
    // units per inch gives 2880 * 96 / 1440 = 192 pixels.
    int w = MulDiv(std::abs(coord(10) - coord(6)), 96, inch);
    int h = MulDiv(std::abs(coord(12) - coord(8)), 96, inch);
    if (w > MaxMetafileSide || h > MaxMetafileSide) InvalidMetafile();
    CheckPicturePixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    return Size{w, h, false};
}

}  // namespace

TMetafile::TMetafile() = default;

TMetafile::TMetafile(int width, int height) {
    width_ = std::clamp(width, 0, MaxMetafileSide);
    height_ = std::clamp(height, 0, MaxMetafileSide);
}

TMetafile::~TMetafile() = default;

void TMetafile::SetWidth(int value) {
    value = std::clamp(value, 0, MaxMetafileSide);
    // Compared after clamping, so a value cut back to the present width reports no change.
    if (value == width_) return;
    width_ = value;
    Changed(this);
}

void TMetafile::SetHeight(int value) {
    value = std::clamp(value, 0, MaxMetafileSide);
    if (value == height_) return;
    height_ = value;
    Changed(this);
}

// Pen and Brush are stored as they are now, so changing them later affects only the commands still
// to come.
void TMetafile::Record(Kind kind, std::vector<TPoint> points, TColor color) {
    commands_.push_back(Command{kind, Pen, Brush, std::move(points), color});
    Changed(this);
}

void TMetafile::LineTo(int x, int y) {
    // MoveTo records nothing, so the start point travels in the command itself and has to be read
    // before penPos_ moves on.
    Record(Kind::Line, {penPos_, TPoint{x, y}});
    penPos_ = {x, y};
}
void TMetafile::Rectangle(int x1, int y1, int x2, int y2) { Record(Kind::Rectangle, {{x1, y1}, {x2, y2}}); }
void TMetafile::Ellipse(int x1, int y1, int x2, int y2) { Record(Kind::Ellipse, {{x1, y1}, {x2, y2}}); }
void TMetafile::FillRect(const TRect& r) { Record(Kind::FillRect, {{r.Left, r.Top}, {r.Right, r.Bottom}}); }
void TMetafile::Polygon(const std::vector<TPoint>& points) {
    if (!points.empty()) Record(Kind::Polygon, points);
}
void TMetafile::Polyline(const std::vector<TPoint>& points) {
    if (!points.empty()) Record(Kind::Polyline, points);
}
void TMetafile::SetPixel(int x, int y, TColor color) { Record(Kind::Pixel, {{x, y}}, color); }

void TMetafile::ClearCommands() {
    // The size and any loaded bytes stay, so a loaded metafile can be saved again once the
    // commands added to it are gone.
    commands_.clear();
    Changed(this);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
    // Empty() also protects the divisions in map: past this line width_ and height_ are at least
    // 1.
    if (Empty() || commands_.empty()) return;
    int rw = rect.Width();
    int rh = rect.Height();
    // Scales, then shifts: with width_ 100 and a target from 10 to 210, X 25 becomes 10 + 50 = 60.
    auto map = [&](TPoint p) {
        return TPoint{rect.Left + MulDiv(p.X, rw, width_), rect.Top + MulDiv(p.Y, rh, height_)};
    };
    // Replay overwrites the canvas's pen, brush and pen position, so the caller's are put back
    // both at the normal end and on an exception.
    TPen savedPen = canvas.Pen;
    TBrush savedBrush = canvas.Brush;
    TPoint savedPos = canvas.PenPos();
    auto restore = [&] {
        canvas.Pen = savedPen;
        canvas.Brush = savedBrush;
        canvas.SetPenPos(savedPos);
    };
    try {
        for (const Command& c : commands_) {
            canvas.Pen = c.pen;
            canvas.Brush = c.brush;
            std::vector<TPoint> pts;
            pts.reserve(c.points.size());
            for (TPoint p : c.points) pts.push_back(map(p));
            // The fixed indexes rely on the recording methods: two points for Line, Rectangle,
            // Ellipse and FillRect, one for Pixel.
            switch (c.kind) {
                case Kind::Line:
                    canvas.MoveTo(pts[0].X, pts[0].Y);
                    canvas.LineTo(pts[1].X, pts[1].Y);
                    break;
                case Kind::Rectangle: canvas.Rectangle(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y); break;
                case Kind::Ellipse: canvas.Ellipse(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y); break;
                case Kind::FillRect: canvas.FillRect(TRect{pts[0].X, pts[0].Y, pts[1].X, pts[1].Y}); break;
                case Kind::Polygon: canvas.Polygon(pts); break;
                case Kind::Polyline: canvas.Polyline(pts); break;
                case Kind::Pixel: canvas.SetPixel(pts[0].X, pts[0].Y, c.color); break;
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TMetafile::LoadFromBytes(std::vector<std::uint8_t> data) {
    // No member changes until a header has been accepted, so refused data leaves the present
    // content as it was.
    std::optional<Size> size = EmfSize(data);
    if (!size) size = PlaceableSize(data);
    if (!size) InvalidMetafile();
    width_ = size->width;
    height_ = size->height;
    commands_.clear();
    data_ = std::move(data);
    Changed(this);
}

void TMetafile::LoadFromStream(TStream& stream) {
    std::int64_t remaining = stream.Size() - stream.Position();
    // Only the header is read; a longer file is kept whole for saving, up
    // to a size that no picture of this program comes near.
    if (remaining <= 0 || remaining > (std::int64_t{256} << 20)) InvalidMetafile();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(remaining));
    stream.ReadBuffer(data.data(), remaining);
    LoadFromBytes(std::move(data));
}

void TMetafile::SaveToStream(TStream& stream) {
    if (!commands_.empty() || data_.empty()) throw EInvalidGraphicOperation(msg::MetafileNotSaved);
    stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMetafile::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette) {
    if (format != CF_ENHMETAFILE) {
        TGraphic::LoadFromClipboardFormat(format, data, palette);
        return;
    }
    // Declared outside the if because data may point into it until LoadFromBytes has made its
    // copy.
    std::optional<TClipboardBlock> fetched;
    if (!data) {
        fetched = Clipboard().GetAsHandle(format);
        if (!fetched) InvalidMetafile();
        data = &*fetched;
    }
    // LoadFromBytes would also take a placeable header; this test holds the block to the enhanced
    // kind.
    if (!EmfSize(*data)) InvalidMetafile();
    LoadFromBytes(*data);
}

void TMetafile::SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) {
    // EmfSize gives nullopt for an empty data_ and for placeable bytes, so those, like recorded
    // commands, are left to the base class.
    if (commands_.empty() && EmfSize(data_)) {
        format = CF_ENHMETAFILE;
        data = data_;
        return;
    }
    TGraphic::SaveToClipboardFormat(format, data, palette);
}

void TMetafile::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        width_ = height_ = 0;
        commands_.clear();
        data_.clear();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<const TMetafile*>(source)) {
        width_ = other->width_;
        height_ = other->height_;
        commands_ = other->commands_;
        data_ = other->data_;
        Pen = other->Pen;
        Brush = other->Brush;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

}  // namespace platform
