// Dither engines: turn rows of true-colour pixels into palette indexes
// through a colour lookup, walking the picture in serpentine order (even
// rows left to right, odd rows right to left). The plain engine takes the
// nearest colour; the others diffuse each pixel's error (wanted colour minus
// the palette colour obtained) onto later pixels with a fixed kernel, in
// integer arithmetic with divisions truncating toward zero.
//
// Calling order: for each row from the top, starting at CurrentColumn() and
// while 0 <= CurrentColumn() < RowWidth(), call DitherPixel (or AdvanceColumn
// to leave a pixel out); then AdvanceRow. DitherRow does one whole row of
// such calls at once, with the same result.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "gif/colour/color_lookup.h"
#include "platform/object.h"

namespace gif {

class TDitherEngine : public platform::TObject {
public:
    // A negative width raises GIFException "Invalid image dimensions".
    TDitherEngine(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TDitherEngine"; }

    // Index for the pixel at CurrentColumn; writes the chosen palette colour
    // and moves on by one column. A column outside the row raises
    // GIFException "Dither column out of range" instead of touching memory.
    virtual std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                                     std::uint8_t& outGreen, std::uint8_t& outBlue);
    // Ends the row: turns the direction and goes to the new first column.
    virtual void AdvanceRow();
    // Leaves the pixel at CurrentColumn out: it neither receives nor spreads error.
    void AdvanceColumn();

    // Dithers the rest of the current row: `bgr` is the source row (blue,
    // green, red per pixel), `indexes` receives one index per column. Leaves
    // CurrentColumn just outside the row; the caller then calls AdvanceRow.
    virtual void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes);

    int StepDirection() const { return stepDirection_; }
    int CurrentColumn() const { return currentColumn_; }
    int RowWidth() const { return rowWidth_; }
    TColorLookup& Matcher() const { return matcher_; }

protected:
    // Called by AdvanceColumn before the column moves.
    virtual void SkipPixel() {}
    void CheckColumn() const;
    bool InRow(int column) const { return column >= 0 && column < rowWidth_; }

    int stepDirection_ = 1;
    int currentColumn_ = 0;
    TColorLookup& matcher_;
    int rowWidth_;
};

// Kept rows of error sums, per channel, for the general kernel scheme: row 0
// belongs to the row being processed, row 1 to the next, and so on. Each row
// has `margin` cells beyond both ends that take the shares falling outside
// the picture and are never read. The three channels of a column lie side by
// side (red, green, blue), so cell (row, column) starts at
// Row(row) + (column + margin) * 3.
class TErrorRows {
public:
    static constexpr int kMaxRows = 4;
    TErrorRows(int rows, int width, int margin);
    std::int32_t* Row(int row) { return rows_[static_cast<std::size_t>(row)]; }
    std::int32_t* const* Rows() { return rows_.data(); }
    int Margin() const { return margin_; }
    // Clears row 0 and moves it to the end; row 1 becomes row 0.
    void Rotate();

private:
    int count_;
    int margin_;
    std::size_t rowLength_;
    std::vector<std::int32_t> data_;
    std::array<std::int32_t*, kMaxRows> rows_{};
};

// Floyd-Steinberg (divisor 16). Keeps a single row of sums per channel,
// updated in place one column behind the pixel, plus three running values.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TFloydSteinbergDitherer"; }
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;
    void AdvanceRow() override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

    // Running values of one channel.
    struct TChannelRun {
        std::int32_t CarryToNext = 0;  // 7 x the previous pixel's error, for the next pixel
        std::int32_t BelowSum = 0;     // shares gathered for the cell behind the next pixel
        std::int32_t AheadShare = 0;   // the previous pixel's error, for the cell ahead of it
    };
    struct TRunning {
        TChannelRun Red, Green, Blue;
    };

protected:
    void SkipPixel() override;

private:
    // Column c is cell c + 1; channels side by side as in TErrorRows.
    std::vector<std::int32_t> sums_;
    TRunning running_;
};

// One cell of an error-diffusion kernel: `weight` shares go `offset`
// columns ahead (negative: behind) in the direction of travel, `row` rows down.
struct TKernelTap {
    int row;
    int offset;
    int weight;
};

// A kernel is described by a type with its cells (kTaps) and its divisor
// (kDivisor, the sum of the weights); the rows kept and the margins follow
// from the cells.
struct TStuckiKernel {
    static constexpr int kDivisor = 42;
    static constexpr TKernelTap kTaps[] = {{0, 1, 8}, {0, 2, 4},  {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4},
                                           {1, 2, 2}, {2, -2, 1}, {2, -1, 2}, {2, 0, 4},  {2, 1, 2}, {2, 2, 1}};
};
struct TSierraKernel {
    static constexpr int kDivisor = 32;
    static constexpr TKernelTap kTaps[] = {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5},
                                           {1, 1, 4}, {1, 2, 2}, {2, -1, 2}, {2, 0, 3},  {2, 1, 2}};
};
// Jarvis, Judice and Ninke.
struct TJaJuNiKernel {
    static constexpr int kDivisor = 48;
    static constexpr TKernelTap kTaps[] = {{0, 1, 7}, {0, 2, 5},  {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5},
                                           {1, 2, 3}, {2, -2, 1}, {2, -1, 3}, {2, 0, 5},  {2, 1, 3}, {2, 2, 1}};
};
// Stevenson and Arce.
struct TSteveArceKernel {
    static constexpr int kDivisor = 200;
    static constexpr TKernelTap kTaps[] = {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30},  {1, 3, 16}, {2, -2, 12},
                                           {2, 0, 26}, {2, 2, 12},  {3, -3, 5},  {3, -1, 12}, {3, 1, 12}, {3, 3, 5}};
};
struct TBurkesKernel {
    static constexpr int kDivisor = 32;
    static constexpr TKernelTap kTaps[] = {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4},
                                           {1, 0, 8}, {1, 1, 4}, {1, 2, 2}};
};

// Rows of error sums a kernel needs, margin cells at each row end, divisor.
struct TKernelShape {
    int rows;
    int margin;
    int divisor;
};

template <class K>
constexpr TKernelShape KernelShape() {
    TKernelShape shape{1, 0, K::kDivisor};
    for (const TKernelTap& t : K::kTaps) {
        if (t.row + 1 > shape.rows) shape.rows = t.row + 1;
        if (t.offset > shape.margin) shape.margin = t.offset;
        if (-t.offset > shape.margin) shape.margin = -t.offset;
    }
    return shape;
}

template <class K>
constexpr int KernelWeightSum() {
    int sum = 0;
    for (const TKernelTap& t : K::kTaps) sum += t.weight;
    return sum;
}

// Base of the engines on the general scheme (every error-diffusion engine
// but Floyd-Steinberg): the kept rows of error sums and the divisor.
class TDiffusionEngine : public TDitherEngine {
public:
    const char* ClassName() const override { return "TDiffusionEngine"; }
    // Clears row 0 and rotates the rows before the plain engine's step.
    void AdvanceRow() override;
    int KernelDivisor() const { return kernelDivisor_; }

protected:
    TDiffusionEngine(int width, TColorLookup& lookup, TKernelShape shape);

    TErrorRows errors_;
    int kernelDivisor_;
};

// Base of the kernels that reach two columns either side and two rows
// down. Its DitherPixel spreads each channel's error with SpreadError:
// row0..row2 address that channel's cell of the current column in rows
// 0..2; neighbouring columns lie 3 values apart. A subclass sets
// kernelDivisor_ (1 here) and overrides SpreadError.
class T5by3Ditherer : public TDiffusionEngine {
public:
    static constexpr TKernelShape kShape{3, 2, 1};

    T5by3Ditherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "T5by3Ditherer"; }
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;

protected:
    T5by3Ditherer(int width, TColorLookup& lookup, TKernelShape shape);
    virtual void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) = 0;
};

// An engine on the general scheme with kernel K, on Base (TDiffusionEngine,
// or T5by3Ditherer for kernels of its shape). DitherRow is compiled per
// kernel, so the taps become fixed offsets and a row runs without a virtual
// call per pixel; so is DitherPixel, except on T5by3Ditherer, whose pixel
// step goes through SpreadError.
template <class K, class Base = TDiffusionEngine>
class TKernelDitherer : public Base {
public:
    static constexpr TKernelShape kKernelShape = KernelShape<K>();
    static_assert(KernelWeightSum<K>() == K::kDivisor, "the weights of a kernel add up to its divisor");
    static_assert(kKernelShape.rows <= TErrorRows::kMaxRows);
    static_assert(!std::is_base_of_v<T5by3Ditherer, Base> || (kKernelShape.rows == T5by3Ditherer::kShape.rows &&
                                                              kKernelShape.margin == T5by3Ditherer::kShape.margin));

    TKernelDitherer(int width, TColorLookup& lookup) : Base(width, lookup, kKernelShape) {}
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;
};

// A kernel of T5by3Ditherer's shape, which also answers SpreadError.
template <class K>
class T5by3KernelDitherer : public TKernelDitherer<K, T5by3Ditherer> {
public:
    using TKernelDitherer<K, T5by3Ditherer>::TKernelDitherer;

protected:
    void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) override;
};

// The engines by name. Their members are compiled once, in dither.cpp.
class TStuckiDitherer : public T5by3KernelDitherer<TStuckiKernel> {
public:
    using T5by3KernelDitherer::T5by3KernelDitherer;
    const char* ClassName() const override { return "TStuckiDitherer"; }
};

class TSierraDitherer : public T5by3KernelDitherer<TSierraKernel> {
public:
    using T5by3KernelDitherer::T5by3KernelDitherer;
    const char* ClassName() const override { return "TSierraDitherer"; }
};

class TJaJuNiDitherer : public T5by3KernelDitherer<TJaJuNiKernel> {
public:
    using T5by3KernelDitherer::T5by3KernelDitherer;
    const char* ClassName() const override { return "TJaJuNiDitherer"; }
};

class TSteveArcheDitherer : public TKernelDitherer<TSteveArceKernel> {
public:
    using TKernelDitherer::TKernelDitherer;
    const char* ClassName() const override { return "TSteveArcheDitherer"; }
};

class TBurkesDitherer : public TKernelDitherer<TBurkesKernel> {
public:
    using TKernelDitherer::TKernelDitherer;
    const char* ClassName() const override { return "TBurkesDitherer"; }
};

extern template class TKernelDitherer<TStuckiKernel, T5by3Ditherer>;
extern template class TKernelDitherer<TSierraKernel, T5by3Ditherer>;
extern template class TKernelDitherer<TJaJuNiKernel, T5by3Ditherer>;
extern template class TKernelDitherer<TSteveArceKernel>;
extern template class TKernelDitherer<TBurkesKernel>;
extern template class T5by3KernelDitherer<TStuckiKernel>;
extern template class T5by3KernelDitherer<TSierraKernel>;
extern template class T5by3KernelDitherer<TJaJuNiKernel>;

}  // namespace gif
