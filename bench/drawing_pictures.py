#!/usr/bin/python3
"""Writes the pictures of a drawing made stroke by stroke, as the pad's
history holds them, to time the optimiser on a board larger than the
workload's:

    drawing_pictures.py OUT_DIR [WIDTH HEIGHT [PICTURES]]

Defaults: 1920 x 1080, 60 pictures (OUT_DIR/p000.png ...). Each picture adds
three pen strokes of one of six colours and one of four widths to the one
before; every tenth also a solid ellipse. The strokes come from a fixed seed,
so the pictures are the same from run to run. Then, for example:

    scribbet-gif encode --animate drawing.gif OUT_DIR/p*.png
    bench/optimize_vs_gifsicle.sh BUILD_DIR --cpu 5 drawing.gif
"""
import os
import random
import sys

from PIL import Image, ImageDraw


def main():
    if len(sys.argv) not in (2, 4, 5):
        sys.exit(__doc__)
    out = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) >= 4 else (1920, 1080)
    pictures = int(sys.argv[4]) if len(sys.argv) == 5 else 60
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    colours = [(0, 0, 0), (255, 0, 0), (0, 128, 0), (0, 0, 255), (255, 128, 0), (128, 0, 128)]
    board = Image.new("RGB", (width, height), "white")
    draw = ImageDraw.Draw(board)
    for k in range(pictures):
        for _ in range(3):
            x, y = rng.randrange(width), rng.randrange(height)
            points = [(x, y)]
            for _ in range(20):
                x += rng.randint(-30, 30)
                y += rng.randint(-30, 30)
                points.append((x, y))
            draw.line(points, fill=rng.choice(colours), width=rng.choice([1, 3, 5, 9]))
        if k % 10 == 5:
            x0, y0 = rng.randrange(width * 3 // 4), rng.randrange(height * 3 // 4)
            x1, y1 = rng.randrange(x0, width), rng.randrange(y0, height)
            draw.ellipse((x0, y0, x1, y1), fill=rng.choice(colours))
        board.save(os.path.join(out, "p%03d.png" % k))


if __name__ == "__main__":
    main()
