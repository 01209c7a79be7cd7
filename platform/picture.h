// TPicture: a container of one graphic of any registered kind, and the
// registry of picture kinds (by file extension, by class name and by
// clipboard format).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphic.h"

namespace platform {

class TBitmap;
class TClipboard;

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TPictureFileFormat {
    std::string Extension;  // without the dot, as registered
    std::string Description;
    std::string ClassName;
};

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    const char* ClassName() const override { return "TPicture"; }

    // The graphic held, or nullptr.
    TGraphic* Graphic() const { return graphic_.get(); }
    // Holds a new copy of the given graphic (made by its kind's factory and
    // Assign); nullptr empties the picture. Raises EConvertError "Cannot
    // assign a <kind> to a TPicture" for a kind that is not registered.
    void SetGraphic(const TGraphic* graphic);
    // Takes the given graphic itself.
    void TakeGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic as a bitmap: when the picture holds anything else (or
    // nothing), it is replaced by a new empty bitmap first.
    TBitmap& Bitmap();

    // A picture, a graphic, or nullptr (empties).
    void Assign(const TPersistent* source) override;

    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Loads by the file's extension (case-insensitive). Raises
    // EInvalidGraphic "Unknown picture file extension (.%s)" for an
    // extension no kind claims. The new graphic replaces the old one only
    // when it loaded completely.
    void LoadFromFile(const std::string& fileName);
    // Saves the graphic in its own format; nothing for an empty picture.
    void SaveToFile(const std::string& fileName);

    // Loads from one clipboard block through the kind registered for the
    // format; EInvalidGraphic "Invalid clipboard format" when none is.
    void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette);
    void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette);
    // Walks the clipboard's formats in its own order and loads the first one
    // for which a kind is registered (with the CF_PALETTE block, if any, as
    // palette); EInvalidGraphic "Invalid clipboard format" when none is.
    void LoadFromClipboard(TClipboard& clipboard);
    void LoadFromClipboard();

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // --- the registry ---
    // Registers a kind for a file extension (without dot; replaces an
    // earlier registration of the same extension). The class is also
    // registered for SetGraphic.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const std::string& className, TGraphicFactory factory);
    static void RegisterClipboardFormat(TClipboardFormat format, const std::string& className, TGraphicFactory factory);
    // Registers a kind without extension or clipboard format.
    static void RegisterGraphicClass(const std::string& className, TGraphicFactory factory);
    // Removes the class and all its extensions and clipboard formats.
    static void UnregisterGraphicClass(const std::string& className);
    static bool SupportsClipboardFormat(TClipboardFormat format);
    // Makes a new empty graphic of a registered kind; nullptr if unknown.
    static std::unique_ptr<TGraphic> CreateGraphic(const std::string& className);
    static std::unique_ptr<TGraphic> CreateGraphicForExtension(const std::string& extension);
    static std::vector<TPictureFileFormat> FileFormats();

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void Changed();
    void Hook(TGraphic& graphic);
    void Replace(std::unique_ptr<TGraphic> graphic);

    std::unique_ptr<TGraphic> graphic_;
};

// The open/save dialog filter for all registered kinds:
// "All (*.bmp;*.jpg)|*.bmp;*.jpg|Bitmaps (*.bmp)|*.bmp|...".
std::string GraphicFilter();
// The first registered extension of a class ("bmp"), empty if none.
std::string GraphicExtension(const std::string& className);

// Registers the platform's own kinds: TBitmap ("bmp"), TJPEGImage ("jpg",
// "jpeg"), TIcon ("ico"), TMetafile ("emf", "wmf"), CF_BITMAP for bitmaps
// and the metafile clipboard formats. Safe to call more than once.
void RegisterPlatformPictureKinds();

}  // namespace platform
