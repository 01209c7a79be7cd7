#!/usr/bin/python3
"""Prints what two independent readers make of each fixture: giflib 5
(DGifSlurp, through ctypes) and Pillow (its block parser finds each frame,
its LZW decoder decodes that frame alone into a zero-filled buffer).

Each frame is printed as the check command prints ours:
    frame N LEFT TOP WIDTH HEIGHT FNV-1a-of-the-indices
Usage: tests/data/peers.py [FILE.gif ...]   (default: every fixture here)
Needs libgif7 and python3-pil (Debian). Run with the system python3.
"""
import ctypes
import ctypes.util
import glob
import os
import sys

from PIL import Image


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def line(n, left, top, width, height, pixels):
    return "frame %d %d %d %d %d %016x" % (n, left, top, width, height, fnv1a(pixels))


# ---- giflib

class ColorMapObject(ctypes.Structure):
    _fields_ = [("ColorCount", ctypes.c_int), ("BitsPerPixel", ctypes.c_int), ("SortFlag", ctypes.c_bool),
                ("Colors", ctypes.c_void_p)]


class GifImageDesc(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int), ("Top", ctypes.c_int), ("Width", ctypes.c_int), ("Height", ctypes.c_int),
                ("Interlace", ctypes.c_bool), ("ColorMap", ctypes.POINTER(ColorMapObject))]


class SavedImage(ctypes.Structure):
    _fields_ = [("ImageDesc", GifImageDesc), ("RasterBits", ctypes.POINTER(ctypes.c_ubyte)),
                ("ExtensionBlockCount", ctypes.c_int), ("ExtensionBlocks", ctypes.c_void_p)]


class GifFileType(ctypes.Structure):
    _fields_ = [("SWidth", ctypes.c_int), ("SHeight", ctypes.c_int), ("SColorResolution", ctypes.c_int),
                ("SBackGroundColor", ctypes.c_int), ("AspectByte", ctypes.c_ubyte),
                ("SColorMap", ctypes.POINTER(ColorMapObject)), ("ImageCount", ctypes.c_int),
                ("Image", GifImageDesc), ("SavedImages", ctypes.POINTER(SavedImage)),
                ("ExtensionBlockCount", ctypes.c_int), ("ExtensionBlocks", ctypes.c_void_p), ("Error", ctypes.c_int),
                ("UserData", ctypes.c_void_p), ("Private", ctypes.c_void_p)]


_gif = ctypes.CDLL(ctypes.util.find_library("gif") or "libgif.so.7")
_gif.DGifOpenFileName.restype = ctypes.POINTER(GifFileType)
_gif.DGifOpenFileName.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
_gif.DGifSlurp.argtypes = [ctypes.POINTER(GifFileType)]
_gif.DGifCloseFile.argtypes = [ctypes.POINTER(GifFileType), ctypes.POINTER(ctypes.c_int)]
_gif.GifErrorString.restype = ctypes.c_char_p


def gif_error(code):
    text = _gif.GifErrorString(code)
    return text.decode() if text else "giflib error %d" % code


def giflib(path):
    err = ctypes.c_int(0)
    gif = _gif.DGifOpenFileName(path.encode(), ctypes.byref(err))
    if not gif:
        return ["error: " + gif_error(err.value)]
    out = []
    if _gif.DGifSlurp(gif) != 1:
        out.append("error: " + gif_error(gif.contents.Error))
    else:
        g = gif.contents
        for i in range(g.ImageCount):
            d = g.SavedImages[i].ImageDesc
            size = d.Width * d.Height
            raster = g.SavedImages[i].RasterBits
            pixels = bytes(raster[:size]) if size and raster else b""
            out.append(line(i, d.Left, d.Top, d.Width, d.Height, pixels))
    _gif.DGifCloseFile(gif, ctypes.byref(err))
    return out


# ---- Pillow

def pillow(path):
    try:
        im = Image.open(path)
    except Exception as e:  # noqa: BLE001 - any refusal is the answer
        return ["error: %s" % e]
    out = []
    n = 0
    while True:
        try:
            if n > 0:
                # No compositing: frames are decoded alone below, the
                # canvas only has to exist for the parser's bookkeeping.
                im.tile = []
                if im.im is None:
                    im.im = Image.core.fill(im.mode, im.size, 0)
                im._seek(n)
        except EOFError:
            break
        except Exception as e:  # noqa: BLE001
            out.append("error: %s" % e)
            break
        _, (x0, y0, x1, y1), offset, args = im.tile[0]
        width, height = x1 - x0, y1 - y0
        frame = Image.new("P", (width, height))
        try:
            decoder = Image._getdecoder("P", "gif", (args[0], args[1], -1))
            decoder.setimage(frame.im, (0, 0, width, height))
            im.fp.seek(offset)
            consumed, code = decoder.decode(im.fp.read())
            if consumed >= 0:
                out.append("error: data ended before the frame (frame %d)" % n)
                break
            if code < 0:
                out.append("error: decoder error %d (frame %d)" % (code, n))
                break
        except Exception as e:  # noqa: BLE001
            out.append("error: %s (frame %d)" % (e, n))
            break
        out.append(line(n, x0, y0, width, height, frame.tobytes()))
        n += 1
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    files = sys.argv[1:] or sorted(glob.glob(os.path.join(here, "*.gif")))
    for path in files:
        print(os.path.basename(path))
        print("  giflib: " + " ; ".join(giflib(path)))
        print("  pillow: " + " ; ".join(pillow(path)))


if __name__ == "__main__":
    main()
