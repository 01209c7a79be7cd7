/*
 * Steps pixels through a colour lookup and, in the diffusing engines, carries each pixel's error
 * to its neighbours. The base engine owns the column and direction: pixel steps move the column,
 * and AdvanceRow flips the direction. Floyd-Steinberg adds one row of sums and running values,
 * while the other kernels add a set of rotating error rows. DitherRow works on a local column and
 * stores it back at the end, so AdvanceRow must follow before the next row starts.
 */
#include "gif/colour/dither.h"

#include <algorithm>
#include <new>

#include "gif/colour/colour_messages.h"
#include "gif/colour/dither_kernels.h"
#include "gif/colour/gif_error.h"
#include "platform/exceptions.h"

namespace gif {

using namespace dither_detail;

namespace {
// Turns a failed allocation into the platform's own exception type, for both kinds of error
// buffer.
template <class T>
void AllocateZeroed(std::vector<T>& v, std::size_t count) {
    try {
        v.assign(count, T{});
    } catch (const std::bad_alloc&) {
        throw platform::EOutOfMemory(platform::msg::OutOfMemory);
    }
}
}  // namespace

// ---- plain engine ----

TDitherEngine::TDitherEngine(int width, TColorLookup& lookup) : matcher_(lookup), rowWidth_(width) {
    // A width of 0 is accepted: no column is then in the row, so DitherRow does nothing and
    // DitherPixel raises.
    if (width < 0) RaiseGifError(colourmsg::InvalidDimensions);
}

void TDitherEngine::CheckColumn() const {
    if (!InRow(currentColumn_)) RaiseGifError(colourmsg::ColumnOutOfRange);
}

std::uint8_t TDitherEngine::DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                                        std::uint8_t& outGreen, std::uint8_t& outBlue) {
    CheckColumn();
    const std::uint8_t index = matcher_.MatchColor(red, green, blue, outRed, outGreen, outBlue);
    // Moves only after the lookup has answered. The 5x3 engine calls this method for its match and
    // relies on it for the column step.
    currentColumn_ += stepDirection_;
    return index;
}

void TDitherEngine::AdvanceRow() {
    stepDirection_ = -stepDirection_;
    // The start column depends on the new direction alone, not on where the row stopped. With a
    // width of 5, the second row starts at column 4 and the third at column 0.
    currentColumn_ = stepDirection_ > 0 ? 0 : rowWidth_ - 1;
}

void TDitherEngine::AdvanceColumn() {
    // Must come before the move, since SkipPixel works on the column being left.
    SkipPixel();
    currentColumn_ += stepDirection_;
}

// Cache-line aligned: the speed of the nearest-colour loops inlined here
// depends on where they land. Moved by other code in this file (the web-safe
// loop then spanning three 32-byte blocks instead of two), the web-safe
// reduction ran at 22-25 ms in every process against 16-24 ms.
[[gnu::aligned(64)]] void TDitherEngine::DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) {
    // Starts at the current column, so a row begun with DitherPixel can be finished here.
    int column = currentColumn_;
    const int dir = stepDirection_, width = rowWidth_;
    WithLookup(matcher_, [&](auto& lookup) {
        std::uint8_t r, g, b;
        for (; column >= 0 && column < width; column += dir) {
            // The source is blue, green, red, hence the reversed subscripts. The colour written to
            // r, g and b is dropped because this engine spreads no error.
            const std::uint8_t* p = bgr + static_cast<std::ptrdiff_t>(column) * 3;
            indexes[column] = lookup.MatchColor(p[2], p[1], p[0], r, g, b);
        }
    });
    currentColumn_ = column;
}

// ---- error rows ----

TErrorRows::TErrorRows(int rows, int width, int margin)
    : count_(rows), margin_(margin), rowLength_((static_cast<std::size_t>(std::max(width, 0)) + 2 * margin) * 3) {
    // A width of 10 with a margin of 2 gives (10 + 4) * 3 = 42 values per row. The row pointers
    // address this one block, so it must not be resized afterwards.
    AllocateZeroed(data_, rowLength_ * static_cast<std::size_t>(rows));
    for (int k = 0; k < rows; ++k) rows_[static_cast<std::size_t>(k)] = data_.data() + rowLength_ * k;
}

// Only pointers move: rows A, B, C become B, C, A. A is cleared because it now stands for the
// farthest row below, to which no pixel has contributed yet.
void TErrorRows::Rotate() {
    std::int32_t* first = rows_[0];
    std::fill_n(first, rowLength_, 0);
    for (int k = 0; k + 1 < count_; ++k) rows_[static_cast<std::size_t>(k)] = rows_[static_cast<std::size_t>(k + 1)];
    rows_[static_cast<std::size_t>(count_ - 1)] = first;
}

// ---- Floyd-Steinberg ----

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup) {
    // The base constructor has already refused a negative width, so the cast cannot wrap. The two
    // extra cells are the margins: a width of 5 needs 7 cells, or 21 values.
    AllocateZeroed(sums_, (static_cast<std::size_t>(width) + 2) * 3);
}

std::uint8_t TFloydSteinbergDitherer::DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                  std::uint8_t& outRed, std::uint8_t& outGreen, std::uint8_t& outBlue) {
    CheckColumn();
    const std::uint8_t index = FloydPixel(sums_.data(), running_, currentColumn_, stepDirection_, matcher_, red, green,
                                          blue, outRed, outGreen, outBlue);
    currentColumn_ += stepDirection_;
    return index;
}

// A skipped pixel takes part in the running sums with an error of zero, so
// its neighbours' shares still reach their own columns; it reads nothing.
void TFloydSteinbergDitherer::SkipPixel() {
    if (!InRow(currentColumn_)) return;
    // Column c is cell c + 1, so the column behind it is cell c + 1 - direction. Going left from
    // column 4 of a 5-wide row gives cell 6, the right margin.
    std::int32_t* behind = sums_.data() + (currentColumn_ + 1 - stepDirection_) * 3;
    FloydSpread(running_.Red, behind[0], 0);
    FloydSpread(running_.Green, behind[1], 0);
    FloydSpread(running_.Blue, behind[2], 0);
}

void TFloydSteinbergDitherer::AdvanceRow() {
    // The last pixel's column gets its below sum; its ahead share falls
    // outside the picture. The cell lies in the row or on one of its margins.
    const int last = currentColumn_ - stepDirection_;
    // A row ended before its first pixel gives -1 going right or the width going left, both margin
    // cells. AdvanceColumn can move farther out than that, and such a position must not be
    // written.
    if (last >= -1 && last <= rowWidth_) {
        std::int32_t* cell = sums_.data() + (last + 1) * 3;
        cell[0] = running_.Red.BelowSum;
        cell[1] = running_.Green.BelowSum;
        cell[2] = running_.Blue.BelowSum;
    }
    // The new row starts at the edge where this one ended, so leftover carry would otherwise leak
    // into its first pixel.
    running_ = {};
    TDitherEngine::AdvanceRow();
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) {
    int column = currentColumn_;
    const int dir = stepDirection_, width = rowWidth_;
    std::int32_t* sums = sums_.data();
    WithLookup(matcher_, [&](auto& lookup) {
        TRunning run = running_;
        std::uint8_t r, g, b;
        for (; column >= 0 && column < width; column += dir) {
            const std::uint8_t* p = bgr + static_cast<std::ptrdiff_t>(column) * 3;
            indexes[column] = FloydPixel(sums, run, column, dir, lookup, p[2], p[1], p[0], r, g, b);
        }
        // AdvanceRow still needs the last pixel's below sum, and a later DitherPixel in the same
        // row needs the carry.
        running_ = run;
    });
    currentColumn_ = column;
}

// ---- the general scheme ----

TDiffusionEngine::TDiffusionEngine(int width, TColorLookup& lookup, TKernelShape shape)
    : TDitherEngine(width, lookup), errors_(shape.rows, width, shape.margin), kernelDivisor_(shape.divisor) {}

void TDiffusionEngine::AdvanceRow() {
    errors_.Rotate();
    TDitherEngine::AdvanceRow();
}

// With kShape's divisor of 1 the sums are added to the pixel undivided, until a subclass sets
// kernelDivisor_.
T5by3Ditherer::T5by3Ditherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup, kShape) {}

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup& lookup, TKernelShape shape)
    : TDiffusionEngine(width, lookup, shape) {}

std::uint8_t T5by3Ditherer::DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                                        std::uint8_t& outGreen, std::uint8_t& outBlue) {
    CheckColumn();
    // The row pointers are fixed here because the base call below moves the column. With a margin
    // of 2, column 0 starts at value 6, leaving room for taps two columns behind.
    const int cell = (currentColumn_ + errors_.Margin()) * 3;
    std::int32_t* const row0 = errors_.Row(0) + cell;
    std::int32_t* const row1 = errors_.Row(1) + cell;
    std::int32_t* const row2 = errors_.Row(2) + cell;
    const int d = kernelDivisor_;
    // The sums hold undivided shares and are scaled only when read. With a divisor of 42, a sum of
    // 100 adds (100 + 21) / 42 = 2, and -100 adds -79 / 42 = -1, truncated toward zero. The result
    // must lie in 0..255 for the casts below.
    const int v[3] = {Clamp255(red + (row0[0] + d / 2) / d), Clamp255(green + (row0[1] + d / 2) / d),
                      Clamp255(blue + (row0[2] + d / 2) / d)};
    const std::uint8_t index =
        TDitherEngine::DitherPixel(static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                                   static_cast<std::uint8_t>(v[2]), outRed, outGreen, outBlue);
    const int chosen[3] = {outRed, outGreen, outBlue};
    for (int c = 0; c < 3; ++c) {
        // Measured from the corrected value, not the source pixel, so error received earlier is
        // passed on. A source of 120 that received 10 and was matched to 153 spreads 130 - 153 =
        // -23.
        const int error = v[c] - chosen[c];
        if (error != 0) SpreadError(error, row0 + c, row1 + c, row2 + c);
    }
    return index;
}

template <class K, class Base>
std::uint8_t TKernelDitherer<K, Base>::DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                                   std::uint8_t& outRed, std::uint8_t& outGreen,
                                                   std::uint8_t& outBlue) {
    // The 5x3 engines step a single pixel through SpreadError, as their base
    // prescribes; only their rows take the compiled kernel.
    if constexpr (std::is_base_of_v<T5by3Ditherer, Base>)
        return Base::DitherPixel(red, green, blue, outRed, outGreen, outBlue);
    this->CheckColumn();
    const std::uint8_t index =
        DiffusePixel<K>(this->errors_.Rows(), this->currentColumn_ + kKernelShape.margin, this->stepDirection_,
                        this->matcher_, red, green, blue, outRed, outGreen, outBlue);
    this->currentColumn_ += this->stepDirection_;
    return index;
}

namespace {
// Internal linkage, so that the lookup dispatch and the row loops are
// inlined into DitherRow as for a function called once.
template <class K>
int KernelRow(TErrorRows& errors, int column, int dir, int width, TColorLookup& matcher, const std::uint8_t* bgr,
              std::uint8_t* indexes) {
    // The lambda captures column by reference, so the column where the row loop stopped reaches
    // the caller, which stores it as the current one.
    WithLookup(matcher,
               [&](auto& lookup) { column = DiffuseRow<K>(errors.Rows(), column, dir, width, lookup, bgr, indexes); });
    return column;
}
}  // namespace

template <class K, class Base>
void TKernelDitherer<K, Base>::DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) {
    this->currentColumn_ = KernelRow<K>(this->errors_, this->currentColumn_, this->stepDirection_, this->rowWidth_,
                                        this->matcher_, bgr, indexes);
}

template <class K>
void T5by3KernelDitherer<K>::SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) {
    std::int32_t* const cells[3] = {row0, row1, row2};
    // Channels are interleaved, so one column is 3 values, and the sign follows the direction of
    // travel. Going left, a tap two columns ahead lies 6 values lower in memory.
    SpreadTaps<K>(error, cells, this->stepDirection_ * 3);
}

// These match the extern declarations in the header. The member bodies exist only here, so a new
// kernel needs its line in both places or it fails to link. The 5x3 kernels are listed at both
// levels, since DitherRow belongs to one template and SpreadError to the other.
template class TKernelDitherer<TStuckiKernel, T5by3Ditherer>;
template class TKernelDitherer<TSierraKernel, T5by3Ditherer>;
template class TKernelDitherer<TJaJuNiKernel, T5by3Ditherer>;
template class TKernelDitherer<TSteveArceKernel>;
template class TKernelDitherer<TBurkesKernel>;
template class T5by3KernelDitherer<TStuckiKernel>;
template class T5by3KernelDitherer<TSierraKernel>;
template class T5by3KernelDitherer<TJaJuNiKernel>;

}  // namespace gif
