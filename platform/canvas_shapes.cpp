// Lines, polylines, polygons, rectangles and ellipses. Every shape is first
// rasterised into a coverage mask of its clipped bounding box, then the pen
// and brush are applied once per covered pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/canvas_raster.h"

namespace platform {

using namespace canvas_detail;

namespace {

std::int64_t Mod(std::int64_t i, std::int64_t p) {
    std::int64_t r = i % p;
    return r < 0 ? r + p : r;
}

// Whether pattern position i of a one-pixel styled pen is painted.
bool StyleOn(TPenStyle style, std::int64_t i) {
    switch (style) {
        case TPenStyle::psDot: return Mod(i, 2) == 0;
        case TPenStyle::psDash: return Mod(i, 24) < 18;
        case TPenStyle::psDashDot: {
            std::int64_t r = Mod(i, 24);
            return r < 9 || (r >= 15 && r < 18);
        }
        case TPenStyle::psDashDotDot: {
            std::int64_t r = Mod(i, 24);
            return r < 9 || (r >= 12 && r < 15) || (r >= 18 && r < 21);
        }
        default: return true;
    }
}

// The pen and brush as a shape sees them.
struct TShapePen {
    bool Outline = true;  // not psClear
    bool Wide = false;    // width above one pixel
    double Radius = 0.5;  // half the width
    double Shift = 0;     // disc centre offset from the pixel centre
    std::int64_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    bool Fill = true;  // brush not bsClear
    // Pattern position i of a one-pixel outline: pen, or the gap's treatment.
    std::uint8_t Kind(std::int64_t i) const {
        if (StyleOn(Style, i)) return kPen;
        return Fill ? kBrush : kNone;  // opaque background fills the gaps
    }
};

TShapePen ShapePen(const TPen& pen, const TBrush& brush) {
    TShapePen s;
    s.Outline = pen.Style != TPenStyle::psClear;
    s.Width = std::max(pen.Width, 1);
    s.Wide = s.Width > 1;
    s.Radius = static_cast<double>(s.Width) / 2;
    // Even widths centre on the pixel's top-left corner to cover w pixels.
    s.Shift = (s.Width % 2 == 0) ? -0.5 : 0.0;
    s.Style = s.Wide ? TPenStyle::psSolid : pen.Style;
    s.Fill = brush.Style != TBrushStyle::bsClear;
    return s;
}

// Marks the one-pixel line from a to b without b, pattern positions from
// base; answers the number of pixels of the whole line.
std::int64_t WalkLine(TCoverage& cov, TPoint a, TPoint b, std::int64_t base, const TShapePen& pen) {
    const std::int64_t dx = static_cast<std::int64_t>(b.X) - a.X;
    const std::int64_t dy = static_cast<std::int64_t>(b.Y) - a.Y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return 0;
    const std::int64_t m0 = xMajor ? a.X : a.Y;
    const std::int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const std::int64_t n0 = xMajor ? a.Y : a.X;
    const std::int64_t dMinor = xMajor ? dy : dx;
    const std::uint64_t absMinor = static_cast<std::uint64_t>(std::llabs(dMinor));
    const std::uint64_t un = static_cast<std::uint64_t>(n);
    // Only the steps whose major coordinate lies inside the box.
    const std::int64_t lo = xMajor ? cov.Left() : cov.Top();
    const std::int64_t hi = xMajor ? cov.Right() : cov.Bottom();
    std::int64_t from = step > 0 ? lo - m0 : m0 - hi + 1;
    std::int64_t to = step > 0 ? hi - m0 : m0 - lo + 1;
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, n);
    for (std::int64_t i = from; i < to; ++i) {
        // Minor offset i * dMinor / n rounded to nearest, halves upwards.
        const std::uint64_t q = static_cast<std::uint64_t>(i) * absMinor;
        const std::uint64_t whole = q / un, rest = q % un;
        const std::int64_t off = dMinor >= 0 ? static_cast<std::int64_t>(whole + (2 * rest >= un ? 1 : 0))
                                             : -static_cast<std::int64_t>(whole + (2 * rest > un ? 1 : 0));
        const std::int64_t major = m0 + step * i, minor = n0 + off;
        const std::uint8_t kind = pen.Kind(base + i);
        if (xMajor)
            cov.Mark(major, minor, kind);
        else
            cov.Mark(minor, major, kind);
    }
    return n;
}

struct TDPoint {
    double X = 0;
    double Y = 0;
};

// Narrows [lo, hi] to the x with vlo <= k * x + c <= vhi.
void Constrain(double k, double c, double vlo, double vhi, double& lo, double& hi) {
    if (k == 0) {
        if (c < vlo || c > vhi) {
            lo = 1;
            hi = 0;
        }
        return;
    }
    double a = (vlo - c) / k, b = (vhi - c) / k;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
}

constexpr double kEps = 1e-7;

// Marks the pixels whose centres lie within radius r of the segment a-b
// (pixel x, y has its centre at x, y here).
void MarkCapsule(TCoverage& cov, TDPoint a, TDPoint b, double r, std::uint8_t kind) {
    // Cut the segment to the box widened beyond the pen's reach, which keeps
    // the numbers small and leaves the visible pixels unchanged.
    const double bl = cov.Left() - r - 2, br = cov.Right() - 1 + r + 2;
    const double bt = cov.Top() - r - 2, bb = cov.Bottom() - 1 + r + 2;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.X - bl, br - a.X, a.Y - bt, bb - a.Y};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return;
    }
    const TDPoint s{a.X + t0 * dx, a.Y + t0 * dy};
    const TDPoint e{a.X + t1 * dx, a.Y + t1 * dy};
    const double ex = e.X - s.X, ey = e.Y - s.Y;
    const double len2 = ex * ex + ey * ey;
    const double len = std::sqrt(len2);

    const double top = std::max<double>(std::ceil(std::min(s.Y, e.Y) - r - kEps), cov.Top());
    const double bottom = std::min<double>(std::floor(std::max(s.Y, e.Y) + r + kEps), cov.Bottom() - 1);
    for (double y = top; y <= bottom; ++y) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const TDPoint& c : {s, e}) {
            const double d = y - c.Y;
            if (std::fabs(d) <= r + kEps) {
                const double w = std::sqrt(std::max(0.0, r * r - d * d));
                lo = std::min(lo, c.X - w);
                hi = std::max(hi, c.X + w);
            }
        }
        if (len2 > 0) {
            // Within the band: projection on the segment in [0, len2] and
            // distance from its line at most r.
            double blo = -std::numeric_limits<double>::infinity(), bhi = -blo;
            Constrain(ex, (y - s.Y) * ey - s.X * ex, 0, len2, blo, bhi);
            Constrain(-ey, ex * (y - s.Y) + ey * s.X, -r * len, r * len, blo, bhi);
            if (blo <= bhi) {
                lo = std::min(lo, blo);
                hi = std::max(hi, bhi);
            }
        }
        if (lo <= hi)
            cov.MarkSpan(static_cast<std::int64_t>(y), static_cast<std::int64_t>(std::ceil(lo - kEps)),
                         static_cast<std::int64_t>(std::floor(hi + kEps)), kind);
    }
}

TDPoint PenCentre(TPoint p, const TShapePen& pen) { return TDPoint{p.X + pen.Shift, p.Y + pen.Shift}; }

// Bounding box of points, widened by the pen's reach.
struct TBounds {
    std::int64_t Left = std::numeric_limits<std::int64_t>::max();
    std::int64_t Top = std::numeric_limits<std::int64_t>::max();
    std::int64_t Right = std::numeric_limits<std::int64_t>::min();  // inclusive here
    std::int64_t Bottom = std::numeric_limits<std::int64_t>::min();
    void Add(TPoint p) {
        Left = std::min<std::int64_t>(Left, p.X);
        Top = std::min<std::int64_t>(Top, p.Y);
        Right = std::max<std::int64_t>(Right, p.X);
        Bottom = std::max<std::int64_t>(Bottom, p.Y);
    }
    TCoverage Coverage(const TBitmap& bitmap, std::int64_t reach) const {
        return TCoverage(bitmap, Left - reach, Top - reach, Right + 1 + reach, Bottom + 1 + reach);
    }
};

std::int64_t Reach(const TShapePen& pen) { return pen.Wide ? pen.Width / 2 + 2 : 0; }

// The outline of a path through the points: open paths leave the last point
// unpainted, closed ones join it back to the first.
void MarkPath(TCoverage& cov, const std::vector<TPoint>& points, bool closed, const TShapePen& pen) {
    const std::size_t n = points.size();
    const std::size_t segments = closed ? n : n - 1;
    if (pen.Wide) {
        bool any = false;
        for (std::size_t i = 0; i < segments; ++i) {
            const TPoint a = points[i], b = points[(i + 1) % n];
            if (a == b) continue;
            MarkCapsule(cov, PenCentre(a, pen), PenCentre(b, pen), pen.Radius, kPen);
            any = true;
        }
        if (!any && closed) MarkCapsule(cov, PenCentre(points[0], pen), PenCentre(points[0], pen), pen.Radius, kPen);
        return;
    }
    std::int64_t base = 0;
    for (std::size_t i = 0; i < segments; ++i) base += WalkLine(cov, points[i], points[(i + 1) % n], base, pen);
    if (base == 0 && closed) cov.Mark(points[0].X, points[0].Y, pen.Kind(0));
}

// Even-odd interior of a polygon, pixel centres on or between crossings.
void MarkPolygonInterior(TCoverage& cov, const std::vector<TPoint>& points) {
    const std::size_t n = points.size();
    struct TCrossing {
        long double Key;
        std::int64_t Ceil;
        std::int64_t Floor;
    };
    std::vector<TCrossing> xs;
    for (int y = cov.Top(); y < cov.Bottom(); ++y) {
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const TPoint a = points[i], b = points[(i + 1) % n];
            if (a.Y == b.Y) continue;
            const bool in = a.Y < b.Y ? (a.Y <= y && y < b.Y) : (b.Y <= y && y < a.Y);
            if (!in) continue;
            const Int128 num =
                static_cast<Int128>(static_cast<std::int64_t>(y) - a.Y) * (static_cast<std::int64_t>(b.X) - a.X);
            const Int128 den = static_cast<std::int64_t>(b.Y) - a.Y;
            const Int128 lo = a.X + CeilDiv128(num, den);
            const Int128 hi = a.X + FloorDiv128(num, den);
            xs.push_back(TCrossing{a.X + static_cast<long double>(num) / static_cast<long double>(den),
                                   static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)});
        }
        std::sort(xs.begin(), xs.end(), [](const TCrossing& l, const TCrossing& r) { return l.Key < r.Key; });
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) cov.MarkSpan(y, xs[k].Ceil, xs[k + 1].Floor, kBrush);
    }
}

// The ellipse of a box: centres are tested in quarter-pixel units, where the
// box shrunk by a quarter pixel has odd axes, so no centre lies exactly on
// the curve and the result is symmetric.
struct TEllipse {
    std::int64_t SumX = 0;  // x1 + x2: four times the centre is 2 * SumX - 2
    std::int64_t SumY = 0;
    std::int64_t A = 0;  // horizontal axis in quarter pixels (odd), <= 0 for none
    std::int64_t B = 0;

    // Columns of row y whose centres lie inside; false when none.
    bool Span(std::int64_t y, std::int64_t& left, std::int64_t& right) const {
        if (A <= 0 || B <= 0) return false;
        const std::int64_t v = 4 * y + 2 - 2 * SumY;
        if (std::llabs(v) >= B) return false;
        // u: the largest with u^2 B^2 <= A^2 (B^2 - v^2).
        std::int64_t u;
        const long double ratio = static_cast<long double>(v) / static_cast<long double>(B);
        const long double estimate = static_cast<long double>(A) * std::sqrt(std::max(0.0L, 1.0L - ratio * ratio));
        u = static_cast<std::int64_t>(std::floor(estimate));
        if (A < (std::int64_t{1} << 30) && B < (std::int64_t{1} << 30)) {
            const Int128 a2 = static_cast<Int128>(A) * A, b2 = static_cast<Int128>(B) * B;
            const Int128 rhs = a2 * (b2 - static_cast<Int128>(v) * v);
            while (u > 0 && static_cast<Int128>(u) * u * b2 > rhs) --u;
            while (static_cast<Int128>(u + 1) * (u + 1) * b2 <= rhs) ++u;
        }
        left = CeilDiv(2 * SumX - 2 - u, 4);
        right = FloorDiv(2 * SumX - 2 + u, 4);
        return left <= right;
    }
};

// grow: how far the curve moves out, in half pixels.
TEllipse EllipseOf(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t grow) {
    return TEllipse{x1 + x2, y1 + y2, 2 * (x2 - x1) - 1 + 2 * grow, 2 * (y2 - y1) - 1 + 2 * grow};
}

// The one-pixel outline row by row: covered pixels with a 4-neighbour
// outside, as up to two runs [a0, a1] and [b0, b1] (b0 > b1 when one).
struct TOutlineRow {
    std::int64_t A0 = 1, A1 = 0, B0 = 1, B1 = 0;
};

bool OutlineRow(const TEllipse& e, std::int64_t y, TOutlineRow& row) {
    std::int64_t sl, sr, al, ar, bl, br;
    if (!e.Span(y, sl, sr)) return false;
    std::int64_t il = sl + 1, ir = sr - 1;
    if (e.Span(y - 1, al, ar) && e.Span(y + 1, bl, br)) {
        il = std::max({il, al, bl});
        ir = std::min({ir, ar, br});
    } else {
        il = ir + 1;  // top or bottom row: all outline
    }
    if (il > ir) {
        row = TOutlineRow{sl, sr, 1, 0};
    } else {
        row = TOutlineRow{sl, il - 1, ir + 1, sr};
    }
    return true;
}

// Boxes up to this height get their styled outline counted along the path;
// taller ones use a rule local to each pixel, so that time stays bounded.
constexpr std::int64_t kPathCountLimit = std::int64_t{1} << 20;

void MarkEllipseOutline(TCoverage& cov, const TEllipse& e, std::int64_t l, std::int64_t t, std::int64_t b,
                        const TShapePen& pen) {
    TOutlineRow row;
    if (pen.Style == TPenStyle::psSolid || pen.Style == TPenStyle::psInsideFrame) {
        for (int y = cov.Top(); y < cov.Bottom(); ++y)
            if (OutlineRow(e, y, row)) {
                cov.MarkSpan(y, row.A0, row.A1, kPen);
                cov.MarkSpan(y, row.B0, row.B1, kPen);
            }
        return;
    }
    if (b - t <= kPathCountLimit) {
        // Clockwise from the top: the right half top to bottom, then the left
        // half bottom to top. Within a row the path runs left to right in the
        // upper half and right to left in the lower half.
        const std::int64_t centre = CeilDiv(e.SumX - 1, 2);  // first column of the right half
        std::int64_t index = 0;
        auto run = [&](std::int64_t y, std::int64_t r0, std::int64_t r1, bool ascending) {
            if (r0 > r1) return;
            if (y >= cov.Top() && y < cov.Bottom()) {
                const std::int64_t from = std::max<std::int64_t>(r0, cov.Left());
                const std::int64_t to = std::min<std::int64_t>(r1, cov.Right() - 1);
                for (std::int64_t x = from; x <= to; ++x)
                    cov.Mark(x, y, pen.Kind(index + (ascending ? x - r0 : r1 - x)));
            }
            index += r1 - r0 + 1;
        };
        for (std::int64_t y = t; y < b; ++y) {
            if (!OutlineRow(e, y, row)) continue;
            const bool upper = 4 * y + 2 - 2 * e.SumY <= 0;
            run(y, std::max(row.A0, centre), row.A1, upper);
            run(y, std::max(row.B0, centre), row.B1, upper);
        }
        for (std::int64_t y = b - 1; y >= t; --y) {
            if (!OutlineRow(e, y, row)) continue;
            const bool upper = 4 * y + 2 - 2 * e.SumY <= 0;
            run(y, row.B0, std::min(row.B1, centre - 1), upper);
            run(y, row.A0, std::min(row.A1, centre - 1), upper);
        }
        return;
    }
    // Count by column where the curve is flat and by row where it is steep.
    const long double a2 = static_cast<long double>(e.A) * e.A;
    const long double b2 = static_cast<long double>(e.B) * e.B;
    for (int y = cov.Top(); y < cov.Bottom(); ++y) {
        if (!OutlineRow(e, y, row)) continue;
        const long double v = std::fabs(static_cast<long double>(4 * static_cast<std::int64_t>(y) + 2 - 2 * e.SumY));
        for (auto [r0, r1] : {std::pair{row.A0, row.A1}, std::pair{row.B0, row.B1}}) {
            r0 = std::max<std::int64_t>(r0, cov.Left());
            r1 = std::min<std::int64_t>(r1, cov.Right() - 1);
            for (std::int64_t x = r0; x <= r1; ++x) {
                const long double u = std::fabs(static_cast<long double>(4 * x + 2 - 2 * e.SumX));
                cov.Mark(x, y, pen.Kind(v * a2 >= u * b2 ? x - l : y - t));
            }
        }
    }
}

}  // namespace

void TCanvas::LineTo(int x, int y) {
    const TPoint from = penPos_;
    penPos_ = TPoint{x, y};
    Polyline({from, penPos_});
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    const TShapePen pen = ShapePen(Pen, Brush);
    if (points.size() < 2 || !pen.Outline) return;
    TBounds bounds;
    for (const TPoint& p : points) bounds.Add(p);
    TCoverage cov = bounds.Coverage(bitmap_, Reach(pen));
    if (cov.Empty()) return;
    MarkPath(cov, points, false, pen);
    const TBinaryOp penOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Pen.Color), bitmap_);
    const TBinaryOp brushOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, cov, penOp, brushOp)) Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    const TShapePen pen = ShapePen(Pen, Brush);
    if (points.empty() || (!pen.Outline && !pen.Fill)) return;
    TBounds bounds;
    for (const TPoint& p : points) bounds.Add(p);
    TCoverage cov = bounds.Coverage(bitmap_, Reach(pen));
    if (cov.Empty()) return;
    if (pen.Fill) MarkPolygonInterior(cov, points);
    if (pen.Outline) MarkPath(cov, points, true, pen);
    const TBinaryOp penOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Pen.Color), bitmap_);
    const TBinaryOp brushOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, cov, penOp, brushOp)) Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    const TShapePen pen = ShapePen(Pen, Brush);
    if (x1 == x2 || y1 == y2 || (!pen.Outline && !pen.Fill)) return;
    const std::int64_t l = std::min(x1, x2), t = std::min(y1, y2);
    const std::int64_t r = static_cast<std::int64_t>(std::max(x1, x2)) - 1;  // inclusive
    const std::int64_t b = static_cast<std::int64_t>(std::max(y1, y2)) - 1;
    const std::int64_t reach = pen.Outline ? Reach(pen) : 0;
    TCoverage cov(bitmap_, l - reach, t - reach, r + 1 + reach, b + 1 + reach);
    if (cov.Empty()) return;
    if (pen.Fill)
        for (int y = cov.Top(); y < cov.Bottom(); ++y)
            if (y >= t && y <= b) cov.MarkSpan(y, l, r, kBrush);
    if (pen.Outline && pen.Wide) {
        const std::vector<TPoint> corners{{static_cast<int>(l), static_cast<int>(t)},
                                          {static_cast<int>(r), static_cast<int>(t)},
                                          {static_cast<int>(r), static_cast<int>(b)},
                                          {static_cast<int>(l), static_cast<int>(b)}};
        MarkPath(cov, corners, true, pen);
    } else if (pen.Outline) {
        // Clockwise from the top-left corner, each pixel once, so that the
        // pattern position is a function of the pixel.
        const std::int64_t w = r - l, h = b - t;
        const std::int64_t x0 = std::max<std::int64_t>(l, cov.Left()), x1e = std::min<std::int64_t>(r, cov.Right() - 1);
        const std::int64_t y0 = std::max<std::int64_t>(t + 1, cov.Top()),
                           y1e = std::min<std::int64_t>(b, cov.Bottom() - 1);
        for (std::int64_t x = x0; x <= x1e; ++x) cov.Mark(x, t, pen.Kind(x - l));
        for (std::int64_t y = y0; y <= y1e; ++y) cov.Mark(r, y, pen.Kind(w + (y - t)));
        if (h >= 1)
            for (std::int64_t x = x0; x <= std::min(x1e, r - 1); ++x) cov.Mark(x, b, pen.Kind(w + h + (r - x)));
        if (w >= 1)
            for (std::int64_t y = y0; y <= std::min(y1e, b - 1); ++y) cov.Mark(l, y, pen.Kind(2 * w + h + (b - y)));
    }
    const TBinaryOp penOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Pen.Color), bitmap_);
    const TBinaryOp brushOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, cov, penOp, brushOp)) Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    const TShapePen pen = ShapePen(Pen, Brush);
    if (x1 == x2 || y1 == y2 || (!pen.Outline && !pen.Fill)) return;
    const std::int64_t l = std::min(x1, x2), t = std::min(y1, y2);
    const std::int64_t r = std::max(x1, x2), b = std::max(y1, y2);  // exclusive
    const std::int64_t reach = pen.Outline ? Reach(pen) : 0;
    TCoverage cov(bitmap_, l - reach, t - reach, r + reach, b + reach);
    if (cov.Empty()) return;
    const TEllipse shape = EllipseOf(l, t, r, b, 0);
    std::int64_t sl, sr;
    if (pen.Fill)
        for (int y = cov.Top(); y < cov.Bottom(); ++y)
            if (shape.Span(y, sl, sr)) cov.MarkSpan(y, sl, sr, kBrush);
    if (pen.Outline && pen.Wide) {
        // The ring between the ellipses w/2 outside and inside the box's.
        const TEllipse outer = EllipseOf(l, t, r, b, pen.Width);
        const TEllipse inner = EllipseOf(l, t, r, b, -pen.Width);
        for (int y = cov.Top(); y < cov.Bottom(); ++y) {
            if (!outer.Span(y, sl, sr)) continue;
            std::int64_t il, ir;
            if (inner.Span(y, il, ir)) {
                cov.MarkSpan(y, sl, il - 1, kPen);
                cov.MarkSpan(y, ir + 1, sr, kPen);
            } else {
                cov.MarkSpan(y, sl, sr, kPen);
            }
        }
    } else if (pen.Outline) {
        MarkEllipseOutline(cov, shape, l, t, b, pen);
    }
    const TBinaryOp penOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Pen.Color), bitmap_);
    const TBinaryOp brushOp = MakeBinaryOp(Pen.Mode, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, cov, penOp, brushOp)) Changed();
}

}  // namespace platform
