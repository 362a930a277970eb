#!/usr/bin/python3
"""Writes the BMP test fixtures in tests/gfx/files/fixtures/ and the seed
corpus of the image file fuzz target, tests/fuzz/corpus/.

Three kinds of fixture, each a name.bmp with a name.txt of its pixels:
  - pil_*: written by Pillow; the .txt holds what Pillow reads back;
  - im_*: written by ImageMagick (40-byte headers with BMP3:, its default
    124-byte ones, the 12-byte OS/2 header with BMP2:, RLE8, 16-bit bit
    fields, 32 bits with alpha); the .txt holds what `convert x.bmp txt:-`
    reads back;
  - own_*: put together byte by byte by own_bmp_fixtures.py beside this
    script, for the variants neither program writes; the .txt holds the
    pixels by the reading rules described there.
tests/gfx/files/fixtures/index.txt lists them all, "name bits result", and
its head describes the .txt format; the reader's tests go through it.

Every file is also read with Pillow and ImageMagick and compared with the
reading rules: the differences are printed, and those in a program's own
files go into index.txt as comments (their .txt follows the program).

The corpus gets a copy of every fixture BMP and dumps of every form.

Run from anywhere: /usr/bin/python3 tools/make_bmp_fixtures.py
Needs python3-pil and imagemagick (/usr/bin/convert; /usr/local/bin/convert
may be a stand-in). The same programs write the same bytes on every run.
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

import own_bmp_fixtures as own

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "gfx", "files", "fixtures")
CONVERT = "/usr/bin/convert"


def pattern(width, height, colours):
    """A picture with `colours` distinct colours spread over the pixels so
    that no two neighbours in a row are equal and rows differ."""
    palette = [((37 * i + 11) % 256, (91 * i + 53) % 256, (173 * i + 29) % 256) for i in range(colours)]
    return [[palette[(x + width * y) % colours] for x in range(width)] for y in range(height)]


def rgb_image(rows):
    im = Image.new("RGB", (len(rows[0]), len(rows)))
    im.putdata([p for row in rows for p in row])
    return im


def write_text(name, width, height, pixels):
    write_rows(name, width, height, [pixels[y * width:(y + 1) * width] for y in range(height)])


def write_rows(name, width, height, rows):
    """Rows top to bottom; a row None (one the file does not hold whole) is
    written as the single line "missing"."""
    assert len(rows) == height
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write(f"{width} {height}\n")
        for row in rows:
            if row is None:
                f.write("missing\n")
                continue
            assert len(row) == width
            for p in row:
                f.write(" ".join(str(v) for v in p) + "\n")


def read_text(name):
    """A .txt back as (width, height, rows)."""
    with open(os.path.join(OUT, name + ".txt")) as f:
        lines = f.read().splitlines()
    width, height = map(int, lines[0].split())
    rows, i = [], 1
    for _ in range(height):
        if lines[i] == "missing":
            rows.append(None)
            i += 1
        else:
            rows.append([tuple(map(int, line.split())) for line in lines[i:i + width]])
            i += width
    assert i == len(lines), name
    return width, height, rows


def pillow_pixels(path, fourth_from=None):
    """What Pillow reads from `path`, as (r, g, b, fourth)."""
    im = Image.open(path)
    im.load()
    rgb = list(im.convert("RGB").getdata())
    fourth = [0] * len(rgb) if fourth_from is None else list(fourth_from)
    return im.size, [(r, g, b, a) for (r, g, b), a in zip(rgb, fourth)]


def magick_pixels(path):
    """What ImageMagick reads from `path`, as (r, g, b, alpha or 0)."""
    size, pixels, _ = magick_read(path)
    return size, pixels


def magick_read(path):
    """What ImageMagick reads from `path`: size, pixels as (r, g, b, alpha
    or 0) and whether it reads an alpha channel."""
    text = subprocess.run([CONVERT, path, "-depth", "8", "txt:-"], check=True, capture_output=True,
                          text=True).stdout.splitlines()
    head = text[0].split(":")[1].split(",")
    width, height, kind = int(head[0]), int(head[1]), head[3].strip()
    pixels = []
    for line in text[1:]:
        values = [int(v) for v in line.split("(")[1].split(")")[0].split(",")]
        if kind in ("srgb", "rgb"):
            values.append(0)
        elif kind in ("gray", "graya"):
            values = [values[0]] * 3 + ([values[1]] if kind == "graya" else [0])
        pixels.append(tuple(values))
    assert len(pixels) == width * height
    return (width, height), pixels, kind in ("srgba", "rgba", "graya")


def header_of(path):
    """(information header size, bits per pixel, compression) of a file."""
    with open(path, "rb") as f:
        head = f.read(54)
    assert head[:2] == b"BM", path
    size = struct.unpack_from("<I", head, 14)[0]
    if size == 12:
        return size, struct.unpack_from("<H", head, 24)[0], 0
    if size == 16:
        return size, struct.unpack_from("<H", head, 28)[0], 0
    return size, struct.unpack_from("<H", head, 28)[0], struct.unpack_from("<I", head, 30)[0]


def check_header(path, bits, compression=0, size=40, masks=None):
    """Stops unless the file has the header size, bit count, compression and
    (when given) red, green, blue and alpha masks meant: the programs pick
    another layout by themselves at times."""
    got = header_of(path)
    assert got == (size, bits, compression), f"{path}: header, bits, compression {got}, not {(size, bits, compression)}"
    if masks is not None:
        with open(path, "rb") as f:
            head = f.read(14 + size)
        assert struct.unpack_from("<IIII", head, 54) == masks, f"{path}: masks {struct.unpack_from('<IIII', head, 54)}"


def pillow_fixtures():
    # 1 bit, width 10: two data bytes and two padding bytes per row.
    im = Image.new("1", (10, 3))
    im.putdata([255 if (x * 7 + y * 3) % 5 < 2 else 0 for y in range(3) for x in range(10)])
    path = os.path.join(OUT, "pil_1bit_w10.bmp")
    im.save(path)
    check_header(path, 1)
    size, pixels = pillow_pixels(path)
    write_text("pil_1bit_w10", *size, pixels)

    # 8 bits through an adaptive palette, width 5.
    im = rgb_image(pattern(5, 3, 7)).convert("P", palette=Image.ADAPTIVE, colors=7)
    path = os.path.join(OUT, "pil_8bit_w5.bmp")
    im.save(path)
    check_header(path, 8)
    size, pixels = pillow_pixels(path)
    write_text("pil_8bit_w5", *size, pixels)

    # 24 bits, width 5: 15 data bytes and one padding byte per row.
    path = os.path.join(OUT, "pil_24bit_w5.bmp")
    rgb_image(pattern(5, 3, 15)).save(path)
    check_header(path, 24)
    size, pixels = pillow_pixels(path)
    write_text("pil_24bit_w5", *size, pixels)

    # 32 bits with a fourth byte per pixel (Pillow writes the alpha there
    # and reads the file back as RGB, so the fourth byte is the one given).
    rows = pattern(3, 2, 6)
    alpha = [17 + 40 * i for i in range(6)]
    im = Image.new("RGBA", (3, 2))
    im.putdata([p + (a,) for p, a in zip([p for row in rows for p in row], alpha)])
    path = os.path.join(OUT, "pil_32bit_w3.bmp")
    im.save(path)
    check_header(path, 32)
    size, pixels = pillow_pixels(path, fourth_from=alpha)
    write_text("pil_32bit_w3", *size, pixels)


def magick_fixtures(work):
    def convert(source, name, *options, bits, compression=0, size=40, masks=None):
        """Writes fixture `name` from `source` with `options` (the last one
        names the output format) and records what ImageMagick reads back."""
        path = os.path.join(OUT, name + ".bmp")
        subprocess.run([CONVERT, source, *options[:-1], options[-1] + path], check=True)
        check_header(path, bits, compression, size, masks)
        read_size, pixels = magick_pixels(path)
        write_text(name, *read_size, pixels)

    def run(rows, name, *options, bits, compression=0, size=40, masks=None):
        source = os.path.join(work, name + ".png")
        rgb_image(rows).save(source)
        convert(source, name, *options, bits=bits, compression=compression, size=size, masks=masks)

    def run_rgba(pixels, width, name, *options, **layout):
        source = os.path.join(work, name + ".png")
        im = Image.new("RGBA", (width, len(pixels) // width))
        im.putdata(pixels)
        im.save(source)
        convert(source, name, *options, **layout)

    # 40-byte headers (BMP3:), no compression.
    # 4 bits: ImageMagick stores up to 16 colours in 4 bits.
    run(pattern(3, 4, 9), "im_4bit_w3", "-type", "Palette", "-compress", "None", "BMP3:", bits=4)
    run(pattern(7, 2, 11), "im_4bit_w7", "-type", "Palette", "-compress", "None", "BMP3:", bits=4)
    # 1 bit, odd width.
    run(pattern(13, 2, 2), "im_1bit_w13", "-type", "Palette", "-compress", "None", "BMP3:", bits=1)
    # 8 bits: more than 16 colours.
    run(pattern(6, 4, 24), "im_8bit_w6", "-type", "Palette", "-compress", "None", "BMP3:", bits=8)
    run(pattern(7, 2, 14), "im_24bit_w7", "-type", "TrueColor", "-compress", "None", "BMP3:", bits=24)
    # 32 bits with alpha in the fourth byte.
    rows = pattern(5, 2, 10)
    run_rgba([p + (255 - 23 * i,) for i, p in enumerate(p for row in rows for p in row)], 5, "im_32bit_w5",
             "-define", "bmp3:alpha=true", "-compress", "None", "BMP3:", bits=32)

    # ImageMagick's default: 124-byte (V5) headers. Without -compress None
    # it writes 8-bit rows as RLE8.
    run(pattern(11, 3, 2), "im_v5_1bit_w11", "-type", "Palette", "BMP:", bits=1, size=124)
    run(pattern(5, 3, 9), "im_v5_4bit_w5", "-type", "Palette", "BMP:", bits=4, size=124)
    run(pattern(7, 3, 24), "im_v5_8bit_w7", "-type", "Palette", "-compress", "None", "BMP:", bits=8, size=124)
    run(pattern(3, 3, 9), "im_v5_24bit_w3", "-type", "TrueColor", "BMP:", bits=24, size=124)
    # 32 bits: ImageMagick writes them for pictures with alpha only, with bit
    # fields (alpha the top byte); alphas from opaque to clear.
    rows = pattern(5, 3, 15)
    alpha = [255, 0, 128, 1, 254, 64, 200, 17, 255, 99, 33, 180, 7, 250, 140]
    run_rgba([p + (a,) for p, a in zip((p for row in rows for p in row), alpha)], 5, "im_v5_32bit_alpha_w5", "BMP:",
             bits=32, compression=3, size=124, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    # RLE8: runs of one to four pixels. (ImageMagick writes only encoded runs,
    # an end of line after each row and an end of picture; it has no RLE4:
    # with -compress RLE it stores 16 colours in 8 bits too.)
    colours = pattern(20, 1, 20)[0]
    indices = [[0, 0, 0, 0, 1, 2, 3, 3, 3], [4, 5, 6, 7, 8, 9, 10, 11, 12], [13, 13, 14, 15, 16, 17, 17, 18, 19]]
    run([[colours[i] for i in row] for row in indices], "im_v5_rle8_w9", "-type", "Palette", "-compress", "RLE",
        "BMP:", bits=8, compression=1, size=124)
    # 16 bits with bit fields, 5:6:5 and 5:5:5: the picture goes through every
    # 5-bit level of red and blue (and half of green's 64) so that the
    # scaling of each level shows.
    for name, bits in (("im_v5_565_w7", (5, 6, 5)), ("im_v5_555_w7", (5, 5, 5))):
        rows = [[tuple(own.scale((i * step + k) % (1 << n), n) for k, (n, step) in enumerate(zip(bits, (1, 5, 11))))
                 for i in range(7 * y, 7 * y + 7)] for y in range(5)]
        green = 0x07E0 if bits[1] == 6 else 0x03E0
        red = 0xF800 if bits[1] == 6 else 0x7C00
        run(rows, name, "-define", "bmp:subtype=RGB" + "".join(map(str, bits)), "BMP:", bits=16, compression=3,
            size=124, masks=(red, green, 0x1F, 0))

    # 12-byte OS/2 1.x header (BMP2:): 3-byte palette entries.
    run(pattern(5, 3, 9), "im_os2_4bit_w5", "-type", "Palette", "BMP2:", bits=4, size=12)


def dump(data, short=False):
    if short:
        return b"\xfd\0\0\0\0" + struct.pack("<H", len(data)) + data
    return b"\xfe" + struct.pack("<I", len(data)) + data


def image_bytes(width, height, bpp, seed):
    pixels = bytes((seed + 29 * i) % 256 for i in range(width * height * bpp))
    return struct.pack("<HH", bpp + (width << 3), height) + pixels


def fuzz_corpus():
    corpus = os.path.join(ROOT, "tests", "fuzz", "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name in sorted(os.listdir(OUT)):
        if name.endswith(".bmp"):
            with open(os.path.join(OUT, name), "rb") as src, open(os.path.join(corpus, name), "wb") as dst:
                dst.write(src.read())
    seeds = {
        # Image dumps at 1, 2 and 4 bytes per pixel, odd widths.
        "dump_image_8bit_5x3": dump(image_bytes(5, 3, 1, 1)),
        "dump_image_16bit_3x2": dump(image_bytes(3, 2, 2, 2)),
        "dump_image_32bit_3x2": dump(image_bytes(3, 2, 4, 3)),
        "dump_short_8bit_7x2": dump(image_bytes(7, 2, 1, 4), short=True),
        # A dump shorter than its length field.
        "dump_truncated": dump(image_bytes(4, 4, 4, 5))[:30],
        # A page of a small screen followed by a 16-colour palette.
        "dump_screen_palette": dump(bytes(range(64))) + bytes((17 * i) % 256 for i in range(64)),
    }
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


def own_fixtures():
    """The files of our own generator, their pixels by the reading rules."""
    results = {}
    for f in own.all_fixtures():
        assert len(f.data) < 2048, f.name
        with open(os.path.join(OUT, f.name + ".bmp"), "wb") as out:
            out.write(f.data)
        # The rules read the bytes as the picture meant them.
        read = own.read_by_rules(f.data)
        assert (read["width"], read["height"], read["rows"], read["result"]) == (f.width, f.height, f.rows, f.result), \
            f.name
        write_rows(f.name, f.width, f.height, f.rows)
        results[f.name] = f.result
    return results


INDEX_HEAD = """\
# The BMP fixtures of this folder, one a line: "name bits result tolerance".
#   name       name.bmp is the file, name.txt the pixels it holds
#   bits       the file's bits per pixel
#   result     the code the reader gives for it: 0, or 3 for a compressed
#              stream that ends early or an uncompressed file shorter than
#              its rows
#   tolerance  how far a channel of name.txt may lie from what the reading
#              rules give: 0, except where the writing program reads its
#              own file otherwise (below)
# Lines that start with # are comments. Written by tools/make_bmp_fixtures.py.
#
# name.txt: the first line "width height"; then the rows, top to bottom, each
# as one line per pixel "red green blue fourth". fourth is the alpha channel
# scaled to 8 bits when the file has an alpha mask (at 16 or 32 bits), the
# fourth byte of a 32-bit pixel without masks, and 0 otherwise. A row that a
# result-3 file does not hold whole is the single line "missing" instead:
# the reader keeps the rows that are there, and what it leaves in the
# missing ones is not checked. A row is whole in a compressed stream once
# the stream has gone past it (an end of line, or a delta to a later row);
# the row it ends in is missing. A stream that ends right after the end of
# line of its last row, with no end of picture, is whole: result 0. Pixels
# that a run puts past the end of its row are dropped, not carried to the
# next row: ImageMagick's RLE8 rows (im_v5_rle8_w9) run on over the row's
# padding, as a run of palette index 0.
#
# Files of our own (own_*) hold the pixels by the reading rules. Files of
# Pillow (pil_*) and ImageMagick (im_*) hold what that program reads back;
# where it reads otherwise than the rules, the lines below say so.
"""


def write_index(results, notes, tolerances):
    """results: the result of each own_* file; the programs' files are whole.
    tolerances: the largest channel difference between a program's reading
    of its own file and the rules, where there is one."""
    names = sorted(n[:-4] for n in os.listdir(OUT) if n.endswith(".bmp"))
    with open(os.path.join(OUT, "index.txt"), "w") as f:
        f.write(INDEX_HEAD)
        for note in notes:
            f.write("#   " + note + "\n")
        for name in names:
            with open(os.path.join(OUT, name + ".bmp"), "rb") as bmp:
                rules = own.read_by_rules(bmp.read())
            result = results.get(name, 0)
            assert rules["result"] == result, f"{name}: the rules give {rules['result']}, not {result}"
            f.write(f"{name} {rules['bits']} {result} {tolerances.get(name, 0)}\n")


def pixel_diffs(rows, width, pixels, alpha):
    """(x, y, rules, theirs) for each pixel where a program's reading
    `pixels` (flat, (r, g, b, a)) differs from `rows`; alpha compared only
    when the program reports one."""
    out = []
    for y, row in enumerate(rows):
        if row is None:
            continue
        for x, want in enumerate(row):
            got = pixels[y * width + x]
            if want[:3] != got[:3] or (alpha and want[3] != got[3]):
                out.append((x, y, want if alpha else want[:3], got if alpha else got[:3]))
    return out


def describe(name, program, diffs, total):
    shown = "; ".join(f"({x},{y}) rules {w} {program} {g}" for x, y, w, g in diffs[:3])
    more = f"; ... {len(diffs) - 3} more" if len(diffs) > 3 else ""
    return f"{name}: {program} differs in {len(diffs)} of {total} pixels: {shown}{more}"


def compare_readers():
    """Reads every fixture with Pillow and ImageMagick and compares with the
    reading rules. Returns the lines for the index (where a program's own
    file differs from the rules), the full report and the tolerances."""
    notes, report, tolerances = [], [], {}
    for file in sorted(n for n in os.listdir(OUT) if n.endswith(".bmp")):
        name = file[:-4]
        path = os.path.join(OUT, file)
        with open(path, "rb") as f:
            rules = own.read_by_rules(f.read())
        width, height, rows = rules["width"], rules["height"], rules["rows"]
        total = sum(width for row in rows if row is not None)
        for program in ("Pillow", "ImageMagick"):
            try:
                if program == "Pillow":
                    with Image.open(path) as im:
                        im.load()
                        alpha = "A" in im.mode
                        pixels = list(im.convert("RGBA").getdata())
                        size = im.size
                else:
                    size, pixels, alpha = magick_read(path)
            except (OSError, ValueError, subprocess.CalledProcessError, IndexError) as e:
                message = str(e).splitlines()[-1] if str(e) else type(e).__name__
                if isinstance(e, subprocess.CalledProcessError):
                    message = (e.stderr or "").strip().splitlines()[0] if e.stderr else f"exit {e.returncode}"
                report.append(f"{name}: {program} does not read it ({message[:100]})")
                continue
            if size != (width, height):
                report.append(f"{name}: {program} reads size {size}, the rules {(width, height)}")
                continue
            diffs = pixel_diffs(rows, width, pixels, alpha)
            if diffs:
                line = describe(name, program, diffs, total)
                report.append(line)
        # The .txt of a program's own file, what it reads back, against the
        # rules, the fourth value too.
        if not name.startswith("own_"):
            program = "Pillow" if name.startswith("pil_") else "ImageMagick"
            w, h, kept = read_text(name)
            assert (w, h) == (width, height), name
            pixels = [p for row in kept for p in row]
            diffs = pixel_diffs(rows, width, pixels, True)
            if diffs:
                notes.append(describe(name, program, diffs, total))
                tolerances[name] = max(abs(a - b) for _, _, w, g in diffs for a, b in zip(w, g))
                # More than rounding apart would be a reading of its own.
                assert tolerances[name] <= 1, f"{name}: {program} reads it {tolerances[name]} apart from the rules"
    return notes, report, tolerances


def main():
    os.makedirs(OUT, exist_ok=True)
    if not os.access(CONVERT, os.X_OK):
        sys.exit(f"{CONVERT} is missing: apt-get install imagemagick")
    pillow_fixtures()
    with tempfile.TemporaryDirectory() as work:
        magick_fixtures(work)
    results = own_fixtures()
    notes, report, tolerances = compare_readers()
    write_index(results, notes, tolerances)
    fuzz_corpus()
    print("Where Pillow or ImageMagick read a fixture otherwise than the rules:")
    for line in report:
        print("  " + line)


if __name__ == "__main__":
    main()
