#!/usr/bin/python3
"""The web page's speed and size, beside the program's:

    /usr/bin/python3 bench/web_bench.py --page build-web/page --build build --web-build build-web

1. Each wide benchmark picture (65528 x 128): the median whole-process time
   of the program (build/trovane, started RUNS times), and the median time
   of the page's converter, the same program as WebAssembly, under Node (V8,
   as in Chromium), first run and warm (bench/wasm_convert.mjs).
2. In headless Chromium, the page opened from disk: from the file input's
   change event to the frame after the last picture is on the page, for the
   sample, 320 x 128, 65528 x 128, 2048 x 32760 and 25 files (the first run
   apart, then the median of 10); the tab's memory with 1, 50 and 100
   cards of the sample, and after removing them all.
3. The page's files, each compressed with gzip -9, and their sum.
"""

import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import web_engines  # noqa: E402  the test's browsers
from selenium.webdriver.common.by import By  # noqa: E402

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


# Whether every card has settled and each converted one shows its picture:
# the page's thumbnails, or the canvas or note of the page before the gallery.
SETTLED = """const cards = [...document.querySelectorAll('.card')];
    const shown = (c) => c.dataset.state !== 'done' || c.querySelector('.note')?.textContent ||
        (c.querySelector('canvas') && c.querySelector('canvas').width > 0);
    return cards.length >= arguments[0] &&
        cards.every((c) => ['done', 'failed', 'doubtful', 'empty', 'lost'].includes(c.dataset.state) && shown(c));"""


def on_screen_ms(driver, url, paths, runs=11):
    """From the file input's change event to the frame after the last
    picture is on the page, opened afresh for each run."""
    times = []
    for _ in range(runs):
        driver.get("about:blank")
        driver.get(url)
        time.sleep(1)  # the worker has made its module, as when a person opens the page
        driver.execute_script("""window.measured = {};
            document.addEventListener('change', () => { measured.chosen = performance.now(); }, true);""")
        driver.find_element(By.ID, "files").send_keys("\n".join(os.path.abspath(p) for p in paths))
        deadline = time.time() + 300
        while time.time() < deadline:
            if driver.execute_script(SETTLED, len(paths)):
                times.append(driver.execute_async_script("""const done = arguments[arguments.length - 1];
                    requestAnimationFrame(() => done(performance.now() - measured.chosen));"""))
                break
            time.sleep(0.005)
    return times


def tab_memory_mib(profile):
    """The proportional set size of the renderer processes (the page and its
    worker) of the browser started with this profile, in MiB."""
    commands, parents = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            commands[pid] = open(f"/proc/{pid}/cmdline", "rb").read()  # Chromium rewrites it as one string
            parents[pid] = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1]
        except OSError:
            continue
    ours = {pid for pid, command in commands.items() if profile.encode() in command}
    while True:
        more = {pid for pid, parent in parents.items() if parent in ours} - ours
        if not more:
            break
        ours |= more
    total = 0
    for pid in ours:
        if b"--type=renderer" not in commands.get(pid, b""):
            continue
        try:
            for line in open(f"/proc/{pid}/smaps_rollup"):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def memory_by_cards(driver, url, profile, sample, scratch, counts=(1, 50, 100)):
    """The tab's memory with 1, 50 and 100 sample cards, then after Remove
    all (or, on a page without it, after opening it afresh)."""
    driver.get("about:blank")
    driver.get(url)
    time.sleep(3)

    def measure(label):
        driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
        time.sleep(2)
        figures.append((label, tab_memory_mib(profile)))

    figures = []
    measure("opened, no card")
    added = 0
    for count in counts:
        paths = []
        for i in range(added, count):
            copy = os.path.join(scratch, "memory", f"{i:03}-sample.lfl")
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(sample, copy)
            paths.append(copy)
        driver.find_element(By.ID, "files").send_keys("\n".join(paths))
        added = count
        deadline = time.time() + 300
        while time.time() < deadline and not driver.execute_script(SETTLED, count):
            time.sleep(0.05)
        measure(f"{count} cards")
    clear = driver.find_elements(By.ID, "clear")
    if clear:
        clear[0].click()
        time.sleep(3)
        measure("after Remove all")
    else:
        driver.refresh()  # the page before the gallery cannot remove its cards
        time.sleep(3)
        measure("after opening it afresh")
    return figures


def big_picture_memory(driver, url, profile, tall):
    """The tab's memory with one card of 2048 x 32760, and after it is removed."""
    driver.get("about:blank")
    driver.get(url)
    time.sleep(3)
    driver.find_element(By.ID, "files").send_keys(os.path.abspath(tall))
    deadline = time.time() + 300
    while time.time() < deadline and not driver.execute_script(SETTLED, 1):
        time.sleep(0.05)
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    time.sleep(3)
    figures = [("one 2048 x 32760 card", tab_memory_mib(profile))]
    clear = driver.find_elements(By.ID, "clear")
    if clear:
        clear[0].click()
        label = "after Remove all"
    else:
        driver.refresh()
        label = "after opening it afresh"
    time.sleep(3)
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    time.sleep(3)
    figures.append((label, tab_memory_mib(profile)))
    return figures


def browser_figures(page_dir, scratch, pictures):
    """Times to the screen and memory, in headless Chromium, the page opened from disk."""
    engine = web_engines.start("chromium", scratch)
    driver, profile = engine.driver, engine.profile
    url = "file://" + os.path.abspath(page_dir) + "/index.html"
    try:
        for label, paths in pictures:
            times = on_screen_ms(driver, url, paths)
            rest = sorted(times[1:])
            print(f"on screen, {label:<22} first {times[0]:>7.0f} ms, then median {statistics.median(rest):>7.0f} ms "
                  f"({rest[0]:.0f} to {rest[-1]:.0f}, {len(rest)} runs)")
        for label, mib in memory_by_cards(driver, url, profile, pictures[0][1][0], scratch):
            print(f"tab memory, {label:<24} {mib:>7.0f} MiB")
        tall = [p for label, paths in pictures for p in paths if p.endswith("short-runs-tall.lfl")]
        for label, mib in big_picture_memory(driver, url, profile, tall[0]) if tall else []:
            print(f"tab memory, {label:<24} {mib:>7.0f} MiB")
    finally:
        engine.quit()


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
        subprocess.run([os.path.join(args.build, "make_test_pictures"), scratch], check=True, stdout=subprocess.DEVNULL)
        golden = sorted(os.path.join(scratch, f) for f in os.listdir(scratch) if f.startswith("golden-"))
        many = []
        for i in range(25):
            copy = os.path.join(scratch, "many", f"{i + 1:02}-{os.path.basename(golden[i % 3])}")
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(golden[i % 3], copy)
            many.append(copy)
        pictures = [("the sample", [source]),
                    ("320 x 128", [os.path.join(scratch, "golden-1.lfl")]),
                    ("65528 x 128", [os.path.join(scratch, "short-runs-wide.lfl")]),
                    ("2048 x 32760", [os.path.join(scratch, "short-runs-tall.lfl")]),
                    ("25 files", many)]
        browser_figures(args.page, scratch, pictures)
    total = 0
    for name in ["index.html", "style.css", "trovane.js"]:
        data = open(os.path.join(args.page, name), "rb").read()
        packed = len(gzip.compress(data, 9))
        total += packed
        print(f"{name:<12} {len(data):>8} bytes, {packed:>7} gzip -9")
    print(f"{'page':<12} {'':>8}        {total:>7} gzip -9 in all")


if __name__ == "__main__":
    main()
