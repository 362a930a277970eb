#!/usr/bin/python3
"""Writes the seed corpus of the streamed blur's fuzz target,
tests/fuzz/stream_corpus/, from the BMP fixtures.

An input of that target is two bytes and a picture file (see
tests/fuzz/blur_stream_fuzz.cpp): the radius (0x00..0xEF: 1 + byte % 9;
0xF0..0xFF: the target's other radii), then Escape (below 0xC0:
never; 0xC0 + n - 1: pressed once n rows are done). The corpus holds
  - every BMP of tests/gfx/files/fixtures/ and tests/fuzz/corpus/, at the
    radii 1 to 9 in turn;
  - a few of them with Escape pressed after the first and second row;
  - one small picture at each of the target's other radii;
  - every run-length fixture whose stream reaches the last file row (and
    an RLE4 picture of our own, as the RLE4 fixture ends its picture early),
    cut where that row begins and after its first operation;
  - every plain fixture whose rows are padded, cut after the last row's
    pixels (no padding) and one byte into them.
Files named found_* are inputs of faults the fuzzer found, made small and
kept by hand; every other file of the folder is written here, the folder's
old ones removed first.

Run from anywhere: python3 tools/make_stream_corpus.py
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import own_bmp_fixtures as own  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "gfx", "files", "fixtures")
IMAGE_CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
OUT = os.path.join(ROOT, "tests", "fuzz", "stream_corpus")

NO_ESCAPE = 0
# The other radii, their bytes from 0xF0 on (the target's kOtherRadii).
OUTSIDE_RADII = [0, 10, 64, 65, 300, -17, -1, 11, 32, 100, 255, 256, 1000, -9, 2**31 - 1, -2**31]
OUTSIDE = {radius: 0xF0 + i for i, radius in enumerate(OUTSIDE_RADII)}
ESCAPED = ["own_topdown_24bit_w5", "own_rle8_w9", "pil_24bit_w5", "im_v5_1bit_w11"]


def prefix(radius, escape_row=0):
    radius_byte = radius - 1 if 1 <= radius <= 9 else OUTSIDE[radius]
    return bytes((radius_byte, 0xBF + escape_row if escape_row else NO_ESCAPE))


def header(data):
    """The fields the cuts need: rows offset, width, height, bits,
    compression, header size."""
    u16 = lambda o: struct.unpack_from("<H", data, o)[0]
    u32 = lambda o: struct.unpack_from("<I", data, o)[0]
    i32 = lambda o: struct.unpack_from("<i", data, o)[0]
    offset, head = u32(10), u32(14)
    if head == 12:
        width, height, bits, compression = u16(18), u16(20), u16(24), 0
    else:
        width, height, bits = i32(18), i32(22), u16(28)
        compression = u32(30) if head >= 20 else 0
    return offset, width, abs(height), bits, compression, head


def rle_kind(bits, compression, head):
    if compression == 1:
        return 8
    if compression == 2:
        return 4
    if compression == 4 and head == 64 and bits == 24:
        return 24
    return None


def rle_op(data, pos, kind):
    """The operation at `pos`: where the next one starts, the rows it moves
    down, and what it is ("pixels", "line", "end", "delta")."""
    n, v = data[pos], data[pos + 1]
    if n:
        return pos + (4 if kind == 24 else 2), 0, "pixels"
    if v == 0:
        return pos + 2, 1, "line"
    if v == 1:
        return pos + 2, 0, "end"
    if v == 2:
        return pos + 4, data[pos + 3] if pos + 4 <= len(data) else 0, "delta"
    size = {8: v, 4: (v + 1) // 2, 24: 3 * v}[kind]
    return pos + 2 + size + size % 2, 0, "pixels"


def last_row_cuts(data, offset, height, kind):
    """The lengths to cut the file to: where the stream reaches the last
    file row, and where its first operation in that row ends when that one
    sets pixels (None for either that the stream does not have)."""
    pos, y = offset, 0
    while y < height - 1 and pos + 2 <= len(data):
        pos, down, what = rle_op(data, pos, kind)
        if what == "end":
            return None, None
        y += down
    if y != height - 1 or pos + 2 > len(data):
        return None, None
    after, _, what = rle_op(data, pos, kind)
    return pos, after if what == "pixels" and after < len(data) else None


def rle4_every_row():
    """An RLE4 picture whose stream paints every row, the last one too."""
    ops = [
        ("run", 3, (1, 2)), ("abs", [3, 4, 5]), ("eol",),
        ("abs", [6, 7, 8, 9, 10, 11]), ("eol",),
        ("run", 4, (12, 13)), ("run", 2, (14, 15)), ("eop",),
    ]
    return own.rle_fixture("rle4_every_row", "", 6, 3, 4, ops, own.colours(16, 71)).data


def sources():
    """(name, bytes) of every BMP fixture and BMP of the image corpus, and
    of the pictures made here."""
    seen = {"rle4_every_row_w6": rle4_every_row()}
    for folder in (FIXTURES, IMAGE_CORPUS):
        for file in sorted(os.listdir(folder)):
            if not os.path.isfile(os.path.join(folder, file)):
                continue  # the picture fixtures' folder
            with open(os.path.join(folder, file), "rb") as f:
                data = f.read()
            name = file[:-4] if file.endswith(".bmp") else file
            if data[:2] == b"BM" and name not in seen:
                seen[name] = data
    return sorted(seen.items())


def corpus():
    out = {}
    files = sources()
    for i, (name, data) in enumerate(files):
        out[f"{name}_r{1 + i % 9}"] = prefix(1 + i % 9) + data
    by_name = dict(files)
    for name in ESCAPED:
        for row in (1, 2):
            out[f"escape{row}_{name}"] = prefix(3, row) + by_name[name]
    for radius in OUTSIDE:
        out[f"radius_{radius}_pil_24bit_w5".replace("-", "minus")] = prefix(radius) + by_name["pil_24bit_w5"]
    for i, (name, data) in enumerate(files):
        radius = 1 + (i + 4) % 9
        offset, width, height, bits, compression, head = header(data)
        kind = rle_kind(bits, compression, head)
        if kind is not None:
            start, inside = last_row_cuts(data, offset, height, kind)
            if start is not None:
                out[f"cut_{name}_last_row_start"] = prefix(radius) + data[:start]
            if inside is not None:
                out[f"cut_{name}_last_row_inside"] = prefix(radius) + data[:inside]
        elif compression in (0, 3, 6):
            stride = (width * bits + 31) // 32 * 4
            need = (width * bits + 7) // 8
            end = offset + stride * (height - 1) + need
            if stride > need and end <= len(data):
                out[f"cut_{name}_no_padding"] = prefix(radius) + data[:end]
                out[f"cut_{name}_inside_last_row"] = prefix(radius) + data[:end - 1]
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for file in os.listdir(OUT):
        if not file.startswith("found_"):
            os.remove(os.path.join(OUT, file))
    entries = corpus()
    for name, data in entries.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(entries)} inputs in {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
