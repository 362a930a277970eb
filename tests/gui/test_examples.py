"""The example programs of examples/ under Wine on Xvfb: each runs with the
keys and the mouse a user would use, and its window must show exactly the
picture worked out here from what the example draws (the built-in fonts
from their sources, the default palette's colours, the blends' rules, the
pictures the viewer is given).

With SG_SHOTS_DIR set, the screenshots named example-*.png are the
pictures of docs/library.md (scripts/example-pictures)."""
import os
import shutil
import subprocess
import time
import unittest

import numpy as np
from PIL import Image

import guitest
from pictures import bmp_bytes, draw_text, header, pixels, stored

EXAMPLES = os.path.join(guitest.BUILD, "examples")
session = guitest.Session()


def setUpModule():
    session.start()


def tearDownModule():
    session.stop()


class Example(guitest.ProgramTest, unittest.TestCase):
    DIR_PREFIX = "sg-example-"

    def run_example(self, name, *args):
        self.end_process()  # a case of a table that failed half way
        self.process = session.wine(os.path.join(EXAMPLES, name + ".exe"), args, cwd=self.dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def start(self, name, title, *args):
        """Runs the example; returns its window, found by its title."""
        self.run_example(name, *args)
        window = session.find_window(title)
        self.assertIsNotNone(window, "no window titled %r" % title)
        self.assertTrue(session.wait_viewable(window), "the window %r is not shown" % title)
        return window

    def finish(self, code=0):
        """Waits for the example to end with `code`; returns what it printed."""
        output, _ = self.process.communicate(timeout=30)
        self.assertEqual(self.process.returncode, code)
        return output.decode("cp437")

    def press(self, window, *keys):
        session.focus(window)
        session.keys(*keys)

    def assertShows(self, window, expected, name, timeout=10.0):
        """Screenshots of the window, kept as NAME.png, until one equals
        `expected` (rows of RGB pixels); fails with the first wrong pixel of
        the last one when none does in time."""
        deadline = time.time() + timeout
        while True:
            shot = np.asarray(session.screenshot(window, name))
            if shot.shape == expected.shape and (shot == expected).all():
                return
            if time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(shot.shape, expected.shape, "%s: the window's size" % name)
        y, x = np.argwhere((shot != expected).any(-1))[0]
        self.fail("%s: pixel (%d, %d) is %s, not %s" % (name, x, y, tuple(shot[y, x]), tuple(expected[y, x])))


# ---- hello -----------------------------------------------------------------

# The first 16 entries of the default palette.
CGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def hello_screen(height, lines):
    """The 640 x 480 window in the font of 8 x `height` cells: the title, the
    16 numbered swatches, characters 32 to 255 in rows of 32, then `lines`
    ((text, colour) on black) from row 10 on."""
    spans = [(1, 1, b" Hello from Softglaze, in the 8 x %d font " % height, 14, 1)]
    spans += [(2, 1 + 4 * c, b"%3d " % c, 15 if c < 7 else 0, c) for c in range(16)]
    spans += [(2 + r, 1, bytes(b for c in range(32 * r, 32 * r + 32) for b in (c, 32)), 11, 0) for r in range(1, 8)]
    spans += [(10 + i, 1, text, colour, 0) for i, (text, colour) in enumerate(lines)]
    picture = np.zeros((480, 640, 3), np.uint8)
    return draw_text(picture, [(r, c, t, CGA[f], CGA[b]) for r, c, t, f, b in spans], height)


HELLO_START = hello_screen(16, [(b"Press a key for the 8 x 14 font.", 7)])


class Hello(Example):
    def test_three_fonts_then_a_typed_line_echoed(self):
        window = self.start("hello", "Hello")
        self.assertShows(window, HELLO_START, "example-hello")
        self.press(window, "space")
        self.assertShows(window, hello_screen(14, [(b"Press a key for the 8 x 8 font.", 7)]), "hello-8x14")
        self.press(window, "space")
        self.assertShows(window, hello_screen(8, [(b"What is your name? ", 15)]), "hello-prompt")
        session.xdotool("type", "--delay", "60", "Ada", check=False)
        session.keys("Return")
        echoed = [(b"What is your name? Ada", 15), (b"Hello, Ada!", 10), (b"Press a key to end.", 7)]
        self.assertShows(window, hello_screen(8, echoed), "hello-echo")
        self.press(window, "space")
        self.finish(0)

    def test_escape_or_the_close_button_ends_it_at_once(self):
        for way, act in (("Escape", lambda window: session.keys("Escape")), ("close button", session.close_button)):
            with self.subTest(way):
                window = self.start("hello", "Hello")
                self.assertShows(window, HELLO_START, "hello-start")
                session.focus(window)  # as a click on the button would
                act(window)
                self.finish(0)


# ---- palette -----------------------------------------------------------------

def rainbow(step):
    """Step 0..191 of the example's rainbow as 6-bit red, green, blue."""
    up = step % 32 * 2
    down = 63 - up
    return [(63, up, 0), (down, 63, 0), (0, 63, up), (0, down, 63), (up, 0, 63), (63, 0, down)][step // 32]


# The colours the 6-bit steps show as (v * 255 / 63), and for each pixel of
# the 320 x 200 screen the step its entry shows at phase 0: entry 1 + i,
# with i three times the pixel's whole distance from (160, 100), modulo 192.
RAINBOW = np.array([[v * 255 // 63 for v in rainbow(step)] for step in range(192)], np.uint8)
_y, _x = np.mgrid[0:200, 0:320]
RING_STEP = np.sqrt((_x - 160) ** 2 + (_y - 100) ** 2).astype(int) * 3 % 192


class Palette(Example):
    def phase_shown(self, window, name, unlike=None, timeout=10.0):
        """The phase of the first screenshot whose every pixel shows its
        ring's rainbow step at one phase (other than `unlike`)."""
        lookup = {tuple(colour): step for step, colour in enumerate(RAINBOW)}
        deadline = time.time() + timeout
        while True:
            shot = np.asarray(session.screenshot(window, name))
            phase = lookup.get(tuple(shot[100, 160]))  # the centre shows step 0 + phase
            if phase is not None and phase != unlike and (shot == RAINBOW[(RING_STEP + phase) % 192]).all():
                return phase
            if time.time() > deadline:
                self.fail("%s: no picture of the rings at one phase%s" %
                          (name, "" if unlike is None else " other than %d" % unlike))
            time.sleep(0.1)

    def test_the_rings_move_by_palette_changes_alone(self):
        window = self.start("palette", "Palette")
        first = self.phase_shown(window, "example-palette")
        self.phase_shown(window, "palette-later", unlike=first)
        self.press(window, "Escape")
        self.finish(0)


# ---- sprites -----------------------------------------------------------------

_by, _bx = np.mgrid[0:32, 0:32]
DISC = (2 * _bx - 31) ** 2 + (2 * _by - 31) ** 2 <= 32 * 32
GLASS = np.array([0x40, 0xC0, 0xFF])


def covered(x, y, width, height):
    """The parts of the 320 x 240 screen and of a width x height image at
    (x, y) that overlap, as pairs of slices."""
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + width, 320), min(y + height, 240)
    return (slice(y0, y1), slice(x0, x1)), (slice(y0 - y, y1 - y), slice(x0 - x, x1 - x))


def sprites_frame(ball, glass):
    """The window with the ball's top left corner at `ball` and the glass
    centred on `glass`: the checkerboard, the shadow 6 pixels down and right
    at half brightness, the ball, the glass blended in at 129/256 (d + (s -
    d) * 129 / 256, rounded down), and the hint on the last text row."""
    y, x = np.mgrid[0:240, 0:320]
    frame = np.where(((x // 32 + y // 32) % 2 == 1)[..., None], (0x58, 0x68, 0x78), (0x30, 0x38, 0x48))
    screen, image = covered(ball[0] + 6, ball[1] + 6, 32, 32)
    shadow = frame[screen]
    shadow[DISC[image]] >>= 1
    screen, image = covered(ball[0], ball[1], 32, 32)
    frame[screen][DISC[image]] = (0xFF, 0xB0, 0x00)
    screen, _ = covered(glass[0] - 24, glass[1] - 24, 48, 48)
    frame[screen] += (GLASS - frame[screen]) * 129 >> 8
    frame = frame.astype(np.uint8)
    return draw_text(frame, [(30, 1, b" arrows: ball   mouse: glass   Esc: end", (255, 255, 255), (0, 0, 0))], 8)


class Sprites(Example):
    def test_the_ball_follows_the_arrows_and_the_glass_the_mouse(self):
        window = self.start("sprites", "Sprites")
        session.xdotool("mousemove", "--window", window, 250, 60)
        self.assertShows(window, sprites_frame((40, 100), (250, 60)), "example-sprites")
        self.press(window, "Right", "Right", "Right", "Down", "Down")
        self.assertShows(window, sprites_frame((64, 116), (250, 60)), "sprites-moved")
        self.press(window, *["Left"] * 9)  # 72 pixels left of 64: stops at the edge
        self.assertShows(window, sprites_frame((0, 116), (250, 60)), "sprites-at-the-edge")
        session.xdotool("mousemove", "--window", window, 305, 15)  # the glass partly outside
        self.assertShows(window, sprites_frame((0, 116), (305, 15)), "sprites-glass-moved")
        self.press(window, "Escape")
        self.finish(0)


# ---- viewer ------------------------------------------------------------------

# Colours every variant holds exactly, 5:6:5 included.
COLOURS = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255), (255, 0, 255),
           (255, 255, 0)]


def blocks(width, height):
    """Eight blocks of COLOURS, four to a row: the pixels, and each pixel's
    block number."""
    index = (np.arange(height) * 2 // height)[:, None] * 4 + (np.arange(width) * 4 // width)[None, :]
    return np.array(COLOURS, np.uint8)[index], index


class Viewer(Example):
    def variants(self):
        """(file name, its header's (size, bits, compression), the pixels it
        holds) of the blocks written as each kind of BMP."""
        rgb, index = blocks(122, 90)
        path = lambda name: os.path.join(self.dir, name)
        Image.fromarray(rgb).save(path("24-bit.bmp"))
        paletted = Image.fromarray(index.astype(np.uint8), "P")
        paletted.putpalette(np.array(COLOURS, np.uint8).tobytes())
        paletted.save(path("8-bit.bmp"))
        Image.fromarray(index % 2 == 1).save(path("1-bit.bmp"))
        Image.fromarray(np.dstack([rgb, np.full(index.shape, 128, np.uint8)]), "RGBA").save(path("32-bit alpha.bmp"))
        subprocess.run(["/usr/bin/convert", path("24-bit.bmp"), "-type", "Palette", path("4-bit v5.bmp")], check=True)
        subprocess.run(["/usr/bin/convert", path("24-bit.bmp"), "-colors", "8", "-compress", "RLE", path("rle8.bmp")],
                       check=True)
        r, g, b = rgb.astype(np.uint16).transpose(2, 0, 1)
        words = (r >> 3 << 11) | (g >> 2 << 5) | (b >> 3)
        with open(path("5-6-5 top down.bmp"), "wb") as f:
            f.write(bmp_bytes(122, -90, 16, stored(words.astype("<u2").view(np.uint8)), 3,
                              np.array([0xF800, 0x07E0, 0x001F], "<u4").tobytes()))
        black_white = np.where((index % 2 == 1)[..., None], 255, 0).astype(np.uint8).repeat(3, -1)
        return [("24-bit.bmp", (40, 24, 0), rgb), ("8-bit.bmp", (40, 8, 0), rgb),
                ("1-bit.bmp", (40, 1, 0), black_white), ("32-bit alpha.bmp", (40, 32, 0), rgb),
                ("4-bit v5.bmp", (124, 4, 0), rgb), ("rle8.bmp", (124, 8, 1), rgb),
                ("5-6-5 top down.bmp", (40, 16, 3), rgb)]

    def show(self, name, expected, shot_name="viewer"):
        """Runs the viewer on the file `name` of the test's folder; its window
        must show `expected` until a key ends it."""
        window = self.start("viewer", name, session.windows_path(os.path.join(self.dir, name)))
        self.assertShows(window, expected, shot_name)
        self.assertIsNone(self.process.poll(), "the viewer waits for a key")
        self.press(window, "space")
        self.finish(0)

    def test_each_kind_of_bmp_is_shown_at_its_size(self):
        for name, kind, expected in self.variants():
            with self.subTest(name):
                self.assertEqual(header(os.path.join(self.dir, name)), kind, "the file is of the kind meant")
                self.show(name, expected)

    def test_the_sample_picture(self):
        shutil.copy(os.path.join(guitest.SOURCE, "samples", "lakeside.bmp"), self.dir)
        self.show("lakeside.bmp", pixels(os.path.join(self.dir, "lakeside.bmp")), "example-viewer")

    def test_a_picture_larger_than_800_x_600_is_scaled_to_fit(self):
        Image.fromarray(blocks(1600, 1000)[0]).save(os.path.join(self.dir, "large.bmp"))
        self.show("large.bmp", blocks(800, 500)[0])

    def test_what_it_cannot_show_is_told_without_a_window(self):
        Image.new("RGB", (9, 9), (200, 10, 10)).save(os.path.join(self.dir, "photo.bmp"), "PNG")
        cases = (("no file named", (), "viewer: usage: viewer picture.bmp"),
                 ("a missing file", ("missing.bmp",), "viewer: cannot read missing.bmp"),
                 ("a PNG named .bmp", ("photo.bmp",), "viewer: cannot read photo.bmp"))
        for case, args, message in cases:
            with self.subTest(case):
                self.run_example("viewer", *args)
                self.assertIn(message, self.finish(1))


if __name__ == "__main__":
    unittest.main()
