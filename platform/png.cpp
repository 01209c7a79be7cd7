#include "platform/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/picture_limits.h"

// libpng reports errors through its error callback, which must not return.
// Ours notes the message and jumps back into RunPngDecode, the one function
// that calls setjmp. Between that setjmp and the jump only libpng's C frames
// and the trivially destructible callbacks below are live; every C++ object
// (the bitmap, the scratch rows, the input bytes) belongs to the caller of
// RunPngDecode, which frees the libpng structures on every path.

namespace platform {

namespace {

// Fixed texts of this reader.
constexpr const char* InvalidPng = "PNG image is not valid: %s";
constexpr const char* PngOutOfMemory = "not enough memory for the picture";

// Deflate packs at most 1032 bytes into one, so image data that would need
// more than that many times the file's size cannot be in the file: such a
// header is refused before anything is allocated.
constexpr std::uint64_t MaxDeflateRatio = 1032;

struct PngDecodeJob {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    char message[192];
    // Called once the header is known; answers the rows of a 24-bit bitmap
    // of that size (and one RGBA row for each row kept in scratch), or
    // nullptr when the memory cannot be had.
    std::uint8_t* (*prepare)(void* context, std::uint32_t width, std::uint32_t height, bool alpha, bool wholeImage,
                             std::uint8_t** scratch, std::size_t* rowBytes);
    void* context;
    std::uint32_t width, height;
    bool tooLarge;
    bool tooShort;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngDecodeJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngData(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<PngDecodeJob*>(png_get_io_ptr(png));
    if (count > job->size - job->pos) png_error(png, "unexpected end of data");
    std::memcpy(out, job->data + job->pos, count);
    job->pos += count;
}

// Composites RGBA over white into blue, green, red.
void CompositeRow(const std::uint8_t* rgba, std::uint8_t* bgr, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        const unsigned a = rgba[3], back = 255 * (255 - a) + 127;
        bgr[0] = static_cast<std::uint8_t>((rgba[2] * a + back) / 255);
        bgr[1] = static_cast<std::uint8_t>((rgba[1] * a + back) / 255);
        bgr[2] = static_cast<std::uint8_t>((rgba[0] * a + back) / 255);
    }
}

// The whole decode under one setjmp. Answers false with job.message set
// (or job.tooLarge / job.tooShort) on failure.
bool RunPngDecode(png_structp png, png_infop info, PngDecodeJob& job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &job, ReadPngData);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    job.width = width;
    job.height = height;
    // Over the picture limit: refused before the rows are allocated.
    const std::int64_t limit = MaxPicturePixels();
    if (limit > 0 && std::uint64_t{width} * height > static_cast<std::uint64_t>(limit)) {
        job.tooLarge = true;
        return false;
    }
    const std::uint64_t rawRow = 1 + (std::uint64_t{width} * png_get_channels(png, info) * bitDepth + 7) / 8;
    if (rawRow * height > (job.size - job.pos) * MaxDeflateRatio) {
        job.tooShort = true;
        return false;
    }

    // Everything to 8-bit red, green, blue and perhaps alpha.
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!alpha) png_set_bgr(png);  // straight into the bitmap's rows
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * (alpha ? 4 : 3)) png_error(png, "unexpected pixel layout");

    std::uint8_t* scratch = nullptr;
    std::size_t rowBytes = 0;
    // Interlaced pictures with alpha need every RGBA row until the last pass.
    std::uint8_t* bits = job.prepare(job.context, width, height, alpha, alpha && passes > 1, &scratch, &rowBytes);
    if (!bits) png_error(png, PngOutOfMemory);

    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!alpha) {
                png_read_row(png, bits + rowBytes * y, nullptr);
            } else {
                std::uint8_t* row = passes > 1 ? scratch + std::size_t{4} * width * y : scratch;
                png_read_row(png, row, nullptr);
                if (pass == passes - 1) CompositeRow(row, bits + rowBytes * y, width);
            }
        }
    }
    png_read_end(png, nullptr);
    return true;
}

struct PrepareContext {
    std::unique_ptr<TBitmap> bitmap;
    std::vector<std::uint8_t> scratch;
};

std::uint8_t* PrepareBitmap(void* context, std::uint32_t width, std::uint32_t height, bool alpha, bool wholeImage,
                            std::uint8_t** scratch, std::size_t* rowBytes) {
    auto* c = static_cast<PrepareContext*>(context);
    try {
        c->bitmap = std::make_unique<TBitmap>();
        c->bitmap->NewPicture(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf24bit, nullptr);
        if (alpha) c->scratch.resize(std::size_t{4} * width * (wholeImage ? height : 1));
    } catch (const std::exception&) {
        return nullptr;
    }
    *scratch = c->scratch.data();
    *rowBytes = static_cast<std::size_t>(c->bitmap->RowBytes());
    return c->bitmap->Bits();
}

// Answers the bitmap and, through consumed, how many bytes the file took.
std::unique_ptr<TBitmap> DecodePng(const std::uint8_t* data, std::size_t size, std::size_t& consumed) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) throw EInvalidGraphic(Format(InvalidPng, "not a PNG file"));
    PrepareContext context;
    PngDecodeJob job{};
    job.data = data;
    job.size = size;
    job.prepare = PrepareBitmap;
    job.context = &context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    if (!png) throw EOutOfMemory(msg::OutOfMemory);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw EOutOfMemory(msg::OutOfMemory);
    }
    // Sides up to 2^28 pass libpng's own check; the pixel count is ours.
    png_set_user_limits(png, 1u << 28, 1u << 28);
    const bool ok = RunPngDecode(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) {
        consumed = job.pos;
        return std::move(context.bitmap);
    }
    if (job.tooLarge) CheckPicturePixels(job.width, job.height);
    if (job.tooShort) throw EInvalidGraphic(Format(InvalidPng, "image data shorter than its size needs"));
    if (std::strcmp(job.message, PngOutOfMemory) == 0) throw EOutOfMemory(msg::OutOfMemory);
    throw EInvalidGraphic(Format(InvalidPng, job.message));
}

}  // namespace

bool IsPngData(TStream& stream) {
    std::uint8_t signature[8];
    const std::int64_t start = stream.Position();
    const std::int64_t n = stream.Read(signature, sizeof signature);
    stream.SetPosition(start);
    return n == 8 && png_sig_cmp(signature, 0, 8) == 0;
}

std::unique_ptr<TBitmap> LoadPngBitmap(TStream& stream) {
    const std::int64_t start = stream.Position();
    const std::int64_t size = stream.Size() - start;
    if (size < 0) throw EInvalidGraphic(Format(InvalidPng, "not a PNG file"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.ReadBuffer(bytes.data(), size);
    try {
        std::size_t consumed = 0;
        std::unique_ptr<TBitmap> bitmap = DecodePng(bytes.data(), bytes.size(), consumed);
        stream.SetPosition(start + static_cast<std::int64_t>(consumed));
        return bitmap;
    } catch (...) {
        stream.SetPosition(start);
        throw;
    }
}

std::unique_ptr<TBitmap> LoadPngBitmap(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    return LoadPngBitmap(stream);
}

void RegisterPngPictureKind() {
    TPicture::RegisterFileFormat("png", "PNG Image", "TBitmap", [] { return std::make_unique<TBitmap>(); });
}

}  // namespace platform
