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
