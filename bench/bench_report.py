#!/usr/bin/python3
"""The report of scripts/bench: reads the measurements of one run and prints
the times, the ratios of ours to each reference with the targets they have,
and every native Google Benchmark.

    /usr/bin/python3 bench/bench_report.py RESULTS [--commit TEXT] [--load-start TEXT]

RESULTS holds one folder per round (round-1, round-2, ...) with what the
programs of that round wrote: Google Benchmark JSON files (*.json, from
--benchmark_out) and "name best_ms median_ms" lines (*.txt: win32*.txt from
the Windows timing programs, the others from the reference scripts), where
comment lines "# size NAME N bytes" tell the size of a file a program
wrote; and a folder once/ with the JSON files of the benchmarks run a
single time.

Within a round a measurement has a best and a median time; over the run its
best is the best of all rounds and its median the median of the rounds'
medians. Ratios divide medians. Exits 1 when a measurement the ratios need
is missing (a program failed), 0 otherwise, whether or not targets are met.
"""
import argparse
import glob
import json
import os
import platform
import statistics
import sys

from best_median import best_and_median

RADII = (1, 3, 9)
VECTOR_SETS = ("mmx", "sse2", "avx", "avx2")
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}


# ---- Reading -----------------------------------------------------------------

def read_lines(path, prefix):
    """The "name best median" lines of a timing program, by prefixed name,
    and the word after "opencv_default_threads" where a line (the comment of
    blur_reference.py) has one, else None; any other output is passed over."""
    found, threads = {}, None
    with open(path) as f:
        for line in f:
            fields = line.split()
            if threads is None and "opencv_default_threads" in fields:
                threads = fields[fields.index("opencv_default_threads") + 1]
            if len(fields) != 3 or fields[0].startswith("#"):
                continue
            try:
                found[prefix + fields[0]] = (float(fields[1]), float(fields[2]))
            except ValueError:
                continue
    return found, threads


def read_sizes(results):
    """The sizes of the files the programs wrote, by name, from the comment
    lines "# size NAME N bytes" of every round (the last round's where they
    differ)."""
    sizes = {}
    for path in sorted(glob.glob(os.path.join(results, "round-*", "*.txt"))):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 5 and fields[:2] == ["#", "size"] and fields[3].isdigit() and fields[4] == "bytes":
                    sizes[fields[2]] = int(fields[3])
    return sizes


def gbench_name(run_name):
    return run_name[: -len("/real_time")] if run_name.endswith("/real_time") else run_name


def read_gbench(path):
    """A Google Benchmark JSON file, benchmarks in the order they ran: per
    benchmark the wall-clock times of its repetitions in its unit, the unit,
    and for a skipped one the reason."""
    with open(path) as f:
        data = json.load(f)
    found = {}
    for b in data.get("benchmarks", []):
        entry = found.setdefault(gbench_name(b.get("run_name", b["name"])), {"times": [], "unit": "ms", "error": None})
        if b.get("error_occurred"):
            entry["error"] = b.get("error_message", "error")
        elif b.get("run_type", "iteration") == "iteration":
            entry["times"].append(b["real_time"])
            entry["unit"] = b["time_unit"]
    return found


def in_ms(entry):
    return [v * UNIT_MS[entry["unit"]] for v in entry["times"]]


def read_round(folder):
    """One round: its measurements in milliseconds, by name: (best, median);
    its Google Benchmark files by program (read_gbench); and the number of
    threads OpenCV said it uses by default, or None."""
    found, programs, threads = {}, {}, None
    for path in sorted(glob.glob(os.path.join(folder, "*.txt"))):
        prefix = "win32." if os.path.basename(path).startswith("win32") else ""
        lines, said = read_lines(path, prefix)
        found.update(lines)
        threads = threads or said
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        program = programs[os.path.splitext(os.path.basename(path))[0]] = read_gbench(path)
        for name, entry in program.items():
            if entry["times"]:
                found["native." + name] = best_and_median(in_ms(entry))
    return found, programs, threads


def combine(rounds):
    """Over all rounds: best of the bests, median of the medians."""
    combined = {}
    for name in set().union(*rounds):
        pairs = [r[name] for r in rounds if name in r]
        combined[name] = (min(p[0] for p in pairs), statistics.median(p[1] for p in pairs))
    return combined


# ---- Text layout ---------------------------------------------------------------

def ms(value):
    if value is None:
        return "-"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def table(rows, header=None, indent="  "):
    """Rows of cells in columns; the first left-aligned, the others right."""
    rows = ([header] if header else []) + rows
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for r in rows:
        cells = [r[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(r[1:], widths[1:])]
        lines.append(indent + "  ".join(cells).rstrip())
    if header:
        lines.insert(1, indent + "  ".join("-" * w for w in widths))
    return "\n".join(lines)


# ---- The report --------------------------------------------------------------

class Report:
    def __init__(self, rounds, combined):
        self.rounds = rounds
        self.m = combined
        self.missing = set()
        self.targets = []  # (label, met) of every ratio that has a target

    def median(self, name):
        if name not in self.m:
            self.missing.add(name)
            return None
        return self.m[name][1]

    def cell(self, name):
        if name not in self.m:
            return "-"
        best, median = self.m[name]
        return f"{ms(median)} ({ms(best)})"

    def ratio_row(self, label, top, bottom, target=None):
        """A ratio of medians, the range of the per-round ratios, its target."""
        a, b = self.median(top), self.median(bottom)
        per_round = [r[top][1] / r[bottom][1] for r in self.rounds if top in r and bottom in r and r[bottom][1] > 0]
        if a is None or b is None or b <= 0:
            ratio, spread = "n/a", ""
        else:
            ratio = f"{a / b:.2f}x"
            spread = f"{min(per_round):.2f}-{max(per_round):.2f}" if len(per_round) > 1 else ""
        if target is None:
            goal, met = "", ""
        elif ratio == "n/a":
            goal, met = f"<= {target:.2f}x", "n/a"
            self.targets.append((label, False))
        else:
            ok = a / b <= target
            goal, met = f"<= {target:.2f}x", "yes" if ok else "NO"
            self.targets.append((label, ok))
        return [label, ms(a), ms(b), ratio, spread, goal, met]


RATIO_HEADER = ["ratio", "ours ms", "ref ms", "ratio", "rounds", "target", "met"]


def times_section(r, threads):
    rows = []
    plan = [("load 24-bit BMP", "win32.image_load", "native.BM_LoadIntoImage/widest", None, None, "pillow_load")]
    for radius in RADII:
        plan.append((f"blur radius {radius}", f"win32.box_blur_r{radius}", f"native.BM_BoxBlur/{radius}",
                     f"cv2_blur_1thread_r{radius}", f"cv2_blur_threads_r{radius}", f"pillow_boxblur_r{radius}"))
    plan.append(("save 24-bit BMP", "win32.image_save", "native.BM_SaveImage/widest", None, None, "pillow_save"))
    plan.append(("memcpy 48 MB", "win32.memcpy", "native.BM_Memcpy", None, None, None))
    for label, *names in plan:
        rows.append([label] + [r.cell(n) if n else "" for n in names])
    header = ["4000 x 3000, 32-bit", "Windows (Wine)", "native", "OpenCV 1 thread",
              f"OpenCV {threads} threads", "Pillow"]
    return table(rows, header)


def ratio_section(r, threads):
    rows = []
    for radius in RADII:
        win, nat = f"win32.box_blur_r{radius}", f"native.BM_BoxBlur/{radius}"
        one, many = f"cv2_blur_1thread_r{radius}", f"cv2_blur_threads_r{radius}"
        rows.append(r.ratio_row(f"Windows blur r{radius} / OpenCV 1 thread", win, one, 1.0))
        rows.append(r.ratio_row(f"Windows blur r{radius} / OpenCV {threads} threads", win, many, 0.6))
        rows.append(r.ratio_row(f"native blur r{radius} / OpenCV {threads} threads", nat, many, 0.5))
        rows.append(r.ratio_row(f"native blur r{radius} / native memcpy", nat, "native.BM_Memcpy", 2.5))
    rows.append(r.ratio_row("Windows load / native load", "win32.image_load", "native.BM_LoadIntoImage/widest", 1.25))
    rows.append(r.ratio_row("Windows save / native save", "win32.image_save", "native.BM_SaveImage/widest", 1.25))
    return table(rows, RATIO_HEADER)


def other_ratio_section(r):
    rows = []
    for radius in RADII:
        win, nat = f"win32.box_blur_r{radius}", f"native.BM_BoxBlur/{radius}"
        rows.append(r.ratio_row(f"native blur r{radius} / OpenCV 1 thread", nat, f"cv2_blur_1thread_r{radius}"))
        rows.append(r.ratio_row(f"Windows blur r{radius} / Pillow BoxBlur", win, f"pillow_boxblur_r{radius}"))
        rows.append(r.ratio_row(f"native blur r{radius} / Pillow BoxBlur", nat, f"pillow_boxblur_r{radius}"))
        rows.append(r.ratio_row(f"Windows blur r{radius} / Windows memcpy", win, "win32.memcpy"))
    for side, load, save in (("Windows", "win32.image_load", "win32.image_save"),
                             ("native", "native.BM_LoadIntoImage/widest", "native.BM_SaveImage/widest")):
        rows.append(r.ratio_row(f"{side} load / Pillow load", load, "pillow_load"))
        rows.append(r.ratio_row(f"{side} save / Pillow save", save, "pillow_save"))
    rows.append(r.ratio_row("Windows memcpy / native memcpy", "win32.memcpy", "native.BM_Memcpy"))
    return table(rows, RATIO_HEADER)


def variants_section(r):
    rows = []
    for variant in ("v5_24bit", "rgb565", "rle8"):
        ours, pillow = f"native.BM_LoadVariant/{variant}", f"pillow_load_{variant}"
        rows.append(r.ratio_row(f"{variant}: native load / Pillow load", ours, pillow))
    for variant in ("v5_24bit", "rgb565", "rle8"):
        rows.append(r.ratio_row(f"{variant}: native load / native 24-bit load", f"native.BM_LoadVariant/{variant}",
                                "native.BM_LoadIntoImage/widest"))
    return table(rows, RATIO_HEADER)


# ---- The picture pipeline ----------------------------------------------------------

PICTURE_FORMATS = (("jpeg", "JPEG"), ("png", "PNG"))
# The Windows program's steps of the tool's pipeline, in the tool's order,
# with the step of the references that does the same work (None: theirs
# has no such step).
PIPELINE_STEPS = (("probe", "picture_probe", None), ("metadata", "picture_metadata_read", None),
                  ("create", "image_create x2", None), ("decode", "image_load", "decode"),
                  ("blur", "box_blur r3", "blur"), ("encode", "image_save", "encode"))
REFERENCES = (("pillow", "Pillow"), ("cv2", "OpenCV"))


def win_picture(kind, step):
    return f"win32.picture/{kind}/{step}"


def picture_times_section(r, sizes):
    """Per format: the whole pipeline of each, every step with its time,
    the steps added up, the codec alone, and the size of the result file."""
    rows = []
    for kind, title in PICTURE_FORMATS:
        rows.append([f"{title} pipeline", r.cell(win_picture(kind, "pipeline")),
                     *(r.cell(f"{lib}_{kind}_pipeline") for lib, _ in REFERENCES)])
        sums = [0.0, 0.0, 0.0]
        for step, call, theirs in PIPELINE_STEPS:
            names = [win_picture(kind, step)] + [f"{lib}_{kind}_{theirs}" if theirs else None for lib, _ in REFERENCES]
            rows.append([f"  {step} ({call})"] + [r.cell(n) if n else "" for n in names])
            for i, n in enumerate(names):
                if n and n in r.m:
                    sums[i] += r.m[n][1]
        rows.append(["  the steps added up"] + [ms(v) for v in sums])
        rows.append(["  the Windows codec alone: decode", r.cell(win_picture(kind, "wic_decode")), "", ""])
        rows.append(["  the Windows codec alone: encode", r.cell(win_picture(kind, "wic_encode")), "", ""])
        size_cells = []
        for lib in ("win32",) + tuple(lib for lib, _ in REFERENCES):
            size = sizes.get(f"{lib}_{kind}")
            size_cells.append(f"{size / 1e6:.2f} MB" if size is not None else "-")
        rows.append(["  result file"] + size_cells)
    return table(rows, ["4000 x 3000, radius 3", "Windows (Wine)", "Pillow", "OpenCV"])


def picture_target_section(r):
    rows = []
    for kind, title in PICTURE_FORMATS:
        for (lib, name), target in zip(REFERENCES, (0.6, 1.2)):
            rows.append(r.ratio_row(f"{title}: Windows pipeline / {name} pipeline", win_picture(kind, "pipeline"),
                                    f"{lib}_{kind}_pipeline", target))
    return table(rows, RATIO_HEADER)


def picture_step_section(r):
    """The steps against the references' steps, and our steps against the
    codec's own work in them."""
    rows = []
    for kind, title in PICTURE_FORMATS:
        for step, _, theirs in PIPELINE_STEPS:
            if theirs is None:
                continue
            for lib, name in REFERENCES:
                rows.append(r.ratio_row(f"{title}: Windows {step} / {name} {theirs}", win_picture(kind, step),
                                        f"{lib}_{kind}_{theirs}"))
        for step, codec in (("probe", "decode"), ("decode", "decode"), ("encode", "encode")):
            rows.append(r.ratio_row(f"{title}: Windows {step} / the codec's {codec} alone", win_picture(kind, step),
                                    win_picture(kind, f"wic_{codec}")))
    return table(rows, RATIO_HEADER)


def picture_shares_section(r):
    """Each step's share of the Windows pipeline's steps added up, and the
    share of the system's codec: its decode (the probe decodes the picture
    too where the probe costs what the codec's decode does) and its
    encode."""
    rows = []
    for kind, title in PICTURE_FORMATS:
        steps = [(step, r.m.get(win_picture(kind, step), (None, None))[1]) for step, _, _ in PIPELINE_STEPS]
        if any(v is None for _, v in steps):
            continue
        total = sum(v for _, v in steps)
        for step, value in steps:
            rows.append([f"{title} {step}", ms(value), f"{100 * value / total:.0f}%"])
        rows.append([f"{title} the steps added up", ms(total), "100%"])
        codec = [r.m.get(win_picture(kind, f"wic_{w}"), (None, None))[1] for w in ("decode", "decode", "encode")]
        if None not in codec:
            rows.append(["  of which the codec alone: decode x2 + encode", ms(sum(codec)),
                         f"{100 * sum(codec) / total:.0f}%"])
            rows.append(["  the rest: ours and the files", ms(total - sum(codec)),
                         f"{100 * (total - sum(codec)) / total:.0f}%"])
    return table(rows, ["Windows pipeline", "ms", "share"])


WIN32_LEVEL_WORK = ("blur_r3_one_thread", "image_load", "image_save", "blit_alpha127_32", "blit_transparent_32",
                    "display_32_to_24", "display_32_to_16")


def win32_levels_section(r, vector_targets):
    """The Windows build's kernels of each vector level against its plain
    ones, on the build users run, where the plain kernels are not vectorised
    by the compiler: the comparison the "no slower than plain" target is
    about."""
    rows = []
    for what in WIN32_LEVEL_WORK:
        plain = f"win32.level/plain/{what}"
        for level in ("MMX", "SSE2", "AVX2"):
            name = f"win32.level/{level}/{what}"
            if name not in r.m or plain not in r.m:
                continue
            if level == "MMX" and what.startswith(("blur", "image_")):
                # The MMX level blurs, reads and writes files with the plain
                # kernels: nothing to compare.
                continue
            a, b = r.median(name), r.median(plain)
            ok = a <= b
            vector_targets.append((f"Windows {what} {level}", ok))
            rows.append([f"{what} {level}", ms(a), ms(b), f"{a / b:.2f}x", "", "<= 1.00x", "yes" if ok else "NO"])
    return table(rows, ["kernels", "level ms", "plain ms", "ratio", "", "target", "met"])


def duration(ms_value):
    """A time in the unit that suits it, three significant digits."""
    for unit, scale in (("s", 1000.0), ("ms", 1.0), ("us", 1e-3)):
        if ms_value >= scale:
            return f"{ms_value / scale:.3g} {unit}"
    return f"{ms_value / 1e-6:.3g} ns"


def plain_twin(name, benchmarks):
    """For a benchmark with a vector set (VECTOR_SETS, in any case) as a
    component of its name, the one of the same name with plain there, if it
    ran."""
    by_lower = {n.lower(): n for n, entry in benchmarks.items() if entry["times"]}
    parts = name.lower().split("/")
    for i, part in enumerate(parts):
        if part in VECTOR_SETS:
            twin = by_lower.get("/".join(parts[:i] + ["plain"] + parts[i + 1:]))
            if twin is not None:
                return twin
    return None


def gbench_section(results, vector_targets):
    """Every benchmark of every program: median and best; a vector variant
    also its best against the best of the plain kernel it replaces (the best
    of the repetitions, as those programs advise: short kernels, so the
    fastest repetition is the least disturbed). The native build targets
    x86-64, whose baseline is SSE2: it never chooses MMX kernels, so theirs
    are shown but count toward no target."""
    lines = []
    for program, benchmarks in sorted(results.items()):
        rows = []
        for name, entry in benchmarks.items():
            if entry["error"] or not entry["times"]:
                rows.append([name, "skipped: " + (entry["error"] or "no run"), "", "", ""])
                continue
            best, median = best_and_median(in_ms(entry))
            row = [name, duration(median), duration(best), "", ""]
            twin = plain_twin(name, benchmarks)
            if twin is not None:
                ratio = best / min(in_ms(benchmarks[twin]))
                chosen = "mmx" not in name.lower().split("/")
                if chosen:
                    vector_targets.append((f"{program} {name}", ratio <= 1.0))
                row[3:] = [f"{ratio:.3f}x", ("yes" if ratio <= 1.0 else "NO") if chosen else "(not chosen here)"]
            rows.append(row)
        lines.append(f"  {program}")
        lines.append(table(rows, ["benchmark", "median", "best", "vs plain", "met"], indent="    "))
    return "\n".join(lines)


def machine():
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical processors"


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--commit", default="")
    parser.add_argument("--load-start", default="?")
    parser.add_argument("--note", action="append", default=[], help="a line for the report's introduction")
    args = parser.parse_args()

    round_folders = sorted(glob.glob(os.path.join(args.results, "round-*")), key=lambda p: int(p.rsplit("-", 1)[1]))
    read = [read_round(f) for f in round_folders]
    rounds = [measurements for measurements, _, _ in read]
    combined = combine(rounds) if rounds else {}
    once = {}
    for path in sorted(glob.glob(os.path.join(args.results, "once", "*.json"))):
        once[os.path.splitext(os.path.basename(path))[0]] = read_gbench(path)
    # The native benchmarks of the rounds are listed with the others, all repetitions together.
    for _, programs, _ in read:
        for program, benchmarks in programs.items():
            listed = once.setdefault(program, {})
            for name, entry in benchmarks.items():
                mine = listed.setdefault(name, {"times": [], "unit": entry["unit"], "error": None})
                mine["times"].extend(entry["times"])
                mine["error"] = mine["error"] or entry["error"]

    threads = next((said for _, _, said in read if said), "default")
    r = Report(rounds, combined)
    print("Softglaze benchmarks" + (f" at {args.commit}" if args.commit else ""))
    print(f"  machine: {machine()}; load average {args.load_start} at the start, {load_average()} at the end")
    print(f"  {len(rounds)} round{'s' if len(rounds) != 1 else ''}; in each, the native benchmarks, the Windows timing programs under Wine and")
    print("  the references ran back to back on pictures of the same 4000 x 3000 size.")
    print("  Times are wall-clock milliseconds, median (best): the median of the rounds' medians and the best")
    print("  single run. Ratios divide medians; \"rounds\" is the range of the ratio within single rounds.")
    print("  The machine is shared and its load changes: compare the ratios of one run, not times of")
    print("  different runs.")
    for note in args.note:
        print(f"  {note}")
    print()
    print("Times")
    print(times_section(r, threads))
    print()
    print("Targets")
    print(ratio_section(r, threads))
    print()
    print("Other ratios (no target)")
    print(other_ratio_section(r))
    print()
    sizes = read_sizes(args.results)
    print("Picture pipeline: a file decoded, blurred at radius 3 and encoded in its own format (JPEG at")
    print("  quality 95 asked of each; Wine's encoder writes 75), median (best) ms; the steps timed on their own")
    print(picture_times_section(r, sizes))
    print()
    print("Picture pipeline targets")
    print(picture_target_section(r))
    print()
    print("Picture pipeline, step by step (no target)")
    print(picture_step_section(r))
    print()
    print("Where the Windows pipeline's time goes (medians of the steps on their own)")
    print(picture_shares_section(r))
    print()
    print("BMP variants, load into an image (no target)")
    print(variants_section(r))
    print()
    vector_targets = []
    print("Windows build: each vector level's kernels against the plain ones (median of the rounds)")
    print(win32_levels_section(r, vector_targets))
    print()
    print("Native Google Benchmarks: wall-clock time per iteration, median and best of the repetitions;")
    print("  \"vs plain\": a vector variant's best / the plain kernel's best, target <= 1.00x (no slower)")
    print(gbench_section(once, vector_targets))
    print()
    for title, targets in (("ratio targets", r.targets), ("vector variants no slower than plain", vector_targets)):
        met = sum(1 for _, ok in targets if ok)
        print(f"Met: {met} of {len(targets)} {title}")
    missed = [label for label, ok in r.targets if not ok]
    if missed:
        print("Missed: " + "; ".join(missed))
    if r.missing:
        print("MISSING measurements (a program failed): " + ", ".join(sorted(r.missing)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
