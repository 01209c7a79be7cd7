/*
 * Turns JPEG bytes into a 24-bit bitmap and bitmaps into JPEG bytes, and wraps both in a picture
 * class that keeps the compressed bytes next to the decoded picture. DecodeJPEG and EncodeJPEG
 * each set up a heap state and a guard, then call RunDecode or RunEncode, which do the coding and
 * report a libjpeg failure by returning false with a code left in the state; the caller then
 * throws. TJPEGImage loads and assigns bitmaps through these two functions and changes its members
 * after they have succeeded.
 */
#include "platform/jpeg.h"
#include "platform/picture_limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

// libjpeg reports errors by calling error_exit, which by default ends the
// process. Ours jumps back into the frame that started the work. Only
// trivially destructible objects live in the frames between setjmp and the
// jump (the Run* functions below and libjpeg's own C frames); the C++
// objects are owned by the callers of those functions.

namespace platform {

namespace {

// pub must stay the first member: libjpeg holds only a pointer to it, and the handlers cast that
// pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code;
};

// Saves the message code before jumping, because RunDecode or RunEncode then returns false from
// its setjmp line and the caller builds the exception from this code.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    std::longjmp(err->jump, 1);
}

// Warnings that mean the picture would be partly invented fail the load.
void EmitMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings, the rest trace messages. ErrorExit does not return, so the
    // listed cases do not fall through to the count below.
    if (level >= 0) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    switch (err->pub.msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC: ErrorExit(cinfo);
        default: ++err->pub.num_warnings;
    }
}

// Left empty so that libjpeg prints nothing to stderr.
void OutputMessage(j_common_ptr) {}

// jpeg_std_error fills in the whole table of handlers, so it has to run before the three
// replacements.
void InitErrors(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.code = 0;
}

[[noreturn]] void RaiseJPEG(int code) { throw EJPEG(Format(msg::JPEGError, code)); }

// Upper bound for libjpeg's own working memory (whole-image coefficient
// buffers of progressive files).
constexpr long MaxLibjpegMemory = 1024L * 1024 * 1024;

// Lives on the heap, owned by DecodeJPEG, so its values are still defined after a longjmp, unlike
// changed locals of the function that called setjmp.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created;
    // Over the picture limit, with the declared size.
    bool tooLarge = false;
    std::uint64_t width = 0, height = 0;
};

// A function of its own, so that the temporary unique_ptr is gone before the next libjpeg call,
// which may jump.
void MakeBitmap(std::unique_ptr<TBitmap>* out, int width, int height) {
    *out = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
}

// One row of libjpeg output (gray, RGB or CMYK) to blue, green, red.
void ConvertRow(const JSAMPLE* in, std::uint8_t* out, int width, int components, bool invertedCMYK) {
    for (int x = 0; x < width; ++x, out += 3) {
        if (components == 1) {
            out[0] = out[1] = out[2] = in[x];
        } else if (components == 3) {
            const JSAMPLE* p = in + 3 * x;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        } else {
            const JSAMPLE* p = in + 4 * x;
            int c = p[0], m = p[1], y = p[2], k = p[3];
            // Adobe writes CMYK inverted (0 = full ink).
            if (!invertedCMYK) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            // The values now count missing ink, so each colour is its ink's remainder scaled by
            // that of black. Plain CMYK 255, 0, 0, 0 has become 0, 255, 255, 255 and gives blue
            // 255, green 255, red 0, which is cyan.
            out[0] = static_cast<std::uint8_t>(y * k / 255);
            out[1] = static_cast<std::uint8_t>(m * k / 255);
            out[2] = static_cast<std::uint8_t>(c * k / 255);
        }
    }
}

bool RunDecode(DecodeState& st, const std::uint8_t* data, std::size_t size, std::unique_ptr<TBitmap>* out,
               bool* grayscale) {
    jpeg_decompress_struct& cinfo = st.cinfo;
    // Must precede the first libjpeg call. A later error comes back here with 1 and ends the
    // function; created then tells the guard whether there is a decoder to destroy.
    if (setjmp(st.err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    st.created = true;
    // The memory manager exists only after jpeg_create_decompress, so the cap cannot be set
    // earlier.
    cinfo.mem->max_memory_to_use = MaxLibjpegMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Over the picture limit: refused before any pixel memory is taken (the
    // caller raises the limit's message).
    const std::int64_t limit = MaxPicturePixels();
    // Widened to 64 bits: 65500 by 65500 is 4290250000, more than an int holds. A limit of 0 or
    // less switches this test off.
    if (limit > 0 && std::int64_t{cinfo.image_width} * cinfo.image_height > limit) {
        st.width = cinfo.image_width;
        st.height = cinfo.image_height;
        st.tooLarge = true;
        return false;
    }
    if (cinfo.image_width > static_cast<JDIMENSION>(MaxJPEGSide) ||
        cinfo.image_height > static_cast<JDIMENSION>(MaxJPEGSide)) {
        st.err.code = JERR_IMAGE_TOO_BIG;
        return false;
    }
    *grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    int components = 3;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        components = 1;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        // libjpeg converts YCCK to CMYK but not to RGB, so ConvertRow does the last step.
        cinfo.out_color_space = JCS_CMYK;
        components = 4;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&cinfo);
    // ConvertRow and the row buffer both count on this number of samples per pixel.
    if (cinfo.output_components != components) {
        st.err.code = JERR_CONVERSION_NOTIMPL;
        return false;
    }
    int width = static_cast<int>(cinfo.output_width);
    int height = static_cast<int>(cinfo.output_height);
    MakeBitmap(out, width, height);
    // Taken from libjpeg's image pool, so destroying cinfo frees it even after a jump, which would
    // skip a vector's destructor. A row of 100 CMYK pixels needs 400 samples.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
            st.err.code = JERR_INPUT_EOF;
            return false;
        }
        ConvertRow(row[0], (*out)->ScanLine(y), width, components, cinfo.saw_Adobe_marker);
    }
    // Not finishing: what follows the last row (normally only the end
    // marker) is not needed, so a file that lacks it still loads.
    return true;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created;
};

// Red, green, blue of one bitmap row.
void RowToRGB(const TBitmap& bitmap, int y, JSAMPLE* out) {
    int width = bitmap.Width();
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
        const std::uint8_t* in = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    for (int x = 0; x < width; ++x, out += 3) {
        TColor c = bitmap.PixelColor(x, y);
        out[0] = static_cast<JSAMPLE>(GetRValue(c));
        out[1] = static_cast<JSAMPLE>(GetGValue(c));
        out[2] = static_cast<JSAMPLE>(GetBValue(c));
    }
}

bool RunEncode(EncodeState& st, const TBitmap& bitmap, int quality, unsigned char** outBuffer, unsigned long* outSize,
               JSAMPLE* rowBuffer) {
    jpeg_compress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump)) return false;
    jpeg_create_compress(&cinfo);
    st.created = true;
    // The caller's buffer pointer starts as null, so libjpeg allocates the output itself and grows
    // it as needed; pointer and size are final after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, outBuffer, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Depends on in_color_space, so that is set first. The quality follows because the defaults
    // include one of their own.
    jpeg_set_defaults(&cinfo);
    // TRUE caps the quantisation values at 255, which baseline JPEG requires.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {rowBuffer};
    while (cinfo.next_scanline < cinfo.image_height) {
        RowToRGB(bitmap, static_cast<int>(cinfo.next_scanline), rowBuffer);
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

std::unique_ptr<TBitmap> DecodeJPEG(const std::uint8_t* data, std::size_t size, bool* grayscale) {
    static const std::uint8_t none = 0;
    // An empty vector may give a null pointer. Pointing at one static byte with size 0 lets
    // libjpeg report the empty input through the normal error path.
    if (!data) {
        data = &none;
        size = 0;
    }
    auto st = std::make_unique<DecodeState>();
    std::memset(&st->cinfo, 0, sizeof st->cinfo);
    st->created = false;
    InitErrors(st->err);
    // Set before the decoder is created, since jpeg_create_decompress can already report an error
    // through it.
    st->cinfo.err = &st->err.pub;
    // Declared after st, so its destructor runs while the state still exists, on a normal return
    // as well as on an exception.
    struct Guard {
        DecodeState& s;
        ~Guard() {
            if (s.created) jpeg_destroy_decompress(&s.cinfo);
        }
    } guard{*st};
    std::unique_ptr<TBitmap> bitmap;
    bool gray = false;
    if (!RunDecode(*st, data, size, &bitmap, &gray)) {
        if (st->tooLarge) CheckPicturePixels(st->width, st->height);
        RaiseJPEG(st->err.code);
    }
    if (grayscale) *grayscale = gray;
    return bitmap;
}

std::vector<std::uint8_t> EncodeJPEG(const TBitmap& bitmap, int quality) {
    auto st = std::make_unique<EncodeState>();
    std::memset(&st->cinfo, 0, sizeof st->cinfo);
    st->created = false;
    InitErrors(st->err);
    st->cinfo.err = &st->err.pub;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Holds the buffer by reference because the pointer is still null here and libjpeg sets it
    // later. libjpeg allocates with malloc, hence free.
    struct Guard {
        EncodeState& s;
        unsigned char*& buffer;
        ~Guard() {
            if (s.created) jpeg_destroy_compress(&s.cinfo);
            std::free(buffer);
        }
    } guard{*st, buffer};
    // At least one pixel wide, so row.data() points at real storage even for a width of 0, which
    // libjpeg then refuses as an empty image.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(std::max(bitmap.Width(), 1)) * 3);
    if (!RunEncode(*st, bitmap, quality, &buffer, &size, row.data())) RaiseJPEG(st->err.code);
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

// --- TJPEGImage ---

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::Empty() const { return !bitmap_ || bitmap_->Empty(); }
int TJPEGImage::Width() const { return bitmap_ ? bitmap_->Width() : 0; }
int TJPEGImage::Height() const { return bitmap_ ? bitmap_->Height() : 0; }

void TJPEGImage::SetCompressionQuality(int value) { quality_ = std::clamp(value, 1, 100); }

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    std::int64_t remaining = stream.Size() - stream.Position();
    std::vector<std::uint8_t> data;
    if (remaining > 0) {
        try {
            data.resize(static_cast<std::size_t>(remaining));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(msg::OutOfMemory);
        }
        stream.ReadBuffer(data.data(), remaining);
    }
    bool gray = false;
    std::unique_ptr<TBitmap> bitmap = DecodeJPEG(data.data(), data.size(), &gray);
    data_ = std::move(data);
    bitmap_ = std::move(bitmap);
    grayscale_ = gray;
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TJPEGImage::SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) {
    if (bitmap_) bitmap_->SaveToClipboardFormat(format, data, palette);
}

void TJPEGImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        data_.clear();
        bitmap_.reset();
        grayscale_ = false;
        Changed(this);
        return;
    }
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
        // The bitmap is duplicated before any member changes, so a failure there leaves this image
        // whole.
        std::unique_ptr<TBitmap> copy;
        if (jpeg->bitmap_) {
            copy = std::make_unique<TBitmap>();
            copy->Assign(jpeg->bitmap_.get());
        }
        data_ = jpeg->data_;
        bitmap_ = std::move(copy);
        grayscale_ = jpeg->grayscale_;
        quality_ = jpeg->quality_;
        Changed(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        if (bitmap->Empty()) {
            Assign(nullptr);
            return;
        }
        // Shows what a reload of the saved data would show.
        std::vector<std::uint8_t> data = EncodeJPEG(*bitmap, quality_);
        std::unique_ptr<TBitmap> decoded = DecodeJPEG(data.data(), data.size());
        data_ = std::move(data);
        bitmap_ = std::move(decoded);
        // RunEncode feeds three components even for a bitmap holding only greys, so the data is
        // not single-channel.
        grayscale_ = false;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(bitmap_.get());
        return;
    }
    TGraphic::AssignTo(dest);
}

}  // namespace platform
