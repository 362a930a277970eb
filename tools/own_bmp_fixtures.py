"""BMP fixtures put together byte by byte, for the variants that neither
Pillow nor ImageMagick writes: top-down rows, 2 bits, the 16-, 52-, 56-, 64-
and 108-byte information headers, odd colour masks, alpha bit fields, 32
bits with masks after a 40-byte header, 5:5:5 and 5:6:5 rows, RLE8 and RLE4
with deltas, odd absolute runs, early ends of line and no end of picture,
OS/2 24-bit RLE, short palettes, row offsets past a gap or inside the
palette, and streams or files that end early.

Used by make_bmp_fixtures.py, which writes the files, and for their headers
and RLE8 streams by the pictures of bench/bmp_variants.py and
bench/large_picture.py; nothing here is run on its own. Every field is
packed explicitly, little-endian, with struct.

Each fixture starts from a picture of its own (palette indices or channel
values per pixel, or the RLE operations that paint it) and its expected
pixels are computed from that picture by the reading rules:
  - a channel of n bits becomes round(v * 255 / (2^n - 1)) (also for n > 8);
    a channel without a mask is 0;
  - palette indices past the palette's end (biClrUsed entries, 0 meaning
    2^bits) read as black;
  - a compressed stream paints on palette index 0;
  - the fourth value is the alpha channel scaled to 8 bits when the file
    has an alpha mask, the fourth byte of a 32-bit pixel without masks, and
    0 otherwise.
read_by_rules() decodes a file by the same rules, independently of the
pictures; make_bmp_fixtures.py checks that both agree and uses it to show
where Pillow or ImageMagick read a file otherwise.
"""
import struct

BLACK = (0, 0, 0)


# ---- Values and channels ------------------------------------------------------

def scale(value, bits):
    """round(value * 255 / (2^bits - 1)), halves rounded up; 0 for no bits."""
    if bits == 0:
        return 0
    top = (1 << bits) - 1
    return (2 * value * 255 + top) // (2 * top)


def mask_shift_bits(mask):
    if mask == 0:
        return 0, 0
    shift = (mask & -mask).bit_length() - 1
    return shift, bin(mask).count("1")


def channel(value, mask):
    shift, bits = mask_shift_bits(mask)
    return scale((value & mask) >> shift, bits)


def colours(count, seed):
    """`count` distinct colours, none black, spread over the channels."""
    out = []
    for i in range(count):
        c = ((seed + 67 * i) % 251 + 3, (seed * 3 + 139 * i + 40) % 251 + 3, (seed * 7 + 29 * i + 90) % 251 + 3)
        assert c not in out
        out.append(c)
    return out


# ---- Headers --------------------------------------------------------------------

def file_header(total, offset):
    return struct.pack("<2sIHHI", b"BM", total, 0, 0, offset)


def info_header(size, width, height, bits, compression=0, image_size=0, clr_used=0, masks=(0, 0, 0, 0),
                colour_space=0x73524742, resolution=2835):
    """An information header of `size` bytes. 12: OS/2 1.x (16-bit sizes);
    16 and 64: OS/2 2.x; 40: Windows; 52 and 56: 40 plus the red, green, blue
    (and alpha) masks; 108 and 124: V4 and V5. `resolution` is the pixels per
    metre across and down (from 40 bytes on)."""
    if size == 12:
        return struct.pack("<IHHHH", 12, width, height, 1, bits)
    if size == 16:
        return struct.pack("<IiiHH", 16, width, height, 1, bits)
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, resolution, resolution,
                       clr_used, 0)
    if size == 64:
        # Units, reserved, recording, rendering, two size fields, colour
        # encoding and identifier: all zero, none of them read.
        return head + struct.pack("<HHHHIIII", 0, 0, 0, 0, 0, 0, 0, 0)
    if size == 40:
        return head
    head += struct.pack("<III", *masks[:3])
    if size == 52:
        return head
    head += struct.pack("<I", masks[3])
    if size == 56:
        return head
    # V4: colour space type, end points and gammas, not read; filled with
    # values that are not zero so that a reader taking them for pixels or
    # masks shows.
    head += struct.pack("<I", colour_space) + bytes((i * 13 + 1) % 256 for i in range(36 + 12))
    if size == 108:
        return head
    assert size == 124
    return head + struct.pack("<IIII", 4, 0, 0, 0)


def palette_bytes(entries, entry_size, reserved=0):
    out = b""
    for i, (r, g, b) in enumerate(entries):
        out += bytes((b, g, r)) if entry_size == 3 else bytes((b, g, r, (reserved * (i + 1)) % 256))
    return out


def assemble(head_size, width, height, bits, rows, compression=0, palette=(), masks=None, after_header=b"",
             clr_used=0, gap=b"", offset=None, entry_size=4, reserved=0):
    """A whole file: file header, information header, the masks that follow a
    40-byte header (`after_header`), palette, `gap`, then `rows`. `offset`
    replaces the true row offset in bfOffBits."""
    pal = palette_bytes(palette, entry_size, reserved)
    start = 14 + head_size + len(after_header) + len(pal) + len(gap)
    info = info_header(head_size, width, height, bits, compression, len(rows), clr_used, masks or (0, 0, 0, 0))
    assert len(info) == head_size
    return file_header(start + len(rows), start if offset is None else offset) + info + after_header + pal + gap + rows


# ---- Rows -------------------------------------------------------------------------

def pad4(data):
    return data + bytes(-len(data) % 4)


def pack_indices(row, bits):
    value, count = 0, 0
    out = bytearray()
    for index in row:
        value = value << bits | index
        count += bits
        if count == 8:
            out.append(value)
            value, count = 0, 0
    if count:
        out.append(value << (8 - count))
    return pad4(bytes(out))


def pack_words(row, size):
    return pad4(b"".join(v.to_bytes(size, "little") for v in row))


def pack_bgr(row):
    return pad4(b"".join(bytes((b, g, r)) for r, g, b in row))


def file_rows(rows, top_down=False):
    """Picture rows (top to bottom) in file order."""
    return list(rows) if top_down else list(reversed(rows))


def through_palette(indices, palette):
    return [[(palette[i] if i < len(palette) else BLACK) + (0,) for i in row] for row in indices]


# ---- RLE ------------------------------------------------------------------------
# A stream is a list of operations:
#   ("run", n, value)   n pixels; value an index (RLE8), a pair of indices
#                       that alternate (RLE4) or an (r, g, b) (24-bit RLE)
#   ("abs", values)     an absolute run, padded to a 16-bit boundary
#   ("eol",), ("eop",), ("delta", dx, dy)

def rle_bytes(ops, kind):
    out = bytearray()
    for op in ops:
        if op[0] == "run":
            n, v = op[1], op[2]
            if kind == 8:
                out += bytes((n, v))
            elif kind == 4:
                out += bytes((n, v[0] << 4 | v[1]))
            else:
                out += bytes((n, v[2], v[1], v[0]))
        elif op[0] == "abs":
            values = op[1]
            assert 3 <= len(values) <= 255
            if kind == 8:
                data = bytes(values)
            elif kind == 4:
                data = pack_indices(values, 4)[:(len(values) + 1) // 2]
            else:
                data = b"".join(bytes((b, g, r)) for r, g, b in values)
            out += bytes((0, len(values))) + data + bytes(len(data) % 2)
        elif op[0] == "eol":
            out += b"\0\0"
        elif op[0] == "eop":
            out += b"\0\1"
        elif op[0] == "delta":
            out += bytes((0, 2, op[1], op[2]))
    return bytes(out)


def rle_paint(ops, width, height, kind, blank):
    """The picture a stream paints, rows in file order, starting from
    `blank`; also whether the stream ended the picture (an end of picture, or
    an end of line or delta past the last row)."""
    grid = [[blank] * width for _ in range(height)]
    x = y = 0
    for op in ops:
        if op[0] == "run":
            n, v = op[1], op[2]
            for i in range(n):
                grid[y][x] = v[i % 2] if kind == 4 else v
                x += 1
        elif op[0] == "abs":
            for v in op[1]:
                grid[y][x] = v
                x += 1
        elif op[0] == "eol":
            x, y = 0, y + 1
        elif op[0] == "delta":
            x, y = x + op[1], y + op[2]
        elif op[0] == "eop":
            return grid, True
        assert x <= width
    return grid, y >= height


# ---- The fixtures -----------------------------------------------------------------

class Fixture:
    def __init__(self, name, what, data, width, height, rows, result=0):
        self.name, self.what, self.data = name, what, data
        self.width, self.height = width, height
        self.rows = rows  # top to bottom; None for a row the reader cannot have
        self.result = result


def topdown_8bit():
    palette = colours(12, 5)
    indices = [[(3 * x + 5 * y) % 12 for x in range(7)] for y in range(3)]
    rows = b"".join(pack_indices(r, 8) for r in file_rows(indices, top_down=True))
    # The reserved byte of each palette entry is not zero: it is no alpha.
    data = assemble(40, 7, -3, 8, rows, palette=palette, clr_used=12, reserved=0x35)
    return Fixture("own_topdown_8bit_w7", "top-down rows (negative height), 8 bits, 12 palette entries whose "
                   "reserved bytes are not zero", data, 7, 3, through_palette(indices, palette))


def topdown_24bit():
    pixels = [[((40 * x + 7 * y) % 256, (90 * y + 13 * x + 5) % 256, (200 - 31 * x - 17 * y) % 256) for x in range(5)]
              for y in range(4)]
    rows = b"".join(pack_bgr(r) for r in file_rows(pixels, top_down=True))
    data = assemble(40, 5, -4, 24, rows)
    return Fixture("own_topdown_24bit_w5", "top-down rows (negative height), 24 bits", data, 5, 4,
                   [[p + (0,) for p in row] for row in pixels])


def two_bit():
    palette = colours(4, 11)
    indices = [[(x + 2 * y + x * y) % 4 for x in range(9)] for y in range(3)]
    rows = b"".join(pack_indices(r, 2) for r in file_rows(indices))
    data = assemble(40, 9, 3, 2, rows, palette=palette, clr_used=0)
    return Fixture("own_2bit_w9", "2 bits per pixel, biClrUsed 0 (4 entries)", data, 9, 3,
                   through_palette(indices, palette))


def mask_fixture(name, what, head_size, width, height, bits, masks, values, compression=3, junk=lambda x, y: 0,
                 in_header=True):
    """A picture of channel values (r, g, b, a) stored through `masks`;
    junk(x, y) fills the bits that no mask covers. The masks go into the
    information header (`in_header` True), into the bytes after a 40-byte
    header (False) or nowhere, for rows read without masks (None)."""
    shifts = [mask_shift_bits(m) for m in masks]
    covered = masks[0] | masks[1] | masks[2] | masks[3]
    words = [[(junk(x, y) & ~covered) | sum((v << s) & m for v, (s, n), m in zip(p, shifts, masks))
              for x, p in enumerate(row)] for y, row in enumerate(values)]
    for row, wrow in zip(values, words):
        for p, w in zip(row, wrow):
            assert all(((w & m) >> s) == v for v, (s, n), m in zip(p, shifts, masks) if m), (p, hex(w))
    rows = b"".join(pack_words(r, bits // 8) for r in file_rows(words))
    if in_header is None:
        data = assemble(head_size, width, height, bits, rows, compression=compression)
    elif in_header:
        data = assemble(head_size, width, height, bits, rows, compression=compression, masks=masks)
    else:
        count = 4 if compression == 6 else 3
        after = struct.pack("<" + "I" * count, *masks[:count])
        data = assemble(head_size, width, height, bits, rows, compression=compression, after_header=after)
    expected = [[tuple(scale(v, n) for v, (s, n) in zip(p, shifts)) for p in row] for row in values]
    return Fixture(name, what, data, width, height, expected)


def levels(width, height, bits, steps):
    """Channel values that go through every level of a `bits` channel (as far
    as the pixels reach), each channel in its own order."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            i = y * width + x
            row.append(tuple((i * s + k) % (1 << n) if n else 0 for k, (n, s) in enumerate(zip(bits, steps))))
        out.append(row)
    return out


def plain_16bit():
    # No masks: 5:5:5, the top bit is not read (set here on every other pixel).
    masks = (0x7C00, 0x03E0, 0x001F, 0)
    values = levels(5, 7, (5, 5, 5, 0), (1, 7, 13, 0))
    return mask_fixture("own_16bit_555_w5", "16 bits without masks (5:5:5, top bit set in some pixels)", 40, 5, 7,
                        16, masks, values, compression=0, junk=lambda x, y: 0x8000 * ((x + y) % 2), in_header=None)


def masks_565():
    masks = (0xF800, 0x07E0, 0x001F, 0)
    values = levels(13, 3, (5, 6, 5, 0), (1, 5, 11, 0))
    return mask_fixture("own_565_w13", "16 bits 5:6:5, masks in the 12 bytes after a 40-byte header", 40, 13, 3,
                        16, masks, values, in_header=False)


def bitfields_32bit():
    # 8-bit channels in their usual bytes; the top byte is in no mask and is
    # not zero.
    masks = (0x00FF0000, 0x0000FF00, 0x000000FF, 0)
    values = [[((37 * i + 11) % 256, (91 * i + 53) % 256, (173 * i + 29) % 256, 0) for i in range(3 * y, 3 * y + 3)]
              for y in range(2)]
    return mask_fixture("own_32bit_bitfields_w3", "32 bits, masks 8:8:8 in the 12 bytes after a 40-byte header, the "
                        "top byte in no mask and not zero", 40, 3, 2, 32, masks, values,
                        junk=lambda x, y: (0x80 + x) << 24, in_header=False)


def masks_101010():
    masks = (0x3FF00000, 0x000FFC00, 0x000003FF, 0)
    values = levels(3, 3, (10, 10, 10, 0), (113, 301, 517, 0))
    values[0][0] = (1023, 0, 512, 0)
    values[0][1] = (1, 1022, 2, 0)
    # The top two bits belong to no mask.
    return mask_fixture("own_h52_101010_w3", "52-byte header, 32 bits, masks 10:10:10 (top 2 bits unused, set)",
                        52, 3, 3, 32, masks, values, junk=lambda x, y: 0xC0000000 if (x + y) % 2 == 0 else 0x40000000)


def masks_1924():
    # Alpha in the top bit, then 9 bits of green, 2 of blue, 4 of red.
    masks = (0x000F, 0x7FC0, 0x0030, 0x8000)
    values = levels(7, 3, (4, 9, 2, 1), (3, 37, 1, 1))
    values[0][0] = (15, 511, 3, 1)
    values[0][1] = (0, 256, 0, 0)
    return mask_fixture("own_h56_1924_w7", "56-byte header, 16 bits, masks alpha 1 (top bit), green 9, blue 2, "
                        "red 4", 56, 7, 3, 16, masks, values)


def masks_v4():
    # Bytes in memory red, green, blue, alpha.
    masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
    values = levels(3, 2, (8, 8, 8, 8), (41, 97, 151, 59))
    return mask_fixture("own_v4_32bit_rgba_w3", "108-byte (V4) header, 32 bits, bit fields red low ... alpha high",
                        108, 3, 2, 32, masks, values)


def alpha_bitfields():
    # Compression 6: four masks after a 40-byte header; alpha the low byte.
    masks = (0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF)
    values = levels(3, 2, (8, 8, 8, 8), (67, 23, 199, 83))
    return mask_fixture("own_alphabitfields_32bit_w3", "40-byte header, 32 bits, compression 6: four masks after "
                        "the header, alpha the low byte", 40, 3, 2, 32, masks, values, compression=6,
                        in_header=False)


def os2_64():
    palette = colours(9, 23)
    indices = [[(2 * x + 3 * y) % 9 for x in range(5)] for y in range(3)]
    rows = b"".join(pack_indices(r, 8) for r in file_rows(indices))
    data = assemble(64, 5, 3, 8, rows, palette=palette, clr_used=9)
    return Fixture("own_os2v2_h64_8bit_w5", "64-byte OS/2 2.x header, 8 bits, 9 palette entries of 4 bytes", data,
                   5, 3, through_palette(indices, palette))


def os2_16():
    palette = colours(16, 31)
    indices = [[(5 * x + 7 * y + 1) % 16 for x in range(7)] for y in range(3)]
    rows = b"".join(pack_indices(r, 4) for r in file_rows(indices))
    data = assemble(16, 7, 3, 4, rows, palette=palette)
    return Fixture("own_os2v2_h16_4bit_w7", "16-byte OS/2 2.x header, 4 bits, 16 palette entries of 4 bytes", data,
                   7, 3, through_palette(indices, palette))


def rle_fixture(name, what, width, height, kind, ops, palette=None, clr_used=0, head_size=40, cut=None):
    """An RLE8 (kind 8), RLE4 (4) or OS/2 24-bit RLE (24) file of `ops`;
    `cut` bytes dropped from the end of the file make a stream that ends
    early."""
    stream = rle_bytes(ops, kind)
    compression = {8: 1, 4: 2, 24: 4}[kind]
    data = assemble(head_size, width, height, kind, stream, compression=compression, palette=palette or (),
                    clr_used=clr_used)
    blank = 0 if kind != 24 else BLACK
    grid, ended = rle_paint(ops, width, height, kind, blank)
    result = 0
    if cut:
        data = data[:-cut]
        result = 3
    else:
        assert ended, name
    if kind == 24:
        rows = [[p + (0,) for p in row] for row in grid]
    else:
        rows = through_palette(grid, palette)
    if cut:
        # The rows before the one the stream ended in are whole.
        left, y = len(stream) - cut, 0
        for op in ops:
            left -= len(rle_bytes([op], kind))
            if left < 0:
                break
            y += 1 if op[0] == "eol" else op[2] if op[0] == "delta" else 0
        rows = [row if i < y else None for i, row in enumerate(rows)]
    return Fixture(name, what, data, width, height, list(reversed(rows)), result)


def rle8():
    palette = colours(10, 41)
    ops = [
        ("run", 4, 1), ("abs", [2, 3, 4]), ("run", 2, 5), ("eol",),
        ("abs", [6, 7, 8, 9, 1]), ("delta", 2, 0), ("run", 1, 2), ("eol",),
        ("abs", [3, 4, 5, 6]), ("delta", 3, 2),
        ("run", 2, 7), ("eol",),
        ("run", 3, 8), ("eop",),
    ]
    return rle_fixture("own_rle8_w9", "RLE8: runs, absolute runs of 3, 5 and 4, delta in a row and across rows, "
                       "early end of line, end of picture before the last row; 10 palette entries", 9, 7, 8, ops,
                       palette, clr_used=10)


def rle4():
    palette = colours(16, 47)
    ops = [
        ("run", 5, (1, 2)), ("abs", [3, 4, 5]), ("run", 3, (6, 6)), ("eol",),
        ("abs", [7, 8, 9, 10, 11]), ("delta", 2, 0), ("run", 2, (12, 13)), ("eol",),
        ("run", 1, (14, 15)), ("abs", [15, 1, 2, 3, 4, 5, 6]), ("delta", 1, 1),
        ("run", 2, (7, 8)), ("eol",),
        ("abs", [9, 10, 11, 12]), ("eop",),
    ]
    return rle_fixture("own_rle4_w11", "RLE4: runs of alternating pairs, absolute runs of 3, 5, 7 and 4, delta in a "
                       "row and across rows, early end of line, end of picture before the last row", 11, 6, 4, ops,
                       palette)


def rle8_no_eop():
    palette = colours(10, 53)
    ops = [
        ("run", 5, 1), ("eol",),
        ("abs", [2, 3, 4]), ("run", 2, 5), ("eol",),
        ("run", 2, 6), ("abs", [7, 8, 9]), ("eol",),
    ]
    return rle_fixture("own_rle8_no_eop_w5", "RLE8 whose stream ends after the end of line of its last row, with no "
                       "end of picture", 5, 3, 8, ops, palette, clr_used=10)


def rle8_short():
    palette = colours(12, 59)
    ops = [
        ("run", 7, 1), ("eol",),
        ("abs", [2, 3, 4, 5, 6, 7, 8]), ("eol",),
        ("run", 3, 9), ("abs", [10, 11, 1, 2]), ("eol",),
        ("run", 7, 3), ("eop",),
    ]
    # Cut inside the absolute run of the third file row: the file ends after
    # two of its four indices.
    return rle_fixture("own_rle8_short_w7", "RLE8 whose file ends inside an absolute run of the third row", 7, 4, 8,
                       ops, palette, clr_used=12, cut=2 + 2 + 2 + 2)


def rle24():
    c = colours(12, 61)
    ops = [
        ("run", 3, c[0]), ("abs", [c[1], c[2], c[3]]), ("run", 1, c[4]), ("eol",),
        ("abs", [c[5], c[6], c[7], c[8], c[9]]), ("run", 2, c[10]), ("eol",),
        ("run", 7, c[11]), ("eop",),
    ]
    return rle_fixture("own_os2v2_rle24_w7", "64-byte OS/2 2.x header, 24-bit RLE (compression 4): runs, absolute "
                       "runs of 3 and 5 pixels (odd byte counts)", 7, 3, 24, ops, head_size=64)


def short_palette():
    palette = colours(6, 67)
    indices = [[(3 * x + 5 * y) % 16 for x in range(7)] for y in range(3)]
    assert any(i >= 6 for row in indices for i in row)
    rows = b"".join(pack_indices(r, 4) for r in file_rows(indices))
    data = assemble(40, 7, 3, 4, rows, palette=palette, clr_used=6)
    return Fixture("own_4bit_pal6_w7", "4 bits, 6 palette entries, indices past the palette (black)", data, 7, 3,
                   through_palette(indices, palette))


def long_palette():
    palette = colours(251, 71) + [(255, 255, 255), (1, 2, 3), (250, 0, 7), (9, 200, 9), (77, 77, 78)]
    palette += [(0xEE, 0xDD, 0xCC)] * 44
    indices = [[(97 * x + 41 * y + 200) % 256 for x in range(3)] for y in range(2)]
    indices[0][0] = 255
    rows = b"".join(pack_indices(r, 8) for r in file_rows(indices))
    data = assemble(40, 3, 2, 8, rows, palette=palette, clr_used=300)
    return Fixture("own_8bit_pal300_w3", "8 bits, biClrUsed 300: entries past 256 are read past", data, 3, 2,
                   through_palette(indices, palette[:256]))


def gap():
    palette = colours(6, 73)
    indices = [[(x + 4 * y) % 6 for x in range(5)] for y in range(3)]
    rows = b"".join(pack_indices(r, 8) for r in file_rows(indices))
    # Bytes that read as plausible pixels if a reader starts at them.
    filler = bytes((5 - i) % 6 for i in range(26))
    data = assemble(40, 5, 3, 8, rows, palette=palette, clr_used=6, gap=filler)
    return Fixture("own_gap_8bit_w5", "8 bits, rows at bfOffBits 26 bytes past the end of the palette", data, 5, 3,
                   through_palette(indices, palette))


def offset_in_palette():
    palette = colours(16, 79)
    indices = [[(7 * x + 3 * y + 2) % 16 for x in range(3)] for y in range(3)]
    rows = b"".join(pack_indices(r, 4) for r in file_rows(indices))
    # bfOffBits names the end of the headers, as if there were no palette:
    # the rows start right after the palette.
    data = assemble(40, 3, 3, 4, rows, palette=palette, offset=54)
    return Fixture("own_offset_in_palette_4bit_w3", "4 bits, bfOffBits 54 points into the palette: rows right "
                   "after the palette", data, 3, 3, through_palette(indices, palette))


def short_file():
    pixels = [[((23 * x + 50 * y) % 256, (77 * x + 9 * y + 3) % 256, (131 + 45 * x + 19 * y) % 256) for x in range(5)]
              for y in range(4)]
    rows = b"".join(pack_bgr(r) for r in file_rows(pixels))
    data = assemble(40, 5, 4, 24, rows)
    # The file ends 7 bytes into the third file row (the second picture row
    # from the top): the bottom two rows are whole.
    data = data[: 54 + 16 * 2 + 7]
    expected = [[p + (0,) for p in row] for row in pixels]
    expected[0] = expected[1] = None
    return Fixture("own_short_24bit_w5", "24 bits, the file ends 7 bytes into the third of four rows", data, 5, 4,
                   expected, result=3)


def all_fixtures():
    return [topdown_8bit(), topdown_24bit(), two_bit(), plain_16bit(), masks_565(), bitfields_32bit(), masks_101010(),
            masks_1924(), masks_v4(), alpha_bitfields(), os2_64(), os2_16(), rle8(), rle4(), rle8_no_eop(),
            rle8_short(), rle24(), short_palette(), long_palette(), gap(), offset_in_palette(), short_file()]


# ---- Reading by the rules ---------------------------------------------------------

def read_by_rules(data):
    """Decodes a file by the rules above: returns a dict with width, height,
    bits, compression, head_size, rows (top to bottom, a row None when the
    file does not hold it whole) and result (0, or 3 for a short file or
    stream)."""
    u16 = lambda o: struct.unpack_from("<H", data, o)[0]
    u32 = lambda o: struct.unpack_from("<I", data, o)[0]
    i32 = lambda o: struct.unpack_from("<i", data, o)[0]
    assert data[:2] == b"BM"
    offset, head = u32(10), u32(14)
    clr_used, compression, masks = 0, 0, None
    if head == 12:
        width, height, bits = u16(18), u16(20), u16(24)
    else:
        width, height, bits = i32(18), i32(22), u16(28)
    if head >= 40:
        compression, clr_used = u32(30), u32(46)
    extra = 0
    if compression in (3, 6) and not (head == 64 and compression == 3):
        if head == 40:
            count = 4 if compression == 6 else 3
            masks = [u32(54 + 4 * i) for i in range(count)] + [0] * (4 - count)
            extra = 4 * count
        else:
            masks = [u32(54 + 4 * i) for i in range(3)] + [u32(66) if head >= 56 else 0]
    top_down = height < 0
    height = abs(height)
    palette = []
    entry = 3 if head == 12 else 4
    count = 0
    if bits <= 8:
        count = clr_used or (1 << bits)
        base = 14 + head + extra
        palette = [(data[base + entry * i + 2], data[base + entry * i + 1], data[base + entry * i])
                   for i in range(min(count, 256))]
    after_palette = 14 + head + extra + entry * count
    start = offset if after_palette <= offset < len(data) else after_palette

    def colour(i):
        return (palette[i] if i < len(palette) else BLACK) + (0,)

    rows = []
    result = 0
    if compression in (1, 2) or (compression == 4 and head == 64 and bits == 24):
        kind = {1: 8, 2: 4, 4: 24}[compression]
        blank = colour(0) if kind != 24 else (0, 0, 0, 0)
        grid = [[blank] * width for _ in range(height)]
        pos, x, y = start, 0, 0

        def take(count):
            nonlocal pos
            if pos + count > len(data):
                raise EOFError
            pos += count
            return data[pos - count:pos]

        def put(colour_):
            # Pixels past the end of the row are dropped (ImageMagick's RLE8
            # rows run on over their padding).
            nonlocal x
            if x < width:
                grid[y][x] = colour_
            x += 1

        try:
            while y < height:
                n, v = take(2)
                if n:
                    if kind == 24:
                        g, r = take(2)
                        for _ in range(n):
                            put((r, g, v, 0))  # v is the blue byte
                    else:
                        for i in range(n):
                            put(colour(v if kind == 8 else v >> 4 if i % 2 == 0 else v & 15))
                elif v == 0:
                    x, y = 0, y + 1
                elif v == 1:
                    break
                elif v == 2:
                    dx, dy = take(2)
                    x, y = x + dx, y + dy
                else:
                    size = {8: v, 4: (v + 1) // 2, 24: 3 * v}[kind]
                    chunk = take(size)
                    for i in range(v):
                        if kind == 24:
                            put((chunk[3 * i + 2], chunk[3 * i + 1], chunk[3 * i], 0))
                        elif kind == 8:
                            put(colour(chunk[i]))
                        else:
                            put(colour(chunk[i // 2] >> 4 if i % 2 == 0 else chunk[i // 2] & 15))
                    pos += size % 2
        except EOFError:
            result = 3
            grid = [row if i < y else None for i, row in enumerate(grid)]
        rows = grid
    else:
        assert compression in (0, 3, 6), compression
        stride = (width * bits + 31) // 32 * 4
        need = (width * bits + 7) // 8
        for i in range(height):
            row = data[start + i * stride:start + i * stride + need]
            if len(row) < need:
                rows.append(None)
                result = 3
                continue
            out = []
            for x in range(width):
                if bits <= 8:
                    byte = row[x * bits // 8]
                    idx = byte >> (8 - bits - (x * bits) % 8) & ((1 << bits) - 1)
                    out.append(colour(idx))
                elif bits == 24:
                    out.append((row[3 * x + 2], row[3 * x + 1], row[3 * x], 0))
                else:
                    word = int.from_bytes(row[x * bits // 8:(x + 1) * bits // 8], "little")
                    m = masks or ((0x7C00, 0x03E0, 0x001F, 0) if bits == 16 else None)
                    if m is None:
                        out.append((word >> 16 & 255, word >> 8 & 255, word & 255, word >> 24))
                    else:
                        out.append(tuple(channel(word, mm) for mm in m))
            rows.append(out)
    if not top_down:
        rows.reverse()
    return {"width": width, "height": height, "bits": bits, "compression": compression, "head_size": head,
            "rows": rows, "result": result}
