#!/usr/bin/python3
"""Writes the pictures the Windows codec's tests read, in
tests/gfx/files/fixtures_win32/: each name.ext written by Pillow, with
name.txt holding the pixels Pillow reads back from that file.

name.txt: the first line "width height", then one line per pixel, rows top
to bottom, "red green blue alpha" (alpha 255 where opaque; a palette
picture's transparent index gives the colour of its palette entry with
alpha 0). For a file of several frames or pages, the first.

The pictures are small, with odd widths (rows end mid-byte at 1, 2 and 4
bits per index and are padded in BMP-based formats) and neighbours that
differ, so a shifted, mirrored or mis-ordered row shows.

Run from anywhere: /usr/bin/python3 tools/make_win32_codec_fixtures.py
Needs python3-pil. The same Pillow writes the same bytes on every run.
"""
import math
import os

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "gfx", "files", "fixtures_win32")


def colour(i):
    return ((37 * i + 11) % 256, (91 * i + 53) % 256, (173 * i + 29) % 256)


def rgb_picture(width, height, seed=0):
    im = Image.new("RGB", (width, height))
    im.putdata([colour(x + width * y + seed) for y in range(height) for x in range(width)])
    return im


def rgba_picture(width, height):
    """Every alpha from fully transparent to opaque, the ends included."""
    alphas = [0, 1, 64, 127, 128, 200, 254, 255]
    im = Image.new("RGBA", (width, height))
    im.putdata([colour(i) + (alphas[i % len(alphas)],) for i in range(width * height)])
    return im


def palette_picture(width, height, colours, seed=0):
    """Indices 0..colours-1 spread so neighbours differ, every index used."""
    im = Image.new("P", (width, height))
    im.putpalette([v for i in range(colours) for v in colour(7 * i + 3)])
    im.putdata([(x * 3 + y * 5 + seed) % colours for y in range(height) for x in range(width)])
    return im


def photo(width, height):
    """Smooth gradients with gentle waves, as most of a photo is: what JPEG
    is made for, so decoders differ by their rounding only."""
    im = Image.new("RGB", (width, height))
    px = []
    for y in range(height):
        for x in range(width):
            wave = int(14 * math.sin(x / 3.0) * math.cos(y / 4.0))
            px.append((40 + 170 * x // (width - 1) + wave, 60 + 150 * y // (height - 1) - wave,
                       200 - 120 * (x + y) // (width + height - 2)))
    im.putdata(px)
    return im


def edges(width, height):
    """Colours that change at once along 8-pixel bands: JPEG's hardest case."""
    im = Image.new("RGB", (width, height))
    im.putdata([colour(x // 8 * 5 + y // 8 * 11) for y in range(height) for x in range(width)])
    return im


def pixels_of(path):
    """What Pillow reads from the file's first frame, as RGBA."""
    im = Image.open(path)
    im.seek(0)
    im.load()
    return im.size, list(im.convert("RGBA").getdata())


def write(name, ext, save):
    path = os.path.join(OUT, name + "." + ext)
    save(path)
    (width, height), pixels = pixels_of(path)
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write(f"{width} {height}\n")
        for p in pixels:
            f.write(" ".join(str(v) for v in p) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)

    # PNG: RGBA, 8-bit grayscale, and palettes of 8, 4, 2 and 1 bits per
    # index, the 8-bit one with tRNS (entry 0 transparent, entry 1 half).
    write("png_rgba", "png", lambda p: rgba_picture(7, 5).save(p))
    write("png_gray", "png", lambda p: rgb_picture(9, 4).convert("L").save(p))
    trns = bytes([0, 128] + [255] * 38)
    write("png_palette_trns", "png", lambda p: palette_picture(11, 6, 40).save(p, transparency=trns))
    write("png_palette_4bit", "png", lambda p: palette_picture(7, 5, 16).save(p, bits=4))
    write("png_palette_2bit", "png", lambda p: palette_picture(9, 3, 4).save(p, bits=2))
    write("png_palette_1bit", "png", lambda p: palette_picture(13, 3, 2).save(p, bits=1))

    # JPEG: baseline at Pillow's quality 90, a photo with chroma at half
    # resolution (4:2:0), and sharp colour edges at full resolution (4:4:4;
    # halved chroma is brought back by each decoder in its own way, which
    # differs by tens of levels at such edges).
    write("jpeg_baseline", "jpg", lambda p: photo(40, 30).save(p, quality=90))
    write("jpeg_444_edges", "jpg", lambda p: edges(27, 19).save(p, quality=90, subsampling=0))
    # CMYK (Adobe's inverted form, as Pillow writes it).
    write("jpeg_cmyk", "jpg", lambda p: photo(21, 14).convert("CMYK").save(p, quality=95))

    # GIF: one frame with a transparent index; three frames that differ
    # everywhere (only the first must come out).
    write("gif_static", "gif", lambda p: palette_picture(9, 7, 20).save(p, transparency=5))
    frames = [palette_picture(8, 6, 12, seed) for seed in (0, 1, 2)]
    write("gif_animated", "gif",
          lambda p: frames[0].save(p, save_all=True, append_images=frames[1:], duration=100, loop=0))

    # TIFF: plain RGB, LZW, RGBA, and two pages that differ.
    write("tiff_rgb", "tif", lambda p: rgb_picture(7, 4).save(p))
    write("tiff_lzw", "tif", lambda p: rgb_picture(10, 6, 3).save(p, compression="tiff_lzw"))
    write("tiff_rgba", "tif", lambda p: rgba_picture(5, 4).save(p))
    write("tiff_multipage", "tif",
          lambda p: rgb_picture(6, 5).save(p, save_all=True, append_images=[rgb_picture(6, 5, 17)]))

    # ICO: one 16 x 16 picture with alpha, stored as PNG (Pillow's default)
    # and as a BMP with its AND mask.
    write("ico_png", "ico", lambda p: rgba_picture(16, 16).save(p, sizes=[(16, 16)]))
    write("ico_bmp", "ico", lambda p: rgba_picture(16, 16).save(p, sizes=[(16, 16)], bitmap_format="bmp"))


if __name__ == "__main__":
    main()
