// Reading and writing one frame: extensions, descriptor, local table, data.
#include <algorithm>
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_encoder.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_messages.h"
#include "gif/format/gif_owner.h"
#include "gif/format/gif_packed.h"
#include "gif/format/lzw_decoder.h"
#include "gif/format/lzw_encoder.h"
#include "gif/format/rle_encoder.h"

namespace gif {

TGIFFormatVersion TGIFSubImage::RequiredVersion() const {
    // A sorted table or at least one extension asks for 89a; otherwise 87a is enough.
    return localColorMap_->IsSorted() || extensionBlocks_->ItemCount() > 0 ? fv89a : fv87a;
}

void TGIFSubImage::PrepareDescriptor() {
    std::uint8_t bits = descriptor_[9];
    if (localColorMap_->EntryCount() > 0) {
        // The size field holds the table bits less one: 4 bits are written as 3, which
        // LoadFromStream turns back into 2 << 3 = 16 entries.
        bits = static_cast<std::uint8_t>((bits & packed::ImageKeptMask) | packed::ColorTableFlag |
                                         (localColorMap_->IsSorted() ? packed::ImageSortFlag : 0) |
                                         (ColorResolution() & packed::TableSizeMask));
    } else {
        bits &= packed::ImageKeptMask;  // interlace and reserved bits stay
    }
    descriptor_[9] = bits;
    // A frame read after a byte that starts no block keeps that byte as
    // read; the file written starts the image as the format has it.
    descriptor_[0] = ImageSeparator;
}

void TGIFSubImage::SaveToStream(platform::TStream& stream) {
    // Extensions are written even when the frame is empty, so those read without an image after
    // them are kept on saving.
    extensionBlocks_->SaveItemsToStream(stream);
    if (IsEmpty()) return;
    PrepareDescriptor();
    stream.WriteBuffer(descriptor_.data(), static_cast<std::int64_t>(descriptor_.size()));
    localColorMap_->WriteEntries(stream);
    CompressPixels(stream);
}

void TGIFSubImage::LoadFromStream(platform::TStream& stream) {
    ResetFrame();
    extensionBlocks_->LoadItemsFromStream(stream, this);
    const int next = ReadByteOrEnd(stream);
    if (next < 0) return;
    // The byte was only peeked at. It goes back so that the descriptor read below starts with it,
    // or the caller finds the trailer still unread.
    stream.Seek(-1, platform::TSeekOrigin::soCurrent);
    // The frame then keeps its extensions but has size 0 x 0 and no pixels.
    if (next == TrailerByte || next == 0) return;

    ReadOrFail(stream, descriptor_.data(), static_cast<std::int64_t>(descriptor_.size()));
    // One zero side replaces both: 0 x 50 in a 320 x 200 image becomes 320 x 200. Without an owner
    // the size becomes 0 x 0.
    if (ImageWidth() == 0 || ImageHeight() == 0) {
        const int screenWidth = ownerImage_ ? ownerImage_->Width() : 0;
        const int screenHeight = ownerImage_ ? ownerImage_->Height() : 0;
        SetWord(7, screenHeight);
        SetWord(5, screenWidth);
        ReportWarning(WarningSeverity, gifmsg::ExceedsScreen);
    }
    // The table lies between descriptor and image data, so it must be read first. Size bits 0 mean
    // 2 entries and 7 mean 256.
    if (descriptor_[9] & packed::ColorTableFlag)
        localColorMap_->ReadEntries(stream, 2 << (descriptor_[9] & packed::TableSizeMask));
    ReadPixelData(stream);
    if (RenderFramesOnLoad)
        if (TGIFFrameServices* services = Services()) services->FrameBitmap(*this);
}

void TGIFSubImage::ReadPixelData(platform::TStream& stream) {
    const std::int64_t size = static_cast<std::int64_t>(ImageWidth()) * ImageHeight();
    // Sizes come from the file: refuse what no real picture needs before
    // allocating (65535 x 65535 would be 4 GB per frame).
    if (ownerImage_)
        ownerImage_->ChargeFramePixels(size);
    else if (size > GIFDefaultMaxFramePixels)
        RaiseGifError(gifmsg::ImageTooLarge);
    ReleasePixels();
    if (size > 0) {
        pixels_ = NewPixelBlock(size);
        pixelBytes_ = size;
    }
    const std::int64_t position = stream.Position();
    // Gives the decoder a valid address when the size is 0 and there is no block.
    std::uint8_t none = 0;
    DecodePixels(stream, pixels_ ? pixels_.get() : &none,
                 [this](std::uint8_t severity, const std::string& message) { ReportWarning(severity, message); });
    // Set only after decoding has returned: if it raises, the position stays -1 from ReleasePixels
    // and the frame cannot be parked.
    dataPosition_ = position;
}

void TGIFSubImage::DecodePixels(platform::TStream& stream, std::uint8_t* pixels,
                                const std::function<void(std::uint8_t, const std::string&)>& warn) {
    // Needs the extensions to be loaded already, as LoadFromStream does, because the transparent
    // index comes from the control block. An opaque frame is filled with 0.
    const std::uint8_t fill = isTransparent_ && controlExtension_ ? controlExtension_->TransparentIndex() : 0;
    DecodeImageData(stream, pixels, ImageWidth(), ImageHeight(), IsInterlaced(), fill, warn);
}

void TGIFSubImage::UnparkPixels(platform::TStream& stream) {
    if (!parked_) return;
    // The same decode of the same bytes: the same pixels (the stream's
    // bytes after the data are there too, as they were).
    PixelBlock block = NewPixelBlock(pixelBytes_);
    stream.SetPosition(dataPosition_);
    DecodePixels(stream, block.get(), [](std::uint8_t, const std::string&) {});
    pixels_ = std::move(block);
    parked_ = false;
}

void TGIFSubImage::CompressPixels(platform::TStream& stream) {
    int bits = 0;
    int colorCount = 0;
    if (localColorMap_->EntryCount() > 0) {
        colorCount = localColorMap_->EntryCount();
        bits = localColorMap_->TableBits();
    } else {
        // A frame without its own table is coded for the image's highest table bits: 8 bits give
        // 256 colours. Without an owner it is 0 bits and 1 colour.
        bits = ownerImage_ ? ownerImage_->HighestTableBits() : 0;
        colorCount = 1 << bits;
    }
    std::unique_ptr<TGIFEncoder> encoder;
    if (ownerImage_ && ownerImage_->FrameEncoderKind() == GIFEncoderRLE)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    if (ownerImage_) {
        TGIFOwner* image = ownerImage_;
        // The handler captures a plain pointer to the image, which is enough because the encoder
        // lives only until this method returns.
        encoder->WarningHandler = [image](platform::TObject* sender, std::uint8_t severity, const std::string& m) {
            image->ReportWarning(sender, severity, m);
        };
    }
    // The pixels must be in memory at this point; a parked frame passes IsEmpty in SaveToStream
    // but has a null block, so unpark it before saving.
    encoder->EncodeFrame(stream, bits, ImageWidth(), ImageHeight(), IsInterlaced(), pixels_.get(), colorCount);
}

}  // namespace gif
