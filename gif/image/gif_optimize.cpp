// One global colour table for an image, the streamline steps and Compact.
//
// The sorts here are one particular quicksort: which of two records with the
// same key comes first decides which colours win ties, so files written
// before must come out the same.
#include "gif/image/gif_optimize.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_encoder.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_image.h"
#include "gif/image/image_messages.h"
#include "gif/render/frame_merge.h"
#include "platform/exceptions.h"

namespace gif {

namespace {

constexpr platform::TRect NoRect{0, 0, 0, 0};

// compare(a, b) < 0 puts a before b.
template <class T, class Compare>
void ListQuickSort(std::vector<T*>& list, int lo, int hi, Compare compare) {
    int i = 0;
    do {
        i = lo;
        int j = hi;
        T* p = list[static_cast<std::size_t>((lo + hi) / 2)];
        do {
            while (compare(list[static_cast<std::size_t>(i)], p) < 0) ++i;
            while (compare(list[static_cast<std::size_t>(j)], p) > 0) --j;
            if (i <= j) {
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) ListQuickSort(list, lo, j, compare);
        lo = i;
    } while (i < hi);
}

template <class T, class Compare>
void ListQuickSort(std::vector<T*>& list, Compare compare) {
    if (list.size() > 1) ListQuickSort(list, 0, static_cast<int>(list.size()) - 1, compare);
}

int ByUseCountLargerFirst(const TUsageEntry* a, const TUsageEntry* b) {
    return b->UseCount > a->UseCount ? 1 : (b->UseCount < a->UseCount ? -1 : 0);
}

int ByColorKeyLargerFirst(const TUsageEntry* a, const TUsageEntry* b) { return b->ColorKey() - a->ColorKey(); }

// Counting saturates: a pixel count beyond 2^31 - 1 of one colour does not
// wrap into a negative count.
std::int32_t SaturatingAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{a} + b, INT32_MAX));
}

}  // namespace

// ---- THistogram

THistogram::THistogram(TGIFColorMap& table)
    : table_(&table), recordCount_(table.EntryCount()), usageEntries_(static_cast<std::size_t>(recordCount_)) {
    const std::uint8_t* colors = table.ColorEntries();
    ranking_.reserve(usageEntries_.size());
    for (int i = 0; i < recordCount_; ++i) {
        TUsageEntry& e = usageEntries_[static_cast<std::size_t>(i)];
        e.EntryIndex = i;
        e.Red = colors[i * 3];
        e.Green = colors[i * 3 + 1];
        e.Blue = colors[i * 3 + 2];
        ranking_.push_back(&e);
    }
}

bool THistogram::CountFrame(TGIFSubImage& frame) {
    if (frame.IsEmpty()) return false;
    countedFrames_.push_back(&frame);
    const bool transparent = frame.IsTransparent();
    const int t = transparent ? frame.TransparentIndex() : -1;
    std::uint8_t* pixels = frame.Data();
    const std::int64_t n = std::min(std::int64_t{frame.ImageWidth()} * frame.ImageHeight(), frame.PixelBytes());

    // Four interleaved tallies keep the increments of equal neighbours from
    // waiting on each other.
    std::array<std::array<std::int64_t, 256>, 4> tally{};
    std::int64_t k = 0;
    for (; k + 4 <= n; k += 4) {
        ++tally[0][pixels[k]];
        ++tally[1][pixels[k + 1]];
        ++tally[2][pixels[k + 2]];
        ++tally[3][pixels[k + 3]];
    }
    for (; k < n; ++k) ++tally[0][pixels[k]];
    std::array<std::int64_t, 256> counts{};
    for (int v = 0; v < 256; ++v) counts[v] = tally[0][v] + tally[1][v] + tally[2][v] + tally[3][v];

    const bool transparentUsed = t >= 0 && counts[static_cast<std::size_t>(t)] > 0;
    std::int64_t outOfRange = 0;
    for (int v = recordCount_; v < 256; ++v)
        if (v != t) outOfRange += counts[static_cast<std::size_t>(v)];

    bool overflow = false;
    for (int v = 0; v < recordCount_ && !overflow; ++v) {
        if (v == t) continue;
        std::int64_t add = counts[static_cast<std::size_t>(v)] + (v == 0 ? outOfRange : 0);
        overflow = std::int64_t{usageEntries_[static_cast<std::size_t>(v)].UseCount} + add > INT32_MAX;
    }

    if (outOfRange == 0 && !overflow) {
        for (int v = 0; v < recordCount_; ++v)
            if (v != t)
                usageEntries_[static_cast<std::size_t>(v)].UseCount =
                    static_cast<std::int32_t>(usageEntries_[static_cast<std::size_t>(v)].UseCount +
                                              counts[static_cast<std::size_t>(v)]);
    } else {
        // Pixel by pixel: out-of-range pixels become 0 with a warning each,
        // and a count that reaches its limit ends this frame's counting.
        for (k = 0; k < n; ++k) {
            int p = pixels[k];
            if (p == t) continue;
            if (p >= recordCount_) {
                pixels[k] = 0;
                frame.ReportWarning(1, gifmsg::ColorNotInTable);
                p = 0;
            }
            if (recordCount_ == 0) continue;
            std::int32_t& count = usageEntries_[static_cast<std::size_t>(p)].UseCount;
            if (count == INT32_MAX) break;
            ++count;
        }
    }

    if (transparent && !transparentUsed) {
        TGIFGraphicControlExtension* control = frame.ControlExtension();
        control->SetTransparentIndex(0);
        control->SetHasTransparency(false);
    }
    return transparentUsed;
}

int THistogram::Prune() {
    ListQuickSort(ranking_, ByUseCountLargerFirst);
    const auto firstUnused =
        std::find_if(ranking_.begin(), ranking_.end(), [](const TUsageEntry* e) { return e->UseCount == 0; });
    ranking_.erase(firstUnused, ranking_.end());
    recordCount_ = static_cast<int>(ranking_.size());
    return recordCount_;
}

void THistogram::RemapFrames(bool useTransparency, std::uint8_t slot) {
    // Indices no record stands for occur only where counting stopped early
    // at a saturated count; they go to 0.
    std::array<std::uint8_t, 256> map{};
    for (const TUsageEntry* e : ranking_)
        map[static_cast<std::size_t>(e->EntryIndex)] = static_cast<std::uint8_t>(e->NewIndex);
    for (TGIFSubImage* frame : countedFrames_) {
        const bool transparent = frame->IsTransparent() && useTransparency;
        std::array<std::uint8_t, 256> frameMap = map;
        if (transparent) {
            const std::uint8_t t = frame->TransparentIndex();
            frame->ControlExtension()->SetTransparentIndex(slot);
            frameMap[t] = slot;
        }
        std::uint8_t* pixels = frame->Data();
        const std::int64_t n = std::min(std::int64_t{frame->ImageWidth()} * frame->ImageHeight(), frame->PixelBytes());
        for (std::int64_t k = 0; k < n; ++k) pixels[k] = frameMap[pixels[k]];
    }
}

// ---- TColorMapOptimizer

void TColorMapOptimizer::Gather() {
    transparencyUsed_ = false;
    TGIFImageList& frames = image_->Frames();
    TGIFColorMap& global = image_->GlobalColorTable();
    if (global.EntryCount() > 0) {
        auto histogram = std::make_unique<THistogram>(global);
        bool counted = false;
        for (int i = 0; i < frames.ItemCount(); ++i) {
            TGIFSubImage& frame = *frames.FrameAt(i);
            if (frame.LocalColorMap().EntryCount() > 0 || frame.IsEmpty()) continue;
            if (histogram->CountFrame(frame)) transparencyUsed_ = true;
            counted = true;
        }
        if (counted) histograms_.push_back(std::move(histogram));
    }
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.LocalColorMap().EntryCount() == 0 || frame.IsEmpty()) continue;
        auto histogram = std::make_unique<THistogram>(frame.LocalColorMap());
        if (histogram->CountFrame(frame)) transparencyUsed_ = true;
        histograms_.push_back(std::move(histogram));
    }
}

void TColorMapOptimizer::MergeDuplicates() {
    ListQuickSort(pool_, ByColorKeyLargerFirst);
    // An empty pool has no first record.
    if (pool_.empty()) platform::ListIndexError(0);
    TUsageEntry* r = pool_[0];
    for (std::size_t k = 1; k < pool_.size(); ++k) {
        TUsageEntry* q = pool_[k];
        if (q->ColorKey() == r->ColorKey()) {
            r->UseCount = SaturatingAdd(r->UseCount, q->UseCount);
            q->UseCount = 0;
            q->MergedInto = r;
        } else {
            r = q;
        }
    }
}

void TColorMapOptimizer::ChooseColors() {
    ListQuickSort(pool_, ByUseCountLargerFirst);
    const int limit = transparencyUsed_ ? 255 : 256;
    const int size = static_cast<int>(pool_.size());
    newCount_ = size;
    for (int k = 0; k < size; ++k) {
        if (k >= limit || pool_[static_cast<std::size_t>(k)]->UseCount == 0) {
            newCount_ = k;
            break;
        }
    }
    for (int k = 0; k < newCount_; ++k) {
        TUsageEntry* e = pool_[static_cast<std::size_t>(k)];
        e->NewIndex = k;
        newTable_[k * 3] = e->Red;
        newTable_[k * 3 + 1] = e->Green;
        newTable_[k * 3 + 2] = e->Blue;
    }
    for (int k = newCount_; k < size; ++k) {
        TUsageEntry* e = pool_[static_cast<std::size_t>(k)];
        if (e->UseCount == 0 && e->MergedInto) {
            e->NewIndex = e->MergedInto->NewIndex;
            continue;
        }
        // Nearest by the sum of the signed channel differences; the first
        // of equal distances wins.
        int best = 765, bestAt = 0;
        for (int c = 0; c < newCount_; ++c) {
            const int d = std::abs((newTable_[c * 3] - e->Red) + (newTable_[c * 3 + 1] - e->Green) +
                                   (newTable_[c * 3 + 2] - e->Blue));
            if (d < best) {
                best = d;
                bestAt = c;
            }
        }
        e->NewIndex = pool_[static_cast<std::size_t>(bestAt)]->NewIndex;
    }
    if (transparencyUsed_) {
        transparentSlot_ = static_cast<std::uint8_t>(newCount_);
        std::memset(&newTable_[newCount_ * 3], 0, 3);
        ++newCount_;
    }
}

void TColorMapOptimizer::ApplyTable() {
    TGIFImageList& frames = image_->Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) frames.FrameAt(i)->LocalColorMap().ResetTable();
    TGIFColorMap& global = image_->GlobalColorTable();
    global.ImportFromTriples(newTable_, newCount_);
    global.SetSorted(true);
}

void TColorMapOptimizer::RunUnification() {
    image_->StopAllPainters();
    auto painters = image_->LivePainters.Lock();
    Gather();
    int total = 0;
    for (auto& histogram : histograms_) total += histogram->Prune();
    pool_.clear();
    pool_.reserve(static_cast<std::size_t>(total));
    for (auto& histogram : histograms_) pool_.insert(pool_.end(), histogram->Ranking().begin(), histogram->Ranking().end());
    MergeDuplicates();
    ChooseColors();
    ApplyTable();
    for (auto& histogram : histograms_) histogram->RemapFrames(transparencyUsed_, transparentSlot_);
    TGIFImageList& frames = image_->Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        frames.FrameAt(i)->ReleaseBitmap();
        frames.FrameAt(i)->SetFramePalette(nullptr);
    }
}

// ---- TGIFImage

void TGIFImage::UnifyColorMaps() {
    TColorMapOptimizer optimizer(*this);
    optimizer.RunUnification();
}

namespace {

std::uint8_t DisposalOf(const TGIFSubImage& frame) {
    return frame.ControlExtension() ? frame.ControlExtension()->DisposalMethod() : std::uint8_t{fdUnspecified};
}

// Whether frame i's disposal can go: the next frame is opaque, covers all
// of frame i, and does not itself go back to the picture before it (which
// would then be frame i's pixels instead of the disposed area).
bool DisposalHidden(const TGIFSubImage& frame, const TGIFSubImage& next, const platform::TRect& overlap) {
    return overlap == frame.BoundsRect() && DisposalOf(next) != fdToPrevious;
}

bool AllPixelsAre(const TGIFSubImage& frame, std::uint8_t index) {
    const std::uint8_t* pixels = frame.Data();
    return std::all_of(pixels, pixels + frame.PixelBytes(), [index](std::uint8_t p) { return p == index; });
}

bool RemovedByTidyUp(const TGIFExtension& extension, bool loopAllowed) {
    if (dynamic_cast<const TGIFCommentExtension*>(&extension) || dynamic_cast<const TGIFTextExtension*>(&extension) ||
        dynamic_cast<const TGIFUnknownAppExtension*>(&extension))
        return true;
    return dynamic_cast<const TGIFAppExtNSLoop*>(&extension) && !loopAllowed;
}

// Progress of Streamline: a count of work done out of a total, reported as
// a running percentage.
class TStepProgress {
public:
    TStepProgress(int total, std::function<void(std::uint8_t percent)> report)
        : total_(total), report_(std::move(report)) {}
    void Advance(int count = 1) { done_ += count; }
    void Report() const { report_(static_cast<std::uint8_t>(platform::MulDiv(done_, 100, total_))); }

private:
    int total_;
    int done_ = 0;
    std::function<void(std::uint8_t)> report_;
};

// Each step advances the progress once per frame it visits (or as it says)
// and reports when it changed something.
using TStepRun = void (*)(TGIFImage& image, TStepProgress& progress);

void PackColorMaps(TGIFImage& image, TStepProgress& progress) {
    if (image.GlobalColorTable().EntryCount() > 0) image.GlobalColorTable().SortByUsage();
    TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.LocalColorMap().EntryCount() > 0) {
            frame.LocalColorMap().SortByUsage();
            progress.Report();
        }
    }
}

// Transparency no pixel uses goes; a disposal goes when the next frame
// hides what it would clear.
void TidyUpFrames(TGIFImage& image, TStepProgress& progress) {
    TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (!frame.IsTransparent()) continue;
        const std::uint8_t t = frame.TransparentIndex();
        if (frame.PixelBytes() == 0 || !std::memchr(frame.Data(), t, static_cast<std::size_t>(frame.PixelBytes()))) {
            frame.ControlExtension()->SetHasTransparency(false);
            progress.Report();
        }
    }
    for (int i = 0; i + 1 < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        TGIFSubImage& next = *frames.FrameAt(i + 1);
        TGIFGraphicControlExtension* control = frame.ControlExtension();
        if (!control || (control->DisposalMethod() != fdToBackground && control->DisposalMethod() != fdToPrevious) ||
            next.IsTransparent())
            continue;
        platform::TRect overlap;
        if (!platform::IntersectRect(overlap, frame.BoundsRect(), next.BoundsRect())) continue;
        if (DisposalHidden(frame, next, overlap)) control->SetDisposalMethod(fdUnspecified);
        progress.Report();
    }
}

void MergeFrames(TGIFImage& image, TStepProgress& progress) {
    TGIFImageList& frames = image.Frames();
    for (int i = frames.ItemCount() - 1; i >= 1; --i) {
        progress.Advance();
        int j = i - 1;
        while (j > 0 && DisposalOf(*frames.FrameAt(j)) == fdToPrevious) --j;
        MergeWithPrevious(*frames.FrameAt(i), frames.FrameAt(j));
        progress.Report();
    }
}

void TrimBorders(TGIFImage& image, TStepProgress& progress) {
    TGIFImageList& frames = image.Frames();
    for (int i = frames.ItemCount() - 1; i >= 0; --i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        // A frame cleared to the background when it goes clears its whole
        // rectangle, transparent border included: cropping it would leave
        // the border's old pixels standing.
        if (frame.IsEmpty() || !frame.IsTransparent() || DisposalOf(frame) == fdToBackground) continue;
        // The last frame left stays even when nothing of it shows: an image
        // without frames cannot be written at all.
        if (frames.ItemCount() == 1 && AllPixelsAre(frame, frame.TransparentIndex())) continue;
        const std::uint16_t delay = frame.ControlExtension() ? frame.ControlExtension()->DelayHundredths() : 0;
        TrimTransparentBorder(frame);
        if (frame.IsEmpty()) {
            TGIFGraphicControlExtension* previous =
                i > 0 && frames.FrameAt(i - 1)->IsTransparent() ? frames.FrameAt(i - 1)->ControlExtension() : nullptr;
            if (previous) previous->SetDelayHundredths(static_cast<std::uint16_t>(previous->DelayHundredths() + delay));
            frames.DeleteAt(i);
        }
        progress.Report();
    }
}

// Counts the frames left, whatever ran.
void CountFramesLeft(TGIFImage& image, TStepProgress& progress) { progress.Advance(image.Frames().ItemCount()); }

// Extensions that change nothing go, and frames left with nothing at all.
void TidyUpExtensions(TGIFImage& image, TStepProgress& progress) {
    TGIFImageList& frames = image.Frames();
    for (int i = frames.ItemCount() - 1; i >= 0; --i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        TGIFExtensionList& extensions = frame.ExtensionBlocks();
        for (int e = extensions.ItemCount() - 1; e >= 0; --e) {
            const bool loopAllowed = i == 0 && frames.ItemCount() > 1;
            if (RemovedByTidyUp(*extensions.ExtensionAt(e), loopAllowed)) extensions.DeleteAt(e);
        }
        if (TGIFGraphicControlExtension* g = frame.ControlExtension()) {
            const bool single = frames.ItemCount() == 1;
            const std::uint8_t disposal = g->DisposalMethod();
            if ((g->DelayHundredths() == 0 || single) && !g->HasTransparency() && !g->WaitsForInput() &&
                (disposal == fdUnspecified || disposal == fdKeep || single))
                extensions.DeleteAt(extensions.IndexOf(g));
        }
        if (frame.IsEmpty() && extensions.ItemCount() == 0) frames.DeleteAt(i);
        progress.Report();
    }
}

// One step of Streamline. The progress total is the sum of the steps'
// shares (in frame counts), so a step added here keeps every percentage
// within 100. A step passed over still counts its share as done, so the
// later steps report the same percentages whichever ran; the table sort
// alone counts nothing when passed over (the percentages after it are
// fixed that way).
struct TStreamlineStep {
    int share;
    bool chosen;
    bool countedWhenPassed;
    TStepRun run;
};

}  // namespace

// Kept: dither and bits are part of the call the exports make; no step
// reduces colours, so only method is looked at.
void TGIFImage::Streamline(TStreamlineChoices choices, TReductionMethod method, TDitherKind /*dither*/,
                           int /*bits*/) {
    if (frames_->ItemCount() == 0) return;
    StopAllPainters();
    auto painters = LivePainters.Lock();
    const bool tidy = (choices & scTidyUp) != 0;
    const TStreamlineStep steps[] = {
        {1, (choices & scPackColorMaps) != 0, false, PackColorMaps},
        {2, tidy, true, TidyUpFrames},
        {1, (choices & scMergeFrames) != 0, true, MergeFrames},
        {1, (choices & scTrimBorders) != 0, true, TrimBorders},
        {1, true, true, CountFramesLeft},
        {0, tidy, true, TidyUpExtensions},
    };
    const int frameCount = frames_->ItemCount();
    int shares = 0;
    for (const TStreamlineStep& step : steps) shares += step.share;
    TStepProgress progress(shares * frameCount, [this](std::uint8_t percent) {
        Progress(this, platform::TProgressStage::psRunning, percent, false, NoRect, imagemsg::Optimizing);
    });
    Progress(this, platform::TProgressStage::psStarting, 0, false, NoRect, imagemsg::Optimizing);
    try {
        for (const TStreamlineStep& step : steps) {
            if (step.chosen)
                step.run(*this, progress);
            else if (step.countedWhenPassed)
                progress.Advance(step.share * frameCount);
        }
        // No step reduces colours; a custom palette is refused as a
        // reduction, except when the tidy-up ran.
        if (!tidy && (choices & scColorReduction) && method == rdCustomPalette)
            RaiseGifError(imagemsg::InvalidReductionMethod);
    } catch (...) {
        Progress(this, platform::TProgressStage::psEnding, 0, false, NoRect, imagemsg::Optimizing);
        throw;
    }
    Progress(this, platform::TProgressStage::psEnding, 100, false, NoRect, imagemsg::Optimizing);
}

void TGIFImage::Compact() {
    ReleaseStillBitmap();
    SetPalette(platform::UniquePalette{});
    for (int i = 0; i < frames_->ItemCount(); ++i) {
        frames_->FrameAt(i)->ReleaseBitmap();
        frames_->FrameAt(i)->SetFramePalette(nullptr);
    }
    if (GlobalColorTable().EntryCount() == 0 && frames_->ItemCount() == 1) {
        TGIFSubImage& frame = *frames_->FrameAt(0);
        GlobalColorTable().Assign(&frame.LocalColorMap());
        frame.LocalColorMap().ResetTable();
    }
}

}  // namespace gif
