#!/usr/bin/python3
"""Times Pillow on the picture of bench/image_files_bench.cpp: loading and
decoding a 4000 x 3000 24-bit BMP, and saving it as a BMP again. The
reference for the image file benchmarks, on the same machine.

    /usr/bin/python3 bench/pillow_bmp_timing.py [FILE] [--repeat N]

FILE defaults to $TMPDIR or /tmp, sg_bench_4000x3000.bmp, the file the
benchmark program writes; when it does not exist, a 24-bit BMP of the same
size and pattern is written with Pillow first. Prints the best and median
time of each operation in milliseconds, as "name best_ms median_ms" lines
(see bench/best_median.py).
"""
import argparse
import os
import tempfile

from PIL import Image

from best_median import header, report
from bmp_variants import HEIGHT, WIDTH, picture


def default_file():
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", "sg_bench_4000x3000.bmp")


def make_file(path):
    Image.fromarray(picture(), "RGB").save(path, "BMP")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=default_file())
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()
    if not os.path.exists(args.file):
        make_file(args.file)

    def load():
        with Image.open(args.file) as im:
            im.load()

    with Image.open(args.file) as im:
        im.load()
        loaded = im.copy()
    assert loaded.size == (WIDTH, HEIGHT) and loaded.mode == "RGB"

    out = tempfile.NamedTemporaryFile(suffix=".bmp", delete=False)
    out.close()
    header(args.repeat, f"file {args.file}")
    try:
        report("pillow_load", load, args.repeat)
        report("pillow_save", lambda: loaded.save(out.name, "BMP"), args.repeat)
    finally:
        os.remove(out.name)


if __name__ == "__main__":
    main()
