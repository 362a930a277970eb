#!/usr/bin/python3
"""Times OpenCV's box filter (cv2.blur with a (2R+1) x (2R+1) kernel) with
one thread and with its default number of threads, and Pillow's
BoxBlur(R), at radius 1, 3 and 9 on a 4000 x 3000 four-channel picture:
the references for bench/blur_bench.cpp and bench/timing_win32.cpp.
Needs Debian's python3-opencv, python3-pil and python3-numpy.

    /usr/bin/python3 bench/blur_reference.py [--repeat N]

Prints "name best_ms median_ms" lines (see bench/best_median.py)."""
import argparse

import cv2
import numpy as np
from PIL import Image, ImageFilter

from best_median import header, report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    default_threads = cv2.getNumThreads()
    rng = np.random.default_rng(42)
    picture = rng.integers(0, 256, size=(3000, 4000, 4), dtype=np.uint8)
    pil_picture = Image.fromarray(picture, "RGBA")
    header(args.repeat, f"opencv_default_threads {default_threads}")
    for radius in (1, 3, 9):
        k = 2 * radius + 1

        def opencv():
            cv2.blur(picture, (k, k), borderType=cv2.BORDER_CONSTANT)

        cv2.setNumThreads(1)
        report(f"cv2_blur_1thread_r{radius}", opencv, args.repeat)
        cv2.setNumThreads(default_threads)
        report(f"cv2_blur_threads_r{radius}", opencv, args.repeat)
        report(f"pillow_boxblur_r{radius}", lambda: pil_picture.filter(ImageFilter.BoxBlur(radius)), args.repeat)


if __name__ == "__main__":
    main()
