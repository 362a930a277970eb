#!/usr/bin/python3
"""Writes the pictures of the picture pipeline benchmarks, once: a photo of
4000 x 3000 pixels as a JPEG and as a PNG, both written by Pillow.

The photo is made, not taken: smooth gradients across the frame (a sky-like
blend from corner to corner, soft light and shade of a few hundred pixels)
with fine noise on every channel (Gaussian, sigma 6, as a camera's sensor
leaves it), the same for every run (a fixed seed). The JPEG is written at
quality 90 with 4:2:0 chroma (Pillow's default) and a small EXIF block of
the kind a camera writes (make, model, date, orientation 1); the PNG holds
the same pixels as RGB at Pillow's default compression. The JPEG has about
2.5 MB, as a 12-megapixel photo from a phone has; the PNG about 23 MB.

    /usr/bin/python3 bench/picture_files.py [FOLDER]

FOLDER defaults to $TMPDIR or /tmp. A file already there is kept; a new one
is written under a temporary name and renamed when complete. Prints the
path of each file.
"""
import argparse
import os

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 4000, 3000
JPEG_NAME = "sg_bench_photo_4000x3000.jpg"
PNG_NAME = "sg_bench_photo_4000x3000.png"


def photo():
    """The photo's RGB pixels, HEIGHT x WIDTH x 3 bytes."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    u, v = x / WIDTH, y / HEIGHT
    # Light and shade a few hundred pixels across, as over clouds or a wall.
    shade = 22.0 * np.sin(x / 310.0 + 0.6) * np.cos(y / 240.0) + 14.0 * np.sin((x + 2 * y) / 520.0)
    channels = (
        40.0 + 170.0 * u + 30.0 * v + shade,
        70.0 + 110.0 * v + 40.0 * u * v + 0.8 * shade,
        205.0 - 120.0 * (u + v) / 2.0 + 0.6 * shade,
    )
    rng = np.random.default_rng(2024)
    out = np.empty((HEIGHT, WIDTH, 3), dtype=np.uint8)
    for i, channel in enumerate(channels):
        noisy = channel + rng.normal(0.0, 6.0, size=(HEIGHT, WIDTH)).astype(np.float32)
        out[:, :, i] = np.clip(np.rint(noisy), 0, 255).astype(np.uint8)
    return out


def camera_exif():
    exif = Image.Exif()
    exif[0x010F] = "Softglaze"             # Make
    exif[0x0110] = "Benchmark photo"       # Model
    exif[0x0132] = "2024:05:04 12:00:00"   # DateTime
    exif[0x0112] = 1                       # Orientation: as stored
    return exif.tobytes()


def write(path, save):
    """Calls save(temporary path), then gives the file its name."""
    partial = path + ".partial"
    save(partial)
    os.replace(partial, path)


def make_files(folder):
    """The paths of the JPEG and the PNG in `folder`, written if missing."""
    jpeg, png = os.path.join(folder, JPEG_NAME), os.path.join(folder, PNG_NAME)
    if not (os.path.exists(jpeg) and os.path.exists(png)):
        picture = Image.fromarray(photo(), "RGB")
        if not os.path.exists(jpeg):
            write(jpeg, lambda p: picture.save(p, "JPEG", quality=90, exif=camera_exif()))
        if not os.path.exists(png):
            write(png, lambda p: picture.save(p, "PNG"))
    return jpeg, png


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default=os.environ.get("TMPDIR") or "/tmp")
    args = parser.parse_args()
    for path in make_files(args.folder):
        print(path)


if __name__ == "__main__":
    main()
