// The desktop clipboard under the platform's clipboard interface, through
// Qt. What a session places is gathered and handed to the desktop when the
// clipboard closes; reading asks the desktop's current contents.
//
// Formats on the desktop side:
// - "GIF Image": the whole GIF file under the format of that name, and the
//   same bytes as image/gif, so other programs receive the animation.
//   Reading takes "GIF Image", else image/gif.
// - CF_BITMAP (a BMP file): placed as Qt's image (image/png and the other
//   image types Qt offers); read from any image Qt can decode, transparent
//   parts over white.
// - CF_PALETTE is not placed: the image carries its colours.
// - Other formats registered by name travel under that name; unnamed ones
//   under application/x-scribbet-format-<number>.
#pragma once

#include <optional>
#include <vector>

#include "platform/clipboard.h"

class QMimeData;

namespace app {

class QtClipboardBackend : public platform::TClipboardBackend {
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    bool SetData(platform::TClipboardFormat format, platform::TClipboardBlock data) override;
    std::optional<platform::TClipboardBlock> GetData(platform::TClipboardFormat format) const override;
    bool HasFormat(platform::TClipboardFormat format) const override;
    std::vector<platform::TClipboardFormat> Formats() const override;

private:
    struct Entry {
        platform::TClipboardFormat format;
        platform::TClipboardBlock data;
    };
    const Entry* Pending(platform::TClipboardFormat format) const;
    // The desktop's data; nothing when it holds none of the format.
    std::optional<platform::TClipboardBlock> DesktopData(platform::TClipboardFormat format) const;
    std::vector<platform::TClipboardFormat> DesktopFormats() const;
    void Publish();

    bool open_ = false;
    bool emptied_ = false;  // this session replaces the desktop's contents
    std::vector<Entry> pending_;
};

}  // namespace app
