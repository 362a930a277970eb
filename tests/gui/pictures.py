"""Pictures for the window tests: the reference blur the tool's output must
equal, pixels of a picture file, and the logo the tool's window shows."""
import os

import numpy as np
from PIL import Image

import guitest

LOGO = os.path.join(guitest.SOURCE, "app", "res", "logo.bmp")


def reference_blur(rgb, radius):
    """The clipped (2R+1)^2 window plus the centre once more, per channel,
    rounded to nearest with ties to even, in exact integers."""
    height, width, _ = rgb.shape
    a = rgb.astype(np.int64)
    table = np.zeros((height + 1, width + 1, 3), np.int64)
    table[1:, 1:] = a.cumsum(0).cumsum(1)
    y0 = np.clip(np.arange(height) - radius, 0, height)
    y1 = np.clip(np.arange(height) + radius, 0, height - 1) + 1
    x0 = np.clip(np.arange(width) - radius, 0, width)
    x1 = np.clip(np.arange(width) + radius, 0, width - 1) + 1
    box = (table[y1][:, x1] - table[y0][:, x1] - table[y1][:, x0] + table[y0][:, x0])
    n = ((y1 - y0)[:, None] * (x1 - x0)[None, :] + 1)[..., None]
    s = box + a
    q = s // n
    twice_rest = 2 * (s - q * n)
    q += (twice_rest > n) | ((twice_rest == n) & (q % 2 == 1))
    return q.astype(np.uint8)


def pixels(path):
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))


def beside_prompt_cell(picture):
    """The pixels of a picture of the tool's window outside the top-left 8 x 8
    cell, where the prompt draws over the logo."""
    keep = np.ones(picture.shape[:2], bool)
    keep[:8, :8] = False
    return picture[keep]
