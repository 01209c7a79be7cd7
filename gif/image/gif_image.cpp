#include "gif/image/gif_image.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/colour/palettes.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_painter.h"
#include "gif/image/image_messages.h"
#include "gif/render/frame_services.h"
#include "platform/exceptions.h"

namespace gif {

namespace {
constexpr platform::TRect NoRect{0, 0, 0, 0};
}

TGIFImage::TGIFImage()
    : frames_(std::make_unique<TGIFImageList>(this)), fileHeader_(std::make_unique<TGIFHeader>(this)) {
    Reset();
}

TGIFImage::~TGIFImage() {
    StopAllPainters();
    // Painters still listed (one whose step is running further up this
    // thread's stack) must not reach back into this image. A threaded one
    // of those cannot be joined here, since its thread waits for that step:
    // it frees itself when its thread ends.
    std::vector<std::unique_ptr<TGIFPainter>> ended;
    {
        std::scoped_lock guard(LivePainters.lock_);
        for (TGIFPainter* painter : LivePainters.live_) painter->DetachImage();
        LivePainters.live_.clear();
        for (auto& painter : LivePainters.owned_) {
            if (painter->Released()) {
                ended.push_back(std::move(painter));
            } else {
                painter->SetFreeOnTerminate(true);
                (void)painter.release();
            }
        }
        LivePainters.owned_.clear();
        mainPainter_ = nullptr;
    }
    ended.clear();
    Reset();
    // Lists and header go while the image is still whole: their items call
    // back into it as they are freed.
    frames_->DeleteAll();
    fileHeader_.reset();
}

void TGIFImage::Reset() {
    StopAllPainters();
    ReleaseStillBitmap();
    frames_->DeleteAll();
    fileHeader_->GlobalColorMap().ResetTable();
    fileHeader_->SetScreenWidth(0);
    fileHeader_->SetScreenHeight(0);
    fileHeader_->PreparePackedFields();
    SetPalette(platform::UniquePalette{});
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    // A painter thread reads the frame list; it ends before the list grows.
    StopAllPainters();
    const int index = frames_->Append(std::move(frame));
    ReleaseStillBitmap();
    Changed(this);
    return index;
}

int TGIFImage::AddFrame(const platform::TPersistent* source) {
    if (const auto* given = dynamic_cast<const TGIFSubImage*>(source)) {
        // Only a frame made for this image and not listed yet can become
        // one of its frames: any other has an owner already.
        if (given->OwnerImage() != this || frames_->IndexOf(given) >= 0) RaiseGifError(imagemsg::UnsupportedObject);
        return AddFrame(std::unique_ptr<TGIFSubImage>(const_cast<TGIFSubImage*>(given)));
    }
    if (!dynamic_cast<const platform::TGraphic*>(source)) RaiseGifError(imagemsg::UnsupportedObject);
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(source);
    return AddFrame(std::move(frame));
}

void TGIFImage::Assign(const platform::TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Reset();
        return;
    }
    if (const auto* other = dynamic_cast<const TGIFImage*>(source)) {
        Reset();
        // The copy reports through the source's handlers, which are dropped
        // again afterwards (the ones held before are not restored).
        OnProgress = other->OnProgress;
        OnGIFWarning = other->OnGIFWarning;
        struct DropHandlers {
            TGIFImage& image;
            ~DropHandlers() {
                image.OnGIFWarning = nullptr;
                image.OnProgress = nullptr;
            }
        } dropHandlers{*this};
        Progress(this, platform::TProgressStage::psStarting, 0, false, NoRect, imagemsg::Copying);
        try {
            fileHeader_->Assign(other->fileHeader_.get());
            PainterPriority = other->PainterPriority;
            PaintBackground = other->PaintBackground;
            PaintOptions = other->PaintOptions;
            ReductionMethod = other->ReductionMethod;
            DitherKind = other->DitherKind;
            const int count = other->frames_->ItemCount();
            for (int i = 1; i <= count; ++i) {
                auto frame = std::make_unique<TGIFSubImage>(this);
                frame->Assign(other->frames_->FrameAt(i - 1));
                AddFrame(std::move(frame));
                Progress(this, platform::TProgressStage::psRunning,
                         static_cast<std::uint8_t>(platform::MulDiv(i, 100, count)), false, NoRect, imagemsg::Copying);
            }
        } catch (...) {
            Progress(this, platform::TProgressStage::psEnding, 0, false, NoRect, imagemsg::Copying);
            throw;
        }
        Progress(this, platform::TProgressStage::psEnding, 100, false, NoRect, imagemsg::Copying);
        return;
    }
    Reset();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(source);
    } catch (const platform::EConvertError&) {
        // Not a kind the frame converts: the source may know how to assign
        // itself to an image.
        frame.reset();
        platform::TGraphic::Assign(source);
        return;
    }
    AddFrame(std::move(frame));
}

void TGIFImage::AssignTo(platform::TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<platform::TBitmap*>(dest)) {
        // The still bitmap is a cache made on demand; making it changes
        // nothing the image shows.
        bitmap->Assign(const_cast<TGIFImage*>(this)->StillBitmap());
        return;
    }
    platform::TGraphic::AssignTo(dest);
}

void TGIFImage::SetWidth(int value) {
    for (int i = 0; i < frames_->ItemCount(); ++i) {
        const TGIFSubImage* frame = frames_->FrameAt(i);
        if (frame->ImageLeft() + frame->ImageWidth() > value) RaiseGifError(gifmsg::WidthTooSmall);
    }
    if (value != Width()) {
        fileHeader_->SetScreenWidth(value);
        ReleaseStillBitmap();
        Changed(this);
    }
}

void TGIFImage::SetHeight(int value) {
    for (int i = 0; i < frames_->ItemCount(); ++i) {
        const TGIFSubImage* frame = frames_->FrameAt(i);
        if (frame->ImageTop() + frame->ImageHeight() > value) RaiseGifError(gifmsg::HeightTooSmall);
    }
    if (value != Height()) {
        fileHeader_->SetScreenHeight(value);
        ReleaseStillBitmap();
        Changed(this);
    }
}

namespace {
// Images whose palette this thread is answering for: a question that comes
// back to one of them is the re-entry that has no answer.
thread_local std::vector<const TGIFImage*> paletteLookups;
}  // namespace

platform::HPALETTE TGIFImage::Palette() {
    if (std::find(paletteLookups.begin(), paletteLookups.end(), this) != paletteLookups.end())
        RaiseGifError(imagemsg::NoColorTable);
    {
        std::scoped_lock lock(paletteLock_);
        if (offscreenBitmap_ && offscreenBitmap_->Palette()) return offscreenBitmap_->Palette();
        if (paletteHandle_) return paletteHandle_.get();
        if (DitherWanted()) {
            paletteHandle_ = MakeWebSafePalette();
            return paletteHandle_.get();
        }
        if (fileHeader_->GlobalColorMap().EntryCount() > 0) {
            paletteHandle_ = fileHeader_->GlobalColorMap().ExportToPalette();
            return paletteHandle_.get();
        }
    }
    if (frames_->ItemCount() == 0) return nullptr;
    // Asked outside the lock: the frame takes its own lock and may ask back.
    paletteLookups.push_back(this);
    struct Done {
        ~Done() { paletteLookups.pop_back(); }
    } done;
    return frames_->FrameAt(0)->FramePalette();
}

void TGIFImage::SetPalette(platform::HPALETTE palette) {
    {
        std::scoped_lock lock(paletteLock_);
        if (palette == paletteHandle_.get()) return;
    }
    SetPalette(platform::CopyPalette(palette));
}

void TGIFImage::SetPalette(platform::UniquePalette palette) {
    std::unique_lock lock(paletteLock_);
    if (palette && palette.get() == paletteHandle_.get()) {
        (void)palette.release();  // already ours
        return;
    }
    if (!palette && !paletteHandle_) return;
    const bool bitmapStale = offscreenBitmap_ && offscreenBitmap_->Palette() != palette.get();
    platform::UniquePalette old = std::exchange(paletteHandle_, std::move(palette));
    lock.unlock();
    if (bitmapStale) {
        ReleaseStillBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

void TGIFImage::LoadFromStream(platform::TStream& stream) {
    Progress(this, platform::TProgressStage::psStarting, 0, false, NoRect, gifmsg::Loading);
    std::int64_t start = 0;
    try {
        Reset();
        start = stream.Position();
        loadedPixels_ = 0;
        fileHeader_->LoadFromStream(stream);
        frames_->LoadItemsFromStream(stream, this);
        TGIFTrailer(this).LoadFromStream(stream);
    } catch (...) {
        // The frames read so far stay; the stream goes back to where it was.
        stream.SetPosition(start);
        Progress(this, platform::TProgressStage::psEnding, 0, true, NoRect, gifmsg::Loading);
        throw;
    }
    Progress(this, platform::TProgressStage::psEnding, 100, true, NoRect, gifmsg::Loading);
}

void TGIFImage::SaveToStream(platform::TStream& stream) {
    Progress(this, platform::TProgressStage::psStarting, 0, false, NoRect, gifmsg::Saving);
    // Every frame without a table of its own asks for the widest table:
    // found once for the whole write (the tables stay as they are while
    // they are written), not once per frame over every frame.
    writingTableBits_ = HighestTableBits();
    try {
        fileHeader_->SaveToStream(stream);
        frames_->SaveItemsToStream(stream);
        TGIFTrailer(this).SaveToStream(stream);
    } catch (...) {
        writingTableBits_ = -1;
        Progress(this, platform::TProgressStage::psEnding, 0, true, NoRect, gifmsg::Saving);
        throw;
    }
    writingTableBits_ = -1;
    Progress(this, platform::TProgressStage::psEnding, 100, true, NoRect, gifmsg::Saving);
}

TGIFFormatVersion TGIFImage::ImageVersion() const {
    TGIFFormatVersion version = fvNone;
    for (int i = 0; i < frames_->ItemCount() && version != fv89a; ++i)
        version = std::max(version, frames_->FrameAt(i)->RequiredVersion());
    return version;
}

int TGIFImage::HighestColorResolution() const {
    int result = fileHeader_->ColorResolution();
    for (int i = 0; i < frames_->ItemCount(); ++i) result = std::max(result, frames_->FrameAt(i)->ColorResolution());
    return result;
}

int TGIFImage::HighestTableBits() const {
    if (writingTableBits_ >= 0) return writingTableBits_;
    int result = fileHeader_->TableBits();
    for (int i = 0; i < frames_->ItemCount(); ++i) result = std::max(result, frames_->FrameAt(i)->TableBits());
    return result;
}

bool TGIFImage::DitherWanted() const {
    return (PaintOptions & paDither) != 0 && ((PaintOptions & paDitherOnPaletteDisplay) == 0 || PaletteDisplay);
}

void TGIFImage::ReportWarning(platform::TObject* sender, std::uint8_t severity, const std::string& message) {
    if (OnGIFWarning) OnGIFWarning(sender, severity, message);
}

void TGIFImage::ChargeFramePixels(std::int64_t pixels) {
    if (MaxFramePixels > 0 && pixels > MaxFramePixels)
        RaiseGifError(std::string(gifmsg::ImageTooLarge) + ": a frame of " + std::to_string(pixels) +
                      " pixels exceeds the frame limit of " + std::to_string(MaxFramePixels) + " pixels");
    if (MaxTotalPixels > 0 && pixels > MaxTotalPixels - loadedPixels_)
        RaiseGifError(std::string(gifmsg::ImageTooLarge) + ": the frames exceed the image limit of " +
                      std::to_string(MaxTotalPixels) + " pixels");
    loadedPixels_ += pixels;
}

TGIFFrameServices* TGIFImage::FrameServices() { return &RenderFrameServices(); }

}  // namespace gif
