#!/usr/bin/env python3
"""Time and size of trovane's PNG files against its PCX files, and against
the PNG files that ImageMagick and netpbm make of the PCX file.

    bench/png_compare.py BUILD_DIR [RUNS]

Makes the benchmark pictures with BUILD_DIR/make_bench_pictures, then for the
real-size one and each wide one runs, RUNS times each in turn:
trovane x.lfl x.pcx, trovane x.lfl x.png, convert x.pcx x.png and
pcxtoppm x.pcx | pnmtopng > x.png; it reports each one's median wall time
and the size of the file it wrote.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv):
    """The wall time of argv, or None when it failed."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start if done.returncode == 0 else None


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    trovane = os.path.join(build, "trovane")
    with tempfile.TemporaryDirectory() as folder:
        listing = subprocess.run([os.path.join(build, "make_bench_pictures"), folder], capture_output=True,
                                 text=True, check=True).stdout.split("\n")
        names = [line.split()[0] for line in listing if line and (line.startswith("real") or "-wide" in line)]
        print("| picture | trovane PCX | trovane PNG | convert x.pcx x.png | pcxtoppm, pnmtopng |")
        print("|---|---|---|---|---|")
        for name in names:
            lfl = os.path.join(folder, name + ".lfl")
            pcx = os.path.join(folder, name + ".pcx")
            outputs = {
                "pcx": (pcx, [trovane, lfl, pcx]),
                "png": (os.path.join(folder, name + ".png"), [trovane, lfl, os.path.join(folder, name + ".png")]),
                "convert": (os.path.join(folder, name + "-im.png"),
                            ["convert", pcx, os.path.join(folder, name + "-im.png")]),
                "netpbm": (os.path.join(folder, name + "-netpbm.png"),
                           ["sh", "-c", 'pcxtoppm "$1" | pnmtopng > "$2"', "sh", pcx,
                            os.path.join(folder, name + "-netpbm.png")]),
            }
            timed(outputs["pcx"][1])
            times = {key: [] for key in outputs}
            for _ in range(runs):
                for key, (_, argv) in outputs.items():
                    times[key].append(timed(argv))
            cells = []
            for key, (path, _) in outputs.items():
                if None in times[key]:
                    cells.append("fails")  # ImageMagick's policy limits a picture's width
                else:
                    cells.append("%.1f ms, %d B" % (statistics.median(times[key]) * 1000, os.path.getsize(path)))
            print("| %s | %s |" % (name, " | ".join(cells)))


if __name__ == "__main__":
    main()
