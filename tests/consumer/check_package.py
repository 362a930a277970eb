"""The library as another project gets it: `cmake --install` of this build
into a temporary prefix must hold the public headers, the libraries and the
package, and none of the library's inner parts nor the tool's release files;
tests/consumer/ configured against that prefix (with the build's toolchain)
must build, every installed header and the example programs included, and
its program must run and find the library doing what it should.

  check_package.py --cmake PROGRAM --build DIR --generator NAME [--toolchain FILE]
                   [--runner PROGRAM] [--cxx-flags FLAGS]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
options = None


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="sg-package-")
        cls.prefix = os.path.join(cls.work, "prefix")
        cls.install = run(options.cmake, "--install", options.build, "--prefix", cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, pattern):
        return sorted(os.path.relpath(p, self.prefix)
                      for p in glob.glob(os.path.join(self.prefix, pattern), recursive=True))

    def test_the_install_holds_the_library_and_nothing_inner(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout + self.install.stderr)
        for path in ("include/softglaze/gfx/modes.h", "include/softglaze/runtime/runtime.h", "lib/libsg_gfx.a",
                     "lib/libsg_runtime.a", "lib/cmake/Softglaze/SoftglazeConfig.cmake",
                     "lib/cmake/Softglaze/SoftglazeConfigVersion.cmake", "share/doc/softglaze/LICENSE.fonts"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path + " is installed")
        inner = [p for p in self.installed("include/**/*.h")
                 if os.path.basename(p) == "seams.h" or "win32" in p or "kernels" in p]
        self.assertEqual(inner, [], "headers of the library's inside")
        self.assertEqual(self.installed("*.exe") + self.installed("*.txt") + self.installed("res"), [],
                         "the tool's release files belong to its archive only")

    def test_a_project_of_its_own_builds_and_runs_against_it(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout + self.install.stderr)
        build = os.path.join(self.work, "consumer")
        configure = [options.cmake, "-S", HERE, "-B", build, "-G", options.generator, "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DSG_EXAMPLES_DIR=" + os.path.join(SOURCE, "examples")]
        if options.toolchain:
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" + options.toolchain)
        if options.cxx_flags:
            configure.append("-DCMAKE_CXX_FLAGS=" + options.cxx_flags)
        done = run(*configure)
        self.assertEqual(done.returncode, 0, "configure:\n" + done.stdout + done.stderr)
        done = run(options.cmake, "--build", build)
        self.assertEqual(done.returncode, 0, "build:\n" + done.stdout + done.stderr)

        suffix = ".exe" if options.toolchain else ""
        for example in ("hello", "palette", "sprites", "viewer"):
            self.assertTrue(os.path.isfile(os.path.join(build, "examples", example + suffix)), example)
        runner = [options.runner] if options.runner else []
        done = run(*runner, os.path.join(build, "consumer" + suffix), cwd=build, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("checks, 0 failed", done.stdout)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--toolchain", default="")
    parser.add_argument("--runner", default="")
    parser.add_argument("--cxx-flags", default="")
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
