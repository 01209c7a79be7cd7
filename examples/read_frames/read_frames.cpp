// Reads a GIF, prints each frame's size, position, delay and disposal, and
// writes each picture as the animation shows it to frame-N.png.
//   read_frames IN.gif [OUT_DIR]
#include <png.h>

#include <cstdio>
#include <exception>
#include <string>

#include <scribbet/scribbet.h>

// Loads one GIF and makes two passes over it. The first prints the fields stored with each frame,
// the second takes the full pictures that ComposeFrames hands to a callback and passes them to
// WritePng. A failed write is carried out of the callback in a flag and gives exit status 1, as an
// exception does; a missing argument gives 2.
static const char* DisposalName(int method) {
    switch (method) {
        case gif::fdKeep: return "keep";
        case gif::fdToBackground: return "to background";
        case gif::fdToPrevious: return "to previous";
        default: return "unspecified";
    }
}

// Composed pixels are 0xAARRGGBB words: B, G, R, A bytes in memory.
static bool WritePng(const std::string& name, const gif::TComposedPicture& picture) {
    // libpng's simplified API wants the struct zeroed and the version set before the call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(picture.Width);
    png.height = static_cast<png_uint_32>(picture.Height);
    png.format = PNG_FORMAT_BGRA;
    // The 0 after the file name keeps the samples as given, and the 0 after the pixels is the row
    // stride, which libpng then takes as tightly packed rows.
    return png_image_write_to_file(&png, name.c_str(), 0, picture.Pixels, 0, nullptr) != 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_frames IN.gif [OUT_DIR]\n");
        return 2;
    }
    const std::string outDir = argc > 2 ? argv[2] : ".";
    try {
        gif::TGIFImage image;
        // Set before the load, so that warnings raised while reading are printed too.
        image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string& message) {
            std::fprintf(stderr, "warning: %s\n", message.c_str());
        };
        image.LoadFromFile(argv[1]);
        std::printf("%s: %d x %d, %d frames (Scribbet %s)\n", argv[1], image.Width(), image.Height(),
                    image.Frames().ItemCount(), SCRIBBET_VERSION_STRING);
        for (int i = 0; i < image.Frames().ItemCount(); ++i) {
            const gif::TGIFSubImage* frame = image.Frames().FrameAt(i);
            // May be null: the delay then prints as 0 and the disposal name is the one for method
            // 0.
            const gif::TGIFGraphicControlExtension* control = frame->ControlExtension();
            std::printf("frame %d: %d x %d at %d,%d, delay %d/100 s, disposal %s\n", i, frame->ImageWidth(),
                        frame->ImageHeight(), frame->ImageLeft(), frame->ImageTop(),
                        control ? control->DelayHundredths() : 0,
                        DisposalName(control ? control->DisposalMethod() : 0));
        }
        bool written = true;
        gif::ComposeFrames(image, [&](const gif::TComposedPicture& picture) {
            const std::string name = outDir + "/frame-" + std::to_string(picture.Index) + ".png";
            written = WritePng(name, picture);
            if (!written) std::fprintf(stderr, "%s: cannot write\n", name.c_str());
            return written;
        });
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
