#!/usr/bin/python3
"""The BMP variants of the image file benchmarks, and Pillow's time on them.

Writes three 4000 x 3000 pictures of the kinds other programs write, if they
are not there yet, into $TMPDIR or /tmp:
    sg_bench_v5_24bit.bmp   24 bits per pixel behind a 124-byte header
    sg_bench_rgb565.bmp     16 bits per pixel, 5:6:5 bit fields
    sg_bench_rle8.bmp       8 bits per pixel, RLE8 compressed
then times Pillow opening and decoding each (best and median of --repeat
runs, as "name best_ms median_ms" lines, see bench/best_median.py).
build/native-release/bench/image_files_bench times image_load on the same
files, under the same names (v5_24bit, rgb565, rle8).

    /usr/bin/python3 bench/bmp_variants.py [--repeat N] [--write-only]
"""
import argparse
import os
import struct
import sys

import numpy as np
from PIL import Image

from best_median import header, report

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import own_bmp_fixtures as own  # noqa: E402

WIDTH, HEIGHT = 4000, 3000
# The variants by the names the benchmarks give them, and their files.
NAMES = {"v5_24bit": "sg_bench_v5_24bit.bmp", "rgb565": "sg_bench_rgb565.bmp", "rle8": "sg_bench_rle8.bmp"}


def folder():
    return os.environ.get("TMPDIR") or "/tmp"


def picture():
    """The colour pattern of the other image benchmarks: red x * 7, green
    y * 5, blue x + y; as a (HEIGHT, WIDTH, 3) array of bytes."""
    x = np.arange(WIDTH, dtype=np.uint32)[None, :]
    y = np.arange(HEIGHT, dtype=np.uint32)[:, None]
    rgb = np.empty((HEIGHT, WIDTH, 3), np.uint8)
    rgb[..., 0] = (x * 7) & 0xFF
    rgb[..., 1] = (y * 5) & 0xFF
    rgb[..., 2] = (x + y) & 0xFF
    return rgb


def headers(info_size, bits, compression, rows_bytes, palette=b"", masks=b""):
    """The file header, an information header of info_size bytes (40, or
    124 with every field past the first 40 zero), the bit-field masks that
    follow a 40-byte header, and the palette; the rows start after them."""
    info = struct.pack("<IiiHHIIiiII", info_size, WIDTH, HEIGHT, 1, bits, compression, rows_bytes,
                       2834, 2834, len(palette) // 4, 0).ljust(info_size, b"\0")
    offset = 14 + info_size + len(masks) + len(palette)
    return own.file_header(offset + rows_bytes, offset) + info + masks + palette


def padded_rows(rows):
    """Bottom row first, each row padded to a multiple of 4 bytes."""
    rows = rows[::-1].reshape(HEIGHT, -1)
    pad = (-rows.shape[1]) % 4
    if pad:
        rows = np.concatenate([rows, np.zeros((HEIGHT, pad), np.uint8)], axis=1)
    return rows.tobytes()


def write_v5_24bit(path, rgb):
    data = padded_rows(rgb[..., ::-1].copy())
    with open(path, "wb") as f:
        f.write(headers(124, 24, 0, len(data)) + data)


def write_565(path, rgb):
    v = ((rgb[..., 0].astype(np.uint16) >> 3) << 11) | ((rgb[..., 1].astype(np.uint16) >> 2) << 5) | \
        (rgb[..., 2].astype(np.uint16) >> 3)
    data = padded_rows(v.astype("<u2").view(np.uint8))
    with open(path, "wb") as f:
        f.write(headers(40, 16, 3, len(data), masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)) + data)


def rle8_row(row):
    """One row as RLE8 operations (own_bmp_fixtures.rle_bytes): runs of 3 or
    more equal indices as runs, everything else in absolute runs (a piece of
    one or two indices, too short for one, as runs of 1), then the end of
    line."""
    ops = []
    change = np.flatnonzero(np.diff(row)) + 1
    starts = np.concatenate([[0], change])
    ends = np.concatenate([change, [len(row)]])
    literal = []

    def flush():
        for i in range(0, len(literal), 255):
            chunk = literal[i:i + 255]
            if len(chunk) < 3:
                ops.extend(("run", 1, v) for v in chunk)
            else:
                ops.append(("abs", chunk))
        literal.clear()

    for s, e in zip(starts, ends):
        length, value = int(e - s), int(row[s])
        if length < 3:
            literal.extend([value] * length)
            continue
        flush()
        ops.extend(("run", min(255, length - i), value) for i in range(0, length, 255))
    flush()
    ops.append(("eol",))
    return ops


def write_rle8(path, rgb):
    # A picture of 256 colours, with stretches of equal indices as a drawing
    # or a screenshot has, and stretches without.
    x = np.arange(WIDTH)[None, :]
    y = np.arange(HEIGHT)[:, None]
    index = np.where((x // 200 + y // 150) % 2 == 0, (x // 16 + y // 16) % 256, (x * 7 + y * 3) % 256).astype(np.uint8)
    palette = b"".join(bytes((i, (i * 3) & 0xFF, (i * 7) & 0xFF, 0)) for i in range(256))
    stream = own.rle_bytes([op for r in range(HEIGHT - 1, -1, -1) for op in rle8_row(index[r])] + [("eop",)], 8)
    with open(path, "wb") as f:
        f.write(headers(40, 8, 1, len(stream), palette) + stream)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=10)
    parser.add_argument("--write-only", action="store_true")
    args = parser.parse_args()
    writers = (write_v5_24bit, write_565, write_rle8)
    rgb = None
    for name, write in zip(NAMES.values(), writers):
        path = os.path.join(folder(), name)
        if not os.path.exists(path):
            rgb = picture() if rgb is None else rgb
            write(path + ".part", rgb)
            os.replace(path + ".part", path)
    if args.write_only:
        return
    header(args.repeat)
    for variant, name in NAMES.items():
        path = os.path.join(folder(), name)

        def load():
            with Image.open(path) as im:
                im.load()

        report(f"pillow_load_{variant}", load, args.repeat)


if __name__ == "__main__":
    main()
