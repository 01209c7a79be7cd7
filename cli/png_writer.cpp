/*
 * Writes a picture as PNG through a temporary file renamed over the target. Write first has Index
 * try to reduce the pixels to a palette, and the answer decides whether Encode reads indices_ and
 * palette_ or the picture's own pixels. Errors inside libpng come back to Encode by a long jump
 * and leave it as text; Write then removes the temporary file and wraps that text in its message.
 */
#include "cli/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>

#include "cli/cli_messages.h"

namespace cli {

namespace {

// Indexed pictures (drawings, animations) compress best without row filters
// and with zlib's usual matching, which at level 2 costs no more than at 1
// on them; true-colour ones (photographs) with the Sub filter and
// run-length matching at level 1, faster and smaller there than the usual
// matching.
struct Compression {
    int level, strategy, filters;
};
constexpr Compression IndexedCompression{2, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};
constexpr Compression RgbaCompression{1, Z_RLE, PNG_FILTER_SUB};

struct ErrorState {
    char message[256];
};

// libpng reports errors by calling this and expects it not to return; the
// jump lands in Encode, past only libpng's own frames.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    // Copied, not pointed to: the text may lie in a stack frame that the jump abandons. Longer
    // messages are cut to 255 characters.
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to standard error by itself.
void OnWarning(png_structp, png_const_charp) {}

// The smallest PNG depth that can number the palette: 5 colours need 4 bits, as PNG has no depth
// of 3, and 17 need 8.
int BitDepthFor(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

mode_t FileMode() {
    // The mode a plain creation would give: 0666 less the umask.
    static const mode_t mode = [] {
        // The umask can only be read by setting it, so it is put back at once. With a umask of 022
        // the mode is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

// Numbers colours in order of first appearance, using an open-addressed hash table where a value
// of -1 marks a free slot. The picture must have at least one pixel, which Write checks. On false
// both buffers are left half filled, and Encode must not be asked for indexed output.
bool PngWriter::Index(const RgbaPicture& picture) {
    constexpr std::size_t Slots = 1024;  // a power of two, well over 256
    std::uint32_t keys[Slots];
    std::int16_t values[Slots];
    for (auto& v : values) v = -1;
    palette_.clear();
    indices_.resize(picture.pixels.size());

    auto lookup = [&](std::uint32_t colour) -> int {
        // The shift keeps the top 10 bits of the 32-bit product, a slot from 0 to 1023; it has to
        // change together with Slots.
        std::size_t slot = (colour * 0x9E3779B1u) >> 22;
        for (;;) {
            if (values[slot] < 0) {
                // Checked only when the colour is new, so a picture of exactly 256 colours still
                // passes and the 257th ends the attempt. With at most 256 slots taken, probing
                // always reaches a free one.
                if (palette_.size() == 256) return -1;
                keys[slot] = colour;
                values[slot] = static_cast<std::int16_t>(palette_.size());
                palette_.push_back(colour);
                return values[slot];
            }
            if (keys[slot] == colour) return values[slot];
            slot = (slot + 1) & (Slots - 1);
        }
    };
    // Drawings repeat the last colour far more often than not.
    std::uint32_t last = picture.pixels[0];
    int lastIndex = lookup(last);
    const std::size_t n = picture.pixels.size();
    const std::uint32_t* in = picture.pixels.data();
    std::uint8_t* out = indices_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t colour = in[i];
        if (colour != last) {
            const int index = lookup(colour);
            if (index < 0) return false;
            last = colour;
            lastIndex = index;
        }
        out[i] = static_cast<std::uint8_t>(lastIndex);
    }
    return true;
}

std::string PngWriter::Encode(std::FILE* file, const RgbaPicture& picture, bool indexed) {
    // Everything with a destructor exists before the jump point.
    ErrorState state{};
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    const std::size_t width = static_cast<std::size_t>(picture.width);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Rows point straight into the buffers without copying; y * width counts bytes for indices
        // but four-byte pixels for RGBA.
        rows[y] = indexed ? indices_.data() + y * width
                          : reinterpret_cast<png_bytep>(const_cast<std::uint32_t*>(picture.pixels.data() + y * width));
    }
    png_color colours[256];
    png_byte alphas[256];
    int alphaCount = 0;
    const int depth = indexed ? BitDepthFor(palette_.size()) : 8;
    if (indexed) {
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            std::uint8_t rgba[4];
            std::memcpy(rgba, &palette_[i], 4);
            colours[i] = png_color{rgba[0], rgba[1], rgba[2]};
            alphas[i] = rgba[3];
            // Ends one past the last entry that is not opaque, as PNG takes palette entries beyond
            // the tRNS list as opaque. Alphas 255, 0, 255 give 2; a fully opaque palette gives 0
            // and no tRNS at all.
            if (rgba[3] != 255) alphaCount = static_cast<int>(i) + 1;
        }
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png) return climsg::PngOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return climsg::PngOutOfMemory;
    }
    // Zero on the first pass; an error in the libpng calls below returns here with a non-zero
    // value, after OnError has filled the message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return state.message;
    }
    png_init_io(png, file);
    const Compression& compression = indexed ? IndexedCompression : RgbaCompression;
    png_set_compression_level(png, compression.level);
    png_set_compression_strategy(png, compression.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), depth,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (indexed) {
        png_set_PLTE(png, info, colours, static_cast<int>(palette_.size()));
        if (alphaCount > 0) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
    }
    png_write_info(png, info);
    // indices_ holds one byte per pixel, so libpng has to pack them: at depth 2, four pixels go
    // into each byte.
    if (indexed && depth < 8) png_set_packing(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

std::string PngWriter::Write(const std::string& path, const RgbaPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return platform::Format(climsg::CannotWrite, climsg::EmptyPicture);
    const bool indexed = Index(picture);

    // A temporary file beside the target, renamed over it when complete.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Being in the target's own folder keeps both names on one file system, which rename needs.
    std::string temp = folder + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return platform::Format(climsg::CannotWrite, std::strerror(errno));
    // mkstemp creates the file readable and writable by its owner alone.
    fchmod(fd, FileMode());
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const std::string error = platform::Format(climsg::CannotWrite, std::strerror(errno));
        close(fd);
        unlink(temp.c_str());
        return error;
    }
    std::string error = Encode(file, picture, indexed);
    // Buffered bytes may fail to reach the disk only here or in fclose, so both are checked before
    // the rename. fclose runs even after an error, since it also closes fd, and the first error is
    // the one kept.
    if (error.empty() && std::fflush(file) != 0) error = std::strerror(errno);
    if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty() && std::rename(temp.c_str(), path.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        unlink(temp.c_str());
        return platform::Format(climsg::CannotWrite, error);
    }
    return {};
}

}  // namespace cli
