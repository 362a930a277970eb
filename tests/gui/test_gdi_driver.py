"""The window layer and the GDI driver under Wine on Xvfb with a window
manager: what is drawn in memory appears in the window and comes back after
the window was covered, real key presses arrive as key codes, losing the
focus lets go of held keys, the mouse and the pointer work through the
probe, the title changes on an open window, and a screen closes while its
system menu is open."""
import time
import unittest

import guitest

TITLE = "Softglaze probe"
session = guitest.Session()


def setUpModule():
    session.start()


def tearDownModule():
    session.stop()


class GdiTest(unittest.TestCase):
    def setUp(self):
        self.probe = guitest.Probe(session, driver="GDI")

    def tearDown(self):
        self.probe.close()

    def open(self, command):
        self.assertEqual(self.probe.command(command), "ok GDI")
        window = session.find_window(TITLE)
        self.assertIsNotNone(window, "no window titled %r" % TITLE)
        return window

    def settle(self):
        self.probe.command("sleep 150")  # a few display updates

    def assertPixels(self, shot, expected, where=""):
        wrong = guitest.first_wrong_pixel(shot, expected)
        if wrong is not None:
            self.fail("%s pixel (%d, %d) is %s, not %s" % ((where,) + wrong))


class Pictures(GdiTest):
    def test_thirty_two_bit_window_shows_the_page(self):
        window = self.open("open 150 50 32 0")
        self.assertEqual(session.window_size(window), (150, 50))
        for command in ("rect 0 0 150 50 203040", "rect 10 10 20 5 FF0000", "rect 143 40 7 10 00FF00",
                        "line 49 0000FF", "rect 0 0 1 1 FFFFFF"):
            self.assertEqual(self.probe.command(command), "ok")
        self.settle()

        def expected(x, y):
            if (x, y) == (0, 0):
                return (255, 255, 255)
            if y == 49:
                return (0, 0, 255)
            if 10 <= x < 30 and 10 <= y < 15:
                return (255, 0, 0)
            if x >= 143 and y >= 40:
                return (0, 255, 0)
            return (0x20, 0x30, 0x40)
        self.assertPixels(session.screenshot(window), expected, "32-bit")

        # Two separate dirty lines go out as one band; the rest stays.
        self.probe.command("line 10 FFFF00")
        self.probe.command("line 20 00FFFF")
        self.settle()
        shot = session.screenshot(window)
        self.assertEqual(shot.getpixel((75, 10)), (255, 255, 0))
        self.assertEqual(shot.getpixel((75, 20)), (0, 255, 255))
        self.assertEqual(shot.getpixel((75, 15)), (0x20, 0x30, 0x40))
        self.assertEqual(shot.getpixel((20, 12)), (255, 0, 0))

    def test_eight_bit_width_not_a_multiple_of_four_after_a_palette_change(self):
        window = self.open("open 150 50 8 0")
        guitest.draw_palette_stripes(self.probe)
        colours = guitest.STRIPE_COLOURS
        self.settle()
        self.assertPixels(session.screenshot(window), lambda x, y: colours[x % 6], "8-bit")

        # Changing an entry recolours what was drawn with it.
        self.probe.command("palette 41 128 64 32")  # six bits 32, 16, 8
        self.settle()
        self.assertEqual(session.screenshot(window).getpixel((1, 25)), (129, 64, 32))

    def test_sixteen_bit_window(self):
        window = self.open("open 150 50 16 0")
        self.probe.command("rect 0 0 75 50 FF0000")
        self.probe.command("rect 75 0 75 50 00FF00")
        self.probe.command("rect 0 40 150 10 0000FF")
        self.settle()
        shot = session.screenshot(window)
        # The 16-bit page goes to the window as 5:5:5; 8 levels of slack.
        for (x, y), want in (((10, 10), (255, 0, 0)), ((100, 10), (0, 255, 0)), ((70, 45), (0, 0, 255)),
                             ((149, 0), (0, 255, 0))):
            got = shot.getpixel((x, y))
            self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(got, want)), "(%d, %d): %s" % (x, y, got))

    def test_line_doubled_mode(self):
        window = self.open("mode 2 0 0")  # 640 x 200, each line shown twice
        self.assertEqual(session.window_size(window), (640, 400))
        self.probe.command("line 10 1")
        self.probe.command("rect 100 50 20 1 1")
        self.settle()
        shot = session.screenshot(window)
        white, black = (255, 255, 255), (0, 0, 0)
        for y in (19, 20, 21, 22, 99, 100, 101, 102):
            row_is_white = y in (20, 21)
            self.assertEqual(shot.getpixel((5, y)), white if row_is_white else black, "row %d" % y)
        self.assertEqual(shot.getpixel((110, 100)), white)
        self.assertEqual(shot.getpixel((110, 101)), white)
        self.assertEqual(shot.getpixel((130, 101)), black)


class Switching(GdiTest):
    """Alt+Enter asks for full screen, which GDI refuses: the layer closes the
    window and opens a fresh one in the window mode again, with the picture
    redrawn. With no_switch (flag 4) nothing happens."""

    def alt_enter(self, window):
        session.focus(window)
        session.keys("alt+Return")
        self.probe.command("sleep 300")

    def test_alt_enter_reopens_the_window_with_its_picture(self):
        window = self.open("open 150 50 32 0")
        self.probe.command("rect 0 0 150 50 336699")
        self.settle()
        self.alt_enter(window)
        fresh = session.find_window(TITLE)
        self.assertIsNotNone(fresh)
        self.assertNotEqual(fresh, window, "a new window replaces the old one")
        self.assertEqual(session.window_size(fresh), (150, 50))
        self.assertPixels(session.screenshot(fresh), lambda x, y: (0x33, 0x66, 0x99), "after the switch")
        self.assertEqual(self.probe.key_codes(), [], "the switch key itself is not queued")

    def test_no_switch_keeps_the_window(self):
        window = self.open("open 150 50 32 4")
        self.alt_enter(window)
        self.assertEqual(session.find_window(TITLE), window)


class Keyboard(GdiTest):
    def setUp(self):
        super().setUp()
        self.window = self.open("open 150 50 32 0")
        self.probe.command("keys")  # start from an empty queue

    def codes_after(self, action, count, timeout=5.0):
        action()
        codes, deadline = [], time.time() + timeout
        while len(codes) < count and time.time() < deadline:
            time.sleep(0.1)
            codes += self.probe.key_codes()
        return codes

    def test_a_typed_digit_arrives_as_its_character(self):
        codes = self.codes_after(lambda: session.xdotool("type", "--window", self.window, "7"), 1)
        self.assertEqual(codes, [ord("7")])

    def test_extended_keys(self):
        session.focus(self.window)
        cases = (("Up", 0x48FF), ("F1", 0x3BFF), ("shift+F1", 0x54FF), ("alt+a", 0x1EFF))
        for key, code in cases:
            self.assertEqual(self.codes_after(lambda: session.keys(key), 1), [code], key)

    def test_the_close_button_queues_a_close_request(self):
        codes = self.codes_after(lambda: session.close_button(self.window), 1)
        self.assertEqual(codes, [0x6BFF])
        self.assertIsNotNone(session.find_window(TITLE, timeout=2), "the window must stay open")

    def down_within(self, answer):
        return guitest.key_down_within(self.probe, 1, answer)

    def test_escape_is_down_while_held(self):
        session.focus(self.window)
        self.assertTrue(self.down_within(0))
        session.xdotool("keydown", "Escape", check=False)
        try:
            self.assertTrue(self.down_within(-1), "Escape held down")
        finally:
            session.xdotool("keyup", "Escape", check=False)
        self.assertTrue(self.down_within(0), "Escape released")


class Desktop(guitest.DesktopTests, GdiTest):
    SESSION, TITLE = session, TITLE


class Mouse(GdiTest):
    def setUp(self):
        super().setUp()
        self.window = self.open("open 150 50 32 0")
        session.focus(self.window)

    def mouse_within(self, answer):
        return guitest.command_within(self.probe, "mouse", answer)

    def test_position_buttons_and_wheel(self):
        session.xdotool("mousemove", "--window", self.window, 10, 20)
        self.assertEqual(self.mouse_within("mouse 10 20 0 0"), "mouse 10 20 0 0")
        # Buttons held add up: 1 left, 2 right, 4 middle.
        for action, button, answer in (("mousedown", 1, "mouse 10 20 0 1"), ("mousedown", 3, "mouse 10 20 0 3"),
                                       ("mousedown", 2, "mouse 10 20 0 7"), ("mouseup", 1, "mouse 10 20 0 6"),
                                       ("mouseup", 3, "mouse 10 20 0 4"), ("mouseup", 2, "mouse 10 20 0 0")):
            session.xdotool(action, button)
            self.assertEqual(self.mouse_within(answer), answer, "%s %d" % (action, button))
        # Each wheel step counts one: up (button 4) +1, down (button 5) -1.
        for button, answer in ((4, "mouse 10 20 1 0"), (4, "mouse 10 20 2 0"), (5, "mouse 10 20 1 0")):
            session.xdotool("click", button)
            self.assertEqual(self.mouse_within(answer), answer, "wheel button %d" % button)
        session.xdotool("mousemove", "--window", self.window, 149, 49)
        self.assertEqual(self.mouse_within("mouse 149 49 1 0"), "mouse 149 49 1 0")
        # Outside the picture there is no position.
        session.xdotool("mousemove", 0, 0)
        self.assertEqual(self.mouse_within("mouse none"), "mouse none")

    def test_set_mouse_moves_the_pointer_in_picture_coordinates(self):
        left, top = session.window_origin(self.window)
        for x, y, where in ((30, 40, (30, 40)), (500, -3, (149, 0)), (0, 90, (0, 49))):
            self.assertEqual(self.probe.command("setmouse %d %d -1" % (x, y)), "ok")
            self.assertEqual(session.pointer(), (left + where[0], top + where[1]), "set_mouse %d %d" % (x, y))
            self.assertEqual(self.mouse_within("mouse %d %d 0 0" % where), "mouse %d %d 0 0" % where)
        # A negative x leaves the pointer where it is.
        self.assertEqual(self.probe.command("setmouse -1 10 -1"), "ok")
        self.assertEqual(session.pointer(), (left, top + 49))

    def test_a_pointer_hidden_twice_shows_again_after_one_show(self):
        self.assertEqual(self.probe.command("cursor"), "cursor 1")
        for _ in range(2):
            self.assertEqual(self.probe.command("setmouse -1 0 0"), "ok")
        self.settle()
        self.assertEqual(self.probe.command("cursor"), "cursor 0")
        self.assertEqual(self.probe.command("setmouse -1 0 1"), "ok")
        self.settle()
        self.assertEqual(self.probe.command("cursor"), "cursor 1")


class Window(GdiTest):
    def test_title_change_on_an_open_window(self):
        window = self.open("open 150 50 32 0")
        self.assertEqual(self.probe.command("title Renamed probe"), "ok")
        self.assertEqual(session.find_window("Renamed probe", timeout=5), window)
        self.assertEqual(session.windows(TITLE), [])
        self.assertEqual(self.probe.command("title " + TITLE), "ok")  # for the next test
        self.assertEqual(session.find_window(TITLE, timeout=5), window)


if __name__ == "__main__":
    unittest.main()
