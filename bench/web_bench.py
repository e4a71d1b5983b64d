#!/usr/bin/python3
"""The web page's speed and size, beside the program's:

    /usr/bin/python3 bench/web_bench.py --page build-web/page --build build --web-build build-web

1. Each wide benchmark picture (65528 x 128): the median whole-process time
   of the program (build/trovane, started RUNS times), and the median time
   of the page's converter, the same program as WebAssembly, under Node (V8,
   as in Chromium), first run and warm (bench/wasm_convert.mjs).
2. The sample in the page in headless Chromium: from the file input's
   change event to the frame after its canvas is on the page, median of 5.
3. The page's files, each compressed with gzip -9, and their sum.
"""

import argparse
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import web_engines  # noqa: E402  the test's browsers

RUNS = 20


def native_ms(trovane, lfl, out):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run([trovane, lfl, out], stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def wasm_ms(module, lfl, runs):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wasm_convert.mjs")
    out = subprocess.run(["node", script, module, str(runs), lfl], capture_output=True, text=True, check=True)
    return float(out.stdout.split()[-1])


def sample_on_screen_ms(page_dir, sample, scratch):
    driver = web_engines.start("chromium", scratch)
    times = []
    try:
        for _ in range(5):
            driver.open("file://" + os.path.abspath(page_dir) + "/index.html")
            time.sleep(1)  # the worker has made its module, as when a person opens the page
            driver.js("""window.measured = {};
                document.addEventListener('change', () => { measured.chosen = performance.now(); }, true);
                new MutationObserver(() => {
                  if (!measured.seen && document.querySelector('.card canvas')) {
                    measured.seen = true;
                    requestAnimationFrame(() => { measured.drawn = performance.now(); });
                  }
                }).observe(document.getElementById('cards'), {childList: true, subtree: true});""")
            driver.set_files("#files", [os.path.abspath(sample)])
            deadline = time.time() + 10
            while time.time() < deadline:
                m = driver.js("return window.measured")
                if m.get("drawn"):
                    times.append(m["drawn"] - m["chosen"])
                    break
                time.sleep(0.01)
    finally:
        driver.quit()
    return statistics.median(times), times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--web-build", required=True)
    args = parser.parse_args()
    module = os.path.abspath(os.path.join(args.web_build, "trovane_web.js"))
    trovane = os.path.join(args.build, "trovane")
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([os.path.join(args.build, "make_bench_pictures"), scratch], check=True, stdout=subprocess.DEVNULL)
        print(f"{'picture':<18} {'program':>9} {'wasm 1st':>9} {'wasm':>9} {'ratio':>6}   (ms; program: whole process)")
        for name in sorted(f for f in os.listdir(scratch) if f.endswith("-wide.lfl")):
            lfl = os.path.join(scratch, name)
            native = native_ms(trovane, lfl, os.path.join(scratch, "out.pcx"))
            first = wasm_ms(module, lfl, 1)
            warm = wasm_ms(module, lfl, RUNS)
            print(f"{name[:-4]:<18} {native:>9.1f} {first:>9.1f} {warm:>9.1f} {warm / native:>6.2f}")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "sample.lfl")
        median, times = sample_on_screen_ms(args.page, source, scratch)
        print(f"sample on screen: {median:.0f} ms from choosing it (median of {', '.join(f'{t:.0f}' for t in times)})")
    total = 0
    for name in ["index.html", "style.css", "trovane.js"]:
        data = open(os.path.join(args.page, name), "rb").read()
        packed = len(gzip.compress(data, 9))
        total += packed
        print(f"{name:<12} {len(data):>8} bytes, {packed:>7} gzip -9")
    print(f"{'page':<12} {'':>8}        {total:>7} gzip -9 in all")


if __name__ == "__main__":
    main()
