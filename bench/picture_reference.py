#!/usr/bin/python3
"""Times Pillow and OpenCV on the picture pipeline the tool runs: a picture
file decoded, blurred at radius 3 and encoded in its own format, on the
JPEG and the PNG of bench/picture_files.py. The references for
bench/picture_timing_win32.cpp. Needs Debian's python3-pil, python3-opencv
and python3-numpy.

    /usr/bin/python3 bench/picture_reference.py [FOLDER] [--repeat N]

    Pillow   Image.open + load, .filter(ImageFilter.BoxBlur(3)), .save in
             the same format (JPEG at quality 95; PNG at its default level)
    OpenCV   cv2.imread, cv2.blur with a 7 x 7 kernel at its default number
             of threads, cv2.imwrite in the same format (JPEG at quality 95;
             PNG at its default level)

For each library and format it times the pipeline (the three in a row, as a
user's program runs them) and each step on its own: decode, blur (of the
decoded picture) and encode (of the blurred one). The operations take
turns, once each per run, so that a disturbance of the machine falls on all
alike. FOLDER (default $TMPDIR or /tmp) holds the pictures (written there
first when missing); the results are written there and removed at the end.

Prints "name best_ms median_ms" lines (see bench/best_median.py), named
<library>_<format>_<step> (pillow_jpeg_decode, cv2_png_pipeline, ...), and
comment lines with the sizes of the files each library wrote.
"""
import argparse
import os
import time

import cv2
from PIL import Image, ImageFilter

import picture_files
from best_median import best_and_median, header

RADIUS = 3
KERNEL = (2 * RADIUS + 1, 2 * RADIUS + 1)
JPEG_QUALITY = 95


def pillow_operations(path, kind, out):
    """The Pillow pipeline and its steps on the file `path` of `kind`
    ("jpeg" or "png"), writing to `out`."""
    options = {"quality": JPEG_QUALITY} if kind == "jpeg" else {}
    image_format = kind.upper()

    def decode():
        # Loading a picture of one frame closes its file; closing the image
        # would drop its pixels.
        im = Image.open(path)
        im.load()
        return im

    decoded = decode()
    blurred = decoded.filter(ImageFilter.BoxBlur(RADIUS))

    def pipeline():
        with Image.open(path) as im:
            im.filter(ImageFilter.BoxBlur(RADIUS)).save(out, image_format, **options)

    return {
        "pipeline": pipeline,
        "decode": decode,
        "blur": lambda: decoded.filter(ImageFilter.BoxBlur(RADIUS)),
        "encode": lambda: blurred.save(out, image_format, **options),
    }


def cv2_read(path):
    picture = cv2.imread(path)
    if picture is None:
        raise RuntimeError(f"cv2.imread cannot read {path}")
    return picture


def cv2_operations(path, kind, out):
    """The OpenCV pipeline and its steps, as pillow_operations."""
    options = [cv2.IMWRITE_JPEG_QUALITY, JPEG_QUALITY] if kind == "jpeg" else []

    def write(picture):
        if not cv2.imwrite(out, picture, options):
            raise RuntimeError(f"cv2.imwrite cannot write {out}")

    decoded = cv2_read(path)
    blurred = cv2.blur(decoded, KERNEL)
    return {
        "pipeline": lambda: write(cv2.blur(cv2_read(path), KERNEL)),
        "decode": lambda: cv2_read(path),
        "blur": lambda: cv2.blur(decoded, KERNEL),
        "encode": lambda: write(blurred),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    folder = args.folder
    inputs = dict(zip(("jpeg", "png"), picture_files.make_files(folder)))

    operations, outputs = {}, []
    for library, make in (("pillow", pillow_operations), ("cv2", cv2_operations)):
        for kind, path in inputs.items():
            out = os.path.join(folder, f"sg_bench_{library}_out.{'jpg' if kind == 'jpeg' else 'png'}")
            outputs.append((f"{library}_{kind}", out))
            for step, action in make(path, kind, out).items():
                operations[f"{library}_{kind}_{step}"] = action

    times = {name: [] for name in operations}
    try:
        for _ in range(args.repeat):
            for name, action in operations.items():
                start = time.perf_counter()
                action()
                times[name].append((time.perf_counter() - start) * 1000.0)
        header(args.repeat, f"opencv_default_threads {cv2.getNumThreads()}")
        for name, measured in times.items():
            best, median = best_and_median(measured)
            print(f"{name:<24} {best:10.2f} {median:10.2f}")
        for name, out in outputs:
            print(f"# size {name} {os.path.getsize(out)} bytes")
    finally:
        for _, out in outputs:
            if os.path.exists(out):
                os.remove(out)


if __name__ == "__main__":
    main()
