/*
 * Holds one graphic of whatever kind was loaded or assigned, and a registry that tells which class
 * to create for a file extension or clipboard format. Loading looks up a factory, fills a new
 * graphic and only then puts it in place through Replace, which hooks its events and reports the
 * change. The registry is shared by the whole process and reached under g_registryLock. Factories
 * are copied out and run after the lock is released.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/bitmap.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "platform/metafile.h"

namespace platform {

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char may hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct ClassEntry {
    std::string className;
    TGraphicFactory factory;
};
struct ClipboardEntry {
    TClipboardFormat format;
    std::string className;
};

// Three lists tied together by class name, compared without regard to case. A name in files or
// clipboard has its factory in classes, because AddFile and AddClipboard add the class first and
// Remove clears all three lists. It does no locking of its own.
class Registry {
public:
    Registry() { AddPlatformKinds(); }

    void AddPlatformKinds() {
        AddFile("bmp", "Bitmaps", "TBitmap", [] { return std::make_unique<TBitmap>(); });
        AddFile("jpg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
        AddFile("jpeg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
        AddFile("ico", "Icons", "TIcon", [] { return std::make_unique<TIcon>(); });
        AddFile("emf", "Enhanced Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
        AddFile("wmf", "Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
        AddClipboard(CF_BITMAP, "TBitmap", [] { return std::make_unique<TBitmap>(); });
        AddClipboard(CF_ENHMETAFILE, "TMetafile", [] { return std::make_unique<TMetafile>(); });
    }

    void AddClass(const std::string& className, TGraphicFactory factory) {
        std::string key = Lower(className);
        // A known class keeps its place and spelling and just gets the new factory, which then
        // serves every extension and format of that class.
        for (ClassEntry& e : classes)
            if (Lower(e.className) == key) {
                e.factory = std::move(factory);
                return;
            }
        classes.push_back(ClassEntry{className, std::move(factory)});
    }
    void AddFile(const std::string& ext, const std::string& description, const std::string& className,
                 TGraphicFactory factory) {
        AddClass(className, std::move(factory));
        TPictureFileFormat format{Lower(ext), description, className};
        // An extension occurs once: registering it again overwrites the entry in place. Position
        // counts, since GraphicFilter lists in this order and GraphicExtension takes the first
        // match.
        for (TPictureFileFormat& f : files)
            if (f.Extension == format.Extension) {
                f = format;
                return;
            }
        files.push_back(format);
    }
    void AddClipboard(TClipboardFormat format, const std::string& className, TGraphicFactory factory) {
        AddClass(className, std::move(factory));
        for (ClipboardEntry& e : clipboard)
            if (e.format == format) {
                e.className = className;
                return;
            }
        clipboard.push_back(ClipboardEntry{format, className});
    }
    void Remove(const std::string& className) {
        std::string key = Lower(className);
        std::erase_if(classes, [&](const ClassEntry& e) { return Lower(e.className) == key; });
        std::erase_if(files, [&](const TPictureFileFormat& f) { return Lower(f.ClassName) == key; });
        std::erase_if(clipboard, [&](const ClipboardEntry& e) { return Lower(e.className) == key; });
    }
    TGraphicFactory Factory(const std::string& className) const {
        std::string key = Lower(className);
        for (const ClassEntry& e : classes)
            if (Lower(e.className) == key) return e.factory;
        return {};
    }
    std::optional<std::string> ClassForExtension(const std::string& ext) const {
        std::string key = Lower(ext);
        for (const TPictureFileFormat& f : files)
            if (f.Extension == key) return f.ClassName;
        return std::nullopt;
    }
    std::optional<std::string> ClassForClipboard(TClipboardFormat format) const {
        for (const ClipboardEntry& e : clipboard)
            if (e.format == format) return e.className;
        return std::nullopt;
    }

    std::vector<ClassEntry> classes;
    std::vector<TPictureFileFormat> files;
    std::vector<ClipboardEntry> clipboard;
};

// Not recursive: code that holds it must not call a TPicture function that takes it again.
std::mutex g_registryLock;

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Call with g_registryLock held. An absent class name gives an empty factory, the same answer as
// an unknown class.
TGraphicFactory FactoryFor(const std::optional<std::string>& className) {
    if (!className) return {};
    return TheRegistry().Factory(*className);
}

}  // namespace

// --- registry ---

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory factory) {
    std::scoped_lock guard(g_registryLock);
    TheRegistry().AddFile(extension, description, className, std::move(factory));
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const std::string& className, TGraphicFactory factory) {
    std::scoped_lock guard(g_registryLock);
    TheRegistry().AddClipboard(format, className, std::move(factory));
}

void TPicture::RegisterGraphicClass(const std::string& className, TGraphicFactory factory) {
    std::scoped_lock guard(g_registryLock);
    TheRegistry().AddClass(className, std::move(factory));
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
    std::scoped_lock guard(g_registryLock);
    TheRegistry().Remove(className);
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat format) {
    std::scoped_lock guard(g_registryLock);
    return TheRegistry().ClassForClipboard(format).has_value();
}

std::unique_ptr<TGraphic> TPicture::CreateGraphic(const std::string& className) {
    TGraphicFactory factory;
    {
        std::scoped_lock guard(g_registryLock);
        // Copied under the lock and called after it, so a factory may itself use the registry
        // without deadlock.
        factory = TheRegistry().Factory(className);
    }
    return factory ? factory() : nullptr;
}

std::unique_ptr<TGraphic> TPicture::CreateGraphicForExtension(const std::string& extension) {
    TGraphicFactory factory;
    {
        std::scoped_lock guard(g_registryLock);
        // Both lookups share one lock, so the class cannot be unregistered between finding its
        // name and fetching its factory.
        factory = FactoryFor(TheRegistry().ClassForExtension(extension));
    }
    return factory ? factory() : nullptr;
}

std::vector<TPictureFileFormat> TPicture::FileFormats() {
    std::scoped_lock guard(g_registryLock);
    // Returns a copy, so callers can walk the list without the lock.
    return TheRegistry().files;
}

std::string GraphicFilter() {
    std::vector<TPictureFileFormat> formats = TPicture::FileFormats();
    std::string masks;
    std::string parts;
    // With only bmp and jpg registered the result is "All (*.bmp;*.jpg)|*.bmp;*.jpg|Bitmaps
    // (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg": pairs of label and mask, with the joint mask
    // first.
    for (const TPictureFileFormat& f : formats) {
        std::string mask = "*." + f.Extension;
        if (!masks.empty()) masks += ';';
        masks += mask;
        parts += '|' + f.Description + " (" + mask + ")|" + mask;
    }
    return "All (" + masks + ")|" + masks + parts;
}

std::string GraphicExtension(const std::string& className) {
    std::string key = Lower(className);
    // The earliest registered extension wins: with the platform kinds alone, TJPEGImage gives jpg
    // and TMetafile gives emf. An unknown class gives an empty string.
    for (const TPictureFileFormat& f : TPicture::FileFormats())
        if (Lower(f.ClassName) == key) return f.Extension;
    return {};
}

void RegisterPlatformPictureKinds() {
    std::scoped_lock guard(g_registryLock);
    // The Registry constructor has already done this once; a further call brings back platform
    // kinds that were unregistered or replaced and leaves other registrations alone, unless they
    // share a class, extension or format.
    TheRegistry().AddPlatformKinds();
}

// --- TPicture ---

TPicture::~TPicture() = default;

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

// The handlers capture this, so they hold only while the picture stays at its address. They look
// up the picture's own OnChange and OnProgress at the time of the event, so a handler set later
// still takes effect.
void TPicture::Hook(TGraphic& graphic) {
    graphic.OnChange = [this](TObject*) { Changed(); };
    graphic.OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                const TRect& rect, const std::string& message) {
        if (OnProgress) OnProgress(sender, stage, percent, redraw, rect, message);
    };
}

void TPicture::Replace(std::unique_ptr<TGraphic> graphic) {
    // The previous graphic is destroyed here, so pointers and references to it end with this line.
    graphic_ = std::move(graphic);
    if (graphic_) Hook(*graphic_);
    Changed();
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> graphic) {
    if (graphic.get() == graphic_.get()) return;
    Replace(std::move(graphic));
}

void TPicture::SetGraphic(const TGraphic* graphic) {
    if (graphic == graphic_.get()) return;
    if (!graphic) {
        Replace(nullptr);
        return;
    }
    // The picture keeps a copy and never the caller's object. The copy is created by class name,
    // so an unregistered class raises the conversion error. It is filled before Replace, so a
    // failing Assign leaves the present graphic in place.
    std::unique_ptr<TGraphic> copy = CreateGraphic(graphic->ClassName());
    if (!copy) AssignError(graphic->ClassName(), ClassName());
    copy->Assign(graphic);
    Replace(std::move(copy));
}

TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return *bitmap;
    // A graphic of another kind is not converted: it is dropped for a new bitmap, and OnChange
    // fires even though the caller only asked for access.
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap& ref = *bitmap;
    Replace(std::move(bitmap));
    return ref;
}

void TPicture::Assign(const TPersistent* source) {
    if (!source) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        // Passes on the other picture's graphic for SetGraphic to copy; a picture without one
        // empties this picture.
        if (picture != this) SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::AssignTo(TPersistent* dest) const {
    if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
        // With no graphic held this passes nullptr, which a TMetafile, for one, takes as an order
        // to empty itself.
        graphic->Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(dest);
}

void TPicture::LoadFromFile(const std::string& fileName) {
    std::string ext = std::filesystem::path(fileName).extension().string();
    // The registry stores extensions without the dot: "photo.JPG" gives "JPG", which the lookup
    // lowers to "jpg".
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::unique_ptr<TGraphic> graphic = CreateGraphicForExtension(ext);
    if (!graphic) throw EInvalidGraphic(Format(msg::UnknownExtension, ext));
    // Hook runs only in Replace, so the progress handler is set by hand for the time of loading.
    // OnChange stays unset until then, and a load that raises keeps the old graphic.
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(fileName);
    Replace(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
    // Without a graphic no file is written and no error raised.
    if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette) {
    TGraphicFactory factory;
    {
        std::scoped_lock guard(g_registryLock);
        factory = FactoryFor(TheRegistry().ClassForClipboard(format));
    }
    if (!factory) throw EInvalidGraphic(msg::UnknownClipboardFormat);
    // Same order as in LoadFromFile: load into a new graphic first, replace the held one only on
    // success.
    std::unique_ptr<TGraphic> graphic = factory();
    graphic->OnProgress = OnProgress;
    graphic->LoadFromClipboardFormat(format, data, palette);
    Replace(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) {
    // Without a graphic the three output arguments stay as the caller passed them.
    if (graphic_) graphic_->SaveToClipboardFormat(format, data, palette);
}

void TPicture::LoadFromClipboard(TClipboard& clipboard) {
    clipboard.Open();
    try {
        // The first format in the clipboard's order that has a registered class is used; if
        // loading it fails, the error goes to the caller and later formats are not tried.
        for (TClipboardFormat format : clipboard.Formats()) {
            if (!SupportsClipboardFormat(format)) continue;
            std::optional<TClipboardBlock> data = clipboard.GetAsHandle(format);
            // Lives only for this pass of the loop, so the graphic gets the palette as a loan for
            // the length of the call.
            UniquePalette palette;
            if (std::optional<TClipboardBlock> pal = clipboard.GetAsHandle(CF_PALETTE))
                palette = PaletteFromClipboardBlock(*pal);
            LoadFromClipboardFormat(format, data ? &*data : nullptr, palette.get());
            // Each way out needs its own Close to match the Open above: here after a load, in the
            // catch on an exception, and after the loop when no format fits.
            clipboard.Close();
            return;
        }
    } catch (...) {
        clipboard.Close();
        throw;
    }
    clipboard.Close();
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

void TPicture::LoadFromClipboard() { LoadFromClipboard(Clipboard()); }

}  // namespace platform
