"""Helpers for the window tests: a private Xvfb, window manager and Wine
session per test module, Windows programs of the build run under Wine,
windows found and photographed with xdotool and ImageMagick, keys typed with
xdotool."""
import fcntl
import functools
import os
import select
import shutil
import subprocess
import tempfile
import time

import numpy as np
from PIL import Image
from Xlib import X, Xutil, display, protocol

BUILD = os.environ.get("SG_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "win32"))
SOURCE = os.environ.get("SG_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PROBE = os.path.join(BUILD, "tests", "gui_probe.exe")
SOFTGLAZE = os.path.join(BUILD, "softglaze.exe")

# Openbox with its default behaviour but no key bindings, so that every key
# (Alt+Space too) reaches the programs, and a click focuses and raises.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""


class Session:
    """An Xvfb display with openbox managing its windows, and a Wine server
    of the window tests' own prefix, all started here and stopped by process
    id."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="sg-gui-")
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(BUILD, "wineprefix-gui"),
                        WINEDEBUG=os.environ.get("SG_WINEDEBUG", "-all"),
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("KWGFX", None)
        self.server = None
        self.window_manager = None
        self.lock = None
        self.x = None  # a connection to the display, for grab

    def start(self):
        # One session at a time per prefix: a second one would end the
        # first one's Wine server and bind the prefix to another display.
        self.lock = open(os.path.join(BUILD, "wineprefix-gui.lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        try:
            self.start_servers()
        except BaseException:
            self.stop()  # the module's tear-down does not run after a failed set-up
            raise

    def start_servers(self):
        subprocess.run([os.path.join(SOURCE, "scripts", "xvfb-start"), self.dir], check=True,
                       stdout=subprocess.DEVNULL, env=self.env)
        with open(os.path.join(self.dir, "display")) as f:
            self.env["DISPLAY"] = f.read().strip()
        self.start_window_manager()
        prefix = self.env["WINEPREFIX"]
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=180)
        # Any server of this prefix left from an earlier run was bound to
        # another display: end it, then keep one of our own for the module.
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def start_window_manager(self):
        config = os.path.join(self.dir, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(OPENBOX_CONFIG)
        env = dict(self.env, XDG_CONFIG_HOME=self.dir, XDG_CACHE_HOME=self.dir)
        log = os.path.join(self.dir, "openbox.log")
        with open(log, "w") as output:
            self.window_manager = subprocess.Popen(["openbox", "--config-file", config, "--sm-disable"], env=env,
                                                   stdout=output, stderr=subprocess.STDOUT)
        # Managing once it has announced itself on the root window.
        deadline = time.time() + 20
        while time.time() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            if self.window_manager.poll() is not None:
                break
            time.sleep(0.1)
        self.stop_window_manager()
        with open(log) as f:
            raise RuntimeError("openbox did not start: " + f.read()[-2000:])

    def stop_window_manager(self):
        if self.window_manager is None:
            return
        self.window_manager.terminate()
        wait_or_kill(self.window_manager, 10)
        self.window_manager = None

    def stop(self):
        if self.server is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            wait_or_kill(self.server, 30)
            self.server = None
        self.stop_window_manager()
        if self.x is not None:
            self.x.close()
            self.x = None
        subprocess.run([os.path.join(SOURCE, "scripts", "xvfb-stop"), self.dir], env=self.env)
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.lock is not None:
            self.lock.close()  # releases the prefix
            self.lock = None

    # ---- programs --------------------------------------------------------

    def wine(self, program, args=(), extra_env=None, **kwargs):
        env = dict(self.env)
        if extra_env:
            env.update(extra_env)
        return subprocess.Popen(["wine", program, *args], env=env, **kwargs)

    def windows_path(self, path):
        out = subprocess.run(["winepath", "-w", path], env=self.env, capture_output=True, text=True, check=True)
        return out.stdout.strip()

    # ---- windows and keys ------------------------------------------------

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                              check=check)

    def find_window(self, title, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.xdotool("search", "--name", "^%s$" % title, check=False).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.1)
        return None

    def wait_viewable(self, window, timeout=20.0):
        """Waits until the window is on the screen (mapped), as a window just
        found by its name may not be yet; False when it does not come."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.window_info(window).get("Map State") == "IsViewable":
                    return True
            except subprocess.CalledProcessError:
                pass  # gone again, or not there yet
            time.sleep(0.1)
        return False

    def window_info(self, window):
        info = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                              check=True).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return values

    def window_size(self, window):
        values = self.window_info(window)
        return int(values["Width"]), int(values["Height"])

    def window_origin(self, window):
        """Where the window's top left pixel is on the display."""
        values = self.window_info(window)
        return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])

    def pointer(self):
        """The pointer's position on the display."""
        out = self.xdotool("getmouselocation", "--shell").stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def maximize(self, window):
        """Maximizes the window from its system menu (Alt+Space, then x for
        Maximize), as the user would: openbox offers no maximize for a window
        of fixed size, and Wine gives a window without a sizing border equal
        minimum and maximum sizes."""
        self.focus(window)
        self.keys("alt+space")
        time.sleep(0.3)
        self.keys("x")

    def windows(self, title):
        """Every window with exactly this title."""
        out = self.xdotool("search", "--name", "^%s$" % title, check=False).stdout.split()
        return [int(w) for w in out]

    def screenshot(self, window, name="shot"):
        """A picture of one window ("root": the whole display), kept as
        NAME.png in $SG_SHOTS_DIR when that is set, else in the session's
        folder. A window that goes away while it is taken fails it with
        CalledProcessError or TimeoutExpired (import can wait for ever then)."""
        png = subprocess.run(["import", "-window", str(window), "png:-"], env=self.env, capture_output=True,
                             check=True, timeout=20).stdout
        folder = os.environ.get("SG_SHOTS_DIR") or self.dir
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(png)
        return Image.open(path).convert("RGB")

    def grab(self, window):
        """The pixels of one window as a (height, width, 3) array of RGB
        bytes, read straight through the X connection: a few milliseconds,
        where screenshot starts a program, so a test can watch a window
        change many times a second. A window that is gone raises
        Xlib.error.XError."""
        if self.x is None:
            self.x = display.Display(self.env["DISPLAY"])
        target = self.x.create_resource_object("window", window)
        size = target.get_geometry()
        image = target.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xFFFFFFFF)
        # 32 bits per pixel, blue first, as the 24-bit visual stores them.
        pixels = np.frombuffer(image.data, np.uint8).reshape(size.height, size.width, 4)
        return pixels[..., 2::-1]

    def focus(self, window):
        """Activates the window through the window manager (it then has the
        keyboard focus)."""
        self.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(0.2)

    def keys(self, *names):
        """Real key presses on the focused window (the keyboard state changes)."""
        self.xdotool("key", "--delay", "60", *names, check=False)

    def close_button(self, window):
        """What the window's close button does: the window manager asks the
        window to close (WM_DELETE_WINDOW)."""
        x = display.Display(self.env["DISPLAY"])
        target = x.create_resource_object("window", window)
        event = protocol.event.ClientMessage(window=target, client_type=x.intern_atom("WM_PROTOCOLS"),
                                             data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(event)
        x.sync()  # the server has sent it on before the connection closes
        x.close()


class ProgramTest:
    """Mixed into a test case that runs one Windows program at a time
    (self.process) in a folder of its own (self.dir, named DIR_PREFIX...):
    a program still running at the end is ended, and the folder removed."""

    DIR_PREFIX = "sg-test-"

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix=self.DIR_PREFIX)
        self.process = None

    def tearDown(self):
        self.end_process()
        shutil.rmtree(self.dir, ignore_errors=True)
        super().tearDown()

    def end_process(self):
        """Ends the program if it still runs (a test that failed half way)."""
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def wait_or_kill(process, timeout):
    """Waits for a process told to end; kills it after `timeout` seconds."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class OtherWindow:
    """A plain black X window of another program, managed by the window
    manager, covering what lies under it; it takes the focus, or with
    take_focus False never accepts it. Closed with close()."""

    def __init__(self, session, x=0, y=0, width=1024, height=768, take_focus=True):
        self.session = session
        self.display = display.Display(session.env["DISPLAY"])
        screen = self.display.screen()
        self.window = screen.root.create_window(x, y, width, height, 0, screen.root_depth,
                                                background_pixel=screen.black_pixel)
        self.window.set_wm_name("Other window")
        self.window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize, x=x, y=y, width=width,
                                        height=height)
        self.window.set_wm_hints(flags=Xutil.InputHint, input=1 if take_focus else 0)
        self.window.map()
        self.display.sync()
        self.id = self.window.id
        if take_focus:
            session.focus(self.id)
        else:
            time.sleep(0.3)

    def close(self):
        self.window.destroy()
        self.display.sync()
        self.display.close()
        time.sleep(0.2)


def loaded_libraries(pid):
    """Names (lower case) of the DLLs mapped into a running Wine process."""
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split(None, 5)  # address, perms, offset, device, inode, path
            if len(fields) == 6 and fields[5].strip().lower().endswith(".dll"):
                names.add(os.path.basename(fields[5].strip()).lower())
    return names


class Probe:
    """tests/gui/gui_probe.exe: one command line in, one answer line out."""

    def __init__(self, session, driver=None, extra_env=None):
        extra = dict(extra_env or {})
        if driver:
            extra["KWGFX"] = driver
        self.process = session.wine(PROBE, extra_env=extra, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        self.buffer = b""

    def command(self, line, timeout=20.0):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        deadline = time.time() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError("no answer to %r" % line)
            chunk = os.read(fd, 4096)
            if not chunk:
                try:
                    code = self.process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    code = None
                raise EOFError("probe ended during %r (exit code %s)" % (line, code))
            self.buffer += chunk
        answer, _, self.buffer = self.buffer.partition(b"\n")
        return answer.decode().strip()

    def key_codes(self):
        return [int(v) for v in self.command("keys").split()[1:]]

    def state(self):
        """(driver, display flags, {library: loaded}) from the probe's "state"."""
        words = self.command("state").split()
        loaded = dict((k, v == "1") for k, v in (w.split("=") for w in words[3:]))
        return words[1], int(words[2]), loaded

    def close(self):
        try:
            self.command("quit", timeout=10)
        except (TimeoutError, EOFError, BrokenPipeError):
            pass
        wait_or_kill(self.process, 15)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


def command_within(probe, command, answer, timeout=3.0):
    """Sends `command` to the probe every 50 ms until it answers `answer` or
    the time is up; returns the last answer (None if none came)."""
    deadline = time.time() + timeout
    got = None
    while time.time() < deadline:
        got = probe.command(command)
        if got == answer:
            return got
        time.sleep(0.05)
    return got


def key_down_within(probe, scancode, answer, timeout=3.0):
    """Whether key_down(scancode) reads `answer` (0 or -1) within the time."""
    want = "down %d" % answer
    return command_within(probe, "down %d" % scancode, want, timeout) == want


class DesktopTests:
    """What a window driver with a display thread does on a desktop, mixed
    into a driver's test case that names its SESSION and window TITLE; the
    set-up opens a 150 x 50 32-bit screen on self.probe."""

    def setUp(self):
        super().setUp()
        self.assertEqual(self.probe.command("open 150 50 32 0", timeout=90).split()[0], "ok")
        self.window = self.SESSION.find_window(self.TITLE)
        self.assertIsNotNone(self.window, "no window titled %r" % self.TITLE)

    def test_a_covered_window_is_drawn_again(self):
        session = self.SESSION
        for command in ("rect 0 0 150 50 336699", "rect 20 10 30 20 FFCC00", "sleep 150"):
            self.probe.command(command)
        # Covered and uncovered while it keeps the focus: only the paint
        # requests can bring the picture back.
        session.focus(self.window)
        cover = OtherWindow(session, take_focus=False)
        self.assertEqual(session.screenshot(self.window).getpixel((75, 25)), (0, 0, 0), "covered")
        cover.close()
        self.probe.command("sleep 150")

        def expected(x, y):
            return (255, 204, 0) if 20 <= x < 50 and 10 <= y < 30 else (0x33, 0x66, 0x99)
        wrong = first_wrong_pixel(session.screenshot(self.window), expected)
        self.assertIsNone(wrong, "uncovered: pixel (%d, %d) is %s, not %s" % (wrong or (0, 0, 0, 0)))

    def test_losing_the_focus_lets_go_of_a_held_key(self):
        session = self.SESSION
        session.focus(self.window)
        session.xdotool("keydown", "Escape", check=False)
        other = None
        try:
            self.assertTrue(key_down_within(self.probe, 1, -1), "Escape held down")
            other = OtherWindow(session, 0, 0, 100, 100)  # takes the focus
        finally:
            session.xdotool("keyup", "Escape", check=False)  # released into the other window
        try:
            self.assertTrue(key_down_within(self.probe, 1, 0), "Escape let go with the focus")
            self.probe.command("sleep 200")
            self.assertEqual(self.probe.command("down 1"), "down 0")
        finally:
            other.close()

    def test_closing_the_screen_with_the_system_menu_open(self):
        session = self.SESSION
        session.focus(self.window)
        session.keys("alt+space")
        deadline = time.time() + 5
        while self.probe.command("menu") != "menu 1" and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.probe.command("menu"), "menu 1", "the system menu is open")
        # The display thread leaves the menu's loop, gives back what it holds
        # and ends: the screen closes at once, and the program ends.
        self.assertEqual(self.probe.command("close", timeout=5), "ok")
        self.assertEqual(session.windows(self.TITLE), [])
        self.assertEqual(self.probe.command("quit", timeout=5), "bye")
        self.assertEqual(self.probe.process.wait(timeout=10), 0)


@functools.lru_cache(maxsize=None)
def font(height=8):
    """The built-in glyphs of 8 x `height` pixels (8, 14 or 16) as lists of
    rows of booleans, by code."""
    glyphs, current = {}, None
    with open(os.path.join(SOURCE, "gfx", "text", "fonts", "font_8x%d.txt" % height)) as f:
        for line in f:
            line = line.split(";")[0].strip()
            if line.startswith("glyph"):
                current = int(line.split()[1])
                glyphs[current] = []
            elif current is not None and line and set(line) <= {"#", "."}:
                glyphs[current].append([c == "#" for c in line])
    return glyphs


def first_wrong_pixel(shot, expected):
    """(x, y, got, want) of the first pixel of a screenshot that differs from
    expected(x, y), or None."""
    width, height = shot.size
    for y in range(height):
        for x in range(width):
            want = expected(x, y)
            got = shot.getpixel((x, y))
            if got != want:
                return x, y, got, want
    return None


STRIPE_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]


def draw_palette_stripes(probe, width=150):
    """On an 8-bit screen: palette entries 40..45 set to STRIPE_COLOURS
    (8-bit components keep six bits and scale back, so 255 stays 255), then
    one-pixel columns cycling through them. Column x shows
    STRIPE_COLOURS[x % 6]."""
    for i, (r, g, b) in enumerate(STRIPE_COLOURS):
        probe.command("palette %d %d %d %d" % (40 + i, r, g, b))
    for x in range(width):
        probe.command("rect %d 0 1 50 %x" % (x, 40 + x % 6))
