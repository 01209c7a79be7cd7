/*
 * Loads an input whole into memory, hashes bytes, and hooks a callback into the reading of frames.
 * Open leaves the bytes either in a private mapping or in buffer_; data_ and size_ describe
 * whichever it was, so callers need not tell them apart.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_messages.h"
#include "cli/commands.h"

namespace cli {

InputBytes::~InputBytes() {
    // When buffer_ holds the bytes, mapped_ is null and the vector frees itself.
    if (mapped_) munmap(mapped_, size_);
}

std::string InputBytes::Open(const std::string& name) {
    int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY);
    if (fd < 0) return platform::Format(climsg::CannotOpen, std::strerror(errno));
    struct stat st {};
    // Regular files are mapped; pipes and terminals are read to their end.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // A failed mapping is no error: control falls through to the read loop, which also takes
        // files that report size 0.
        void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            mapped_ = p;
            size_ = static_cast<std::size_t>(st.st_size);
            data_ = static_cast<const std::uint8_t*>(p);
            // The mapping outlives its descriptor, so the file can be closed at once.
            if (fd != STDIN_FILENO) close(fd);
            return {};
        }
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string e = platform::Format(climsg::CannotRead, std::strerror(errno));
            if (fd != STDIN_FILENO) close(fd);
            return e;
        }
        if (n == 0) break;
        buffer_.insert(buffer_.end(), chunk, chunk + n);
    }
    if (fd != STDIN_FILENO) close(fd);
    data_ = buffer_.data();
    size_ = buffer_.size();
    return {};
}

// The xor comes before the multiplication, as the 1a variant demands; size 0 gives the start
// value.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void OnEachFrameRead(gif::TGIFImage& image, std::function<void(gif::TGIFSubImage&)> visit,
                     platform::TProgressEvent shown) {
    gif::TGIFImageList& frames = image.Frames();
    image.OnProgress = [&frames, visit = std::move(visit), shown = std::move(shown)](
                           platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percent, bool redraw,
                           const platform::TRect& rect, const std::string& message) {
        if (shown) shown(sender, stage, percent, redraw, rect, message);
        // Events of other senders and stages arrive here too; the frame just appended is the last
        // in the list.
        if (sender != &frames || stage != platform::TProgressStage::psRunning || frames.ItemCount() == 0) return;
        gif::TGIFSubImage* frame = frames.FrameAt(frames.ItemCount() - 1);
        if (!frame->IsEmpty()) visit(*frame);
    };
}

}  // namespace cli
