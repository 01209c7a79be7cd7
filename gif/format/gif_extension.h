// Extension blocks (graphic control, plain text, comment, application) and
// the two registries that choose the class reading a block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/format/gif_item.h"
#include "gif/format/gif_packed.h"

namespace gif {

class TGIFSubImage;
class TGIFExtension;
struct TGIFExtensionClass;

// A class reference: what the registries store and RefineClass answers.
using TGIFExtensionClassRef = const TGIFExtensionClass*;

struct TGIFExtensionClass {
    const char* Name;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* frame);
    // Looks at the bytes after the label; answers a more specific class,
    // self, or nullptr when none can read the block.
    TGIFExtensionClassRef (*RefineClass)(TGIFExtensionClassRef self, platform::TStream& stream);
};

enum TFrameDisposal : std::uint8_t { fdUnspecified = 0, fdKeep = 1, fdToBackground = 2, fdToPrevious = 3 };

inline constexpr std::uint8_t ExtensionIntroducer = 0x21;
inline constexpr std::uint8_t ImageSeparator = 0x2C;
inline constexpr std::uint8_t TrailerByte = 0x3B;

using TGIFIdentity = std::array<std::uint8_t, 11>;
TGIFIdentity MakeIdentity(const char (&text)[12]);

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    ~TGIFExtension() override;
    const char* ClassName() const override { return "TGIFExtension"; }

    TGIFSubImage* OwnerFrame() const { return ownerFrame_; }
    TGIFFormatVersion RequiredVersion() const override { return fv89a; }
    virtual std::uint8_t ExtensionLabel() const = 0;
    virtual TGIFExtensionClassRef Class() const = 0;

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

    // The class for the extension at the stream's position (just after the
    // introducer); the position is restored.
    static TGIFExtensionClassRef ClassForStream(platform::TStream& stream);
    // Two bytes: 0x21 and the label, which is answered.
    static std::uint8_t ReadIntroducer(platform::TStream& stream);

protected:
    TGIFSubImage* ownerFrame_;
};

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFExtensionList"; }
    TGIFExtension* ExtensionAt(int index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }
    // parent must be the owning TGIFSubImage.
    void LoadItemsFromStream(platform::TStream& stream, platform::TObject* parent) override;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xF9;
    static TGIFExtensionClassRef StaticClass();

    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
    std::uint8_t ExtensionLabel() const override { return Label; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    bool HasTransparency() const { return (record_[1] & packed::TransparencyFlag) != 0; }
    void SetHasTransparency(bool value);
    std::uint8_t TransparentIndex() const { return record_[4]; }
    // An index outside a non-empty active table warns and stores 0.
    void SetTransparentIndex(std::uint8_t value);
    // Hundredths of a second.
    std::uint16_t DelayHundredths() const { return static_cast<std::uint16_t>(record_[2] | (record_[3] << 8)); }
    void SetDelayHundredths(std::uint16_t value);
    bool WaitsForInput() const { return (record_[1] & packed::UserInputFlag) != 0; }
    // 0..7; values 4-7 are kept as read.
    std::uint8_t DisposalMethod() const {
        return static_cast<std::uint8_t>((record_[1] & packed::DisposalMask) >> packed::DisposalShift);
    }
    void SetDisposalMethod(std::uint8_t value);
    // The 6 bytes after the label as on disk.
    const std::array<std::uint8_t, 6>& Record() const { return record_; }

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

private:
    std::array<std::uint8_t, 6> record_{4, 0, 0, 0, 0, 0};
};

// Lines as data sub-blocks: lines over 255 bytes are cut, empty lines vanish.
void WriteTextSubBlocks(platform::TStream& stream, const std::vector<std::string>& lines);
void ReadTextSubBlocks(platform::TStream& stream, std::vector<std::string>& lines);

class TGIFTextExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0x01;
    static TGIFExtensionClassRef StaticClass();

    explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    const char* ClassName() const override { return "TGIFTextExtension"; }
    std::uint8_t ExtensionLabel() const override { return Label; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    std::vector<std::string> TextLines;
    // Block size, grid left/top/width/height, cell width/height, foreground, background.
    std::array<std::uint8_t, 13> Record{12};

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xFE;
    static TGIFExtensionClassRef StaticClass();

    explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    const char* ClassName() const override { return "TGIFCommentExtension"; }
    std::uint8_t ExtensionLabel() const override { return Label; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    std::vector<std::string> CommentLines;

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xFF;
    static TGIFExtensionClassRef StaticClass();
    static TGIFExtensionClassRef RefineClass(TGIFExtensionClassRef self, platform::TStream& stream);

    explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    const char* ClassName() const override { return "TGIFApplicationExtension"; }
    std::uint8_t ExtensionLabel() const override { return Label; }

    // Application identifier (8 bytes) and authentication code (3 bytes).
    TGIFIdentity Identity{};
    // Identifier bytes beyond the eleventh, kept so they are written back.
    std::vector<std::uint8_t> IdentityTail;
    // Read from an identifier block of 10 bytes (Identity's last byte is then
    // the first data sub-block's size): written back as 10 bytes, so that
    // the data keeps its framing. Eleven would add a byte to the block and
    // could make it another application's (10 bytes of "NETSCAPE2." and a
    // sub-block of 48 bytes spell the looping block's identifier).
    bool ShortIdentity = false;

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
    virtual void WriteAppData(platform::TStream& stream) = 0;
    virtual void ReadAppData(platform::TStream& stream) = 0;
};

// One raw data sub-block.
struct TGIFBlock {
    explicit TGIFBlock(std::uint8_t length) : BlockData(length, 0) {}
    std::uint8_t DataLength() const { return static_cast<std::uint8_t>(BlockData.size()); }
    std::vector<std::uint8_t> BlockData;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    static TGIFExtensionClassRef StaticClass();
    explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
    const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    std::vector<TGIFBlock> RawBlocks;

    void WriteAppData(platform::TStream& stream) override;
    void ReadAppData(platform::TStream& stream) override;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    static TGIFExtensionClassRef StaticClass();
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    // 0 plays for ever.
    std::uint16_t LoopCount = 0;
    // 0: not written.
    std::uint32_t BufferBytes = 0;

    void WriteAppData(platform::TStream& stream) override;
    void ReadAppData(platform::TStream& stream) override;
};

// An extension whose label no registered class reads: its label and data
// sub-blocks are kept as they are and written back unchanged.
class TGIFUnknownExtension : public TGIFExtension {
public:
    static TGIFExtensionClassRef StaticClass();
    explicit TGIFUnknownExtension(TGIFSubImage* frame, std::uint8_t label = 0) : TGIFExtension(frame), label_(label) {}
    const char* ClassName() const override { return "TGIFUnknownExtension"; }
    std::uint8_t ExtensionLabel() const override { return label_; }
    TGIFExtensionClassRef Class() const override { return StaticClass(); }

    std::vector<TGIFBlock> RawBlocks;

    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

private:
    std::uint8_t label_;
};

// Registries: one each for the program, made on first use. Lookups search
// from the last registration, so a later one for the same key wins.
class TExtensionList {
public:
    void RegisterLabel(std::uint8_t label, TGIFExtensionClassRef cls);
    TGIFExtensionClassRef ClassForLabel(std::uint8_t label) const;

private:
    std::vector<std::pair<std::uint8_t, TGIFExtensionClassRef>> entries_;
};

class TAppExtensionList {
public:
    void RegisterIdentity(const TGIFIdentity& identity, TGIFExtensionClassRef cls);
    TGIFExtensionClassRef ClassForIdentity(const TGIFIdentity& identity) const;

private:
    std::vector<std::pair<TGIFIdentity, TGIFExtensionClassRef>> entries_;
};

TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();

}  // namespace gif
