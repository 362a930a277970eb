"""The release archive as a user gets it. Made with CPack from this build, it
must hold the program, its logo, README.txt and LICENSE.txt and nothing else;
the program must carry its icon and version block; unpacked into an empty
folder it must run under Wine with its icon and logo and blur a picture
exactly, and copied alone into an empty folder it must still show its logo,
the one built into it."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

import numpy as np
import pefile
from PIL import Image
from Xlib import X, display

import guitest
from pictures import LOGO, beside_prompt_cell, pixels, reference_blur

VERSION = os.environ.get("SG_VERSION", "")
CPACK = os.environ.get("SG_CPACK", "cpack")
ICON = os.path.join(guitest.SOURCE, "app", "res", "softglaze.ico")
FILES = ["LICENSE.txt", "README.txt", "res/logo.bmp", "softglaze.exe"]

session = guitest.Session()
work = ""


def setUpModule():
    global work
    work = tempfile.mkdtemp(prefix="sg-release-")
    unittest.addModuleCleanup(shutil.rmtree, work, True)
    # The same CPack run as `--target package`, writing into a folder of the test's own.
    subprocess.run([CPACK, "--config", os.path.join(guitest.BUILD, "CPackConfig.cmake"), "-B", work],
                   check=True, stdout=subprocess.DEVNULL)
    unittest.addModuleCleanup(session.stop)  # also stops what a failed start left running
    session.start()


def archive_path():
    return os.path.join(work, "Softglaze-%s-win32.zip" % VERSION)


def unpack(folder):
    """Unpacks the archive into FOLDER, made empty for it."""
    os.makedirs(folder)
    with zipfile.ZipFile(archive_path()) as archive:
        archive.extractall(folder)
    return folder


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def icon_images():
    """The committed .ico's images as {side: stored bytes}."""
    with open(ICON, "rb") as f:
        data = f.read()
    _, _, count = struct.unpack_from("<HHH", data)
    images = {}
    for i in range(count):
        side, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[side or 256] = data[offset:offset + size]
    return images


def icon_pixels(side):
    """One size of the committed .ico, decoded to RGBA."""
    with Image.open(ICON) as icon:
        icon.size = (side, side)
        return np.asarray(icon.convert("RGBA"))


def window_icons(window, timeout=10.0):
    """The icons Wine gave an X window (_NET_WM_ICON) as {side: RGBA array}."""
    connection = display.Display(session.env["DISPLAY"])
    try:
        target = connection.create_resource_object("window", window)
        atom = connection.intern_atom("_NET_WM_ICON")
        deadline = time.time() + timeout
        prop = None
        while prop is None and time.time() < deadline:
            prop = target.get_full_property(atom, X.AnyPropertyType)
            if prop is None:
                time.sleep(0.1)
    finally:
        connection.close()
    icons = {}
    values = np.array(prop.value if prop is not None else [], np.uint64)
    at = 0
    while at + 2 <= len(values):
        width, height = int(values[at]), int(values[at + 1])
        argb = values[at + 2:at + 2 + width * height].astype(np.uint32).reshape(height, width)
        at += 2 + width * height
        icons[width] = (np.stack([argb >> 16, argb >> 8, argb, argb >> 24], -1) & 0xFF).astype(np.uint8)
    return icons


class Contents(unittest.TestCase):
    def test_named_for_the_version_holding_only_what_a_user_needs(self):
        self.assertTrue(VERSION, "SG_VERSION names the project's version")
        self.assertTrue(os.path.exists(archive_path()), "CPack wrote %s" % sorted(os.listdir(work)))
        with zipfile.ZipFile(archive_path()) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(names, FILES)
            with open(LOGO, "rb") as f:
                self.assertEqual(archive.read("res/logo.bmp"), f.read())

    def test_texts_have_windows_line_ends_and_carry_their_sources(self):
        folder = unpack(os.path.join(work, "texts"))
        readme_source = read_text(os.path.join(guitest.SOURCE, "docs", "README.txt.in"))
        cases = [
            ("README.txt", [readme_source.replace("@PROJECT_VERSION@", VERSION)]),
            ("LICENSE.txt", [read_text(os.path.join(guitest.SOURCE, "LICENSE")),
                             read_text(os.path.join(guitest.SOURCE, "gfx", "text", "fonts", "LICENSE"))]),
        ]
        for name, sources in cases:
            with self.subTest(file=name):
                text = read_text(os.path.join(folder, name))
                self.assertNotIn("\n", text.replace("\r\n", ""), "every line ends in CR LF")
                for source in sources:
                    self.assertIn(source.replace("\n", "\r\n"), text)


class ProgramResources(unittest.TestCase):
    """What Windows reads from softglaze.exe: the icon the window class loads
    by name, and the version block of the file's properties."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(archive_path()) as archive:
            cls.program = pefile.PE(data=archive.read("softglaze.exe"))

    def resources(self, type_id):
        """{name or id: data} of the program's resources of one type."""
        found = {}
        for kind in self.program.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id != type_id:
                continue
            for entry in kind.directory.entries:
                language = entry.directory.entries[0].data.struct
                data = self.program.get_data(language.OffsetToData, language.Size)
                found[str(entry.name) if entry.name is not None else entry.id] = data
        return found

    def test_icon_group_holds_every_size_of_the_committed_icon(self):
        groups = self.resources(pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        self.assertIn("KW_PROGRAM_ICON", groups)
        group = groups["KW_PROGRAM_ICON"]
        icons = self.resources(pefile.RESOURCE_TYPE["RT_ICON"])
        _, _, count = struct.unpack_from("<HHH", group)
        in_program = {}
        for i in range(count):  # 14-byte entries: the last field is the RT_ICON id
            side, _, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            in_program[side or 256] = icons[icon_id]
        committed = icon_images()
        self.assertEqual(sorted(committed), [16, 32, 48, 256])
        self.assertEqual(sorted(in_program), sorted(committed))
        for side, data in committed.items():
            with self.subTest(side=side):
                self.assertEqual(in_program[side], data, "the program carries the .ico as committed")

    def test_version_block_reads_back_the_project_version(self):
        fixed = self.program.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        numbers = [int(n) for n in VERSION.split(".")] + [0]
        for name, (high, low) in (("file", (fixed.FileVersionMS, fixed.FileVersionLS)),
                                  ("product", (fixed.ProductVersionMS, fixed.ProductVersionLS))):
            with self.subTest(fixed=name):
                self.assertEqual([high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF], numbers)
        strings = {}
        for info in self.program.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update((k.decode(), v.decode()) for k, v in table.entries.items())
        expected = {
            "ProductName": "Softglaze",
            "FileDescription": "Softglaze box blur",
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
            "OriginalFilename": "softglaze.exe",
            "LegalCopyright": "Copyright (c) 2026 the Softglaze developers",
        }
        for key, value in expected.items():
            with self.subTest(string=key):
                self.assertEqual(strings.get(key), value)


class RunsFromTheArchive(guitest.ProgramTest, unittest.TestCase):
    DIR_PREFIX = "sg-release-run-"

    def test_unpacked_program_shows_its_icon_and_logo_and_blurs_a_picture(self):
        folder = unpack(os.path.join(self.dir, "unpacked"))
        pictures = os.path.join(self.dir, "pictures")
        os.makedirs(pictures)
        picture = os.path.join(pictures, "lakeside.bmp")
        shutil.copy(os.path.join(guitest.SOURCE, "samples", "lakeside.bmp"), picture)

        # Started from another folder, as by a drop on the program in Explorer.
        self.process = session.wine(os.path.join(folder, "softglaze.exe"), [session.windows_path(picture)],
                                    cwd=pictures, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = session.find_window("Softglaze")
        self.assertIsNotNone(window, "no Softglaze window")

        # The window class's icon is LoadIconA(instance, "KW_PROGRAM_ICON"):
        # Wine hands it, and the small one made from it, to X as the window's icons.
        icons = window_icons(window)
        for side in (32, 16):
            with self.subTest(icon=side):
                self.assertIn(side, icons)
                self.assertTrue(np.array_equal(icons[side], icon_pixels(side)), "the window shows our icon")

        time.sleep(0.5)
        shot = np.asarray(session.screenshot(window, "release_archive"))
        self.assertEqual(shot.shape, (50, 150, 3))
        self.assertTrue(np.array_equal(beside_prompt_cell(shot), beside_prompt_cell(pixels(LOGO))),
                        "the logo from the archive's res folder")

        session.xdotool("type", "--window", window, "3", check=False)
        self.assertEqual(self.process.wait(timeout=120), 0)
        output = os.path.join(pictures, "lakeside_sg_3.bmp")
        self.assertTrue(os.path.exists(output), output)
        expected = reference_blur(pixels(picture), 3)
        got = pixels(output)
        self.assertEqual(got.shape, expected.shape)
        self.assertTrue(np.array_equal(got, expected),
                        "%d pixels differ" % int(np.count_nonzero((got != expected).any(-1))))
        self.assertEqual(sorted(os.listdir(folder)), ["LICENSE.txt", "README.txt", "res", "softglaze.exe"],
                         "the program writes nothing beside itself")

    def test_program_copied_alone_shows_its_built_in_logo(self):
        unpacked = unpack(os.path.join(self.dir, "unpacked"))
        alone = os.path.join(self.dir, "alone")
        os.makedirs(alone)
        program = os.path.join(alone, "softglaze.exe")
        shutil.copy(os.path.join(unpacked, "softglaze.exe"), program)

        self.process = session.wine(program, cwd=alone, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = session.find_window("Softglaze")
        self.assertIsNotNone(window, "no Softglaze window")
        time.sleep(0.5)
        shot = np.asarray(session.screenshot(window, "release_alone"))
        self.assertEqual(shot.shape, (50, 150, 3))
        logo = pixels(LOGO)
        differ = (beside_prompt_cell(shot) != beside_prompt_cell(logo)).any(-1)
        self.assertFalse(differ.any(), "%d pixels differ from the logo" % int(np.count_nonzero(differ)))

        session.xdotool("key", "--window", window, "Escape", check=False)
        self.assertEqual(self.process.wait(timeout=60), 0)
        self.assertEqual(os.listdir(alone), ["softglaze.exe"], "the program writes nothing beside itself")


if __name__ == "__main__":
    unittest.main()
