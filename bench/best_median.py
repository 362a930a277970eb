"""Timing for the reference programs of bench/: an action run several
times, its best and median wall-clock time, and the line that reports them
in the form every timing program of bench/ prints:

    name best_ms median_ms

scripts/bench reads these lines; lines that start with # are comments."""
import statistics
import time


def timed(action, repeat):
    """Runs action() repeat times; the best and median time in ms."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000.0)
    return best_and_median(times)


def best_and_median(times):
    """The best (least) and the median of some times."""
    return min(times), statistics.median(times)


def report(name, action, repeat):
    """Times action() and prints its line."""
    best, median = timed(action, repeat)
    print(f"{name:<24} {best:10.2f} {median:10.2f}", flush=True)


def header(repeat, *notes):
    print(f"# name best_ms median_ms ({repeat} runs)", *notes, flush=True)
