"""Softglaze end to end under Wine on Xvfb, on the DirectX and on the GDI
driver: a key typed into its window, the blurred file compared with a
reference blur computed here with numpy (pictures of several BMP variants,
written by Pillow, ImageMagick and here), the window's picture, the message
for a picture it cannot read, and every way out without a file."""
import os
import shutil
import struct
import subprocess
import time
import unittest

import numpy as np
import Xlib.error
from PIL import Image, ImageOps

import guitest
from pictures import (LOGO, beside_prompt_cell, bmp_bytes, draw_text, header, pixels, reference_alpha_blur,
                      reference_blur, stored)

session = guitest.Session()
BLUE = (0x02, 0x45, 0xD0)
WHITE = (255, 255, 255)


def setUpModule():
    session.start()


def tearDownModule():
    session.stop()


def magick_pixels(path):
    """The picture as ImageMagick reads it, for the files only it reads right."""
    out = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    return np.frombuffer(out, np.uint8).reshape(height, width, 3)


class Tool(guitest.ProgramTest):
    """Runs the tool with KWGFX set to DRIVER (None: not set, so the tool
    opens on the first driver that works, DirectX)."""

    DRIVER = None
    DIR_PREFIX = "sg-tool-"

    def start(self, *paths):
        args = [session.windows_path(p) for p in paths]
        extra_env = {"KWGFX": self.DRIVER} if self.DRIVER else None
        self.process = session.wine(guitest.SOFTGLAZE, args, extra_env=extra_env, cwd=self.dir,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = session.find_window("Softglaze")
        self.assertIsNotNone(window, "no Softglaze window")
        # DirectDraw is loaded into the tool exactly when it shows its window
        # through the DirectX driver.
        on_directx = "ddraw.dll" in guitest.loaded_libraries(self.process.pid)
        self.assertEqual(on_directx, self.DRIVER in (None, "DirectX"), "the window's driver")
        return window

    def finish(self, timeout=120):
        code = self.process.wait(timeout=timeout)
        self.assertEqual(code, 0, "Softglaze must end with code 0")

    def type(self, window, text):
        session.xdotool("type", "--window", window, text, check=False)

    def big_picture(self):
        """A picture the tool works on for a good part of a second: loading
        and saving 8000 x 6000 pixels takes longer than the blur, which takes
        a few tens of milliseconds."""
        path = os.path.join(self.dir, "big picture.bmp")
        rng = np.random.default_rng(3)
        write_bmp24(path, rng.integers(0, 256, (6000, 8000, 3), dtype=np.uint8))
        return path

    def outputs(self):
        return sorted(f for f in os.listdir(self.dir) if "_sg_" in f)


class Blurring(Tool):
    def fixtures(self):
        """(path, key, the picture's pixels) of each file to blur."""
        rng = np.random.default_rng(11)
        made = []
        # 24-bit, odd size, written by Pillow.
        y, x = np.mgrid[0:23, 0:37]
        picture = np.stack([x * 7 % 256, y * 11 % 256, (x * y) % 256], -1) + rng.integers(0, 40, (23, 37, 3))
        picture = np.clip(picture, 0, 255).astype(np.uint8)
        source = os.path.join(self.dir, "odd size.bmp")
        Image.fromarray(picture, "RGB").save(source)
        made.append((source, "2", picture))
        # 8-bit with a palette, written by Pillow.
        path = os.path.join(self.dir, "paletted.bmp")
        paletted = Image.fromarray(rng.integers(0, 256, (17, 29, 3), dtype=np.uint8), "RGB").quantize(64)
        paletted.save(path)
        made.append((path, "5", np.asarray(paletted.convert("RGB"))))
        # The bundled sample (24-bit, 480 x 320).
        path = os.path.join(self.dir, "lakeside.bmp")
        shutil.copy(os.path.join(guitest.SOURCE, "samples", "lakeside.bmp"), path)
        made.append((path, "9", pixels(path)))
        # ImageMagick's defaults: a 124-byte header, and RLE8 for a picture
        # of few colours.
        path = os.path.join(self.dir, "version 5.bmp")
        subprocess.run(["/usr/bin/convert", source, path], check=True)
        self.assertEqual(header(path), (124, 24, 0))
        made.append((path, "3", pixels(path)))
        path = os.path.join(self.dir, "run length.bmp")
        subprocess.run(["/usr/bin/convert", source, "-colors", "40", "-compress", "RLE", path], check=True)
        self.assertEqual(header(path), (124, 8, 1))
        made.append((path, "4", magick_pixels(path)))
        # Top-down rows (negative height), 24-bit.
        top = rng.integers(0, 256, (19, 21, 3), dtype=np.uint8)
        path = os.path.join(self.dir, "top down.bmp")
        write_bmp24(path, top, top_down=True)
        made.append((path, "2", top))
        # 16-bit 5:6:5 bit fields: each channel scaled as round(v * 255 / max).
        words = rng.integers(0, 65536, (13, 27), dtype=np.uint16)
        path = os.path.join(self.dir, "sixteen.bmp")
        with open(path, "wb") as f:
            f.write(bmp_bytes(27, 13, 16, stored(words[::-1].astype("<u2").view(np.uint8)), 3,
                              struct.pack("<III", 0xF800, 0x07E0, 0x001F)))
        wide = words.astype(np.uint32)
        scale = lambda v, largest: (v * 510 + largest) // (2 * largest)
        rgb = np.stack([scale(wide >> 11, 31), scale((wide >> 5) & 63, 63), scale(wide & 31, 31)], -1)
        made.append((path, "6", rgb.astype(np.uint8)))
        return made

    def test_blurs_files_as_the_reference_does(self):
        for path, digit, picture in self.fixtures():
            with self.subTest(file=os.path.basename(path)):
                with Image.open(path) as written:
                    self.assertEqual(written.format, "BMP")
                window = self.start(path)
                time.sleep(0.3)
                self.type(window, digit)
                self.finish()
                output = path[:-4] + "_sg_%s.bmp" % digit
                self.assertTrue(os.path.exists(output), output)
                expected = reference_blur(picture, int(digit))
                got = pixels(output)
                self.assertEqual(got.shape, expected.shape)
                self.assertTrue(np.array_equal(got, expected),
                                "%d pixels differ" % int(np.count_nonzero((got != expected).any(-1))))

    def test_the_window_shows_the_logo_and_then_the_key(self):
        path = self.big_picture()
        window = self.start(path)
        logo = pixels(LOGO)
        time.sleep(0.5)
        before = np.asarray(session.screenshot(window, "tool_logo_%s" % (self.DRIVER or "default")))
        self.assertEqual(before.shape, (50, 150, 3))
        # The logo, with the prompt's blank blue cell over its top-left corner.
        self.assertTrue((before[:8, :8] == BLUE).all())
        self.assertTrue(np.array_equal(beside_prompt_cell(before), beside_prompt_cell(logo)))

        self.type(window, "4")
        time.sleep(0.15)  # the display thread shows it within one pass; loading the picture takes longer
        after = np.asarray(session.screenshot(window, "tool_key_%s" % (self.DRIVER or "default")))
        glyph = guitest.font(8)[ord("4")]
        for y in range(8):
            for x in range(8):
                self.assertEqual(tuple(after[y, x]), WHITE if glyph[y][x] else BLUE, "cell pixel (%d, %d)" % (x, y))
        self.assertTrue(np.array_equal(beside_prompt_cell(after), beside_prompt_cell(logo)))
        self.finish()
        self.assertEqual(self.outputs(), ["big picture_sg_4.bmp"])


class WaysOut(Tool):
    def test_escape_at_the_prompt_writes_nothing(self):
        path = os.path.join(self.dir, "small.bmp")
        Image.new("RGB", (5, 5), (10, 20, 30)).save(path)
        window = self.start(path)
        time.sleep(0.3)
        session.xdotool("key", "--window", window, "Escape", check=False)
        self.finish(timeout=30)
        self.assertEqual(self.outputs(), [])

    def test_the_close_box_and_alt_f4_at_the_prompt_end_the_tool(self):
        path = os.path.join(self.dir, "small.bmp")
        Image.new("RGB", (5, 5), (10, 20, 30)).save(path)
        for close in ("close box", "Alt+F4"):
            with self.subTest(close):
                window = self.start(path)
                time.sleep(0.3)
                if close == "close box":
                    session.close_button(window)
                else:
                    session.focus(window)
                    session.keys("alt+F4")
                self.finish(timeout=30)
                self.assertEqual(sorted(os.listdir(self.dir)), ["small.bmp"])

    def test_escape_held_during_the_blur_writes_nothing(self):
        path = self.big_picture()
        window = self.start(path)
        time.sleep(0.3)
        session.focus(window)
        session.keys("9")
        session.xdotool("keydown", "Escape", check=False)
        try:
            self.finish(timeout=60)
        finally:
            session.xdotool("keyup", "Escape", check=False)
        self.assertEqual(self.outputs(), [])

    def test_a_picture_it_cannot_read_is_told_in_the_window(self):
        # A text file named like a picture: the window says so until a key,
        # then the tool ends with code 0 and no file.
        path = os.path.join(self.dir, "photo.bmp")
        with open(path, "w") as f:
            f.write("a shopping list, not a picture\n")
        window = self.start(path)
        time.sleep(0.3)
        self.type(window, "3")
        message = b"Not a picture"
        first = (18 - len(message)) // 2  # centred in the 18 columns of row 5
        deadline = time.time() + 20
        while True:
            shot = np.asarray(session.screenshot(window, "tool_message_%s" % (self.DRIVER or "default")))
            drawn = draw_text(shot.copy(), [(5, first + 1, message, WHITE, BLUE)], 8)
            ok = np.array_equal(shot, drawn)
            if ok or time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertTrue(ok, "the message stands in row 5, white on blue")
        self.assertTrue((shot[40:48, :144] == BLUE).all(), "a blank blue row below it")
        self.assertIsNone(self.process.poll(), "the tool waits for a key")
        self.type(window, "x")
        self.finish(timeout=30)
        self.assertEqual(self.outputs(), [])

    def test_an_empty_command_line_writes_nothing(self):
        window = self.start()
        time.sleep(0.3)
        self.type(window, "3")
        self.finish(timeout=30)
        self.assertEqual(os.listdir(self.dir), [])


def write_bmp24(path, rgb, top_down=False):
    """A 24-bit BMP of an (height, width, 3) array, written here."""
    height, width, _ = rgb.shape
    rows = rgb[..., ::-1] if top_down else rgb[::-1, :, ::-1]
    with open(path, "wb") as f:
        f.write(bmp_bytes(width, -height if top_down else height, 24, stored(rows.reshape(height, -1))))


class LargePictures(Tool, unittest.TestCase):
    def test_a_picture_wider_than_an_image_is_blurred_from_file_to_file(self):
        rgb = np.random.default_rng(5).integers(0, 256, (40, 9000, 3), dtype=np.uint8)
        path = os.path.join(self.dir, "panorama.bmp")
        write_bmp24(path, rgb, top_down=True)
        window = self.start(path)
        time.sleep(0.3)
        self.type(window, "3")
        self.finish()
        got = pixels(os.path.join(self.dir, "panorama_sg_3.bmp"))
        self.assertTrue(np.array_equal(got, reference_blur(rgb, 3)))

    def test_long_work_shows_a_bar_that_grows(self):
        # A picture of 576 MB that takes the tool well over the 0.3 s after
        # which the bar shows: the window while it works has the bar along
        # the bottom, white from the left on the prompt's blue, part of the
        # way. (Its content does not change the work: a random band
        # repeated.)
        band = np.random.default_rng(6).integers(0, 256, (1000, 16000, 3), dtype=np.uint8)
        rgb = np.tile(band, (12, 1, 1))
        path = os.path.join(self.dir, "long.bmp")
        write_bmp24(path, rgb)
        del rgb
        window = self.start(path)
        time.sleep(0.3)
        self.type(window, "9")
        # The window is read many times a second straight from the display,
        # not through screenshots, which take longer than the bar's steps.
        shares = []
        while self.process.poll() is None and len(shares) < 200:
            try:
                shot = session.grab(window)
            except Xlib.error.XError:
                break  # the window has just closed
            bottom = shot[48:50, :150]
            white = (bottom == WHITE).all(-1).all(0)
            blue = (bottom == BLUE).all(-1).all(0)
            if (white | blue).all() and white.any() and blue.any():
                filled = int(white.sum())
                self.assertTrue(white[:filled].all(), "the bar fills from the left")
                shares.append(filled)
            time.sleep(0.01)
        self.finish()
        self.assertTrue(shares, "a bar part of the way was shown")
        self.assertEqual(shares, sorted(shares), "the bar only grows")
        self.assertEqual(self.outputs(), ["long_sg_9.bmp"])


def photo(path, size=(640, 427), exif=None):
    """A photo-like picture (smooth light and colour, fine grain) written by
    Pillow as a JPEG at quality 90; its pixels as Pillow decodes them."""
    width, height = size
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    grain = np.random.default_rng(4).normal(0, 20, (height, width, 3))
    rgb = np.stack([128 + 100 * np.sin(x / 97 + y / 151), 120 + 90 * np.cos(y / 83), 110 + 80 * np.sin((x + y) / 131)],
                   -1) + grain
    picture = Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB")
    picture.save(path, "JPEG", quality=90, **({"exif": exif} if exif is not None else {}))
    with Image.open(path) as written:
        return np.asarray(written.convert("RGB"))


# A JPEG result against the reference blur of Pillow's decode of the input:
# the tool's decoder may differ from Pillow's by a level or two where
# colours were stored at half resolution (blurred away mostly), and the
# result is stored again with JPEG's losses (under Wine at its encoder's
# fixed quality 75: on such grainy photos about 1.6 levels on average and
# up to 12 on single pixels with Pillow's encoder; the tool's results here
# measured 1.6 and 2.2 on average, 12 and 17 at most). The blur of radius 1
# is off by more on average (about 4): the check tells the radii apart.
JPEG_MEAN_ERROR = 3.0
JPEG_MAX_ERROR = 24


class Formats(Tool, unittest.TestCase):
    """Pictures other than BMP: the result in the input's format where
    Windows writes it (else PNG), under <stem>_sg_<digit>.<extension>."""

    def blur(self, path, digit):
        window = self.start(path)
        time.sleep(0.3)
        self.type(window, digit)
        self.finish()

    def assert_jpeg_close(self, got, picture, radius):
        """`got` near the blur of `picture`, nearer than to its blur of
        radius 1."""
        error = np.abs(got.astype(int) - reference_blur(picture, radius).astype(int))
        self.assertLess(error.mean(), JPEG_MEAN_ERROR)
        self.assertLessEqual(int(error.max()), JPEG_MAX_ERROR)
        self.assertLess(error.mean(), np.abs(got.astype(int) - reference_blur(picture, 1).astype(int)).mean())

    def test_a_jpeg_photo_gives_a_jpeg(self):
        path = os.path.join(self.dir, "photo.jpg")
        decoded = photo(path)
        self.blur(path, "3")
        self.assertEqual(self.outputs(), ["photo_sg_3.jpg"])
        with Image.open(os.path.join(self.dir, "photo_sg_3.jpg")) as result:
            self.assertEqual(result.format, "JPEG")
            got = np.asarray(result.convert("RGB"))
        self.assert_jpeg_close(got, decoded, 3)

    def test_a_rotated_jpeg_stays_right_side_up(self):
        # Orientation 6: viewers turn the stored picture 90 degrees clockwise.
        exif = Image.Exif()
        exif[0x0112] = 6
        path = os.path.join(self.dir, "portrait.jpg")
        decoded = photo(path, (400, 300), exif)
        self.blur(path, "2")
        with Image.open(os.path.join(self.dir, "portrait_sg_2.jpg")) as result:
            self.assertEqual(result.getexif().get(0x0112), 6, "the orientation is carried")
            shown = np.asarray(ImageOps.exif_transpose(result).convert("RGB"))
        with Image.open(path) as original:
            shown_input = np.asarray(ImageOps.exif_transpose(original).convert("RGB"))
        self.assertEqual(shown.shape, (400, 300, 3), "shown turned, as the input is")
        self.assertTrue(np.array_equal(np.rot90(decoded, -1), shown_input))
        self.assert_jpeg_close(shown, shown_input, 2)

    def test_a_png_with_transparency_keeps_it_blurred_by_its_alpha(self):
        rng = np.random.default_rng(12)
        rgba = rng.integers(0, 256, (31, 43, 4), dtype=np.uint8)
        rgba[:, :12, 3] = 0      # a fully transparent band, its hidden colours random
        rgba[:, 12:20, 3] = 255  # an opaque one beside it
        path = os.path.join(self.dir, "sticker.png")
        Image.fromarray(rgba, "RGBA").save(path)
        self.blur(path, "2")
        with Image.open(os.path.join(self.dir, "sticker_sg_2.png")) as result:
            self.assertEqual(result.mode, "RGBA")
            got = np.asarray(result)
        expected = reference_alpha_blur(rgba, 2)
        self.assertTrue(np.array_equal(got, expected),
                        "%d pixels differ" % int(np.count_nonzero((got != expected).any(-1))))
        self.assertTrue((got[:, :10] == 0).all(), "far inside the transparent band: nothing shows, nothing bleeds")

    def test_a_gif_gives_a_png_and_a_tiff_a_tiff(self):
        rng = np.random.default_rng(13)
        gif = os.path.join(self.dir, "anim.gif")
        frames = [Image.fromarray(rng.integers(0, 256, (21, 27, 3), dtype=np.uint8), "RGB").quantize(32)
                  for _ in range(3)]
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=100)
        with Image.open(gif) as first:
            gif_pixels = np.asarray(first.convert("RGB"))
        tiff = os.path.join(self.dir, "scan.tif")
        tiff_pixels = rng.integers(0, 256, (19, 23, 3), dtype=np.uint8)
        Image.fromarray(tiff_pixels, "RGB").save(tiff, compression="tiff_lzw")
        for path, digit, result_name, result_format, picture in [
                (gif, "2", "anim_sg_2.png", "PNG", gif_pixels), (tiff, "4", "scan_sg_4.tif", "TIFF", tiff_pixels)]:
            with self.subTest(os.path.basename(path)):
                self.blur(path, digit)
                with Image.open(os.path.join(self.dir, result_name)) as result:
                    self.assertEqual(result.format, result_format)
                    got = np.asarray(result.convert("RGB"))
                self.assertTrue(np.array_equal(got, reference_blur(picture, int(digit))))


class BlurringOnDirectX(Blurring, unittest.TestCase):
    DRIVER = "DirectX"


class BlurringOnGdi(Blurring, unittest.TestCase):
    DRIVER = "GDI"


class WaysOutOnDirectX(WaysOut, unittest.TestCase):
    DRIVER = "DirectX"


class WaysOutOnGdi(WaysOut, unittest.TestCase):
    DRIVER = "GDI"


class Drivers(Tool, unittest.TestCase):
    def test_without_kwgfx_the_tool_opens_on_directx(self):
        path = os.path.join(self.dir, "small.bmp")
        Image.new("RGB", (5, 5), (10, 20, 30)).save(path)
        window = self.start(path)  # checks that DirectDraw shows the window
        time.sleep(0.3)
        self.type(window, "1")
        self.finish(timeout=30)
        self.assertEqual(self.outputs(), ["small_sg_1.bmp"])

    def test_the_null_driver_shows_no_window_and_keeps_waiting(self):
        path = os.path.join(self.dir, "small.bmp")
        Image.new("RGB", (5, 5), (10, 20, 30)).save(path)
        self.process = session.wine(guitest.SOFTGLAZE, [session.windows_path(path)], extra_env={"KWGFX": "null"},
                                    cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertIsNone(session.find_window("Softglaze", timeout=4))
        self.assertIsNone(self.process.poll(), "the tool keeps waiting for a key")
        self.process.kill()
        self.process.wait()
        self.assertEqual(self.outputs(), [])


if __name__ == "__main__":
    unittest.main()
