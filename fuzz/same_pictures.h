// The pictures a file shows, and the test a lossless rewrite must pass: the
// input's distinct consecutive pictures in order, each equal wherever the
// input showed anything (a rewrite may drop a picture equal to the one
// before it, its delay going to that one, and may show anything where the
// input showed nothing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/render/frame_compose.h"
#include "platform/types.h"

namespace fuzz {

using Picture = std::vector<std::uint32_t>;  // 0xFFRRGGBB, 0 where nothing shows

inline std::vector<Picture> Compose(gif::TGIFImage& image) {
    std::vector<Picture> pictures;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        pictures.emplace_back(p.Pixels,
                              p.Pixels + static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
        return true;
    });
    return pictures;
}

// b shows what a shows wherever a shows anything.
inline bool Shows(const Picture& a, const Picture& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0 && a[i] != b[i]) return false;
    return true;
}

// b shows something wherever a does, each pixel within `lossy` of a's.
inline bool ShowsNear(const Picture& a, const Picture& b, int lossy) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0 && (b[i] == 0 || gif::ColourDistance(a[i], b[i]) > lossy)) return false;
    return true;
}

// A colour as a picture's pixel.
inline std::uint32_t PixelOf(platform::TColor c) {
    return 0xFF000000u | static_cast<std::uint32_t>(platform::GetRValue(c)) << 16 |
           static_cast<std::uint32_t>(platform::GetGValue(c)) << 8 | static_cast<std::uint32_t>(platform::GetBValue(c));
}

// Consecutive equal pictures as one.
inline std::vector<Picture> Distinct(std::vector<Picture> pictures) {
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    return pictures;
}

// Empty when output shows input as a lossless rewrite must; else what
// differs first.
inline std::string PicturesDiffer(const std::vector<Picture>& input, const std::vector<Picture>& output) {
    const std::vector<Picture> in = Distinct(input), out = Distinct(output);
    char text[160];
    if (in.size() != out.size()) {
        std::snprintf(text, sizeof text, "%zu distinct pictures written for %zu", out.size(), in.size());
        return text;
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (Shows(in[i], out[i])) continue;
        std::snprintf(text, sizeof text, "picture %zu of %zu differs", i, in.size());
        std::string what = text;
        for (std::size_t p = 0; p < in[i].size() && p < out[i].size(); ++p)
            if (in[i][p] != 0 && in[i][p] != out[i][p]) {
                std::snprintf(text, sizeof text, ": pixel %zu got %08X, want %08X", p, out[i][p], in[i][p]);
                what += text;
                break;
            }
        return what;
    }
    return {};
}

// The pictures with the time each starts (the delays before it summed, in
// hundredths of a second).
struct TimedPictures {
    std::vector<std::int64_t> starts;
    std::vector<Picture> pictures;
};

inline TimedPictures ComposeTimed(gif::TGIFImage& image) {
    TimedPictures timed;
    std::int64_t now = 0;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        timed.starts.push_back(now);
        timed.pictures.emplace_back(p.Pixels,
                                    p.Pixels + static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
        const gif::TGIFGraphicControlExtension* control = image.Frames().FrameAt(p.Index)->ControlExtension();
        now += control ? control->DelayHundredths() : 0;
        return true;
    });
    return timed;
}

// Empty when, at every time a picture of either starts, the output shows
// what the input shows wherever the input shows anything (shows(a, b): b
// shows what a does; by default exactly): frames without a delay may merge
// into the next, whose time they share (what a viewer shows at each
// frame's time stays); else what differs first.
template <typename ShowsFn = bool (*)(const Picture&, const Picture&)>
std::string PicturesDifferInTime(const TimedPictures& input, const TimedPictures& output, ShowsFn shows = Shows) {
    if (input.pictures.empty() || output.pictures.empty())
        return input.pictures.size() == output.pictures.size() ? std::string() : std::string("pictures lost or added");
    auto shownAt = [](const TimedPictures& t, std::int64_t when) -> const Picture& {
        std::size_t k = 0;
        while (k + 1 < t.starts.size() && t.starts[k + 1] <= when) ++k;
        return t.pictures[k];
    };
    std::vector<std::int64_t> times = input.starts;
    times.insert(times.end(), output.starts.begin(), output.starts.end());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (const std::int64_t when : times) {
        const Picture &a = shownAt(input, when), &b = shownAt(output, when);
        if (shows(a, b)) continue;
        char text[160];
        std::snprintf(text, sizeof text, "the picture at %lld/100 s differs", static_cast<long long>(when));
        return text;
    }
    return {};
}

}  // namespace fuzz
