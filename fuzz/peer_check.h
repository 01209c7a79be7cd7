// giflib, an independent reader, on the files our writers make: it must
// read each one without complaint and find the images our reader finds,
// each in the same place with the same colour indices. Where giflib is not
// installed the check is left out (the fuzz and test builds look for it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "gif/format/peer_giflib.h"
#endif

namespace fuzz {

// giflib misreads an extension without data sub-blocks (its label straight
// followed by the terminator, as an empty comment is written): it takes
// the next block's first byte for a sub-block size and reads on from
// there. Files that hold one are not given to it.
inline bool HasEmptyExtension(const std::vector<std::uint8_t>& file) {
    std::size_t at = 13;
    if (file.size() < at) return false;
    if (file[10] & 0x80) at += 3u << ((file[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (at < file.size() && file[at] != 0) at += 1u + file[at];
        ++at;
    };
    while (at < file.size()) {
        if (file[at] == 0x21) {
            if (at + 2 < file.size() && file[at + 2] == 0) return true;
            at += 2;
            skipSubBlocks();
        } else if (file[at] == 0x2C) {
            if (at + 10 > file.size()) return false;
            const std::uint8_t flags = file[at + 9];
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // minimum code size
            skipSubBlocks();
        } else {
            return false;
        }
    }
    return false;
}

// Our reader's frames that hold an image (frames of extensions alone, before
// the trailer, are none).
inline std::vector<const gif::TGIFSubImage*> ImageFrames(gif::TGIFImage& ours) {
    std::vector<const gif::TGIFSubImage*> frames;
    for (int i = 0; i < ours.Frames().ItemCount(); ++i)
        if (!ours.Frames().FrameAt(i)->IsEmpty()) frames.push_back(ours.Frames().FrameAt(i));
    return frames;
}

#ifdef SCRIBBET_HAVE_GIFLIB
// Empty when giflib's images are ours, each in the same place with the same
// indices; else what differs.
inline std::string ImagesDiffer(const std::vector<const gif::TGIFSubImage*>& frames, const peer::Decoded& theirs) {
    if (frames.size() != theirs.frames.size()) return "finds another number of images";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const gif::TGIFSubImage& a = *frames[i];
        const peer::Frame& b = theirs.frames[i];
        const std::string image = " (image " + std::to_string(i) + ")";
        if (a.ImageLeft() != b.left || a.ImageTop() != b.top || a.ImageWidth() != b.width ||
            a.ImageHeight() != b.height || a.IsInterlaced() != b.interlaced)
            return "places an image elsewhere" + image;
        if (static_cast<std::size_t>(a.PixelBytes()) != b.pixels.size() ||
            !std::equal(b.pixels.begin(), b.pixels.end(), a.Data()))
            return "reads other indices" + image;
    }
    return {};
}
#endif

// What giflib reads of the file, beside our reader's image: empty when they
// agree (or giflib is not installed, or the file is one giflib is known not
// to read), else what differs.
inline std::string PeerDifference(const std::vector<std::uint8_t>& file, gif::TGIFImage& ours) {
#ifdef SCRIBBET_HAVE_GIFLIB
    const std::vector<const gif::TGIFSubImage*> frames = ImageFrames(ours);
    // giflib refuses a file without images (one whose every frame was
    // trimmed away, say), which the format allows.
    if (frames.empty() || HasEmptyExtension(file)) return {};
    const peer::Decoded theirs = peer::Decode(file);
    if (!theirs.error.empty()) return "refuses the file: " + theirs.error;
    return ImagesDiffer(frames, theirs);
#else
    (void)file, (void)ours;
    return {};
#endif
}

// Aborts, naming `how`, where giflib reads the written file otherwise than
// our reader (which read it into `ours`).
inline void ExpectPeerReadsAlike(const std::vector<std::uint8_t>& file, gif::TGIFImage& ours, const char* how) {
    const std::string difference = PeerDifference(file, ours);
    if (difference.empty()) return;
    std::fprintf(stderr, "%s: giflib %s\n", how, difference.c_str());
    std::abort();
}

}  // namespace fuzz
