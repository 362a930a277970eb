#!/usr/bin/python3
"""A picture of 16000 x 12000 pixels (576 MB as a 24-bit BMP) through the
Windows tool under Wine, on a private Xvfb: the time from the key to the
tool's result (the file written whole and closed) and to the tool's end,
next to the time it takes to read the file and write as many bytes on the
same disk, measured in the same run twice over: natively (Python) and by a
Windows program of ours under Wine (bench/io_timing_win32.cpp), which pays
what the tool pays for Wine's files; the peak memory of the tool's process
next to its memory at the prompt; and Pillow on the same file (its guard
against oversized pictures refuses it).

    /usr/bin/python3 bench/large_picture.py [--folder DIR] [--runs N]

DIR (default build/bench/data) holds the picture, written once and kept;
the tool's results are removed. Needs the win32 build (softglaze.exe).
Prints a table, times in seconds and memory in MB."""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
os.environ.setdefault("SG_BUILD_DIR", os.path.join(ROOT, "build", "win32"))
os.environ.setdefault("SG_SOURCE_DIR", ROOT)

import guitest  # noqa: E402
import own_bmp_fixtures as own  # noqa: E402

WIDTH, HEIGHT = 16000, 12000
CHUNK = 1 << 20


def write_picture(path):
    """A 24-bit bottom-up BMP, written a band of rows at a time."""
    row = WIDTH * 3  # a multiple of 4
    head = own.file_header(54 + row * HEIGHT, 54) + own.info_header(40, WIDTH, HEIGHT, 24, resolution=0)
    rng = np.random.default_rng(16)
    with open(path + ".part", "wb") as f:
        f.write(head)
        for _ in range(0, HEIGHT, 500):
            f.write(rng.integers(0, 256, (500, row), dtype=np.uint8).tobytes())
    os.replace(path + ".part", path)


def read_and_write(path, scratch):
    """Seconds to read the file in 1 MB chunks and to write as many bytes to
    a new file in the same folder (neither forced to the disk, as the tool's
    are not)."""
    start = time.perf_counter()
    size = 0
    with open(path, "rb", buffering=0) as f:
        while True:
            chunk = f.read(CHUNK)
            if not chunk:
                break
            size += len(chunk)
    read = time.perf_counter() - start
    block = bytes(CHUNK)
    start = time.perf_counter()
    with open(scratch, "wb", buffering=0) as f:
        left = size
        while left > 0:
            left -= f.write(block[:min(left, CHUNK)])
    write = time.perf_counter() - start
    os.remove(scratch)
    return read, write


def wine_read_and_write(session, path):
    """read_and_write, by a Windows program of ours under Wine."""
    program = os.path.join(guitest.BUILD, "bench", "io_timing_win32.exe")
    out = subprocess.run(["wine", program, session.windows_path(path), session.windows_path(path + ".copy"),
                          str(WIDTH * 3)], env=session.env, capture_output=True, text=True, check=True).stdout.split()
    return float(out[1]), float(out[3])


def open_by(pid, path):
    """Whether the process has the file open."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def memory_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run_tool(session, path, folder, driver=None):
    """(seconds from the key to the result, to the end, idle RSS MB, peak
    RSS MB). The result is there when the file has its whole size and the
    tool has closed it."""
    output = path[:-4] + "_sg_3.bmp"
    if os.path.exists(output):
        os.remove(output)
    process = session.wine(guitest.SOFTGLAZE, [session.windows_path(path)], cwd=folder,
                           extra_env={"KWGFX": driver} if driver else None,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = session.find_window("Softglaze")
    if window is None:
        process.kill()
        process.wait()
        raise RuntimeError("no Softglaze window")
    time.sleep(1.0)
    idle = memory_kb(process.pid, "VmRSS")
    start = time.perf_counter()
    session.xdotool("type", "--window", window, "3", check=False)
    peak = idle
    result = None
    full = os.path.getsize(path)
    output_real = os.path.realpath(output)
    while process.poll() is None:
        high = memory_kb(process.pid, "VmHWM")
        if high is not None:
            peak = max(peak, high)
        if result is None and os.path.exists(output) and os.path.getsize(output) >= full and \
                not open_by(process.pid, output_real):
            result = time.perf_counter() - start
        time.sleep(0.01)
    seconds = time.perf_counter() - start
    if result is None:
        result = seconds
    if process.returncode != 0 or os.path.getsize(output) != os.path.getsize(path):
        raise RuntimeError("the tool failed (exit code %s)" % process.returncode)
    os.remove(output)
    return result, seconds, idle / 1024.0, peak / 1024.0


def pillow(path):
    try:
        with Image.open(path) as im:
            im.load()
        return "read it"
    except Image.DecompressionBombError as e:
        return "refused: " + str(e).split(".")[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", default=os.path.join(ROOT, "build", "bench", "data"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    path = os.path.join(args.folder, "sg_bench_16000x12000.bmp")
    if not os.path.exists(path):
        write_picture(path)

    session = guitest.Session()
    session.start()
    tool, gdi, native, wine = [], [], [], []
    try:
        for _ in range(args.runs):
            native.append(read_and_write(path, path + ".copy"))
            wine.append(wine_read_and_write(session, path))
            tool.append(run_tool(session, path, args.folder))
            gdi.append(run_tool(session, path, args.folder, "GDI"))
    finally:
        session.stop()
    med = statistics.median
    result, end = med(t[0] for t in tool), med(t[1] for t in tool)
    gdi_result, gdi_end = med(t[0] for t in gdi), med(t[1] for t in gdi)
    n_read, n_write = med(r[0] for r in native), med(r[1] for r in native)
    w_read, w_write = med(r[0] for r in wine), med(r[1] for r in wine)
    idle, peak = med(t[2] for t in tool), max(t[3] for t in tool)
    size = os.path.getsize(path) / 1e6
    print("16000 x 12000, 24-bit BMP, %.0f MB; %d runs, medians; seconds" % (size, args.runs))
    rows = [
        ("tool under Wine, key to result written", result, "DirectX, the default driver"),
        ("tool under Wine, key to its end", end, ""),
        ("the same with KWGFX=GDI, to result", gdi_result, ""),
        ("the same with KWGFX=GDI, to its end", gdi_end, ""),
        ("read + write as many bytes, under Wine", w_read + w_write, "read %.2f, write %.2f" % (w_read, w_write)),
        ("read + write as many bytes, natively", n_read + n_write, "read %.2f, write %.2f" % (n_read, n_write)),
    ]
    for label, value, note in rows:
        print("  %-42s %7.2f  %s" % (label, value, note))
    print("  %-42s %6.2fx  (target <= 1.50x)" % ("result / read + write under Wine", result / (w_read + w_write)))
    print("  %-42s %6.2fx" % ("GDI result / read + write under Wine", gdi_result / (w_read + w_write)))
    print("  %-42s %6.2fx" % ("result / read + write natively", result / (n_read + n_write)))
    print("  %-42s %6.2fx" % ("end / read + write under Wine", end / (w_read + w_write)))
    print("  %-42s %7.1f MB" % ("memory at the prompt", idle))
    print("  %-42s %7.1f MB  (+%.1f MB; target under +64 MB)" % ("peak memory", peak, peak - idle))
    print("  %-42s %s" % ("Pillow", pillow(path)))


if __name__ == "__main__":
    main()
