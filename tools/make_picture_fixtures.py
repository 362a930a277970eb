#!/usr/bin/python3
"""Writes the picture fixtures of the codec tests into
tests/gfx/files/fixtures/pictures/ and copies them into the seed corpus of
the image file fuzz target, tests/fuzz/corpus/ (as pic_*).

Every picture is written by a program that is not ours: Pillow, ImageMagick
(/usr/bin/convert) or exiftool (metadata added to a Pillow JPEG). Beside
each name.ext is name.txt, the pixels as the writing program decodes them
(for JPEG always Pillow's decode, which the tests compare within a
tolerance; for the 16-bit PNG ImageMagick's 16-bit values rounded to 8
bits): the first line "width height", then one line "red green blue
alpha" per pixel, rows top to bottom (alpha 255 where the picture has
none). A picture of several frames or pages holds its first there.

The bad_* files are derived from those by this script (a header field
changed with its CRC made right, or bytes taken out); they have no .txt.
A BMP holding a PNG or JPEG stream (bmp_embedded_*) is our own 54-byte
header in front of a Pillow file; its .txt is Pillow's decode of the stream.

Run from anywhere: /usr/bin/python3 tools/make_picture_fixtures.py
Needs python3-pil, imagemagick and libimage-exiftool-perl. The pixels are
the same on every run; the JPEG files with EXIF may differ in exiftool's
own bytes.
"""
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageCms

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "gfx", "files", "fixtures", "pictures")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
CONVERT = "/usr/bin/convert"
EXIFTOOL = "/usr/bin/exiftool"
# No time stamps in ImageMagick's PNG files, so that runs write the same bytes.
PNG_NO_DATES = ["-define", "png:exclude-chunk=date,time,tIME,tEXt"]


def varied(width, height, seed=0):
    """Colours that change from pixel to pixel (lossless formats)."""
    return [((37 * i + 11 + seed) % 256, (91 * i + 53 + 3 * seed) % 256, (173 * i + 29 + 7 * seed) % 256)
            for i in range(width * height)]


def smooth(width, height):
    """A gentle picture (JPEG): gradients and a soft bright spot, so that
    decoders that upsample chroma or round their transforms differently
    stay close."""
    out = []
    for y in range(height):
        for x in range(width):
            d = math.hypot(x - width * 0.6, y - height * 0.4) / max(width, height)
            spot = max(0.0, 1.0 - 2.5 * d)
            r = 40 + 150 * x / (width - 1) + 60 * spot
            g = 60 + 120 * y / (height - 1) + 50 * spot
            b = 170 - 90 * x / (width - 1) + 30 * spot
            out.append(tuple(int(min(255, v)) for v in (r, g, b)))
    return out


def rgb_image(width, height, pixels):
    im = Image.new("RGB", (width, height))
    im.putdata(pixels)
    return im


def path(name):
    return os.path.join(OUT, name)


def write_txt(name, size, rgba):
    width, height = size
    assert len(rgba) == width * height, name
    stem = os.path.splitext(name)[0]
    with open(path(stem + ".txt"), "w") as f:
        f.write(f"{width} {height}\n")
        for p in rgba:
            f.write(" ".join(str(v) for v in p) + "\n")


def pillow_decode(name, frame=0):
    with Image.open(path(name)) as im:
        im.seek(frame)
        im.load()
        return im.size, list(im.convert("RGBA").getdata())


def magick_decode(file, depth=8):
    """What ImageMagick reads from `file` (its first frame) at 8 bits. With
    depth 16, its 16-bit values scaled to 8 bits as round(v * 255 / 65535)
    (ImageMagick's own 8-bit output of a 16-bit file is not that rounding:
    some halves go down, others up)."""
    text = subprocess.run([CONVERT, file + "[0]", "-depth", str(depth), "txt:-"], check=True, capture_output=True,
                          text=True).stdout.splitlines()
    head = text[0].split(":")[1].split(",")
    width, height, kind = int(head[0]), int(head[1]), head[3].strip()
    pixels = []
    for line in text[1:]:
        values = [int(v) for v in line.split("(")[1].split(")")[0].split(",")]
        if kind in ("gray", "graya"):
            values = [values[0]] * 3 + values[1:]
        if depth == 16:
            values = [(v * 255 + 32767) // 65535 for v in values]
        if len(values) == 3:
            values.append(255)
        pixels.append(tuple(values))
    assert len(pixels) == width * height, file
    return (width, height), pixels


def pillow_fixture(name, im, **options):
    im.save(path(name), **options)
    write_txt(name, *pillow_decode(name))


def magick_fixture(name, source, *options, depth=8):
    subprocess.run([CONVERT, source, *PNG_NO_DATES, *options[:-1], options[-1] + path(name)], check=True)
    write_txt(name, *magick_decode(path(name), depth))


def srgb_profile():
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def exif_bytes(orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation          # Orientation
    exif[0x010F] = "Softglaze Camera"   # Make
    exif[0x0110] = "Test 1"             # Model
    exif[0x0132] = "2024:05:06 07:08:09"  # DateTime
    return exif.tobytes()


def png_fixtures(work):
    pillow_fixture("png_rgb_9x7.png", rgb_image(9, 7, varied(9, 7)))
    rgba = Image.new("RGBA", (9, 7))
    rgba.putdata([p + ((0, 255, 128, 1, 254, 64, 200)[i % 7],) for i, p in enumerate(varied(9, 7, 5))])
    pillow_fixture("png_rgba_9x7.png", rgba)
    # 4-bit palette of 12 colours, 5 of them translucent or clear (tRNS).
    palette_im = Image.new("P", (11, 5))
    colours = varied(12, 1, 9)
    palette_im.putpalette([c for p in colours for c in p])
    palette_im.putdata([(3 * i + i // 11) % 12 for i in range(55)])
    pillow_fixture("png_palette_trns_11x5.png", palette_im, bits=4, transparency=bytes([255, 0, 128, 255, 30, 255, 255, 200, 255, 255, 1, 255]))
    gray = Image.new("L", (8, 6))
    gray.putdata([(29 * i + 7) % 256 for i in range(48)])
    pillow_fixture("png_gray_8x6.png", gray)
    one_bit = Image.new("1", (10, 3))
    one_bit.putdata([255 if (x * 7 + y * 3) % 5 < 2 else 0 for y in range(3) for x in range(10)])
    pillow_fixture("png_gray1_10x3.png", one_bit)
    gray_alpha = Image.new("LA", (7, 5))
    gray_alpha.putdata([((41 * i + 3) % 256, (0, 255, 90, 170, 1)[i % 5]) for i in range(35)])
    pillow_fixture("png_gray_alpha_7x5.png", gray_alpha)

    # 16 bits per channel with alpha (ImageMagick, from a 16-bit PAM of
    # values that are not multiples of 257, so that the scaling to 8 bits
    # shows), and an interlaced (Adam7) RGB file.
    pam = os.path.join(work, "rgba16.pam")
    values = [(i * 7919 + c * 104729) % 65536 for i in range(35) for c in range(4)]
    with open(pam, "wb") as f:
        f.write(b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
        f.write(struct.pack(">%dH" % len(values), *values))
    magick_fixture("png_rgba16_7x5.png", pam, "-depth", "16", "png64:", depth=16)
    source = os.path.join(work, "interlaced.png")
    rgb_image(13, 9, varied(13, 9, 17)).save(source)
    magick_fixture("png_interlaced_13x9.png", source, "-interlace", "PNG", "png24:")
    # Metadata: eXIf (orientation 3) and iCCP from Pillow.
    pillow_fixture("png_exif_icc_9x7.png", rgb_image(9, 7, varied(9, 7, 23)), exif=exif_bytes(3),
                   icc_profile=srgb_profile())


def remove_segment(data, marker):
    """The JPEG without its segments of `marker` (before the scan)."""
    out, i = bytearray(data[:2]), 2
    while i < len(data):
        assert data[i] == 0xFF
        m = data[i + 1]
        if m == 0xDA:
            out += data[i:]
            break
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if m != marker:
            out += data[i:i + 2 + length]
        i += 2 + length
    return bytes(out)


def jpeg_fixtures(work):
    photo = rgb_image(40, 30, smooth(40, 30))
    pillow_fixture("jpeg_baseline_40x30.jpg", photo, quality=90)
    pillow_fixture("jpeg_progressive_40x30.jpg", photo, quality=90, progressive=True)
    pillow_fixture("jpeg_gray_24x16.jpg", rgb_image(24, 16, smooth(24, 16)).convert("L"), quality=90)
    # CMYK: ImageMagick stores Adobe's inverted values as YCCK, with an
    # APP14 marker that says so. Pillow's CMYK file (inverted values, APP14
    # transform 0) without its APP14 marker: Pillow and ImageMagick still
    # read it with Adobe's polarity.
    source = os.path.join(work, "cmyk.png")
    rgb_image(24, 16, smooth(24, 16)).save(source)
    subprocess.run([CONVERT, source, "-colorspace", "CMYK", "-quality", "90", path("jpeg_cmyk_adobe_24x16.jpg")],
                   check=True)
    with open(path("jpeg_cmyk_adobe_24x16.jpg"), "rb") as f:
        adobe = f.read()
    assert b"Adobe" in adobe
    write_txt("jpeg_cmyk_adobe_24x16.jpg", *pillow_decode("jpeg_cmyk_adobe_24x16.jpg"))
    pillow_cmyk = io.BytesIO()
    rgb_image(24, 16, smooth(24, 16)).convert("CMYK").save(pillow_cmyk, "JPEG", quality=90)
    with open(path("jpeg_cmyk_plain_24x16.jpg"), "wb") as f:
        f.write(remove_segment(pillow_cmyk.getvalue(), 0xEE))
    write_txt("jpeg_cmyk_plain_24x16.jpg", *pillow_decode("jpeg_cmyk_plain_24x16.jpg"))

    # A photo as a phone writes it: EXIF with orientation 6 (turn 90 degrees
    # clockwise to view), camera and date, an sRGB profile, and a thumbnail
    # in IFD1 that exiftool adds.
    name = "jpeg_exif6_icc_thumb_40x30.jpg"
    photo.save(path(name), quality=90, exif=exif_bytes(6), icc_profile=srgb_profile())
    thumb = os.path.join(work, "thumb.jpg")
    photo.resize((8, 6)).save(thumb, quality=80)
    subprocess.run([EXIFTOOL, "-q", "-overwrite_original", f"-ThumbnailImage<={thumb}", path(name)], check=True)
    write_txt(name, *pillow_decode(name))
    # Little-endian EXIF ("II", Pillow writes "MM") with orientation 8, no
    # thumbnail.
    name = "jpeg_exif8_ii_24x16.jpg"
    rgb_image(24, 16, smooth(24, 16)).save(path(name), quality=90)
    subprocess.run([EXIFTOOL, "-q", "-overwrite_original", "-ExifByteOrder=Little-endian", "-Orientation#=8",
                    "-Make=Softglaze", path(name)], check=True)
    write_txt(name, *pillow_decode(name))


def other_formats(work):
    gif = Image.new("P", (11, 7))
    gif.putpalette([c for p in varied(16, 1, 31) for c in p])
    gif.putdata([(5 * i + i // 11) % 16 for i in range(77)])
    pillow_fixture("gif_static_11x7.gif", gif, transparency=4)
    frames = [rgb_image(9, 6, varied(9, 6, s)).convert("P", palette=Image.ADAPTIVE, colors=32) for s in (41, 97)]
    frames[0].save(path("gif_animated_9x6.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0)
    write_txt("gif_animated_9x6.gif", *pillow_decode("gif_animated_9x6.gif", 0))
    pillow_fixture("tiff_rgb_9x7.tif", rgb_image(9, 7, varied(9, 7, 51)))
    pillow_fixture("tiff_lzw_9x7.tif", rgb_image(9, 7, varied(9, 7, 53)), compression="tiff_lzw")
    pages = [rgb_image(9, 7, varied(9, 7, s)) for s in (57, 59)]
    pages[0].save(path("tiff_multipage_9x7.tif"), save_all=True, append_images=pages[1:])
    write_txt("tiff_multipage_9x7.tif", *pillow_decode("tiff_multipage_9x7.tif", 0))
    icon = Image.new("RGBA", (16, 16))
    icon.putdata([p + ((255, 255, 0, 128)[i % 4],) for i, p in enumerate(varied(16, 16, 61))])
    source = os.path.join(work, "icon.png")
    icon.save(source)
    magick_fixture("ico_16x16.ico", source, "ico:")


def bmp_with_stream(name, stream, compression, width, height):
    """Our 54-byte BMP header (compression 4 JPEG or 5 PNG, 0 bits per
    pixel) in front of a stream of Pillow's."""
    head = struct.pack("<2sIHHI", b"BM", 54 + len(stream), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 0, compression, len(stream), 2835, 2835, 0, 0)
    with open(path(name), "wb") as f:
        f.write(head + info + stream)


def embedded_fixtures():
    for name, fmt, compression, size, options in (("bmp_embedded_png_9x7.bmp", "PNG", 5, (9, 7), {}),
                                                  ("bmp_embedded_jpeg_24x16.bmp", "JPEG", 4, (24, 16), {"quality": 90})):
        pixels = varied(*size, 71) if fmt == "PNG" else smooth(*size)
        out = io.BytesIO()
        rgb_image(*size, pixels).save(out, fmt, **options)
        bmp_with_stream(name, out.getvalue(), compression, *size)
        with Image.open(io.BytesIO(out.getvalue())) as im:
            write_txt(name, im.size, list(im.convert("RGBA").getdata()))


def chunks(data):
    """(offset, type) of every chunk of a PNG."""
    out, i = [], 8
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        out.append((i, data[i + 4:i + 8]))
        i += 12 + n
    return out


def with_crc(data, offset):
    """The PNG with the CRC of the chunk at `offset` made right."""
    n = struct.unpack(">I", data[offset:offset + 4])[0]
    crc = zlib.crc32(data[offset + 4:offset + 8 + n]) & 0xFFFFFFFF
    return data[:offset + 8 + n] + struct.pack(">I", crc) + data[offset + 12 + n:]


def bad_files():
    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)

    png = read("png_rgb_9x7.png")
    # IHDR claiming 100000 x 100000 pixels (40 GB as BGRA) in a file of a
    # few hundred bytes.
    huge = png[:16] + struct.pack(">II", 100000, 100000) + png[24:]
    write("bad_png_huge_ihdr.png", with_crc(huge, 8))
    assert len(huge) < 1024
    # A wrong CRC on IDAT (a critical chunk).
    at = [o for o, t in chunks(png) if t == b"IDAT"][0]
    n = struct.unpack(">I", png[at:at + 4])[0]
    crc = at + 8 + n
    write("bad_png_idat_crc.png", png[:crc] + bytes([png[crc] ^ 0x55]) + png[crc + 1:])
    # A wrong CRC on gAMA (ancillary): the picture reads; gAMA is not carried.
    im_png = read("png_interlaced_13x9.png")
    at = [o for o, t in chunks(im_png) if t == b"gAMA"][0]
    crc = at + 8 + 4
    write("bad_png_gama_crc.png", im_png[:crc] + bytes([im_png[crc] ^ 0x55]) + im_png[crc + 1:])

    jpeg = read("jpeg_baseline_40x30.jpg")
    # SOF0 claiming 65000 x 65000 pixels.
    sof = jpeg.index(b"\xff\xc0")
    write("bad_jpeg_huge_sof.jpg", jpeg[:sof + 5] + struct.pack(">HH", 65000, 65000) + jpeg[sof + 9:])
    # Tables only: everything from the start of scan to the end of image
    # taken out.
    sos = jpeg.index(b"\xff\xda")
    write("bad_jpeg_no_image.jpg", jpeg[:sos] + b"\xff\xd9")


def main():
    for tool in (CONVERT, EXIFTOOL):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: apt-get install imagemagick libimage-exiftool-perl")
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    with tempfile.TemporaryDirectory() as work:
        png_fixtures(work)
        jpeg_fixtures(work)
        other_formats(work)
    embedded_fixtures()
    bad_files()
    os.makedirs(CORPUS, exist_ok=True)
    for name in sorted(os.listdir(OUT)):
        if not name.endswith(".txt"):
            shutil.copyfile(path(name), os.path.join(CORPUS, "pic_" + name))
    print(f"{len(os.listdir(OUT))} files in {OUT}")


if __name__ == "__main__":
    main()
