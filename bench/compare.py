#!/usr/bin/env python3
"""Whole-process timing of trovane against cp of the PCX file it writes.

    bench/compare.py BUILD_DIR [RUNS] [BASELINE_BUILD_DIR]

Makes the benchmark pictures with BUILD_DIR/make_bench_pictures, then for each
one alternates RUNS conversions with RUNS copies of the PCX file (and RUNS
conversions by the baseline's trovane, when one is given), and reports the
median wall time of each, the ratio of trovane to cp, the time per pixel, and
the peak memory (maximum resident set) of the converter beside the size of
its pixel store.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Runs argv with its output discarded; returns (seconds, status)."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def peak_kib(argv):
    """The converter's maximum resident set, measured by /usr/bin/time, whose own
    small child is what runs it (a child forked from Python would count Python's)."""
    with tempfile.NamedTemporaryFile("r") as report:
        run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv)
        return int(report.read().split()[-1])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    baseline = os.path.join(os.path.abspath(sys.argv[3]), "trovane") if len(sys.argv) > 3 else None
    trovane = os.path.join(build, "trovane")
    cp = "/bin/cp"
    with tempfile.TemporaryDirectory(prefix="trovane-bench-", dir=os.environ.get("BENCH_DIR")) as work:
        listing = subprocess.run([os.path.join(build, "make_bench_pictures"), work], check=True,
                                 capture_output=True, text=True).stdout
        pictures = [(n, int(w), int(h)) for n, w, h in (line.split() for line in listing.splitlines())]
        header = (f"{'picture':<17} {'size':>11} {'pcx bytes':>10} {'trovane ms':>10} {'cp ms':>7} {'ratio':>6} "
                  f"{'ns/pixel':>8} {'peak MiB':>8} {'store MiB':>9}")
        if baseline:
            header += f" {'baseline ms':>11} {'vs baseline':>11}"
        print(header)
        for name, width, height in pictures:
            lfl, pcx, copy = (os.path.join(work, f"{name}.{ext}") for ext in ("lfl", "pcx", "copy.pcx"))
            if run([trovane, lfl, pcx])[1] != 0:
                sys.exit(f"trovane failed on {name}")
            converting, copying, before = [], [], []
            for _ in range(runs):
                converting.append(run([trovane, lfl, pcx])[0])
                copying.append(run([cp, pcx, copy])[0])
                if baseline:
                    before.append(run([baseline, lfl, copy])[0])
            peak = peak_kib([trovane, lfl, pcx])
            t, c = statistics.median(converting), statistics.median(copying)
            pixels = width * height
            line = (f"{name:<17} {f'{width}x{height}':>11} {os.path.getsize(pcx):>10} {t * 1e3:>10.2f} "
                    f"{c * 1e3:>7.2f} {t / c:>6.2f} {t / pixels * 1e9:>8.3f} {peak / 1024:>8.1f} "
                    f"{pixels / 2**20:>9.1f}")
            if baseline:
                b = statistics.median(before)
                line += f" {b * 1e3:>11.2f} {t / b:>11.2f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
