"""Pictures for the window tests: the reference blur the tool's output must
equal, pixels of a picture file, BMP files written here, text as the
graphics console draws it, and the logo the tool's window shows."""
import os
import struct

import numpy as np
from PIL import Image

import guitest

LOGO = os.path.join(guitest.SOURCE, "app", "res", "logo.bmp")


def reference_blur(rgb, radius):
    """The clipped (2R+1)^2 window plus the centre once more, per channel,
    rounded to nearest with ties to even, in exact integers."""
    a = rgb.astype(np.int64)
    box, n = _window_sums(a, radius)
    return _divide_half_even(box + a, n[..., None] + 1).astype(np.uint8)


def _window_sums(values, radius):
    """Per pixel, the sum of `values` (height, width, channels; integers)
    over the clipped (2R+1)^2 window, and the window's pixel count."""
    height, width = values.shape[:2]
    table = np.zeros((height + 1, width + 1) + values.shape[2:], np.int64)
    table[1:, 1:] = values.astype(np.int64).cumsum(0).cumsum(1)
    y0 = np.clip(np.arange(height) - radius, 0, height)
    y1 = np.clip(np.arange(height) + radius, 0, height - 1) + 1
    x0 = np.clip(np.arange(width) - radius, 0, width)
    x1 = np.clip(np.arange(width) + radius, 0, width - 1) + 1
    box = table[y1][:, x1] - table[y0][:, x1] - table[y1][:, x0] + table[y0][:, x0]
    return box, (y1 - y0)[:, None] * (x1 - x0)[None, :]


def _divide_half_even(s, n):
    """s / n rounded to nearest, ties to even, in exact integers."""
    q = s // n
    twice_rest = 2 * (s - q * n)
    return q + ((twice_rest > n) | ((twice_rest == n) & (q % 2 == 1)))


def reference_alpha_blur(rgba, radius):
    """The blur of a picture with transparency: alpha as the colours of an
    opaque picture are blurred (the window plus the centre once more), and
    each colour weighted by its pixel's alpha, the centre twice:
    sum(w a c) / sum(w a), 0 where every weight is 0."""
    a = rgba[..., 3:4].astype(np.int64)
    weighted = rgba[..., :3].astype(np.int64) * a
    alpha_box, n = _window_sums(a, radius)
    colour_box, _ = _window_sums(weighted, radius)
    alpha = _divide_half_even(alpha_box + a, n[..., None] + 1)
    weight = alpha_box + a
    total = colour_box + weighted
    colour = np.where(weight > 0, _divide_half_even(total, np.maximum(weight, 1)), 0)
    return np.concatenate([colour, alpha], -1).astype(np.uint8)


def pixels(path):
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))


def beside_prompt_cell(picture):
    """The pixels of a picture of the tool's window outside the top-left 8 x 8
    cell, where the prompt draws over the logo."""
    keep = np.ones(picture.shape[:2], bool)
    keep[:8, :8] = False
    return picture[keep]


def bmp_bytes(width, height, bits, rows, compression=0, masks=b""):
    """A BMP with a 40-byte header; `rows` as stored, `height` negative for
    rows stored top row first."""
    offset = 54 + len(masks)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(rows), 2834, 2834, 0, 0)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + masks + rows


def header(path):
    """(information header size, bits per pixel, compression) of a BMP."""
    with open(path, "rb") as f:
        data = f.read(34)
    info_size, = struct.unpack_from("<I", data, 14)
    bits, compression = struct.unpack_from("<HI", data, 28)
    return info_size, bits, compression


def stored(rows_bytes):
    """Rows of bytes padded to multiples of 4."""
    pad = (-rows_bytes.shape[1]) % 4
    return np.concatenate([rows_bytes, np.zeros((rows_bytes.shape[0], pad), np.uint8)], 1).tobytes()


def draw_text(picture, spans, height):
    """Draws text into `picture` (rows of RGB pixels) as the graphics console
    does, one opaque 8 x `height` cell per byte: each span is (row, column,
    bytes, foreground, background), row and column counted from 1."""
    glyphs = guitest.font(height)
    for row, column, text, foreground, background in spans:
        top = (row - 1) * height
        for i, code in enumerate(text):
            left = (column - 1 + i) * 8
            cell = np.array(glyphs[code], bool)[..., None]
            picture[top:top + height, left:left + 8] = np.where(cell, foreground, background)
    return picture
