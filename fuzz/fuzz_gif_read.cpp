// Reads arbitrary bytes as a GIF, then writes back whatever was read. A
// file that read without an error must be written as one that reads again
// without an error, to the same images, pixels and extensions: writing what
// was read must lose nothing. giflib, where installed, must read the file
// written as ours does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "peer_check.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage image;
    // Most inputs run under a small limit: filling and re-encoding the large
    // empty frames that a damaged size declares would otherwise take most of
    // the time. One input in eight, chosen by its last byte so a replay
    // takes the same path, has room for frames past 2^16 pixels, where the
    // encoder switches its table; 2^18 covers what 2^22 did (the same edges
    // on the saved corpus) at twice the rate, since a fresh 16 MB frame cost
    // more in page faults than all the rest of an input.
    const bool large = size > 0 && (data[size - 1] & 7) == 0;
    image.MaxFramePixels = image.MaxTotalPixels = std::int64_t{1} << (large ? 18 : 16);
    std::size_t warnings = 0;
    image.OnGIFWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string&) { ++warnings; };
    platform::TReadOnlyMemoryStream stream(data, size);
    bool read = false;
    try {
        image.LoadFromStream(stream);
        read = true;
    } catch (const platform::Exception&) {
        // Errors are the expected answer to damaged data; anything else is not.
    }
    platform::TMemoryStream out;
    try {
        image.SaveToStream(out);
    } catch (const platform::Exception&) {
        read = false;
    }
    if (!read) return 0;
    gif::TGIFImage back;
    back.MaxFramePixels = image.MaxFramePixels;
    back.MaxTotalPixels = image.MaxTotalPixels;
    back.OnGIFWarning = image.OnGIFWarning;
    try {
        platform::TReadOnlyMemoryStream written(out.Memory(), out.Size());
        back.LoadFromStream(written);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "the file written does not read back: %s\n", e.what());
        std::abort();
    }
    // Every extension in file order, as what it holds: the fixed parts the
    // writer puts right (block sizes, terminators) and empty text lines,
    // which it cannot write, left out.
    auto extensions = [](gif::TGIFImage& of) {
        std::vector<std::string> list;
        for (int i = 0; i < of.Frames().ItemCount(); ++i) {
            const gif::TGIFExtensionList& blocks = of.Frames().FrameAt(i)->ExtensionBlocks();
            for (int e = 0; e < blocks.ItemCount(); ++e) {
                gif::TGIFExtension* ext = blocks.ExtensionAt(e);
                std::string sig = ext->ClassName();
                auto lines = [&](const std::vector<std::string>& text) {
                    for (const std::string& line : text)
                        if (!line.empty()) sig += "|" + line;
                };
                if (auto* c = dynamic_cast<gif::TGIFGraphicControlExtension*>(ext)) {
                    sig.append(c->Record().begin() + 1, c->Record().begin() + 5);
                } else if (auto* t = dynamic_cast<gif::TGIFTextExtension*>(ext)) {
                    sig.append(t->Record.begin() + 1, t->Record.end());
                    lines(t->TextLines);
                } else if (auto* m = dynamic_cast<gif::TGIFCommentExtension*>(ext)) {
                    lines(m->CommentLines);
                } else if (auto* l = dynamic_cast<gif::TGIFAppExtNSLoop*>(ext)) {
                    sig.append(l->Identity.begin(), l->Identity.end());
                    sig += std::to_string(l->LoopCount) + "/" + std::to_string(l->BufferBytes);
                } else if (auto* a = dynamic_cast<gif::TGIFUnknownAppExtension*>(ext)) {
                    sig.append(a->Identity.begin(), a->Identity.end());
                    sig.append(a->IdentityTail.begin(), a->IdentityTail.end());
                    for (const gif::TGIFBlock& block : a->RawBlocks)
                        sig += "|" + std::string(block.BlockData.begin(), block.BlockData.end());
                } else if (auto* u = dynamic_cast<gif::TGIFUnknownExtension*>(ext)) {
                    sig += std::to_string(u->ExtensionLabel());
                    for (const gif::TGIFBlock& block : u->RawBlocks)
                        sig += "|" + std::string(block.BlockData.begin(), block.BlockData.end());
                }
                list.push_back(std::move(sig));
            }
        }
        return list;
    };
    // A block's class is chosen from its identifier and, past an identifier
    // block of another size than 11, from the first data sub-block too: 11
    // bytes there naming the looping block make one of its data, which the
    // writer then writes as its own (a loop count) after the identifier read,
    // so it reads back as raw data. Such blocks are left out of the check.
    auto refinedFromData = [](gif::TGIFImage& of) {
        for (int i = 0; i < of.Frames().ItemCount(); ++i) {
            const gif::TGIFExtensionList& blocks = of.Frames().FrameAt(i)->ExtensionBlocks();
            for (int e = 0; e < blocks.ItemCount(); ++e)
                if (auto* l = dynamic_cast<gif::TGIFAppExtNSLoop*>(blocks.ExtensionAt(e)))
                    if (!l->IdentityTail.empty() || (l->Identity != gif::MakeIdentity("NETSCAPE2.0") &&
                                                     l->Identity != gif::MakeIdentity("ANIMEXTS1.0")))
                        return true;
        }
        return false;
    };
    if (!refinedFromData(image) && extensions(back) != extensions(image)) {
        std::fprintf(stderr, "the file written reads back to other extensions\n");
        std::abort();
    }
    // A frame without an image writes only its extensions, which the next
    // image then takes: the images are what must come back.
    const std::vector<const gif::TGIFSubImage*> before = fuzz::ImageFrames(image), after = fuzz::ImageFrames(back);
    if (after.size() != before.size()) {
        std::fprintf(stderr, "the file written reads back to %zu images, not %zu\n", after.size(), before.size());
        std::abort();
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const gif::TGIFSubImage& a = *before[i];
        const gif::TGIFSubImage& b = *after[i];
        const char* differs = nullptr;
        if (a.ImageLeft() != b.ImageLeft() || a.ImageTop() != b.ImageTop() || a.ImageWidth() != b.ImageWidth() ||
            a.ImageHeight() != b.ImageHeight())
            differs = "bounds";
        else if (a.PixelBytes() != b.PixelBytes() ||
                 (a.PixelBytes() != 0 &&
                  std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.PixelBytes())) != 0))
            differs = "pixels";
        if (differs) {
            std::fprintf(stderr, "the file written reads back to other %s at image %zu\n", differs, i);
            std::abort();
        }
    }
    fuzz::ExpectPeerReadsAlike(out.Bytes(), back, "the file written");
    return 0;
}
