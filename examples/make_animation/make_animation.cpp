// Draws a ball bouncing across a few bitmaps, makes them an animation,
// optimises it and saves it.
//   make_animation OUT.gif
#include <cstdio>
#include <exception>
#include <fstream>

#include <scribbet/scribbet.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_animation OUT.gif\n");
        return 2;
    }
    try {
        gif::TGIFImage image;
        const int frames = 8;
        for (int i = 0; i < frames; ++i) {
            platform::TBitmap bitmap(96, 64);
            platform::TCanvas& canvas = bitmap.Canvas();
            canvas.Brush.Color = platform::clWhite;
            canvas.FillRect({0, 0, 96, 64});
            canvas.Pen.Color = platform::clBlack;
            canvas.Brush.Color = platform::clRed;
            const int x = 4 + i * 10, y = i % 2 ? 30 : 8;
            canvas.Ellipse(x, y, x + 24, y + 24);
            gif::AddAnimationFrame(image, bitmap, gif::FrameDelayFor(frames));
        }
        // One colour table, borders trimmed: the image as the pad exports it.
        gif::FinishExportImage(image);
        // The optimiser answers the smallest file showing the same pictures.
        gif::TShrinkResult shrunk = gif::ShrinkImage(image, {});
        std::ofstream out(argv[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(shrunk.Bytes.data()), static_cast<std::streamsize>(shrunk.Bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write\n", argv[1]);
            return 1;
        }
        std::printf("%s: %d frames in, %d out, %zu bytes\n", argv[1], shrunk.FramesIn, shrunk.FramesOut,
                    shrunk.Bytes.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
