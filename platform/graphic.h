// The graphic base class: something that draws itself, has a size and a
// palette, and reads and writes its own file format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/palette.h"
#include "platform/types.h"

namespace platform {

class TCanvas;
class TStream;

enum class TProgressStage { psStarting, psRunning, psEnding };

// Event handlers. Sender is the object that reports.
using TNotifyEvent = std::function<void(TObject* sender)>;
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

// Clipboard data travels as a block of bytes (the moveable global memory of
// the desktop platform).
using TClipboardBlock = std::vector<std::uint8_t>;
using TClipboardFormat = std::uint16_t;

// Standard clipboard formats. CF_BITMAP carries a complete BMP file;
// CF_PALETTE the palette entries, four bytes each (red, green, blue, flags).
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_METAFILEPICT = 3;
constexpr TClipboardFormat CF_DIB = 8;
constexpr TClipboardFormat CF_PALETTE = 9;
constexpr TClipboardFormat CF_ENHMETAFILE = 14;

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    ~TGraphic() override = default;
    const char* ClassName() const override { return "TGraphic"; }

    // Draws the graphic into rect on the canvas (stretched to fit).
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;

    // The graphic's palette, still owned by the graphic; nullptr for none.
    virtual HPALETTE Palette() { return nullptr; }
    // Takes a copy of the given palette (the caller keeps its own).
    virtual void SetPalette(HPALETTE) {}
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Open the named file (creating/truncating it to save) and use the
    // stream operations.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);

    // Clipboard exchange. Loading gets the data block of one format (nullptr
    // when the caller has none and the graphic should take it from the open
    // clipboard). Saving fills the format number, a data block and, where it
    // has one, a palette; an untouched format (0) means "nothing to place".
    virtual void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette);
    virtual void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette);

    // Answers true only for the same content; the base compares identity.
    virtual bool Equals(const TGraphic* other) const { return other == this; }

    bool Modified() const { return modified_; }
    void SetModified(bool value);
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // Marks the graphic modified and calls OnChange.
    virtual void Changed(TObject* sender);
    // Calls OnProgress when set.
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow, const TRect& rect,
                  const std::string& message);

protected:
    bool transparent_ = false;

private:
    bool modified_ = false;
    bool paletteModified_ = false;
};

// Reports the ending of a progress sequence: 100 % normally, 0 % when an
// exception is in flight (call from a destructor or catch block).
std::uint8_t EndingPercent();

}  // namespace platform
