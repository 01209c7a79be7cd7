/*
 * Reads and writes the GIF extension blocks that belong to a frame, and picks the class for each
 * block from its bytes. The list loader peeks at the label, lets the class records refine the
 * choice, creates the chosen object, then rewinds so that the object reads its block from the
 * introducer on. Loading and saving mirror each other: the base handles introducer and label, the
 * derived class its fixed fields, shared helpers the sub-block chain. Two registries map labels
 * and application identities to classes. Control extensions also keep their frame's transparency
 * state in step with their own flags.
 */
#include "gif/format/gif_extension.h"
#include "gif/format/gif_packed.h"

#include <algorithm>
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_color_map.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_messages.h"
#include "platform/exceptions.h"

namespace gif {

// Taking a reference to exactly 12 chars makes the compiler reject any literal that is not 11
// characters plus its NUL; the copy stops at the size of the identity, so the NUL is left out.
TGIFIdentity MakeIdentity(const char (&text)[12]) {
    TGIFIdentity id{};
    std::memcpy(id.data(), text, id.size());
    return id;
}

namespace {
// Refinement for classes that the label alone decides: answering self without reading ends the
// loop in ClassForStream at once.
TGIFExtensionClassRef RefineToSelf(TGIFExtensionClassRef self, platform::TStream&) { return self; }

template <typename T>
std::unique_ptr<TGIFExtension> CreateAs(TGIFSubImage* frame) {
    return std::make_unique<T>(frame);
}
}  // namespace

// ---- Base

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->OwnerImage() : nullptr), ownerFrame_(frame) {}

// The frame is reached through a plain pointer here, so it and its extension list must still be
// alive when an extension with a frame is destroyed.
TGIFExtension::~TGIFExtension() {
    if (ownerFrame_) ownerFrame_->ExtensionBlocks().Detach(this);
}

// Derived classes call this first and then write their own body, since a reader needs introducer
// and label in front of it.
void TGIFExtension::SaveToStream(platform::TStream& stream) {
    const std::uint8_t head[2] = {ExtensionIntroducer, ExtensionLabel()};
    stream.WriteBuffer(head, 2);
}

// Consumes both head bytes, so a derived load continues at its first size byte. A label other than
// the object's own raises an error.
void TGIFExtension::LoadFromStream(platform::TStream& stream) {
    if (ReadIntroducer(stream) != ExtensionLabel()) RaiseGifError(gifmsg::LabelMismatch);
}

std::uint8_t TGIFExtension::ReadIntroducer(platform::TStream& stream) {
    std::uint8_t head[2];
    ReadOrFail(stream, head, 2);
    if (head[0] != ExtensionIntroducer) RaiseGifError(gifmsg::BadIntroducer);
    return head[1];
}

// Expects the stream just after the introducer, at the label, and puts it back there on a normal
// return. Answers null when the data ends before the label or when a refinement runs out of data.
TGIFExtensionClassRef TGIFExtension::ClassForStream(platform::TStream& stream) {
    const std::int64_t start = stream.Position();
    TGIFExtensionClassRef cls = nullptr;
    int label = ReadByteOrEnd(stream);
    if (label >= 0) {
        cls = ExtensionRegistry().ClassForLabel(static_cast<std::uint8_t>(label));
        // Unregistered labels are valid data that readers skip; they are kept.
        if (!cls) cls = TGIFUnknownExtension::StaticClass();
        // Every refinement that changes the class has consumed bytes, so the
        // search ends with the data.
        while (cls) {
            // Example: an application label followed by 11 and NETSCAPE2.0 refines the generic
            // class to TGIFAppExtNSLoop. The next round starts at the first data sub-block; its
            // size 3 is no identifier size, so the class answers itself and the loop stops.
            TGIFExtensionClassRef refined = cls->RefineClass(cls, stream);
            if (refined == cls) break;
            cls = refined;
        }
    }
    stream.SetPosition(start);
    return cls;
}

// ---- List

void TGIFExtensionList::LoadItemsFromStream(platform::TStream& stream, platform::TObject* parent) {
    // The loop looks one byte ahead. A separator or trailer ends the list and is put back below
    // for the caller; the end of data ends it with nothing to put back.
    int b = ReadByteOrEnd(stream);
    while (b >= 0 && b != ImageSeparator && b != TrailerByte) {
        if (b != ExtensionIntroducer) {
            // A stray byte is only a warning: it is put back, and the extensions loaded so far
            // stay in the list.
            ReportWarning(WarningSeverity, gifmsg::BadIntroducer);
            stream.Seek(-1, platform::TSeekOrigin::soCurrent);
            return;
        }
        TGIFExtensionClassRef cls = TGIFExtension::ClassForStream(stream);
        if (!cls) RaiseGifError(gifmsg::UnknownExtension);
        // ClassForStream left the stream at the label; one step back reaches the introducer, which
        // LoadFromStream reads again.
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
        auto* frame = dynamic_cast<TGIFSubImage*>(parent);
        if (!frame) platform::InvalidCastError();
        std::unique_ptr<TGIFExtension> ext = cls->Create(frame);
        // Loading comes before Append, so an extension whose load throws never enters the list and
        // is destroyed by its unique_ptr.
        ext->LoadFromStream(stream);
        Append(std::move(ext));
        b = ReadByteOrEnd(stream);
    }
    if (b >= 0) stream.Seek(-1, platform::TSeekOrigin::soCurrent);
}

// ---- Graphic control

TGIFExtensionClassRef TGIFGraphicControlExtension::StaticClass() {
    // A function-local static gives the class one record at a fixed address; ClassForStream and
    // RefineClass compare these pointers to tell classes apart.
    static const TGIFExtensionClass cls{"TGIFGraphicControlExtension", CreateAs<TGIFGraphicControlExtension>,
                                        RefineToSelf};
    return &cls;
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    // The first control extension of a frame becomes its active one; later ones do not displace
    // it.
    if (frame && !frame->ControlExtension()) frame->SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (!ownerFrame_) return;
    if (HasTransparency()) ownerFrame_->SetIsTransparent(false);
    // Clears the frame's pointer only when it refers to this object, so that it neither dangles
    // nor drops another extension.
    if (ownerFrame_->ControlExtension() == this) ownerFrame_->SetControlExtension(nullptr);
}

// Transparency is held twice, as the frame's flag and as a bit in the record; both change here,
// the other bits of the byte stay.
void TGIFGraphicControlExtension::SetHasTransparency(bool value) {
    if (ownerFrame_) ownerFrame_->SetIsTransparent(value);
    record_[1] = static_cast<std::uint8_t>(value ? (record_[1] | packed::TransparencyFlag)
                                                 : (record_[1] & ~packed::TransparencyFlag));
}

// The range is checked only against a table that has entries: with 4 entries, index 7 gives a
// warning and stores 0. With no table or an empty one the value is stored as given.
void TGIFGraphicControlExtension::SetTransparentIndex(std::uint8_t value) {
    TGIFColorMap* table = ownerFrame_ ? ownerFrame_->ActiveColorMap() : nullptr;
    if (table && table->EntryCount() > 0 && value >= table->EntryCount()) {
        ReportWarning(WarningSeverity, gifmsg::BadColorIndex);
        value = 0;
    }
    record_[4] = value;
}

// Low byte first: 300 is stored as 44, 1.
void TGIFGraphicControlExtension::SetDelayHundredths(std::uint16_t value) {
    record_[2] = static_cast<std::uint8_t>(value & 0xFF);
    record_[3] = static_cast<std::uint8_t>(value >> 8);
}

// Shifting before masking drops bits of value that do not fit the field, so they cannot spill into
// the neighbouring flags.
void TGIFGraphicControlExtension::SetDisposalMethod(std::uint8_t value) {
    record_[1] = static_cast<std::uint8_t>((record_[1] & ~packed::DisposalMask) |
                                           ((value << packed::DisposalShift) & packed::DisposalMask));
}

void TGIFGraphicControlExtension::SaveToStream(platform::TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // The four fields as read; the size byte and the terminator as the
    // format has them, whatever a damaged file held there: written back
    // as read they would send every other reader off the block chain.
    std::array<std::uint8_t, 6> record = record_;
    record[0] = 4;
    record[5] = 0;
    stream.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
}

void TGIFGraphicControlExtension::LoadFromStream(platform::TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // A short record is a warning, not an error: the object stays usable, but the frame is not
    // told about transparency.
    if (stream.Read(record_.data(), 6) < 6) {
        ReportWarning(WarningSeverity, gifmsg::PrematureEnd);
        return;
    }
    // The read filled the record directly, bypassing SetHasTransparency, so the frame's flag has
    // to be set here.
    if (HasTransparency() && ownerFrame_) ownerFrame_->SetIsTransparent(true);
}

// ---- Text sub-blocks

void WriteTextSubBlocks(platform::TStream& stream, const std::vector<std::string>& lines) {
    // A line of 600 characters becomes blocks of 255, 255 and 90, which read back as three lines.
    // An empty line writes nothing, because a zero size would end the chain.
    for (const std::string& line : lines) {
        for (std::size_t at = 0; at < line.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, line.size() - at);
            const std::uint8_t size = static_cast<std::uint8_t>(n);
            stream.WriteBuffer(&size, 1);
            stream.WriteBuffer(line.data() + at, static_cast<std::int64_t>(n));
        }
    }
    stream.WriteByte(0);
}

void ReadTextSubBlocks(platform::TStream& stream, std::vector<std::string>& lines) {
    lines.clear();
    char block[255];
    // Both the zero terminator and the end of data finish the chain.
    for (int n = ReadByteOrEnd(stream); n > 0; n = ReadByteOrEnd(stream)) {
        ReadOrFail(stream, block, n);
        // Each sub-block becomes one line, cut at its first NUL; bytes after that are not kept.
        lines.emplace_back(block, ::strnlen(block, static_cast<std::size_t>(n)));
    }
}

// ---- Plain text

TGIFExtensionClassRef TGIFTextExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFTextExtension", CreateAs<TGIFTextExtension>, RefineToSelf};
    return &cls;
}

void TGIFTextExtension::SaveToStream(platform::TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // The size byte of the fixed block as the format has it (see the
    // graphic control extension).
    std::array<std::uint8_t, 13> record = Record;
    record[0] = 12;
    stream.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
    WriteTextSubBlocks(stream, TextLines);
}

void TGIFTextExtension::LoadFromStream(platform::TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // The size byte is stored along with the 12 bytes after it, so the text blocks are expected
    // right behind these 13 bytes.
    ReadOrFail(stream, Record.data(), static_cast<std::int64_t>(Record.size()));
    ReadTextSubBlocks(stream, TextLines);
}

// ---- Comment

TGIFExtensionClassRef TGIFCommentExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFCommentExtension", CreateAs<TGIFCommentExtension>, RefineToSelf};
    return &cls;
}

void TGIFCommentExtension::SaveToStream(platform::TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    WriteTextSubBlocks(stream, CommentLines);
}

void TGIFCommentExtension::LoadFromStream(platform::TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadTextSubBlocks(stream, CommentLines);
}

// ---- Application

TGIFExtensionClassRef TGIFApplicationExtension::StaticClass() {
    // The generic class never reads data itself: every way into it ends in
    // an error before its data is read, so it is made as a raw-data keeper.
    static const TGIFExtensionClass cls{"TGIFApplicationExtension", CreateAs<TGIFUnknownAppExtension>,
                                        TGIFApplicationExtension::RefineClass};
    return &cls;
}

// Three kinds of answer: null when the data ran out, another class after consuming the identifier,
// or self with the stream rewound. The application classes share this function, so it also runs on
// the bytes after an identifier.
TGIFExtensionClassRef TGIFApplicationExtension::RefineClass(TGIFExtensionClassRef self, platform::TStream& stream) {
    const std::int64_t start = stream.Position();
    const int size = ReadByteOrEnd(stream);
    if (size < 0) return nullptr;
    std::uint8_t bytes[255];
    // Registered identities have 11 bytes, so a 10-byte identifier needs no lookup.
    if (size == 10) return ReadExact(stream, bytes, 10) ? TGIFUnknownAppExtension::StaticClass() : nullptr;
    if (size == 11 && ReadExact(stream, bytes, 11)) {
        TGIFIdentity id{};
        std::memcpy(id.data(), bytes, id.size());
        TGIFExtensionClassRef cls = AppExtensionRegistry().ClassForIdentity(id);
        return cls ? cls : TGIFUnknownAppExtension::StaticClass();
    }
    // An identifier block longer than 11 bytes: no registered reader knows
    // it, so its data is kept raw (the extra identifier bytes included).
    if (self == StaticClass() && size > 11 && ReadExact(stream, bytes, size))
        return TGIFUnknownAppExtension::StaticClass();
    // Reached for other sizes and for identifiers cut short. Loading later reads the same bytes
    // again and reports what is wrong with them.
    stream.SetPosition(start);
    return self;
}

void TGIFApplicationExtension::SaveToStream(platform::TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // The short form holds only without a tail; with one, all 11 identity bytes are written. A
    // tail of 5 bytes gives the size 16. The tail may have at most 244 bytes for the size to fit
    // its byte, which loading guarantees.
    const bool shortIdentity = ShortIdentity && IdentityTail.empty();
    const std::size_t identityBytes = shortIdentity ? Identity.size() - 1 : Identity.size();
    const std::uint8_t size = static_cast<std::uint8_t>(identityBytes + IdentityTail.size());
    stream.WriteBuffer(&size, 1);
    stream.WriteBuffer(Identity.data(), static_cast<std::int64_t>(identityBytes));
    if (!IdentityTail.empty()) stream.WriteBuffer(IdentityTail.data(), static_cast<std::int64_t>(IdentityTail.size()));
    WriteAppData(stream);
}

void TGIFApplicationExtension::LoadFromStream(platform::TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    std::uint8_t size = 0;
    ReadOrFail(stream, &size, 1);
    if (size == 10) Identity.fill(0);
    if (size < 10) RaiseGifError(gifmsg::BadAppBlockSize);
    // Eleven bytes are read even for a 10-byte identifier. The extra one stays in the last place
    // of Identity, and ShortIdentity keeps it from being written on saving.
    ReadOrFail(stream, Identity.data(), static_cast<std::int64_t>(Identity.size()));
    IdentityTail.clear();
    ShortIdentity = size == 10;
    if (size == 10) {
        // The eleventh byte read was the first data sub-block's size.
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
    } else if (size > 11) {
        // Size 14, for example, leaves a tail of 3 bytes, kept so that saving can restore the
        // whole identifier.
        IdentityTail.resize(static_cast<std::size_t>(size - 11));
        ReadOrFail(stream, IdentityTail.data(), static_cast<std::int64_t>(IdentityTail.size()));
    }
    // The stream now stands at the size of the first data sub-block, where each ReadAppData
    // expects it.
    ReadAppData(stream);
}

// ---- Unknown application

TGIFExtensionClassRef TGIFUnknownAppExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFUnknownAppExtension", CreateAs<TGIFUnknownAppExtension>,
                                        TGIFApplicationExtension::RefineClass};
    return &cls;
}

namespace {
// Blocks must not be empty: a zero size would read as the terminator and cut off those behind it.
void WriteRawBlocks(platform::TStream& stream, const std::vector<TGIFBlock>& blocks) {
    for (const TGIFBlock& block : blocks) {
        const std::uint8_t size = block.DataLength();
        stream.WriteBuffer(&size, 1);
        stream.WriteBuffer(block.BlockData.data(), size);
    }
    stream.WriteByte(0);
}

// Keeps block boundaries and NUL bytes, unlike the text reader, so unknown data can be written
// back block for block.
void ReadRawBlocks(platform::TStream& stream, std::vector<TGIFBlock>& blocks) {
    blocks.clear();
    for (int n = ReadByteOrEnd(stream); n > 0; n = ReadByteOrEnd(stream)) {
        TGIFBlock block(static_cast<std::uint8_t>(n));
        ReadOrFail(stream, block.BlockData.data(), n);
        blocks.push_back(std::move(block));
    }
}
}  // namespace

void TGIFUnknownAppExtension::WriteAppData(platform::TStream& stream) { WriteRawBlocks(stream, RawBlocks); }

void TGIFUnknownAppExtension::ReadAppData(platform::TStream& stream) { ReadRawBlocks(stream, RawBlocks); }

// ---- Unknown label

TGIFExtensionClassRef TGIFUnknownExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFUnknownExtension", CreateAs<TGIFUnknownExtension>, RefineToSelf};
    return &cls;
}

void TGIFUnknownExtension::SaveToStream(platform::TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    WriteRawBlocks(stream, RawBlocks);
}

void TGIFUnknownExtension::LoadFromStream(platform::TStream& stream) {
    // Takes the label from the stream instead of calling the base load, which would compare it
    // with the object's own.
    label_ = ReadIntroducer(stream);
    ReadRawBlocks(stream, RawBlocks);
}

// ---- Looping

TGIFExtensionClassRef TGIFAppExtNSLoop::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFAppExtNSLoop", CreateAs<TGIFAppExtNSLoop>,
                                        TGIFApplicationExtension::RefineClass};
    return &cls;
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    // A default for new objects; loading replaces it with the identity in the stream, so an
    // ANIMEXTS1.0 block is saved under that name again.
    Identity = MakeIdentity("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::WriteAppData(platform::TStream& stream) {
    // Size 3, sub-block id 1, then the count low byte first: 300 gives 3, 1, 44, 1.
    const std::uint8_t loop[4] = {3, 1, static_cast<std::uint8_t>(LoopCount & 0xFF),
                                  static_cast<std::uint8_t>(LoopCount >> 8)};
    stream.WriteBuffer(loop, 4);
    // Zero stands for no buffer size, and the optional block is then left out.
    if (BufferBytes != 0) {
        const std::uint8_t buffer[6] = {5,
                                        2,
                                        static_cast<std::uint8_t>(BufferBytes & 0xFF),
                                        static_cast<std::uint8_t>((BufferBytes >> 8) & 0xFF),
                                        static_cast<std::uint8_t>((BufferBytes >> 16) & 0xFF),
                                        static_cast<std::uint8_t>(BufferBytes >> 24)};
        stream.WriteBuffer(buffer, 6);
    }
    stream.WriteByte(0);
}

// Here n counts the unread bytes of the current sub-block: a count block starts at 3, has 2 after
// the id and 0 after the value. A value whose block does not occur keeps what it had; of repeated
// blocks the last one wins.
void TGIFAppExtNSLoop::ReadAppData(platform::TStream& stream) {
    for (int n = ReadByteOrEnd(stream); n > 0; n = ReadByteOrEnd(stream)) {
        const int id = ReadByteOrEnd(stream);
        if (id < 0) return;
        n -= 1;
        if ((id & packed::LoopSubBlockIdMask) == packed::LoopCountSubBlock) {
            // Raises before reading, as a shorter block would make the read run into the next one.
            if (n < 2) RaiseGifError(gifmsg::BadGifData);
            std::uint8_t b[2];
            ReadOrFail(stream, b, 2);
            LoopCount = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
            n -= 2;
        } else if ((id & packed::LoopSubBlockIdMask) == packed::BufferSizeSubBlock) {
            if (n < 4) RaiseGifError(gifmsg::BadGifData);
            std::uint8_t b[4];
            ReadOrFail(stream, b, 4);
            BufferBytes = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
            n -= 4;
        }
        // Skips surplus bytes and whole blocks with other ids, so the next read meets a size byte.
        if (n > 0) stream.Seek(n, platform::TSeekOrigin::soCurrent);
    }
}

// ---- Registries

void TExtensionList::RegisterLabel(std::uint8_t label, TGIFExtensionClassRef cls) { entries_.emplace_back(label, cls); }

TGIFExtensionClassRef TExtensionList::ClassForLabel(std::uint8_t label) const {
    // Searches backwards so that a later registration for the same label overrides an earlier one.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->first == label) return it->second;
    return nullptr;
}

void TAppExtensionList::RegisterIdentity(const TGIFIdentity& identity, TGIFExtensionClassRef cls) {
    entries_.emplace_back(identity, cls);
}

TGIFExtensionClassRef TAppExtensionList::ClassForIdentity(const TGIFIdentity& identity) const {
    // Newest first as for labels; all 11 bytes have to match.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->first == identity) return it->second;
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    // Built on first use, so the registry is ready even when called during static initialisation.
    // Callers get the one shared object and can register further classes in it.
    static TExtensionList registry = [] {
        TExtensionList r;
        r.RegisterLabel(TGIFTextExtension::Label, TGIFTextExtension::StaticClass());
        r.RegisterLabel(TGIFGraphicControlExtension::Label, TGIFGraphicControlExtension::StaticClass());
        r.RegisterLabel(TGIFCommentExtension::Label, TGIFCommentExtension::StaticClass());
        r.RegisterLabel(TGIFApplicationExtension::Label, TGIFApplicationExtension::StaticClass());
        return r;
    }();
    return registry;
}

TAppExtensionList& AppExtensionRegistry() {
    static TAppExtensionList registry = [] {
        TAppExtensionList r;
        r.RegisterIdentity(MakeIdentity("NETSCAPE2.0"), TGIFAppExtNSLoop::StaticClass());
        // Both identities lead to the same class, as their data blocks are read alike.
        r.RegisterIdentity(MakeIdentity("ANIMEXTS1.0"), TGIFAppExtNSLoop::StaticClass());
        return r;
    }();
    return registry;
}

}  // namespace gif
