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
    std::array<std::int32_t*, 4> rows_{};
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

// Base of the three kernels that reach two columns either side and two rows
// down. SpreadError adds one channel's error into the rows with the
// subclass's kernel: row0..row2 address that channel's cell of the current
// column in rows 0..2; neighbouring columns lie 3 values apart.
class T5by3Ditherer : public TDitherEngine {
public:
    T5by3Ditherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "T5by3Ditherer"; }
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;
    void AdvanceRow() override;
    int KernelDivisor() const { return kernelDivisor_; }

protected:
    virtual void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) = 0;

    TErrorRows errors_;
    int kernelDivisor_ = 1;
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TStuckiDitherer"; }
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

protected:
    void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) override;
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TSierraDitherer"; }
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

protected:
    void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TJaJuNiDitherer"; }
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

protected:
    void SpreadError(int error, std::int32_t* row0, std::int32_t* row1, std::int32_t* row2) override;
};

// Stevenson and Arce: four rows, three columns either side, divisor 200.
class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TSteveArcheDitherer"; }
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;
    void AdvanceRow() override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

private:
    TErrorRows errors_;
};

// Burkes: two rows, two columns either side, divisor 32.
class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(int width, TColorLookup& lookup);
    const char* ClassName() const override { return "TBurkesDitherer"; }
    std::uint8_t DitherPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                             std::uint8_t& outGreen, std::uint8_t& outBlue) override;
    void AdvanceRow() override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indexes) override;

private:
    TErrorRows errors_;
};

}  // namespace gif
