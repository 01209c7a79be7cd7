/*
 * Reads and writes the outer layers of a GIF stream: the signature and screen record with the
 * optional global colour table, then the run of frames, then the trailer byte. The order matters,
 * because each loader starts where the previous one left the stream. The frame list stops in front
 * of the trailer without consuming it, so the trailer object can read it. On saving, the header
 * asks the owning image for the version and the packed field values, so frames must be complete
 * before the header is written.
 */
#include "gif/format/gif_file.h"
#include "gif/format/gif_packed.h"

#include <cctype>
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_messages.h"
#include "gif/format/gif_owner.h"
#include "platform/exceptions.h"

namespace gif {

// A limit of zero or less turns the check off, and a screen exactly at the limit passes. The
// product is taken in 64 bits because 65535 x 65535 = 4294836225 does not fit a 32-bit int.
void CheckScreenWithinFrameLimit(const TGIFOwner& image) {
    const std::int64_t limit = image.FramePixelLimit();
    if (limit > 0 && std::int64_t{image.Width()} * image.Height() > limit)
        RaiseGifError(std::string(gifmsg::ImageTooLarge) + ": a screen of " + std::to_string(image.Width()) + " x " +
                      std::to_string(image.Height()) + " pixels exceeds the frame limit of " + std::to_string(limit) +
                      " pixels");
}

namespace {
// Adding half of whole rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67. An empty
// whole answers 0 instead of dividing by zero.
std::uint8_t MulDivPercent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    const std::int64_t p = (part * 100 + whole / 2) / whole;
    return static_cast<std::uint8_t>(p < 0 ? 0 : p > 100 ? 100 : p);
}
}  // namespace

// ---- Frame list

TGIFSubImage* TGIFImageList::FrameAt(int index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }

void TGIFImageList::LoadItemsFromStream(platform::TStream& stream, platform::TObject* parent) {
    auto* image = dynamic_cast<TGIFOwner*>(parent);
    if (!image) platform::InvalidCastError();
    const std::int64_t size = stream.Size();
    int b = ReadByteOrEnd(stream);
    // Stray zero bytes between blocks are skipped. Running out of data ends the list quietly,
    // keeping the frames read so far.
    for (;;) {
        while (b == 0) b = ReadByteOrEnd(stream);
        if (b < 0) return;
        // Steps back so that whoever reads next, the frame or the trailer, sees its own
        // introducing byte.
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
        if (b == TrailerByte) return;
        if (b != ExtensionIntroducer && b != ImageSeparator) {
            ReportWarning(WarningSeverity, gifmsg::UnknownBlock);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(image);
        frame->LoadFromStream(stream);
        // Appended only after loading, so a frame whose load throws never enters the list.
        Append(std::move(frame));
        image->ReportProgress(this, platform::TProgressStage::psRunning, MulDivPercent(stream.Position(), size),
                              RenderFramesOnLoad, platform::TRect{0, 0, 0, 0}, gifmsg::Loading);
        b = ReadByteOrEnd(stream);
    }
}

void TGIFImageList::SaveItemsToStream(platform::TStream& stream) {
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        FrameAt(i)->SaveToStream(stream);
        if (ownerImage_)
            ownerImage_->ReportProgress(this, platform::TProgressStage::psRunning, MulDivPercent(i + 1, count), false,
                                        platform::TRect{0, 0, 0, 0}, gifmsg::Saving);
    }
}

// ---- Header

TGIFHeader::TGIFHeader(TGIFOwner* owner)
    : TGIFItem(owner), globalColorMap_(std::make_unique<TGIFGlobalColorMap>(this)) {
    ResetHeader();
}

TGIFHeader::~TGIFHeader() { globalColorMap_.reset(); }

void TGIFHeader::ResetHeader() {
    globalColorMap_->ResetTable();
    screen_.fill(0);
}

// Stored low byte first, keeping 16 bits: 300 (0x012C) becomes 0x2C, 0x01.
void TGIFHeader::SetScreenWidth(int value) {
    screen_[0] = static_cast<std::uint8_t>(value & 0xFF);
    screen_[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void TGIFHeader::SetScreenHeight(int value) {
    screen_[2] = static_cast<std::uint8_t>(value & 0xFF);
    screen_[3] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void TGIFHeader::Assign(const platform::TPersistent* source) {
    if (auto* other = dynamic_cast<const TGIFHeader*>(source)) {
        if (other == this) return;
        globalColorMap_->Assign(other->globalColorMap_.get());
        screen_ = other->screen_;
        return;
    }
    // A bare colour table replaces the whole header state, so the screen fields go back to zero
    // too.
    if (auto* table = dynamic_cast<const TGIFColorMap*>(source)) {
        ResetHeader();
        globalColorMap_->Assign(table);
        return;
    }
    TGIFItem::Assign(source);
}

TGIFFormatVersion TGIFHeader::RequiredVersion() const {
    return globalColorMap_->IsSorted() || AspectRatio() != 0 ? fv89a : fv87a;
}

// Rebuilds screen_[4] from the current table and image. SaveToStream relies on its table flag to
// decide whether entries follow.
void TGIFHeader::PreparePackedFields() {
    std::uint8_t fields = 0;
    const bool hasTable = globalColorMap_->EntryCount() > 0;
    if (hasTable) {
        fields |= packed::ColorTableFlag;
        if (globalColorMap_->IsSorted()) fields |= packed::ScreenSortFlag;
    }
    const int resolution = ownerImage_ ? ownerImage_->HighestColorResolution() : ColorResolution();
    fields |= static_cast<std::uint8_t>((resolution << packed::ScreenResolutionShift) & packed::ScreenResolutionMask);
    const int bits = hasTable ? globalColorMap_->TableBits() : (ownerImage_ ? ownerImage_->HighestTableBits() : 0);
    // The field holds the bit count minus one, the inverse of the 2 << n in LoadFromStream: 8 bits
    // are stored as 7, and 2 << 7 = 256 entries.
    fields |= static_cast<std::uint8_t>((bits - 1) & packed::TableSizeMask);
    screen_[4] = fields;
}

void TGIFHeader::SaveToStream(platform::TStream& stream) {
    const TGIFFormatVersion version = ownerImage_ ? ownerImage_->ImageVersion() : fvNone;
    // Checked before the first write, so a header without an owner or a known version fails with
    // nothing written.
    if (version == fvNone) RaiseGifError(gifmsg::UnsupportedVersion);
    std::uint8_t signature[6] = {'G', 'I', 'F', 0, 0, 0};
    std::memcpy(signature + 3, GIFVersionText[version], 3);
    stream.WriteBuffer(signature, 6);
    PreparePackedFields();
    stream.WriteBuffer(screen_.data(), static_cast<std::int64_t>(screen_.size()));
    if (screen_[4] & packed::ColorTableFlag) globalColorMap_->WriteEntries(stream);
}

void TGIFHeader::LoadFromStream(platform::TStream& stream) {
    const std::int64_t start = stream.Position();
    std::uint8_t signature[6];
    ReadOrFail(stream, signature, 6);
    // Letter case is ignored, and the three version bytes are read but not examined.
    auto isGif = [&] {
        return std::toupper(signature[0]) == 'G' && std::toupper(signature[1]) == 'I' &&
               std::toupper(signature[2]) == 'F';
    };
    if (!isGif()) {
        // The signature may also stand four bytes in.
        stream.SetPosition(start + 4);
        ReadOrFail(stream, signature, 6);
        if (!isGif()) RaiseGifError(gifmsg::BadSignature);
    }
    ReadOrFail(stream, screen_.data(), static_cast<std::int64_t>(screen_.size()));
    if (screen_[4] & packed::ColorTableFlag) {
        const int count = 2 << (screen_[4] & packed::TableSizeMask);
        globalColorMap_->ReadEntries(stream, count);
    } else {
        globalColorMap_->ResetTable();
    }
}

// ---- Trailer

void TGIFTrailer::SaveToStream(platform::TStream& stream) { stream.WriteByte(TrailerByte); }

// A missing trailer is accepted silently; a wrong byte is consumed and only warned about.
void TGIFTrailer::LoadFromStream(platform::TStream& stream) {
    const int b = ReadByteOrEnd(stream);
    if (b >= 0 && b != TrailerByte) ReportWarning(WarningSeverity, gifmsg::BadTrailer);
}

}  // namespace gif
