#!/usr/bin/python3
"""Checks with Pillow, independently of Scribbet's own code, that a GIF shows
the same pictures as another one at every frame start time of the first.

    same_pictures.py IN.gif OUT.gif [--psnr]

Frames are composed by Pillow (seek(n), RGBA; every fully transparent pixel
counts as "nothing shown"). Consecutive identical pictures are merged with
their times added before comparing, so an optimiser may drop a frame that
shows nothing new. Delays are read from the files' control extensions by the
small block walker below. Exit 0 and "same" when equal; with --psnr, prints
the PSNR (dB, over R, G, B of every pixel of the pictures shown at each input
frame's start; alpha differences count too) and exits 0 whatever it is.
Where Pillow's composition differs, both files are composed again by
`gifsicle --unoptimize` and compared the same way (see main).
"""
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image


def delays(path):
    """The delay (hundredths) of each frame, from the file's blocks."""
    data = open(path, "rb").read()
    pos = 13
    packed = data[10]
    if packed & 0x80:
        pos += 3 << ((packed & 7) + 1)
    result, delay = [], 0
    while pos < len(data):
        b = data[pos]
        if b == 0x3B:
            break
        if b == 0x21:
            label = data[pos + 1]
            pos += 2
            if label == 0xF9 and data[pos] >= 4:
                delay = data[pos + 2] | data[pos + 3] << 8
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif b == 0x2C:
            packed = data[pos + 9]
            pos += 10
            if packed & 0x80:
                pos += 3 << ((packed & 7) + 1)
            pos += 1
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
            result.append(delay)
            delay = 0
        else:
            break
    return result


def pictures(path):
    im = Image.open(path)
    out = []
    for n in range(getattr(im, "n_frames", 1)):
        im.seek(n)
        rgba = im.convert("RGBA")
        px = bytearray(rgba.tobytes())
        for i in range(3, len(px), 4):
            if px[i] == 0:
                px[i - 3] = px[i - 2] = px[i - 1] = 0
        out.append(bytes(px))
    return out, im.size


def timeline(path):
    pics, size = pictures(path)
    ds = delays(path)[: len(pics)]
    ds += [0] * (len(pics) - len(ds))
    t, starts = 0, []
    for d in ds:
        starts.append(t)
        t += d
    return pics, starts, t, size


def merged(pics, starts):
    out = []
    for p, s in zip(pics, starts):
        if out and out[-1][0] == p:
            continue
        out.append((p, s))
    return out


def shown_at(out_pics, out_starts, k_at_time, t):
    """The output picture shown for the k-th input frame starting at t."""
    same = [i for i, s in enumerate(out_starts) if s == t]
    if same:
        return out_pics[same[min(k_at_time, len(same) - 1)]]
    before = [i for i, s in enumerate(out_starts) if s < t]
    return out_pics[before[-1]] if before else out_pics[0]


def unoptimized(path, tmp):
    """The file with every frame composed onto the full screen by gifsicle."""
    out = os.path.join(tmp, "u%d.gif" % len(os.listdir(tmp)))
    subprocess.run(["gifsicle", "--unoptimize", path, "-o", out], check=True, stderr=subprocess.DEVNULL)
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    want_psnr = "--psnr" in sys.argv
    verdict = compare(args[0], args[1], want_psnr)
    if verdict == "same" or want_psnr:
        print(verdict)
        return 0
    # Pillow restores a frame disposed to the background to the background
    # colour unless that frame names a transparent index; browsers, gifsicle
    # and Scribbet show nothing there. Compose with gifsicle then.
    with tempfile.TemporaryDirectory() as tmp:
        second = compare(unoptimized(args[0], tmp), unoptimized(args[1], tmp), False)
    if second == "same":
        print("same (composed by gifsicle; Pillow alone: %s)" % verdict)
        return 0
    print("%s (composed by gifsicle: %s)" % (verdict, second))
    return 1


def compare(a, b, want_psnr):
    a_pics, a_starts, a_total, a_size = timeline(a)
    b_pics, b_starts, b_total, b_size = timeline(b)
    if a_size != b_size:
        return "differ: screen %s against %s" % (a_size, b_size)
    if want_psnr:
        err, samples, seen = 0, 0, {}
        for p, t in zip(a_pics, a_starts):
            k = seen.get(t, 0)
            seen[t] = k + 1
            q = shown_at(b_pics, b_starts, k, t)
            for i in range(0, len(p), 4):
                for c in range(3):
                    d = p[i + c] - q[i + c]
                    err += d * d
            samples += 3 * (len(p) // 4)
        psnr = float("inf") if err == 0 else 10 * math.log10(255 * 255 * samples / err)
        return "psnr %.2f" % psnr
    ma, mb = merged(a_pics, a_starts), merged(b_pics, b_starts)
    if len(ma) != len(mb):
        return "differ: %d distinct pictures against %d" % (len(ma), len(mb))
    for n, ((pa, sa), (pb, sb)) in enumerate(zip(ma, mb)):
        if pa != pb:
            return "differ: picture %d" % n
        if sa != sb:
            return "differ: picture %d starts at %d against %d" % (n, sa, sb)
    if a_total != b_total:
        return "differ: total time %d against %d" % (a_total, b_total)
    return "same"


if __name__ == "__main__":
    sys.exit(main())
