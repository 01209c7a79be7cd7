/*
 * Gives TGraphic its default behaviour: the file methods wrap a TFileStream around the virtual
 * stream methods, and changes funnel through Changed, which sets the flag before calling OnChange.
 */
#include "platform/graphic.h"

#include <exception>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace platform {

void TGraphic::SetTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        Changed(this);
    }
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, const TClipboardBlock*, HPALETTE) {
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

// A graphic that does not override this makes TClipboard::Assign throw after the clipboard is
// already emptied.
void TGraphic::SaveToClipboardFormat(TClipboardFormat&, TClipboardBlock&, UniquePalette&) {
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

void TGraphic::SetModified(bool value) {
    // True goes through Changed and so fires OnChange; false clears the flag silently.
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

// During unwinding the count is above zero, so a destructor run by a throw gets 0.
std::uint8_t EndingPercent() { return std::uncaught_exceptions() > 0 ? 0 : 100; }

}  // namespace platform
