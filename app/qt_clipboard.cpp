/*
 * Maps a clipboard that is opened, filled and closed onto Qt's desktop clipboard. Between Open and
 * Close, SetData only collects blocks in pending_, and Close publishes them together as one
 * QMimeData, provided emptied_ says the session replaced the contents. Reads look at pending_
 * first and turn to the desktop only while emptied_ is false. On the way, bitmaps change between
 * BMP blocks and Qt images, GIF data travels under two names, and other formats pass as raw bytes
 * under a name made from their number or registered name.
 */
#include "app/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <memory>

#include "app/bitmap_image.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace app {

using platform::TClipboardBlock;
using platform::TClipboardFormat;

namespace {

constexpr const char* kGifFormatName = "GIF Image";
constexpr const char* kGifMime = "image/gif";
constexpr const char* kNumberedPrefix = "application/x-scribbet-format-";

// The comparisons in this code rely on registering the same name again giving the same number.
TClipboardFormat GifFormat() { return platform::RegisterClipboardFormat(kGifFormatName); }

// A format without a registered name gets its number appended to the prefix, so 8 becomes
// "application/x-scribbet-format-8". DesktopFormats parses the same pattern back, so both must
// change together.
QString MimeFor(TClipboardFormat format) {
    std::string name = platform::GetClipboardFormatName(format);
    if (!name.empty()) return QString::fromStdString(name);
    return QString::fromLatin1(kNumberedPrefix) + QString::number(format);
}

QClipboard* Desktop() { return QGuiApplication::clipboard(); }

// The result belongs to the clipboard and can go away when the contents change, so it is fetched
// for each query and not kept.
const QMimeData* DesktopMime() {
    QClipboard* clipboard = Desktop();
    return clipboard ? clipboard->mimeData() : nullptr;
}

QByteArray ToBytes(const TClipboardBlock& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
}

std::optional<TClipboardBlock> FromBytes(const QByteArray& bytes) {
    // Empty data counts as absent, which lets DesktopData go on to the second GIF name.
    if (bytes.isEmpty()) return std::nullopt;
    return TClipboardBlock(bytes.begin(), bytes.end());
}

// A BMP file from the platform as a Qt image; a null image when it does not
// read.
QImage BmpBlockToImage(const TClipboardBlock& block) {
    try {
        platform::TMemoryStream stream(block);
        platform::TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        return BitmapToImage(bitmap, QRect(0, 0, bitmap.Width(), bitmap.Height()));
    } catch (const std::exception&) {
        // The null image makes Publish skip this one entry, so an unreadable bitmap does not hold
        // up the other formats.
        return {};
    }
}

TClipboardBlock ImageToBmpBlock(const QImage& image) {
    std::unique_ptr<platform::TBitmap> bitmap = ImageToBitmap(image);
    platform::TMemoryStream stream;
    bitmap->SaveToStream(stream);
    return stream.TakeBytes();
}

}  // namespace

bool QtClipboardBackend::Open() {
    // Sessions do not nest: a second Open fails and leaves the pending data of the first
    // untouched.
    if (open_) return false;
    open_ = true;
    emptied_ = false;
    pending_.clear();
    return true;
}

void QtClipboardBackend::Close() {
    if (!open_) return;
    // A session that only read leaves the desktop as it was. One that called Empty and placed
    // nothing still publishes, which clears the desktop.
    if (emptied_) Publish();
    open_ = false;
    emptied_ = false;
    pending_.clear();
}

void QtClipboardBackend::Empty() {
    if (!open_) return;
    pending_.clear();
    emptied_ = true;
}

bool QtClipboardBackend::SetData(TClipboardFormat format, TClipboardBlock data) {
    if (!open_) return false;
    // Placing data replaces what the desktop held (the clipboard object
    // empties first anyway).
    emptied_ = true;
    // Each format has at most one entry: a repeated format replaces the data and keeps its place
    // in the list.
    for (Entry& e : pending_)
        if (e.format == format) {
            e.data = std::move(data);
            return true;
        }
    pending_.push_back(Entry{format, std::move(data)});
    return true;
}

const QtClipboardBackend::Entry* QtClipboardBackend::Pending(TClipboardFormat format) const {
    for (const Entry& e : pending_)
        if (e.format == format) return &e;
    return nullptr;
}

std::optional<TClipboardBlock> QtClipboardBackend::GetData(TClipboardFormat format) const {
    if (!open_) return std::nullopt;
    if (const Entry* e = Pending(format)) return e->data;
    // Once the session has emptied the clipboard, the old desktop contents must no longer show
    // through, even though they are still there until Close.
    if (emptied_) return std::nullopt;
    return DesktopData(format);
}

// Works without an open session too: pending_ is then empty and emptied_ false, so the desktop is
// asked.
bool QtClipboardBackend::HasFormat(TClipboardFormat format) const {
    if (Pending(format)) return true;
    if (emptied_) return false;
    std::vector<TClipboardFormat> formats = DesktopFormats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::vector<TClipboardFormat> QtClipboardBackend::Formats() const {
    if (!open_) return {};
    std::vector<TClipboardFormat> formats;
    if (!emptied_) formats = DesktopFormats();
    for (const Entry& e : pending_)
        if (std::find(formats.begin(), formats.end(), e.format) == formats.end()) formats.push_back(e.format);
    return formats;
}

std::vector<TClipboardFormat> QtClipboardBackend::DesktopFormats() const {
    std::vector<TClipboardFormat> formats;
    const QMimeData* mime = DesktopMime();
    if (!mime) return formats;
    // The animation first, then any picture Qt can read.
    if (mime->hasFormat(QString::fromLatin1(kGifFormatName)) || mime->hasFormat(QString::fromLatin1(kGifMime)))
        formats.push_back(GifFormat());
    if (mime->hasImage()) formats.push_back(platform::CF_BITMAP);
    for (const QString& name : mime->formats()) {
        if (!name.startsWith(QString::fromLatin1(kNumberedPrefix))) continue;
        bool ok = false;
        uint number = name.mid(static_cast<qsizetype>(std::char_traits<char>::length(kNumberedPrefix))).toUInt(&ok);
        // Format numbers fit in 16 bits and 0 is no format. A name ending in 70000 would otherwise
        // be cut to 4464 by the cast and pass for another format.
        if (ok && number > 0 && number <= 0xFFFF) formats.push_back(static_cast<TClipboardFormat>(number));
    }
    return formats;
}

std::optional<TClipboardBlock> QtClipboardBackend::DesktopData(TClipboardFormat format) const {
    const QMimeData* mime = DesktopMime();
    if (!mime) return std::nullopt;
    if (format == GifFormat()) {
        const QString own = QString::fromLatin1(kGifFormatName);
        if (mime->hasFormat(own))
            if (std::optional<TClipboardBlock> bytes = FromBytes(mime->data(own))) return bytes;
        return FromBytes(mime->data(QString::fromLatin1(kGifMime)));
    }
    if (format == platform::CF_BITMAP) {
        if (!mime->hasImage()) return std::nullopt;
        QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull()) return std::nullopt;
        return ImageToBmpBlock(image);
    }
    const QString name = MimeFor(format);
    if (!mime->hasFormat(name)) return std::nullopt;
    return FromBytes(mime->data(name));
}

void QtClipboardBackend::Publish() {
    QClipboard* clipboard = Desktop();
    if (!clipboard) return;
    auto mime = std::make_unique<QMimeData>();
    const TClipboardFormat gif = GifFormat();
    for (const Entry& e : pending_) {
        if (e.format == gif) {
            QByteArray bytes = ToBytes(e.data);
            mime->setData(QString::fromLatin1(kGifFormatName), bytes);
            mime->setData(QString::fromLatin1(kGifMime), bytes);
        } else if (e.format == platform::CF_BITMAP) {
            QImage image = BmpBlockToImage(e.data);
            if (!image.isNull()) mime->setImageData(image);
        } else if (e.format != platform::CF_PALETTE) {
            // Palettes are left out, and everything else goes out unchanged under the name
            // DesktopData will look for.
            mime->setData(MimeFor(e.format), ToBytes(e.data));
        }
    }
    if (mime->formats().isEmpty())
        clipboard->clear();
    else
        clipboard->setMimeData(mime.release());  // the clipboard owns it
}

}  // namespace app
