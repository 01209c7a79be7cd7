/*
 * Keeps the table of named clipboard formats, converts palettes to and from byte blocks, and runs
 * clipboard sessions over a replaceable backend. TClipboard counts nested opens and reaches the
 * backend through Backend(), which prefers the one given to the constructor, then the one set for
 * the process, then the in-memory one. Calls that need an open clipboard hold an OpenScope, so
 * they join a running session or make a brief one of their own. The emptied_ flag belongs to one
 * session and makes its first placement wipe older contents.
 */
#include "platform/clipboard.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/exceptions.h"

namespace platform {

namespace {

std::mutex g_namesLock;
std::vector<std::string> g_names;  // index i is format 0xC000 + i

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TMemoryClipboard& DefaultBackend() {
    static TMemoryClipboard backend;
    return backend;
}

std::unique_ptr<TClipboardBackend>& CustomBackend() {
    static std::unique_ptr<TClipboardBackend> backend;
    return backend;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& name) {
    if (name.empty()) throw EClipboardException(msg::UnknownClipboardFormat);
    std::string key = Lower(name);
    std::scoped_lock guard(g_namesLock);
    // The first spelling is the one stored: if "Foo" is the first name registered, a later "FOO"
    // finds index 0 and gets 0xC000 again.
    for (std::size_t i = 0; i < g_names.size(); ++i)
        if (Lower(g_names[i]) == key) return static_cast<TClipboardFormat>(FirstRegisteredClipboardFormat + i);
    // The last index allowed is 0x3FFF, giving 0xFFFF, the top of the 16-bit format type; one more
    // would wrap to 0.
    if (g_names.size() >= 0x4000) throw EClipboardException(msg::UnknownClipboardFormat);
    g_names.push_back(name);
    return static_cast<TClipboardFormat>(FirstRegisteredClipboardFormat + g_names.size() - 1);
}

std::string GetClipboardFormatName(TClipboardFormat format) {
    if (format < FirstRegisteredClipboardFormat) return {};
    std::scoped_lock guard(g_namesLock);
    std::size_t i = format - FirstRegisteredClipboardFormat;
    return i < g_names.size() ? g_names[i] : std::string();
}

TClipboardBlock PaletteToClipboardBlock(HPALETTE palette) {
    TClipboardBlock block;
    // An empty block stands for no palette, and PaletteFromClipboardBlock turns it back into
    // nullptr.
    if (!palette) return block;
    for (const TPaletteEntry& e : palette->Entries()) {
        block.push_back(e.peRed);
        block.push_back(e.peGreen);
        block.push_back(e.peBlue);
        block.push_back(e.peFlags);
    }
    return block;
}

UniquePalette PaletteFromClipboardBlock(const TClipboardBlock& block) {
    // Ten bytes give 10 / 4 = 2 entries; a block under four bytes gives 0 and so no palette.
    std::size_t count = std::min<std::size_t>(block.size() / 4, MaxPaletteEntries);
    if (count == 0) return nullptr;
    std::vector<TPaletteEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = TPaletteEntry{block[4 * i], block[4 * i + 1], block[4 * i + 2], block[4 * i + 3]};
    return CreatePalette(entries);
}

// --- TMemoryClipboard ---

bool TMemoryClipboard::Open() {
    if (open_) return false;
    open_ = true;
    return true;
}

void TMemoryClipboard::Close() { open_ = false; }

void TMemoryClipboard::Empty() {
    if (open_) entries_.clear();
}

bool TMemoryClipboard::SetData(TClipboardFormat format, TClipboardBlock data) {
    if (!open_) return false;
    for (Entry& e : entries_) {
        // Replacing in place keeps at most one entry per format, so GetData can stop at the first
        // match.
        if (e.format == format) {
            e.data = std::move(data);
            return true;
        }
    }
    entries_.push_back(Entry{format, std::move(data)});
    return true;
}

std::optional<TClipboardBlock> TMemoryClipboard::GetData(TClipboardFormat format) const {
    if (!open_) return std::nullopt;
    for (const Entry& e : entries_)
        if (e.format == format) return e.data;
    return std::nullopt;
}

bool TMemoryClipboard::HasFormat(TClipboardFormat format) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
}

std::vector<TClipboardFormat> TMemoryClipboard::Formats() const {
    std::vector<TClipboardFormat> out;
    if (!open_) return out;
    for (const Entry& e : entries_) out.push_back(e.format);
    return out;
}

// --- TClipboard ---

TClipboard::~TClipboard() {
    // However deep the nesting, one Close must reach the backend, so the count is cut to 1 first.
    if (openCount_ > 0) {
        openCount_ = 1;
        Close();
    }
}

TClipboardBackend& TClipboard::Backend() {
    if (backend_) return *backend_;
    auto& custom = CustomBackend();
    return custom ? *custom : DefaultBackend();
}

void TClipboard::Open() {
    if (openCount_ == 0) {
        // On a throw the count is still 0, so no Close is owed.
        if (!Backend().Open()) throw EClipboardException(msg::CannotOpenClipboard);
        emptied_ = false;
    }
    ++openCount_;
}

void TClipboard::Close() {
    if (openCount_ == 0) return;
    if (--openCount_ == 0) Backend().Close();
}

namespace {
// Opens for the scope of one call and closes again, also on error.
class OpenScope {
public:
    explicit OpenScope(TClipboard& c) : c_(c) { c_.Open(); }
    ~OpenScope() { c_.Close(); }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    TClipboard& c_;
};
}  // namespace

void TClipboard::Clear() {
    OpenScope scope(*this);
    Backend().Empty();
    emptied_ = true;
}

void TClipboard::Adding() {
    if (openCount_ > 0 && !emptied_) Clear();
}

// No session is opened here, so the backend must be able to answer while closed.
bool TClipboard::HasFormat(TClipboardFormat format) { return Backend().HasFormat(format); }

std::vector<TClipboardFormat> TClipboard::Formats() {
    OpenScope scope(*this);
    return Backend().Formats();
}

// Outside a session each call opens its own, so a second call wipes what the first placed; wrap
// several formats in Open and Close. The wipe comes before SetData, so a refusal still loses the
// old contents.
bool TClipboard::SetAsHandle(TClipboardFormat format, TClipboardBlock data) {
    OpenScope scope(*this);
    Adding();
    return Backend().SetData(format, std::move(data));
}

std::optional<TClipboardBlock> TClipboard::GetAsHandle(TClipboardFormat format) {
    OpenScope scope(*this);
    return Backend().GetData(format);
}

void TClipboard::Assign(TGraphic& graphic) {
    OpenScope scope(*this);
    // Sets emptied_ too, so a graphic that calls SetAsHandle on this object while saving does not
    // wipe formats already placed.
    Clear();
    TClipboardFormat format = 0;
    TClipboardBlock data;
    UniquePalette palette;
    graphic.SaveToClipboardFormat(format, data, palette);
    if (format != 0 && !Backend().SetData(format, std::move(data)))
        throw EClipboardException(msg::ClipboardRefusedData);
    if (palette && !Backend().SetData(CF_PALETTE, PaletteToClipboardBlock(palette.get())))
        throw EClipboardException(msg::ClipboardRefusedData);
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

// Backend() looks this up afresh on each call, so a swap during a session on the process-wide
// backend would send its Close to a different one.
void SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend) { CustomBackend() = std::move(backend); }

}  // namespace platform
