#!/usr/bin/python3
"""Draws the Softglaze program icon: a box blur's 3 x 3 window over one white
pixel (white centre, light cyan sides, deeper corners, in a cyan glow) on a
glazed tile that runs from the logo's blue down to its navy, with a dark rim.

Every size (16, 32, 48 and 256 pixels) is drawn on its own, with the cells'
edges on whole pixels of that size, so the small ones stay sharp instead of
being shrunk from the large one. The result app/res/softglaze.ico is
committed like the logo; the build does not need this script.
    /usr/bin/python3 tools/make_icon.py [out.ico] [--png DIR]
--png also writes each size as DIR/icon-<size>.png, to look at.

The .ico holds 16, 32 and 48 as 32-bit bitmaps with an AND mask (what
every version of Windows reads) and 256 as PNG (what Windows reads for that
size since Vista, and a twentieth of the bytes).
"""
import io
import os
import struct
import sys

import numpy as np
from PIL import Image, ImageFilter

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 8

TOP, BOTTOM = (2, 69, 208), (4, 22, 78)  # the logo's gradient
RIM = (1, 10, 40)                        # a dark edge, so the tile holds on light taskbars
GLOW = (60, 200, 255)                    # the logo's glow behind the white word
SHEEN = (190, 225, 255)                  # the logo's glaze
CELL_COLOURS = [(255, 255, 255), (150, 222, 255), (70, 165, 240)]  # centre, side, corner
# Cell side and gap of the 3 x 3 grid per icon size, in whole pixels.
GRID = {16: (3, 1), 32: (6, 2), 48: (10, 2), 256: (52, 10)}


def rounded_square_mask(size, inset, radius):
    """Coverage (0..1) of a square inset by INSET pixels with corners of
    RADIUS pixels, drawn SUPERSAMPLE times larger and averaged down."""
    n = size * SUPERSAMPLE
    c = (np.arange(n) + 0.5) / SUPERSAMPLE
    lo, hi = inset + radius, size - inset - radius
    dx = np.maximum(np.maximum(lo - c, c - hi), 0)
    inside = dx[None, :] ** 2 + dx[:, None] ** 2 <= radius ** 2
    inside &= ((c >= inset) & (c <= size - inset))[None, :]
    inside &= ((c >= inset) & (c <= size - inset))[:, None]
    return inside.reshape(size, SUPERSAMPLE, size, SUPERSAMPLE).mean(axis=(1, 3))


def blurred(mask, sigma):
    img = Image.fromarray(np.round(mask * 255).astype(np.uint8), "L")
    return np.asarray(img.filter(ImageFilter.GaussianBlur(sigma)), np.float64) / 255


def over(base, colour, alpha):
    """Paints COLOUR with coverage ALPHA (0..1 per pixel) over an RGB array."""
    return base * (1 - alpha[..., None]) + np.array(colour, np.float64) * alpha[..., None]


def draw(size):
    """One RGBA picture of the icon at SIZE x SIZE pixels."""
    radius = max(2.0, size * 0.19)
    tile = rounded_square_mask(size, 0, radius)
    inner = rounded_square_mask(size, max(1.0, size / 32), radius - max(1.0, size / 32))

    y = (np.arange(size) + 0.5) / size
    gradient = np.array(TOP) + (np.array(BOTTOM) - np.array(TOP)) * y[:, None]
    rgb = np.repeat(gradient[:, None, :], size, axis=1).astype(np.float64)
    rgb = over(rgb, RIM, tile - inner)  # inner lies within tile, so this is the rim's ring

    # A box blur's 3 x 3 window over one white pixel: the centre cell white,
    # the side cells lighter than the corners, all in a cyan glow.
    cell, gap = GRID[size]
    start = (size - 3 * cell - 2 * gap + 1) // 2
    cells = np.zeros((size, size))
    shade = np.zeros((size, size, 3))
    for row in range(3):
        for col in range(3):
            y0 = start + row * (cell + gap)
            x0 = start + col * (cell + gap)
            cells[y0:y0 + cell, x0:x0 + cell] = 1
            shade[y0:y0 + cell, x0:x0 + cell] = CELL_COLOURS[abs(row - 1) + abs(col - 1)]
    glow = np.clip(blurred(cells, size * 0.07) * 1.3, 0, 1)
    rgb = over(rgb, GLOW, glow * 0.6 * inner)
    rgb = rgb * (1 - cells[..., None]) + shade * cells[..., None]

    # The glaze: a sheen over the upper left, tile and cells alike, ending on a diagonal.
    yy, xx = np.mgrid[0:size, 0:size] + 0.5
    sheen = np.clip((size * 0.62 - (xx * 0.45 + yy)) / (size * 0.10), 0, 1) * 0.30
    rgb = over(rgb, SHEEN, sheen * inner)

    rgba = np.dstack([np.clip(np.round(rgb), 0, 255), np.round(tile * 255)]).astype(np.uint8)
    return Image.fromarray(rgba, "RGBA")


def bitmap_entry(picture):
    """An icon image as Windows stores it in a .ico: BITMAPINFOHEADER with twice
    the height, BGRA rows bottom up, then the AND mask (1 = transparent),
    rows padded to 4 bytes."""
    size = picture.width
    rgba = np.asarray(picture)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = rgba[::-1][..., [2, 1, 0, 3]].tobytes()
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in rgba[::-1]:
        bits = np.packbits(row[:, 3] < 128).tobytes()
        mask += bits + bytes(mask_row - len(bits))
    return header + colour + bytes(mask)


def png_entry(picture):
    out = io.BytesIO()
    picture.save(out, format="PNG", optimize=True)
    return out.getvalue()


def ico_file(pictures):
    entries = [png_entry(p) if p.width >= 256 else bitmap_entry(p) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    for picture, data in zip(pictures, entries):
        side = picture.width % 256  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(entries)


def main(args):
    png_dir = None
    if "--png" in args:
        at = args.index("--png")
        png_dir = args[at + 1]
        args = args[:at] + args[at + 2:]
    out = args[0] if args else "app/res/softglaze.ico"
    pictures = [draw(size) for size in SIZES]
    with open(out, "wb") as f:
        f.write(ico_file(pictures))
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
        for picture in pictures:
            picture.save(os.path.join(png_dir, "icon-%d.png" % picture.width))


if __name__ == "__main__":
    main(sys.argv[1:])
