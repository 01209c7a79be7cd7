/*
 * Prints what a GIF file contains, as text or as one JSON object. Both reports first run
 * LoadForInfo, which reads as much of the image as it can, collects the warnings, and frees each
 * frame's pixels while ImageFrames remembers that the frame had some. They then walk the same
 * header, colour tables, frames and extensions, so a fact added to one report usually belongs in
 * the other too. A read error does not stop the report: what was read is printed first, and the
 * error then decides the exit status.
 */
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace cli {

namespace {
const char* YesNo(bool b) { return b ? "yes" : "no"; }

// Any value without a case of its own still gets a name, so both reports can print the number and
// the name side by side for whatever the file holds.
const char* DisposalName(int d) {
    switch (d) {
        case gif::fdUnspecified: return "unspecified";
        case gif::fdKeep: return "keep";
        case gif::fdToBackground: return "to background";
        case gif::fdToPrevious: return "to previous";
        default: return "reserved";
    }
}

// Printable bytes as they are, others as \xNN; long texts are cut.
std::string Printable(const std::string& text, std::size_t limit = 200) {
    // The limit counts input bytes, not output characters: 200 unprintable bytes become 800
    // characters, followed by "..." if more bytes remain.
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The backslash and the quote are escaped too (a quote becomes \x22), so text printed
        // between quotes cannot seem to end early and an escape cannot be confused with the file's
        // own characters.
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

// Answers the three characters after the letters, so "GIF89a" gives "89a". A found version has at
// least three characters, so "?" cannot be mistaken for one; RunInfoJson relies on this to write
// null.
std::string FileVersion(const InputBytes& input) {
    // The signature stands at the start or four bytes in, as the reader accepts.
    for (std::size_t at : {std::size_t{0}, std::size_t{4}}) {
        // Tested for each offset before the bytes are copied: offset 0 needs 6 bytes and offset 4
        // needs 10.
        if (input.Size() >= at + 6) {
            std::string sig(reinterpret_cast<const char*>(input.Data()) + at, 6);
            if ((sig[0] | 0x20) == 'g' && (sig[1] | 0x20) == 'i' && (sig[2] | 0x20) == 'f')
                return Printable(sig.substr(3));
        }
    }
    return "?";
}

// The first cast that succeeds chooses the line, and a type matching none of them is shown by its
// label byte. ext must not be null, because the last branch reads through it. JsonExtension tests
// the same types in the same order.
void PrintExtension(std::FILE* out, gif::TGIFExtension* ext) {
    if (auto* gce = dynamic_cast<gif::TGIFGraphicControlExtension*>(ext)) {
        std::fprintf(out, "    graphic control: delay %u (1/100 s), disposal %u (%s), transparent %s",
                     gce->DelayHundredths(), gce->DisposalMethod(), DisposalName(gce->DisposalMethod()),
                     YesNo(gce->HasTransparency()));
        // The index is printed only when the transparency flag is set, since it selects no colour
        // otherwise.
        if (gce->HasTransparency()) std::fprintf(out, " (index %u)", gce->TransparentIndex());
        std::fprintf(out, ", user input %s\n", YesNo(gce->WaitsForInput()));
    } else if (auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(ext)) {
        // The identity is a run of bytes taken from the file, not text ending in a zero, so it is
        // copied by its range and then made printable.
        std::string id(loop->Identity.begin(), loop->Identity.end());
        std::fprintf(out, "    looping (%s): loop count %u%s", Printable(id).c_str(), loop->LoopCount,
                     loop->LoopCount == 0 ? " (for ever)" : "");
        if (loop->BufferBytes) std::fprintf(out, ", buffer %u bytes", loop->BufferBytes);
        std::fprintf(out, "\n");
    } else if (auto* app = dynamic_cast<gif::TGIFUnknownAppExtension*>(ext)) {
        std::string id(app->Identity.begin(), app->Identity.end());
        std::size_t bytes = 0;
        // Sums the data bytes alone; the length byte that precedes each sub-block in the file is
        // not counted.
        for (const auto& b : app->RawBlocks) bytes += b.BlockData.size();
        std::fprintf(out, "    application \"%s\": %zu sub-blocks, %zu bytes\n", Printable(id).c_str(),
                     app->RawBlocks.size(), bytes);
    } else if (auto* comment = dynamic_cast<gif::TGIFCommentExtension*>(ext)) {
        std::fprintf(out, "    comment: %zu line(s)\n", comment->CommentLines.size());
        for (const auto& line : comment->CommentLines) std::fprintf(out, "      \"%s\"\n", Printable(line).c_str());
    } else if (auto* text = dynamic_cast<gif::TGIFTextExtension*>(ext)) {
        std::fprintf(out, "    plain text: %zu line(s)\n", text->TextLines.size());
        for (const auto& line : text->TextLines) std::fprintf(out, "      \"%s\"\n", Printable(line).c_str());
    } else {
        std::fprintf(out, "    extension 0x%02X\n", ext->ExtensionLabel());
    }
}

// JSON for info --json. Strings keep every byte: printable ASCII as it is,
// the rest as \u00XX (a byte above 0x7F read as Latin-1), so the output is
// valid UTF-8 whatever the file holds.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out += hex;
        }
    }
    return out + "\"";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

// An empty list gives "[]"; the separator goes before every item but the first, so no comma
// trails, which JSON would refuse.
std::string JsonLines(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? ", " : "") + JsonString(lines[i]);
    return out + "]";
}

// Answers one complete JSON object. The "type" value tells a reader which other keys to expect,
// and the caller adds the commas between objects.
std::string JsonExtension(gif::TGIFExtension* ext) {
    // Holds only numbers and fixed words, whose length is bounded. Text from the file is joined as
    // std::string instead, since one byte can grow to six characters when escaped.
    char buf[256];
    if (auto* gce = dynamic_cast<gif::TGIFGraphicControlExtension*>(ext)) {
        // Kept as text so that the same %s can write either a number or a bare null; quotes around
        // it would turn both into strings.
        std::string transparent = gce->HasTransparency() ? std::to_string(gce->TransparentIndex()) : "null";
        std::snprintf(buf, sizeof buf,
                      "{\"type\": \"graphic_control\", \"delay\": %u, \"disposal\": %u, \"disposal_name\": \"%s\", "
                      "\"transparent_index\": %s, \"user_input\": %s}",
                      gce->DelayHundredths(), gce->DisposalMethod(), DisposalName(gce->DisposalMethod()),
                      transparent.c_str(), JsonBool(gce->WaitsForInput()));
        return buf;
    }
    if (auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(ext)) {
        // Holds the tail of the object, from the comma after the identity to the closing brace;
        // the return below puts the head and the identity before it.
        std::snprintf(buf, sizeof buf, ", \"loop_count\": %u, \"buffer_bytes\": %u}", loop->LoopCount,
                      loop->BufferBytes);
        return "{\"type\": \"looping\", \"identity\": " +
               JsonString(std::string(loop->Identity.begin(), loop->Identity.end())) + buf;
    }
    if (auto* app = dynamic_cast<gif::TGIFUnknownAppExtension*>(ext)) {
        std::size_t bytes = 0;
        for (const auto& b : app->RawBlocks) bytes += b.BlockData.size();
        std::snprintf(buf, sizeof buf, ", \"sub_blocks\": %zu, \"bytes\": %zu}", app->RawBlocks.size(), bytes);
        return "{\"type\": \"application\", \"identity\": " +
               JsonString(std::string(app->Identity.begin(), app->Identity.end())) + buf;
    }
    if (auto* comment = dynamic_cast<gif::TGIFCommentExtension*>(ext))
        return "{\"type\": \"comment\", \"lines\": " + JsonLines(comment->CommentLines) + "}";
    if (auto* text = dynamic_cast<gif::TGIFTextExtension*>(ext))
        return "{\"type\": \"plain_text\", \"lines\": " + JsonLines(text->TextLines) + "}";
    return "{\"type\": \"unknown\", \"label\": " + std::to_string(ext->ExtensionLabel()) + "}";
}

// The frames that held an image when read: their pixels are released as
// soon as each is read (nothing here shows them), so that a file of many
// large frames takes one frame's memory, not all of theirs.
class ImageFrames {
public:
    // Stores the address only. The frames belong to the image, so the image must outlive this set
    // and keep its frames where they are.
    void Add(const gif::TGIFSubImage* frame) { frames_.insert(frame); }
    // A frame counts if it was noted while being read or still holds pixels now. The second test
    // covers a frame with an image that never reached Add.
    bool Has(const gif::TGIFSubImage* frame) const { return frames_.count(frame) != 0 || !frame->IsEmpty(); }

private:
    std::unordered_set<const gif::TGIFSubImage*> frames_;
};

// Reads the image as far as it goes; answers the error that stopped it, if
// any. The warnings met are collected on the way.
std::string LoadForInfo(const InputBytes& input, const ReadOptions& options, gif::TGIFImage& image,
                        std::vector<std::string>& warnings, ImageFrames& withImage) {
    // The limits and both handlers must be in place before LoadFromStream, as they act while the
    // file is being read.
    options.ApplyTo(image);
    // This handler and the one below hold references to the caller's objects and stay set on the
    // image after the return, so those objects must live as long as the image may still call them.
    image.OnGIFWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string& message) {
        warnings.push_back(message);
    };
    OnEachFrameRead(image, [&withImage](gif::TGIFSubImage& frame) {
        withImage.Add(&frame);
        // Once the pixels are gone, IsEmpty alone can no longer tell this frame from one with only
        // extensions; the note made just before keeps that fact.
        frame.ReleasePixels();
    });
    platform::TReadOnlyMemoryStream stream(input.Data(), input.Size());
    try {
        image.LoadFromStream(stream);
    } catch (const std::exception& e) {
        // The frames read before the error stay in image, and the callers go on to report them.
        return e.what();
    }
    return {};
}
}  // namespace

int RunInfo(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
            std::FILE* err) {
    gif::TGIFImage image;
    std::vector<std::string> warnings;
    ImageFrames withImage;
    // Not acted on until the end, so a damaged file still shows everything read before the damage.
    const std::string error = LoadForInfo(input, options, image, warnings, withImage);

    const gif::TGIFHeader& header = image.FileHeader();
    const gif::TGIFGlobalColorMap& global = header.GlobalColorMap();
    std::fprintf(out, "file: %s (%zu bytes)\n", Printable(name).c_str(), input.Size());
    std::fprintf(out, "version: %s\n", FileVersion(input).c_str());
    std::fprintf(out, "logical screen: %d x %d\n", header.ScreenWidth(), header.ScreenHeight());
    // Bits 4 to 6 hold the number of bits less one: for packed fields 0xF7, (0xF7 >> 4) & 7 is 7,
    // which prints as 8 bits.
    std::fprintf(out, "color resolution: %d bits\n", ((header.PackedFields() >> 4) & 7) + 1);
    if (global.EntryCount() > 0)
        std::fprintf(out, "global color table: %d entries, sorted %s\n", global.EntryCount(),
                     YesNo((header.PackedFields() & 0x08) != 0));
    else
        std::fprintf(out, "global color table: none\n");
    std::fprintf(out, "background: index %u", header.BackgroundIndex());
    // The index comes from the file and may lie past the table. With no global table the count is
    // 0, so this is false for every index.
    if (header.BackgroundIndex() < global.EntryCount()) {
        // Entries are three bytes each, red, green, blue: index 2 starts at byte 6.
        const std::uint8_t* e = global.ColorEntries() + header.BackgroundIndex() * 3;
        std::fprintf(out, " (rgb %u %u %u)", e[0], e[1], e[2]);
    }
    std::fprintf(out, "\naspect: %u\n", header.AspectRatio());
    std::fprintf(out, "frames: %d\n", image.Frames().ItemCount());

    for (int i = 0; i < image.Frames().ItemCount(); ++i) {
        gif::TGIFSubImage* frame = image.Frames().FrameAt(i);
        std::fprintf(out, "frame %d:", i);
        // Asks withImage and not IsEmpty, because the loading has already released the pixels.
        if (!withImage.Has(frame)) {
            std::fprintf(out, " extensions only\n");
        } else {
            std::fprintf(out, " bounds %d,%d %d x %d, interlaced %s, local color table ", frame->ImageLeft(),
                         frame->ImageTop(), frame->ImageWidth(), frame->ImageHeight(), YesNo(frame->IsInterlaced()));
            if (frame->LocalColorMap().EntryCount() > 0)
                std::fprintf(out, "%d entries", frame->LocalColorMap().EntryCount());
            else
                std::fprintf(out, "none");
            std::fprintf(out, ", transparent %s", YesNo(frame->IsTransparent()));
            // The index is read through the control extension, so that pointer is tested as well
            // as the flag.
            if (frame->IsTransparent() && frame->ControlExtension())
                std::fprintf(out, " (index %u)", frame->ControlExtension()->TransparentIndex());
            std::fprintf(out, "\n");
        }
        // Runs for both sorts of frame, as a frame without an image can still carry extensions.
        for (int k = 0; k < frame->ExtensionBlocks().ItemCount(); ++k)
            PrintExtension(out, frame->ExtensionBlocks().ExtensionAt(k));
    }
    std::fprintf(out, "warnings: %zu\n", warnings.size());
    for (const auto& w : warnings) std::fprintf(out, "  %s\n", w.c_str());
    if (!error.empty()) {
        // Pushes the buffered report out before the message goes to err, so the two appear in
        // order when both streams end up in the same place.
        std::fflush(out);
        return Fail(err, InputName(name), error);
    }
    return 0;
}

// The same facts as RunInfo, as one JSON object; the key names are part of
// the tool's interface (the manual page lists them).
int RunInfoJson(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
                std::FILE* err) {
    gif::TGIFImage image;
    std::vector<std::string> warnings;
    ImageFrames withImage;
    const std::string error = LoadForInfo(input, options, image, warnings, withImage);

    const gif::TGIFHeader& header = image.FileHeader();
    const gif::TGIFGlobalColorMap& global = header.GlobalColorMap();
    std::string version = FileVersion(input);
    // The strings made inside the call live until fprintf returns, which is long enough for their
    // c_str() pointers.
    std::fprintf(out, "{\n  \"file\": %s,\n  \"bytes\": %zu,\n  \"version\": %s,\n", JsonString(name).c_str(),
                 input.Size(), version == "?" ? "null" : JsonString(version).c_str());
    std::fprintf(out, "  \"screen\": {\"width\": %d, \"height\": %d, \"color_resolution\": %d, ", header.ScreenWidth(),
                 header.ScreenHeight(), ((header.PackedFields() >> 4) & 7) + 1);
    std::fprintf(out, "\"background_index\": %u, \"background_rgb\": ", header.BackgroundIndex());
    // Same bounds test as in RunInfo, but the key is always written, with null when the index has
    // no entry, so the object keeps its shape.
    if (header.BackgroundIndex() < global.EntryCount()) {
        const std::uint8_t* e = global.ColorEntries() + header.BackgroundIndex() * 3;
        std::fprintf(out, "[%u, %u, %u]", e[0], e[1], e[2]);
    } else {
        std::fprintf(out, "null");
    }
    std::fprintf(out, ", \"aspect\": %u},\n  \"tables\": {\"global\": ", header.AspectRatio());
    if (global.EntryCount() > 0)
        std::fprintf(out, "{\"entries\": %d, \"sorted\": %s}", global.EntryCount(),
                     JsonBool((header.PackedFields() & 0x08) != 0));
    else
        std::fprintf(out, "null");
    std::fprintf(out, ", \"local\": [");
    const int count = image.Frames().ItemCount();
    // The comma cannot depend on i, because frames are skipped: if only frames 1 and 3 have
    // tables, the first item written is frame 1.
    bool first = true;
    for (int i = 0; i < count; ++i) {
        gif::TGIFSubImage* frame = image.Frames().FrameAt(i);
        // A separate pass over the frames, since "tables" is written in full before "frames"
        // begins. The same count shows up again below as each frame's "local_table".
        if (!withImage.Has(frame) || frame->LocalColorMap().EntryCount() == 0) continue;
        std::fprintf(out, "%s{\"frame\": %d, \"entries\": %d}", first ? "" : ", ", i,
                     frame->LocalColorMap().EntryCount());
        first = false;
    }
    std::fprintf(out, "]},\n  \"frames\": [");
    for (int i = 0; i < count; ++i) {
        gif::TGIFSubImage* frame = image.Frames().FrameAt(i);
        std::fprintf(out, "%s\n    {\"index\": %d, \"image\": %s", i ? "," : "", i, JsonBool(withImage.Has(frame)));
        // A frame without an image gets only "index", "image" and "extensions"; readers must test
        // "image" before using the other keys.
        if (withImage.Has(frame)) {
            std::fprintf(out, ", \"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d, \"interlaced\": %s",
                         frame->ImageLeft(), frame->ImageTop(), frame->ImageWidth(), frame->ImageHeight(),
                         JsonBool(frame->IsInterlaced()));
            const int local = frame->LocalColorMap().EntryCount();
            std::fprintf(out, ", \"local_table\": %s", local > 0 ? std::to_string(local).c_str() : "null");
            // Stays null when the frame is not transparent or has no control extension to take the
            // index from.
            std::string transparent = "null";
            if (frame->IsTransparent() && frame->ControlExtension())
                transparent = std::to_string(frame->ControlExtension()->TransparentIndex());
            std::fprintf(out, ", \"transparent\": %s, \"transparent_index\": %s", JsonBool(frame->IsTransparent()),
                         transparent.c_str());
        }
        std::fprintf(out, ",\n     \"extensions\": [");
        for (int k = 0; k < frame->ExtensionBlocks().ItemCount(); ++k)
            std::fprintf(out, "%s%s", k ? ", " : "", JsonExtension(frame->ExtensionBlocks().ExtensionAt(k)).c_str());
        std::fprintf(out, "]}");
    }
    // With no frames the line break is left out and the list closes as "[]". The error is written
    // here as a string or null, and again to err below.
    std::fprintf(out, "%s],\n  \"warnings\": %s,\n  \"error\": %s\n}\n", count ? "\n  " : "",
                 JsonLines(warnings).c_str(), error.empty() ? "null" : JsonString(error).c_str());
    if (!error.empty()) {
        std::fflush(out);
        return Fail(err, InputName(name), error);
    }
    return 0;
}

}  // namespace cli
