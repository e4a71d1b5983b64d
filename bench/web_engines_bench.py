#!/usr/bin/python3
"""The web page's speed and memory in each browser engine the test uses:

    /usr/bin/python3 bench/web_engines_bench.py --page build-web/page --build build
        [--engines chromium,firefox,webkit] [--runs 10]

1. From choosing files (the file input's change event) to the frame after
   every card shows its picture (or, for a picture no canvas can hold, says
   so): the sample, a 320 x 128 picture, 65528 x 128, 2048 x 32760 and 25
   files at once. Each is timed in a freshly opened page, once apart (the
   first, which compiles what the engine compiles once) and then RUNS times,
   of which the median, the lowest and the highest are given.
2. Memory after 1, 50 and 100 cards of the sample, and after clearing them
   (the page's "Remove all" where it has one; otherwise, as a user must,
   opening the page again), in a browser started for it: the whole browser's
   proportional set size (the PSS of every process under its driver, from
   /proc, so that what processes share is counted once), beside that of the
   page opened with no card; and the page's own figure where the engine gives
   one (performance.measureUserAgentSpecificMemory, which needs a cross-origin
   isolated page; Chromium's performance.memory is left out, as it is rounded
   to a few steps without a flag the test's browser does not have).

The page's main paths are found by its test contract (web/TESTING.md) when
it has one, else by those of the page before it (one canvas a card).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import web_engines  # noqa: E402  the test's browsers

WAIT = 300  # seconds for one measurement at most
SETTLE = 5  # seconds left to the engine after clearing, before memory is read

# What the page's two forms call their parts: the input, a card, the states
# in which a card has finished, and a finished card's picture or its note.
CONTRACT = {
    "input": '[data-test="choose-files"]', "card": '[data-test="card"]',
    "finished": ["done", "failed", "doubtful", "empty", "lost"],
    "shown": "c.dataset.state !== 'done' || c.querySelector('canvas[data-test=\"thumbnail\"]').width > 0",
    "clear": '[data-test="clear"]', "fragment": "#test",
}
OLDER = {
    "input": "#files", "card": ".card", "finished": ["done", "failed"],
    "shown": "c.dataset.state !== 'done' || c.querySelector('canvas') !== null"
             " || c.querySelector('.note').textContent !== ''",
    "clear": None, "fragment": "",
}

# Set before the files are chosen: the time of the change event, and of the
# frame after every card has finished and shows its picture.
MEASURE = """
const [cardSelector, finished, count] = [arguments[0], arguments[1], arguments[2]];
const shown = (c) => SHOWN;
window.measured = {};
document.addEventListener('change', () => {
  measured.chosen = performance.now();
  const tick = () => {
    const cards = [...document.querySelectorAll(cardSelector)];
    if (cards.length === count && cards.every((c) => finished.includes(c.dataset.state) && shown(c))) {
      requestAnimationFrame(() => { measured.shown = performance.now(); });
    } else {
      requestAnimationFrame(tick);
    }
  };
  requestAnimationFrame(tick);
}, { capture: true, once: true });
"""


def open_page(engine, url):
    """The page freshly opened, its form, once its converter has had the moment a person gives it."""
    engine.open(url)
    form = CONTRACT if engine.js("return document.querySelector('[data-test=\"gallery\"]') !== null") else OLDER
    if form["fragment"]:
        engine.open(url + form["fragment"])
    time.sleep(1)
    return form


def time_to_screen(engine, url, paths):
    form = open_page(engine, url)
    # The condition written into the script: the page's policy forbids making code from strings.
    engine.js(MEASURE.replace("SHOWN", form["shown"]), form["card"], form["finished"], len(paths))
    engine.set_files(form["input"], paths)
    deadline = time.time() + WAIT
    while time.time() < deadline:
        measured = engine.js("return window.measured")
        if measured.get("shown"):
            return measured["shown"] - measured["chosen"]
        time.sleep(0.02)
    raise TimeoutError(f"{len(paths)} files not on screen in {WAIT} s")


def tree_pss_kib(root):
    """The proportional set size of a process and all its descendants, in KiB."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def page_memory(engine):
    """The page's own figure of its memory, in bytes, and what it is; or None."""
    return engine.js("""
        if (window.crossOriginIsolated && performance.measureUserAgentSpecificMemory)
          return performance.measureUserAgentSpecificMemory().then((m) => [m.bytes, 'measureUserAgentSpecificMemory']);
        return null;""")


def wait_finished(engine, form, count):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        states = engine.js("return [...document.querySelectorAll(arguments[0])].map((c) => c.dataset.state)", form["card"])
        if len(states) == count and all(s in form["finished"] for s in states):
            return
        time.sleep(0.1)
    raise TimeoutError(f"{count} cards not finished in {WAIT} s")


def memory(engine, url, copies):
    """The browser's memory after 1, 50 and 100 cards, and after clearing them."""
    form = open_page(engine, url)
    root = engine.root_pid()
    rows = [("no card", tree_pss_kib(root), page_memory(engine))]
    shown = 0
    for count in (1, 50, 100):
        engine.set_files(form["input"], copies[shown:count])
        shown = count
        wait_finished(engine, form, count)
        time.sleep(1)
        rows.append((f"{count} card{'s' if count > 1 else ''}", tree_pss_kib(root), page_memory(engine)))
    if form["clear"]:
        engine.click(form["clear"])
        how = "after Remove all"
    else:
        engine.open(url)
        how = "after opening again"
    time.sleep(SETTLE)
    rows.append((how, tree_pss_kib(root), page_memory(engine)))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the built page's folder (build-web/page)")
    parser.add_argument("--build", required=True, help="the native build, with make_test_pictures and make_bench_pictures")
    parser.add_argument("--engines", default=",".join(web_engines.ENGINES))
    parser.add_argument("--runs", type=int, default=10, help="timed runs after the first")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()

    scratch = tempfile.mkdtemp()
    try:
        pictures = os.path.join(scratch, "pictures")
        os.makedirs(pictures)
        for maker in ["make_test_pictures", "make_bench_pictures"]:
            subprocess.run([os.path.join(args.build, maker), pictures], check=True, stdout=subprocess.DEVNULL)
        sample = os.path.join(pictures, "sample.lfl")
        shutil.copyfile(os.path.join(args.source, "examples", "sample.lfl"), sample)
        many = []
        for i in range(25):
            copy = os.path.join(pictures, "many", f"{i + 1:02}-golden-{i % 5 + 1}.lfl")
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(os.path.join(pictures, f"golden-{i % 5 + 1}.lfl"), copy)
            many.append(copy)
        copies = []
        for i in range(100):
            copy = os.path.join(pictures, "copies", f"sample-{i + 1:03}.lfl")
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(sample, copy)
            copies.append(copy)
        cases = [("sample", [sample]), ("320 x 128", [os.path.join(pictures, "golden-1.lfl")]),
                 ("65528 x 128", [os.path.join(pictures, "short-runs-wide.lfl")]),
                 ("2048 x 32760", [os.path.join(pictures, "short-runs-tall.lfl")]), ("25 files", many)]
        url = "file://" + os.path.abspath(args.page) + "/index.html"

        for name in args.engines.split(","):
            engine = web_engines.start(name, scratch)
            try:
                print(f"{name} ({engine.js('return navigator.userAgent')})")
                print(f"  {'files':<14} {'first':>8} {'median':>8} {'lowest':>8} {'highest':>8}   (ms, choosing to on screen)")
                for label, paths in cases:
                    first = time_to_screen(engine, url, paths)
                    times = [time_to_screen(engine, url, paths) for _ in range(args.runs)]
                    print(f"  {label:<14} {first:>8.0f} {statistics.median(times):>8.0f} {min(times):>8.0f} {max(times):>8.0f}")
                    sys.stdout.flush()
            finally:
                engine.quit()
            engine = web_engines.start(name, scratch)
            try:
                print(f"  {'memory':<20} {'browser PSS':>12}   the page's own figure")
                for label, pss, own in memory(engine, url, copies):
                    figure = f"{own[0] / 1048576:.1f} MiB ({own[1]})" if own else "none given"
                    print(f"  {label:<20} {pss / 1024:>8.0f} MiB   {figure}")
                sys.stdout.flush()
            finally:
                engine.quit()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
