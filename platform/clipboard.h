// The clipboard: a backend interface (the desktop's clipboard plugs in
// here), an in-memory backend, and the TClipboard object that programs use.
//
// Format numbers: the standard formats of platform/graphic.h, and numbers
// from 0xC000 up for formats registered by name. Names are process-wide
// and compared without regard to ASCII case, so one name always gives one
// number, whichever backend is plugged in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphic.h"
#include "platform/palette.h"

namespace platform {

namespace msg {
inline constexpr const char* ClipboardRefusedData = "The clipboard refused the data";
}

constexpr TClipboardFormat FirstRegisteredClipboardFormat = 0xC000;

// Number for a format name (registering it on first use). An empty name
// raises EClipboardException "Invalid clipboard format"; so does a full
// table (0x4000 names).
TClipboardFormat RegisterClipboardFormat(const std::string& name);
// The registered name of a number; empty for standard or unknown numbers.
std::string GetClipboardFormatName(TClipboardFormat format);

// CF_PALETTE data: four bytes per entry (red, green, blue, flags).
TClipboardBlock PaletteToClipboardBlock(HPALETTE palette);
// nullptr for an empty block; at most 256 entries are taken, a trailing
// partial entry is ignored.
UniquePalette PaletteFromClipboardBlock(const TClipboardBlock& block);

// What a clipboard must do. Data operations other than HasFormat are only
// valid between a successful Open and Close; TClipboard keeps to that.
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    // Answers false when the clipboard cannot be taken now.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void Empty() = 0;
    // Places data under format (replacing an earlier block of that format
    // in its place). Answers false when the clipboard refuses it.
    virtual bool SetData(TClipboardFormat format, TClipboardBlock data) = 0;
    virtual std::optional<TClipboardBlock> GetData(TClipboardFormat format) const = 0;
    virtual bool HasFormat(TClipboardFormat format) const = 0;
    // The formats present, in the order they were placed.
    virtual std::vector<TClipboardFormat> Formats() const = 0;
    virtual TClipboardFormat RegisterFormat(const std::string& name) { return RegisterClipboardFormat(name); }
};

// The clipboard kept in this process's memory. Only one opener at a time:
// Open while it is open answers false (as when another window holds the
// desktop clipboard). Data operations while closed change nothing and
// answer false/empty.
class TMemoryClipboard : public TClipboardBackend {
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    bool SetData(TClipboardFormat format, TClipboardBlock data) override;
    std::optional<TClipboardBlock> GetData(TClipboardFormat format) const override;
    bool HasFormat(TClipboardFormat format) const override;
    std::vector<TClipboardFormat> Formats() const override;
    bool IsOpen() const { return open_; }

private:
    struct Entry {
        TClipboardFormat format;
        TClipboardBlock data;
    };
    bool open_ = false;
    std::vector<Entry> entries_;
};

// The clipboard object. Open and Close nest: only the outermost pair opens
// and closes the backend. The first data placed within an open session
// empties the clipboard first (unless Clear already did), so a new set of
// formats never mixes with old ones. Each call that needs the clipboard
// open opens it for itself when the caller has not.
class TClipboard {
public:
    // backend nullptr: the process-wide backend (SetClipboardBackend).
    explicit TClipboard(TClipboardBackend* backend = nullptr) : backend_(backend) {}
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;
    ~TClipboard();

    // Raises EClipboardException "Cannot open clipboard" when the backend
    // refuses.
    void Open();
    void Close();
    bool IsOpen() const { return openCount_ > 0; }
    void Clear();

    bool HasFormat(TClipboardFormat format);
    std::vector<TClipboardFormat> Formats();
    int FormatCount() { return static_cast<int>(Formats().size()); }

    // Answers false when the backend refused the data.
    bool SetAsHandle(TClipboardFormat format, TClipboardBlock data);
    std::optional<TClipboardBlock> GetAsHandle(TClipboardFormat format);
    TClipboardFormat RegisterFormat(const std::string& name) { return Backend().RegisterFormat(name); }

    // Places a graphic: empties the clipboard, lets the graphic fill in its
    // format (a graphic may also place further formats itself while the
    // clipboard is open), then its data, then CF_PALETTE when it gave a
    // palette. Raises EClipboardException "The clipboard refused the data"
    // when the backend refuses a block.
    void Assign(TGraphic& graphic);

    TClipboardBackend& Backend();

private:
    void Adding();

    TClipboardBackend* backend_;
    int openCount_ = 0;
    bool emptied_ = false;
};

// The program's clipboard object (on the process-wide backend).
TClipboard& Clipboard();
// Replaces the process-wide backend; nullptr restores the in-memory one.
// The global clipboard object must not be open at the time.
void SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend);

}  // namespace platform
