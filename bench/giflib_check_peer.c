/* The same job as `scribbet-gif check FILE`, done with giflib: decode every
 * frame (DGifSlurp) and print each frame's FNV-1a hash of its colour
 * indices. A reference peer for timing the command with /usr/bin/time or
 * getrusage; it is not part of the product. */
#include <gif_lib.h>
#include <inttypes.h>
#include <stdio.h>

static uint64_t Fnv1a(const unsigned char* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: giflib-check-peer FILE\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (!gif) {
        fprintf(stderr, "error: %s\n", GifErrorString(error));
        return 1;
    }
    int rc = 0;
    if (DGifSlurp(gif) != GIF_OK) {
        fprintf(stderr, "error: %s\n", GifErrorString(gif->Error));
        rc = 1;
    } else {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage* im = &gif->SavedImages[i];
            const GifImageDesc* d = &im->ImageDesc;
            printf("frame %d %d %d %d %d %016" PRIx64 "\n", i, d->Left, d->Top, d->Width, d->Height,
                   Fnv1a(im->RasterBits, (size_t)d->Width * (size_t)d->Height));
        }
    }
    DGifCloseFile(gif, &error);
    return rc;
}
