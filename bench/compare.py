#!/usr/bin/env python3
"""Whole-process timing of trovane against cp of the PCX file it writes.

    bench/compare.py BUILD_DIR [RUNS]

Makes the benchmark pictures with BUILD_DIR/make_bench_pictures, then for each
one alternates RUNS conversions with RUNS copies of the PCX file, and reports
the median wall time of each, their ratio, the time per pixel and the peak
memory (maximum resident set) of the converter beside the size of its
pixel store.
"""
import os
import statistics
import sys
import tempfile
import time

PICTURES = [("real", 320, 128), ("random", 65528, 128), ("scene", 65528, 128), ("tall", 2048, 32760)]


def run(argv):
    """Runs argv with its output discarded; returns (seconds, resource usage, status)."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def peak_kib(argv):
    """The converter's maximum resident set, measured by /usr/bin/time, whose own
    small child is what runs it (a child forked from Python would count Python's)."""
    with tempfile.NamedTemporaryFile("r") as report:
        run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv)
        return int(report.read().split()[-1])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    trovane = os.path.join(build, "trovane")
    cp = "/bin/cp"
    with tempfile.TemporaryDirectory(prefix="trovane-bench-", dir=os.environ.get("BENCH_DIR")) as work:
        status = run([os.path.join(build, "make_bench_pictures"), work])[2]
        if status != 0:
            sys.exit("make_bench_pictures failed")
        print(f"{'picture':<22} {'pcx bytes':>11} {'trovane ms':>11} {'cp ms':>8} {'ratio':>6} "
              f"{'ns/pixel':>9} {'peak MiB':>9} {'store MiB':>9}")
        for name, width, height in PICTURES:
            lfl, pcx, copy = (os.path.join(work, f"{name}.{ext}") for ext in ("lfl", "pcx", "copy.pcx"))
            if run([trovane, lfl, pcx])[2] != 0:
                sys.exit(f"trovane failed on {name}")
            converting, copying = [], []
            for _ in range(runs):
                converting.append(run([trovane, lfl, pcx])[0])
                copying.append(run([cp, pcx, copy])[0])
            peak = peak_kib([trovane, lfl, pcx])
            t, c = statistics.median(converting), statistics.median(copying)
            pixels = width * height
            print(f"{name + f' {width}x{height}':<22} {os.path.getsize(pcx):>11} {t * 1e3:>11.2f} {c * 1e3:>8.2f} "
                  f"{t / c:>6.2f} {t / pixels * 1e9:>9.3f} {peak / 1024:>9.1f} {pixels / 2**20:>9.1f}")


if __name__ == "__main__":
    main()
