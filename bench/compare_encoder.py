#!/usr/bin/env python3
"""Whole-process timing of trovane encoding back into LFL, against cp of the
LFL file it writes.

    bench/compare_encoder.py BUILD_DIR [RUNS]

Makes the benchmark pictures with BUILD_DIR/make_bench_pictures (LFL files in
the test helper's greedy coding), converts each into PCX with trovane, then
alternates RUNS encodings of that PCX file back into LFL with RUNS copies of
the LFL file written, and reports the median wall time of each, their ratio,
the peak memory of the encoder beside the size of its pixel store, and the
size of the shortest coding beside the greedy one.
"""
import os
import statistics
import subprocess
import sys
import tempfile

from compare import peak_kib, run


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    trovane = os.path.join(build, "trovane")
    cp = "/bin/cp"
    with tempfile.TemporaryDirectory(prefix="trovane-bench-", dir=os.environ.get("BENCH_DIR")) as work:
        listing = subprocess.run([os.path.join(build, "make_bench_pictures"), work], check=True,
                                 capture_output=True, text=True).stdout
        pictures = [(n, int(w), int(h)) for n, w, h in (line.split() for line in listing.splitlines())]
        print(f"{'picture':<17} {'size':>11} {'greedy B':>10} {'shortest B':>10} {'shorter':>7} "
              f"{'encode ms':>10} {'cp ms':>7} {'ratio':>6} {'peak MiB':>8} {'store MiB':>9}")
        for name, width, height in pictures:
            greedy, pcx, lfl, copy = (os.path.join(work, f"{name}.{ext}")
                                      for ext in ("lfl", "pcx", "shortest.lfl", "copy.lfl"))
            if run([trovane, greedy, pcx])[1] != 0 or run([trovane, pcx, lfl])[1] != 0:
                sys.exit(f"trovane failed on {name}")
            encoding, copying = [], []
            for _ in range(runs):
                encoding.append(run([trovane, pcx, lfl])[0])
                copying.append(run([cp, lfl, copy])[0])
            peak = peak_kib([trovane, pcx, lfl])
            t, c = statistics.median(encoding), statistics.median(copying)
            g, s = os.path.getsize(greedy) - 12, os.path.getsize(lfl) - 12
            print(f"{name:<17} {f'{width}x{height}':>11} {g:>10} {s:>10} {1 - s / g:>7.1%} {t * 1e3:>10.2f} "
                  f"{c * 1e3:>7.2f} {t / c:>6.2f} {peak / 1024:>8.1f} {width * height / 2**20:>9.1f}", flush=True)


if __name__ == "__main__":
    main()
