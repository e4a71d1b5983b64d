#!/usr/bin/python3
"""The web page in three real browsers, Chromium, Firefox and WebKitGTK,
served from 127.0.0.1 and opened from disk: every file goes in through the
page's file input (one through a drop), every PCX file comes out through its
download button, and each is compared with what the command-line program
writes for the same file. Then, in a light and a dark colour scheme, what
axe-core finds at 1280 and 360 px wide, and the contrast of the page's text
and of its focus rings.

    /usr/bin/python3 tests/web_page_test.py --page build-web/page --build build
        [--engines chromium,firefox,webkit] [--screenshot docs/web-page.png]
        [--accessibility check|report]

Needs Debian's chromium, chromium-driver, firefox-esr, webkit2gtk-driver,
xvfb, python3-selenium, python3-websocket and python3-pil, and axe-core from
web/package-lock.json (npm ci in web/). The checks are the same in every
engine; what an engine's driver cannot show (WebKitWebDriver's requests and
console) is skipped there, saying so. Prints one line a check and ends with
"N passed, N failed".
"""

import argparse
import base64
import functools
import hashlib
import http.server
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import zipfile

from PIL import Image

import web_engines
from web_engines import ScriptError

# The page's WebAssembly has 32-bit addresses: a picture of more pixels than
# this cannot be held, and the page says so where the program on a 64-bit
# machine converts it.
WASM_PIXEL_LIMIT = 1 << 31
CONVERSION_TIMEOUT = 120  # seconds, for the largest pictures


class Checks:
    def __init__(self, failure="FAIL"):
        self.passed = 0
        self.failed = 0
        self.failure = failure  # the word a failed check is printed with

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok    {what}")
        else:
            self.failed += 1
            print(f"{self.failure:5} {what}{': ' + detail if detail else ''}")
        sys.stdout.flush()
        return ok


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def header_pixels(data, already_decoded):
    """The picture's width and height, as the program reads its header:
    bytes past the end count as 0xFF before inversion."""
    def byte(i):
        b = data[i] if i < len(data) else 0xFF
        return b if already_decoded else b ^ 0xFF
    word = lambda at: byte(at) | byte(at + 1) << 8
    return (word(4) // 8) * 8, word(6)


def fits(path, already_decoded):
    width, height = header_pixels(open(path, "rb").read(), already_decoded)
    return width * height <= WASM_PIXEL_LIMIT


class Program:
    """The command-line program's output for a file and option, kept once made."""

    def __init__(self, trovane, scratch):
        self.trovane = trovane
        self.scratch = scratch
        self.outputs = {}

    def pcx(self, path, already_decoded):
        key = (path, already_decoded)
        if key not in self.outputs:
            out = os.path.join(self.scratch, "program.pcx")
            # From the file's folder, by its name, as the page's cards name it.
            args = [self.trovane, os.path.basename(path), out] + (["-d"] if already_decoded else [])
            result = subprocess.run(args, capture_output=True, text=True, check=False, cwd=os.path.dirname(path))
            lines = result.stdout.splitlines()[2:]  # past the banner
            self.outputs[key] = (result.returncode, lines, open(out, "rb").read() if result.returncode == 0 else None)
        return self.outputs[key]


class Server:
    """The page's folder on 127.0.0.1, and every path that was asked for."""

    def __init__(self, folder):
        self.requests = []
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                outer.requests.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"

    def stop(self):
        self.httpd.shutdown()


# What goes wrong in the page once it is open, in every engine: a script's
# error, a promise nobody handled, and anything its policy stopped (a request
# leaving the page among them).
ERROR_HOOK = """
window.testErrors = [];
window.addEventListener('error', (e) => testErrors.push('error: ' + e.message));
window.addEventListener('unhandledrejection', (e) => testErrors.push('unhandled: ' + e.reason));
document.addEventListener('securitypolicyviolation', (e) => testErrors.push('refused by the policy: ' + e.blockedURI + ' (' + e.violatedDirective + ')'));
"""
DOWNLOAD_CHUNK = 4 << 20  # bytes a script hands back at a time
# A card's states once nothing more happens to it without the user.
SETTLED = ("done", "failed", "doubtful", "empty", "lost")
WAIT = 20  # seconds for the page to answer a click or a key


class Page:
    """The page in one engine, with the few things the checks do on it."""

    def __init__(self, engine, url):
        self.engine = engine
        self.url = url
        self.errors = []  # what the page itself saw go wrong, in every page opened so far
        self.opened = False
        self.open()

    def open(self):
        if self.opened:
            self.errors += self.js("return window.testErrors || []")
        self.opened = True
        # Away first: the same address again, fragment and all, would not open the page anew.
        self.engine.open("about:blank")
        # The fragment turns the page's test hook on (web/TESTING.md).
        self.engine.open(self.url + "#test")
        self.js(ERROR_HOOK)

    def js(self, script, *args):
        return self.engine.js(script, *args)

    def choose(self, paths):
        self.engine.set_files('[data-test="choose-files"]', paths)

    def drop(self, path):
        # A file input of the test's own gives the File; the page gets it in a drop event.
        self.js("""const input = document.createElement('input'); input.type = 'file'; input.id = 'test-drop';
                   input.style.display = 'none'; document.body.append(input);""")
        self.engine.set_files("#test-drop", [path])
        self.js("""const input = document.getElementById('test-drop'); const data = new DataTransfer();
                   data.items.add(input.files[0]); input.remove();
                   document.dispatchEvent(new DragEvent('dragover', {dataTransfer: data, bubbles: true, cancelable: true}));
                   document.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""")

    def cards(self):
        return self.js("""const part = (c, n) => c.querySelector(`[data-test="${n}"]`);
            return [...document.querySelectorAll('[data-test="card"]')].map(c => ({
            name: c.dataset.name, state: c.dataset.state, reading: c.dataset.reading,
            lines: part(c, 'card-lines').textContent, status: part(c, 'card-status').textContent,
            error: part(c, 'card-error').textContent, size: part(c, 'card-size').textContent,
            colours: part(c, 'card-colours').textContent,
            thumbnail: [part(c, 'thumbnail').width, part(c, 'thumbnail').height],
            anyway: !part(c, 'convert-anyway').hidden,
            png: part(c, 'download-png').getAttribute('aria-label')}));""")

    def wait_settled(self, count):
        deadline = time.time() + CONVERSION_TIMEOUT
        while time.time() < deadline:
            cards = self.cards()
            if len(cards) == count and all(c["state"] in SETTLED for c in cards):
                self.js("return trovaneTest.settled()")
                return self.cards()
            time.sleep(0.05)
        raise TimeoutError(f"the cards did not settle: {self.cards()}")

    def download_named(self, click):
        """Clicks a download button; the name the page gave the download, and its bytes."""
        self.js("trovaneTest.downloads.length = 0")
        click()
        deadline = time.time() + CONVERSION_TIMEOUT
        while self.js("return trovaneTest.downloads.length") == 0:
            if time.time() > deadline:
                raise TimeoutError("no download")
            time.sleep(0.05)
        before = 0
        given, size = self.js("const d = trovaneTest.downloads[arguments[0]];"
                              " return [d.name, d.blob ? d.blob.size : -1];", before)
        if size < 0:
            raise TimeoutError(f"a download named {given!r} without its Blob")
        data = bytearray()
        while len(data) < size:
            data += base64.b64decode(self.js("""const part = trovaneTest.downloads[arguments[0]].blob.slice(arguments[1], arguments[2]);
                return part.arrayBuffer().then((buffer) => {
                  const bytes = new Uint8Array(buffer); let text = '';
                  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
                  return btoa(text); });""", before, len(data), len(data) + DOWNLOAD_CHUNK))
        return given, bytes(data)

    def card_button(self, index, test):
        return lambda: self.click_in_card(index, test)

    def set_reading(self, value):
        self.js("""const s = document.querySelector('[data-test="reading"]'); s.value = arguments[0];
                   s.dispatchEvent(new Event('change', {bubbles: true}));""", value)

    def announced(self):
        return self.text("announcer")

    def text(self, test):
        """An element's text as shown, by its data-test name."""
        return self.js("return document.querySelector(`[data-test=\"${arguments[0]}\"]`).innerText.trim()", test)

    def wait_for(self, condition):
        deadline = time.time() + WAIT
        while not condition():
            if time.time() > deadline:
                raise TimeoutError("the page did not answer")
            time.sleep(0.05)

    def convert_anyway(self, index, count):
        """Clicks a doubtful card's "Convert anyway"; the card once converted."""
        self.click_in_card(index, "convert-anyway")
        deadline = time.time() + CONVERSION_TIMEOUT
        while self.cards()[index]["state"] in ("doubtful", "empty"):
            if time.time() > deadline:
                raise TimeoutError(f"card {index} not converted anyway")
            time.sleep(0.05)
        return self.wait_settled(count)[index]

    def click_in_card(self, index, what, twice=False):
        """A real click (or two at once) on one of a card's controls, found by the card's place in the gallery."""
        self.js("""document.querySelectorAll('[data-test="card"]')[arguments[0]]
                   .querySelector(`[data-test="${arguments[1]}"]`).setAttribute('data-test-target', '');""", index, what)
        try:
            if twice:
                self.engine.double_click("[data-test-target]")
            else:
                self.engine.click("[data-test-target]")
        finally:
            self.js("for (const e of document.querySelectorAll('[data-test-target]')) e.removeAttribute('data-test-target');")

    def canvas_rgb(self, index):
        """The canvas's (the thumbnail's) pixels as RGB bytes, read back by the page's own script."""
        encoded = self.js("""const canvas = document.querySelectorAll('[data-test="thumbnail"]')[arguments[0]];
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const rgb = new Uint8Array(data.length / 4 * 3);
            for (let i = 0, j = 0; i < data.length; i += 4) { rgb[j++] = data[i]; rgb[j++] = data[i + 1]; rgb[j++] = data[i + 2]; }
            let text = ''; for (let i = 0; i < rgb.length; i += 32768) text += String.fromCharCode(...rgb.subarray(i, i + 32768));
            return btoa(text);""", index)
        return base64.b64decode(encoded)

    def clear(self):
        self.engine.click('[data-test="clear"]')
        self.js("trovaneTest.downloads.length = 0")


def pcx_rgb(pcx):
    return Image.open(io.BytesIO(pcx)).convert("RGB").tobytes()


def check_cards(checks, page, program, files, already_decoded, where, pixels=True, pngs=True):
    """Every card of files against the program's output for the same option."""
    cards = page.wait_settled(len(files))
    for index, (path, card) in enumerate(zip(files, cards)):
        name = os.path.basename(path)
        label = f"{where}, {name}{' -d' if already_decoded else ''}"
        width, height = header_pixels(open(path, "rb").read(), already_decoded)
        if width * height > WASM_PIXEL_LIMIT:
            expected = f"Error allocating memory for a picture of {width} x {height} pixels"
            checks.check(card["state"] == "failed" and expected in card["lines"] and expected in card["status"],
                         f"{label}: too large for the page's memory, said on its card", repr(card))
            continue
        status, lines, expected_pcx = program.pcx(path, already_decoded)
        checks.check(card["lines"].splitlines() == lines, f"{label}: the card's details show the program's lines",
                     f"{card['lines']!r} != {lines!r}")
        if status != 0:
            checks.check(card["state"] == "failed", f"{label}: fails as the program does")
            continue
        if not checks.check(card["state"] == "done", f"{label}: converted", repr(card)):
            continue
        checks.check(card["reading"] == ("plain" if already_decoded else "inverted"), f"{label}: read as asked")
        stem = os.path.splitext(name)[0]
        pcx_name, pcx = page.download_named(page.card_button(index, "download-pcx"))
        checks.check(pcx_name == stem + ".pcx" and sha256(pcx) == sha256(expected_pcx),
                     f"{label}: the page's PCX is the program's, byte for byte",
                     f"{pcx_name}, {len(pcx)} bytes against {len(expected_pcx)}")
        if width == 0 or height == 0:
            continue
        checks.check(card["size"] == f"{width} x {height} pixels", f"{label}: the size in pixels", card["size"])
        rgb = pcx_rgb(expected_pcx)
        if pixels and card["thumbnail"] == [width, height]:
            checks.check(page.canvas_rgb(index) == rgb, f"{label}: the thumbnail holds the picture's palette colours")
        if pngs:
            png_name, data = page.download_named(page.card_button(index, "download-png"))
            png = Image.open(io.BytesIO(data))
            checks.check(png_name == stem + ".png" and png.mode == "P" and png.info.get("bits", 4) and
                         data[24] == 4 and len(png.getpalette()) // 3 == 16 and png.convert("RGB").tobytes() == rgb,
                         f"{label}: the PNG is 4-bit indexed, 16 colours, the same pixels",
                         f"{png_name}, mode {png.mode}, depth {data[24]}, {len(png.getpalette() or []) // 3} colours")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def run_checks(checks, engine, url, where, fixtures, program, screenshot):
    """The page's main paths, by its test contract (web/TESTING.md)."""
    golden = sorted(f for f in os.listdir(fixtures) if f.startswith("golden-"))
    golden = [os.path.join(fixtures, f) for f in golden] + [fixtures + "/sample.lfl"]

    # Every golden picture and the sample read as the program reads them,
    # then with -d: the reading choice converts every card again.
    page = Page(engine, url)
    page.set_reading("inverted")
    page.choose(golden)
    check_cards(checks, page, program, golden, False, where)
    page.set_reading("plain")
    check_cards(checks, page, program, golden, True, where)

    # Decided per file: the sample stored either way, a text file and an empty file.
    page.clear()
    page.set_reading("auto")
    sample = open(fixtures + "/sample.lfl", "rb").read()
    plain = write(fixtures + "/decide/plain sample.lfl", bytes(b ^ 0xFF for b in sample))
    text = write(fixtures + "/decide/notes.txt", b"These are not the pictures you are looking for.\n" * 22)
    empty = write(fixtures + "/decide/empty.lfl", b"")
    started = time.time()
    page.choose([fixtures + "/sample.lfl", plain, text, empty])
    cards = page.wait_settled(4)
    checks.check(cards[0]["state"] == "done" and cards[0]["reading"] == "inverted" and cards[0]["status"].startswith("Converted"),
                 f"{where}: a file stored inverted is read so", repr(cards[0]))
    checks.check(cards[1]["state"] == "done" and cards[1]["reading"] == "plain" and "stored already decoded" in cards[1]["status"],
                 f"{where}: a file stored already decoded is read so, and the card says it", repr(cards[1]))
    checks.check(page.download_named(page.card_button(1, "download-pcx"))[1] == program.pcx(plain, True)[2],
                 f"{where}: the file stored already decoded gives the program's PCX for -d")
    checks.check(cards[2]["state"] == "doubtful" and "does not look like an LFL picture" in cards[2]["status"]
                 and "past its end" in cards[2]["status"] and cards[2]["anyway"] and cards[2]["lines"] == "",
                 f"{where}: a text file is said not to look like a picture, and why", repr(cards[2]))
    checks.check(time.time() - started < 10, f"{where}: the doubtful file is told at once")
    checks.check(cards[3]["state"] == "empty" and "empty" in cards[3]["status"], f"{where}: an empty file says so", repr(cards[3]))
    page.card_button(2, "convert-anyway")()
    cards = page.wait_settled(4)
    # The program converts it on a 64-bit machine; its 2 G pixels fill the
    # page's 2 GiB, so that the PCX file cannot be written there.
    status, lines, expected_pcx = program.pcx(text, False)
    same = cards[2]["lines"].splitlines() == lines and cards[2]["state"] == ("done" if status == 0 else "failed")
    no_room = (cards[2]["lines"].splitlines() == lines[:1] and cards[2]["state"] == "failed" and
               "memory is full" in cards[2]["status"])
    checks.check(same or no_room, f"{where}: Convert anyway does what the program does, as far as the page's memory goes",
                 f"{cards[2]!r} against {lines!r}")
    page.card_button(3, "convert-anyway")()
    cards = page.wait_settled(4)
    checks.check(cards[3]["state"] == "done" and
                 page.download_named(page.card_button(3, "download-pcx"))[1] == program.pcx(empty, False)[2],
                 f"{where}: an empty file converted anyway gives the program's PCX file")
    announced = page.announced()
    checks.check(announced == "1 picture converted.", f"{where}: one calm announcement for the last batch", announced)

    # A header too large for memory fails on its own card; the next file converts.
    page.clear()
    page.set_reading("inverted")
    page.choose([fixtures + "/too-large.lfl", fixtures + "/sample.lfl"])
    check_cards(checks, page, program, [fixtures + "/too-large.lfl", fixtures + "/sample.lfl"], False, where)
    checks.check(page.announced() == "1 picture converted, 1 could not be.",
                 f"{where}: the batch's announcement counts both", page.announced())
    page.set_reading("auto")

    # One file dropped onto the page.
    page.clear()
    page.drop(fixtures + "/sample.lfl")
    check_cards(checks, page, program, [fixtures + "/sample.lfl"], False, f"{where}, dropped")

    # A file made by a script, named as no file on a disk is: its own lines, by its own name.
    page.js("""const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0)); const data = new DataTransfer();
               data.items.add(new File([bytes], 'a/b.lfl'));
               document.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""",
            base64.b64encode(sample).decode())
    cards = page.wait_settled(2)
    checks.check(cards[1]["lines"] == "Reading from 12 in a/b.lfl... (width 40, height 128)" and
                 cards[0]["lines"] == "Reading from 12 in sample.lfl... (width 40, height 128)",
                 f"{where}: a file named a/b.lfl shows its own lines, and the card before keeps its own",
                 repr([c["lines"] for c in cards]))
    page.card_button(1, "remove")()

    # The viewer: opened by the thumbnail, zoomed in whole steps, closed by Escape.
    page.card_button(0, "open")()
    page.wait_for(lambda: page.js('return document.querySelector(\'[data-test="viewer"]\').open'))
    before = page.text("zoom-level")
    engine.click('[data-test="zoom-in"]')
    after = page.text("zoom-level")
    checks.check(after == f"{int(before[:-1]) + 1}x", f"{where}: the viewer zooms in whole steps", f"{before} -> {after}")
    width = page.js('return document.querySelector(\'[data-test="viewer-canvas"]\').getBoundingClientRect().width')
    checks.check(abs(width - 320 * int(after[:-1])) < 1, f"{where}: the viewer shows the picture at its zoom", repr(width))
    engine.press("Escape")
    time.sleep(0.2)
    checks.check(not page.js('return document.querySelector(\'[data-test="viewer"]\').open') and
                 page.js("return document.activeElement.dataset.test") == "open",
                 f"{where}: Escape closes the viewer, and the keyboard is back on the thumbnail")
    if screenshot:
        page.choose([plain, text])
        page.wait_settled(3)
        engine.set_size(1280, 1000)
        page.js("document.activeElement.blur(); window.scrollTo(0, 0)")
        engine.screenshot(screenshot)
        engine.set_size(1000, 900)

    # The widest and the tallest pictures the benchmarks use: a preview of each.
    page.clear()
    big = [fixtures + "/short-runs-wide.lfl", fixtures + "/short-runs-tall.lfl"]
    page.choose(big)
    check_cards(checks, page, program, big, False, where, pixels=False, pngs=False)
    cards = page.cards()
    checks.check(cards[0]["thumbnail"][0] > 0 and "Shown here at 1/" in cards[0]["status"],
                 f"{where}: 65528 x 128 gets a scaled preview", repr(cards[0]))
    checks.check(cards[1]["thumbnail"][0] > 0, f"{where}: 2048 x 32760 gets a preview", repr(cards[1]))

    # A worker that dies mid-way: the card says so, the next file converts.
    page.clear()
    page.js("trovaneTest.crashOnNextRequest()")
    page.choose([fixtures + "/short-runs-tall.lfl"])
    page.wait_settled(1)
    page.choose([fixtures + "/sample.lfl"])
    cards = page.wait_settled(2)
    checks.check(cards[0]["state"] == "lost" and "stopped" in cards[0]["error"], f"{where}: a dead worker's card says so",
                 repr(cards[0]))
    checks.check(cards[1]["state"] == "done", f"{where}: the next file converts in a new worker", repr(cards[1]))
    page.card_button(0, "retry")()
    cards = page.wait_settled(2)
    checks.check(cards[0]["state"] == "done", f"{where}: the lost file converts when tried again", repr(cards[0]))

    # A download whose worker dies: an error on its card, and no file.
    page.js("trovaneTest.downloads.length = 0")
    page.js("trovaneTest.crashOnNextRequest()")
    page.card_button(1, "download-png")()
    page.js("return trovaneTest.settled()")
    cards = page.cards()
    checks.check("PNG download failed" in cards[1]["error"] and page.js("return trovaneTest.downloads.length") == 0,
                 f"{where}: a failed download is an error on its card, never a file", repr(cards[1]))
    # A double click makes one file; a second click afterwards makes another.
    page.js("trovaneTest.downloads.length = 0")
    page.click_in_card(1, "download-png", twice=True)
    page.js("return trovaneTest.settled()")
    checks.check(page.js("return trovaneTest.downloads.length") == 1 and page.cards()[1]["error"] == "",
                 f"{where}: a double click downloads one PNG", repr(page.js("return trovaneTest.downloads.map(d => d.name)")))

    # The reading switched twice at once: each card keeps only its last conversion.
    page.set_reading("plain")
    page.set_reading("inverted")
    cards = page.wait_settled(2)
    checks.check(all(c["reading"] == "inverted" for c in cards) and
                 cards[1]["lines"].splitlines() == program.pcx(fixtures + "/sample.lfl", False)[1],
                 f"{where}: a fast double switch leaves each card its own last lines", repr(cards))
    page.set_reading("auto")
    page.wait_settled(2)

    # Removing a card, then all of them.
    page.card_button(0, "remove")()
    checks.check([c["name"] for c in page.cards()] == ["sample.lfl"], f"{where}: Remove takes its card away")
    page.clear()
    checks.check(page.cards() == [], f"{where}: Remove all empties the gallery")

    # A folder chosen whole: every file in it, with its folder in the name.
    folder = os.path.join(fixtures, "folder")
    write(os.path.join(folder, "one.lfl"), sample)
    write(os.path.join(folder, "inner", "two.lfl"), sample)
    if engine.chooses_folders:
        engine.set_files('[data-test="choose-folder"]', [folder])
        cards = page.wait_settled(2)
        checks.check(sorted(c["name"] for c in cards) == ["folder/inner/two.lfl", "folder/one.lfl"] and
                     all(c["state"] == "done" for c in cards), f"{where}: a chosen folder's files are all converted",
                     repr([(c["name"], c["state"]) for c in cards]))
        page.clear()
    else:
        print(f"skip  {where}: a chosen folder's files are all converted: this engine's driver cannot give"
              " a folder to a file input")

    # Hostile and clashing names: cleaned and kept apart in the zip.
    names = ["UPPER.lfl", "upper.lfl", "CON.lfl", "nul.lfl", "caf\u00e9.lfl", "cafe\u0301.lfl",
             "..\\..\\evil.lfl", "C:\\Windows\\evil.lfl", "x" * 240 + ".lfl"]
    hostile = [write(os.path.join(fixtures, "names", str(i), n), sample) for i, n in enumerate(names)]
    page.choose(hostile)
    cards = page.wait_settled(len(hostile))
    checks.check(cards[0]["png"] == "Download UPPER.png", f"{where}: each download is named with its file", cards[0]["png"])
    page.js("""const s = document.querySelector('[data-test="zip-kind"]'); s.value = 'png+pcx';""")
    _, data = page.download_named(lambda: engine.click('[data-test="zip"]'))
    entries = zipfile.ZipFile(io.BytesIO(data)).namelist()
    folded = [unicodedata.normalize("NFC", e).lower() for e in entries]
    unsafe = [e for e in entries if any(c in e for c in '/\\:') or e.startswith(".") or
              os.path.splitext(e)[0].split(".")[0].upper() in ("CON", "NUL") or len(e.encode()) > 200]
    checks.check(len(entries) == 2 * len(names) and len(set(folded)) == len(folded) and not unsafe,
                 f"{where}: zip names are cleaned and unique ignoring case and Unicode form", repr(entries))
    page.clear()

    # 25 files at once, then one zip of their PCX files.
    many = []
    convertible = [p for p in golden if fits(p, False) and program.pcx(p, False)[0] == 0]
    for i in range(25):
        source = convertible[i % len(convertible)]
        many.append(write(os.path.join(fixtures, "many", f"{i + 1:02}-{os.path.basename(source)}"), open(source, "rb").read()))
    page.set_reading("inverted")
    page.choose(many)
    cards = page.wait_settled(25)
    checks.check(all(c["state"] == "done" for c in cards), f"{where}: 25 files at once are all converted")
    checks.check(page.announced() == "25 pictures converted.", f"{where}: one announcement for the batch",
                 page.announced())
    page.js("""const s = document.querySelector('[data-test="zip-kind"]'); s.value = 'pcx';""")
    name, data = page.download_named(lambda: engine.click('[data-test="zip"]'))
    zipped = zipfile.ZipFile(io.BytesIO(data))
    checks.check(name == "pictures.zip" and len(zipped.namelist()) == 25, f"{where}: the zip has 25 entries",
                 f"{name}, {len(zipped.namelist())}")
    same = all(zipped.read(os.path.splitext(os.path.basename(p))[0] + ".pcx") == program.pcx(p, False)[2] for p in many)
    checks.check(same, f"{where}: each of the zip's entries is the program's output")
    page.set_reading("auto")
    return page


def check_encoding(checks, engine, url, where, fixtures, trovane):
    """PNG and PCX files back into LFL: the PNG and PCX files the program
    makes of the sample, one dropped and one chosen, give the program's own
    LFL file, inverted and then plain (-d); pictures it refuses show the
    refusal on their card with its line."""
    folder = os.path.join(fixtures, "encode")
    os.makedirs(folder, exist_ok=True)
    sample = os.path.join(fixtures, "sample.lfl")

    def run(*args):
        result = subprocess.run([trovane, *args], capture_output=True, text=True, check=False, cwd=folder)
        return result.returncode, result.stdout.splitlines()[2:]  # past the banner

    # The program's PNG and PCX files of the sample, and its LFL files of
    # each, written under the name the page gives its download.
    png = os.path.join(folder, "scene.png")
    pcx = os.path.join(folder, "Scene.PCX")
    for made in (png, pcx):
        checks.check(run(sample, made)[0] == 0, f"{where}: the program writes {os.path.basename(made)}")
    expected = {}
    for path in (png, pcx):
        for plain in (False, True):
            lfl_name = os.path.splitext(os.path.basename(path))[0] + ".lfl"
            status, lines = run(os.path.basename(path), lfl_name, *(["-d"] if plain else []))
            expected[(path, plain)] = (status, lines, lfl_name, open(os.path.join(folder, lfl_name), "rb").read())
            os.remove(os.path.join(folder, lfl_name))

    # Refused: a colour outside the 16 first at (3, 1), and a width that is
    # not a multiple of 8.
    off = Image.new("RGB", (16, 2))
    off.putpixel((3, 1), (0x12, 0x34, 0x56))
    off.putpixel((9, 1), (0x12, 0x34, 0x56))
    off.save(os.path.join(folder, "off-palette.png"))
    Image.new("RGB", (12, 1)).save(os.path.join(folder, "odd.png"))
    refused = [(os.path.join(folder, "off-palette.png"), "#123456 at pixel (3, 1)"),
               (os.path.join(folder, "odd.png"), "width of 12 pixels is not a multiple of 8")]

    page = Page(engine, url)
    page.set_reading("auto")
    page.drop(png)
    page.wait_settled(1)
    page.choose([pcx] + [path for path, _ in refused])
    files = [png, pcx]
    reference = Image.open(png).convert("RGB")
    for plain in (False, True):
        if plain:
            page.set_reading("plain")
        cards = page.wait_settled(len(files) + len(refused))
        for index, path in enumerate(files):
            card = cards[index]
            label = f"{where}, {os.path.basename(path)} into LFL{' -d' if plain else ''}"
            status, lines, lfl_name, lfl = expected[(path, plain)]
            if not checks.check(card["state"] == "done" and status == 0, f"{label}: encoded", repr(card)):
                continue
            checks.check(card["lines"].splitlines() == lines, f"{label}: the card's details show the program's line",
                         f"{card['lines']!r} != {lines!r}")
            checks.check(card["reading"] == ("plain" if plain else "inverted"), f"{label}: stored as asked",
                         card["reading"])
            label_of = page.js("""return document.querySelectorAll('[data-test="card"]')[arguments[0]]
                .querySelector('[data-test="download-lfl"]').getAttribute('aria-label')""", index)
            name, data = page.download_named(page.card_button(index, "download-lfl"))
            checks.check(name == lfl_name and label_of == f"Download {lfl_name}" and data == lfl,
                         f"{label}: the LFL download is the program's file, byte for byte",
                         f"{name}, {label_of}, {len(data)} bytes against {len(lfl)}")
            if not plain:
                checks.check(tuple(card["thumbnail"]) == reference.size and page.canvas_rgb(index) == reference.tobytes(),
                             f"{label}: the thumbnail shows the picture the file holds", repr(card["thumbnail"]))
        for offset, (path, words) in enumerate(refused):
            card = cards[len(files) + offset]
            label = f"{where}, {os.path.basename(path)} into LFL{' -d' if plain else ''}"
            status, lines = run(os.path.basename(path), "refused.lfl")
            disabled = page.js("""return document.querySelectorAll('[data-test="card"]')[arguments[0]]
                .querySelector('[data-test="download-lfl"]').disabled""", len(files) + offset)
            checks.check(status == 1 and card["state"] == "failed" and words in card["status"] and disabled,
                         f"{label}: refused, said in words on its card", repr(card))
            checks.check(card["lines"].splitlines() == lines, f"{label}: the card's details show the program's line",
                         f"{card['lines']!r} != {lines!r}")

    # The zip holds each encoding's LFL file (the last made: plain), kept
    # apart by name.
    page.js("""const s = document.querySelector('[data-test="zip-kind"]'); s.value = 'png';""")
    _, data = page.download_named(lambda: engine.click('[data-test="zip"]'))
    zipped = zipfile.ZipFile(io.BytesIO(data))
    wanted = {"scene.lfl": expected[(png, True)][3], "Scene (2).lfl": expected[(pcx, True)][3]}
    got = {n: zipped.read(n) for n in zipped.namelist()}
    checks.check(got == wanted, f"{where}: the zip holds the LFL files, byte for byte", repr(sorted(got)))
    page.set_reading("auto")
    page.clear()
    page.open()
    checks.check(not page.errors, f"{where}: no error in the page while encoding", repr(page.errors[:3]))


def check_requests(checks, engine, allowed, where):
    """Every request the browser made: only the page's own files, and blobs."""
    urls = engine.requests()
    if urls is not None:
        urls = [u.split("#")[0] for u in urls]  # a fragment is never part of what is asked for
    if urls is None:
        print(f"skip  {where}: no request leaves the page: this engine's driver shows no requests"
              " (the server's log still shows what it was asked for)")
        return
    # The browser's own pages (its new-tab page, before the test opens the
    # page) come from inside the browser, not over any network.
    own = ("blob:", "data:", "chrome:", "chrome-untrusted:", "about:")
    strays = [u for u in urls if not (u.startswith(own) or u in allowed)]
    checks.check(not strays, f"{where}: no request leaves the page ({len(urls)} made, all its own)", repr(strays[:5]))


def check_console(checks, engine, where):
    errors = engine.console_errors()
    if errors is None:
        print(f"skip  {where}: no errors on the console: this engine's driver shows no console")
        return
    checks.check(not errors, f"{where}: no errors on the console", repr(errors[:3]))


def tab_through(engine, presses, script):
    """The Tab key pressed from the top of the page, and script's answer after
    each press, until the last control: a mark at the end of the page stops
    it there, as the next stop would be the browser's own (Firefox's address
    bar, which then keeps the focus from the page for good)."""
    engine.js("""const start = document.createElement('span'); start.tabIndex = -1; start.id = 'test-start';
                 const end = document.createElement('span'); end.tabIndex = 0; end.id = 'test-end';
                 document.body.prepend(start); document.body.append(end); start.focus();""")
    answers = []
    try:
        for _ in range(presses):
            engine.press("Tab")
            if engine.js("return document.activeElement === document.getElementById('test-end')"):
                break
            answers.append(engine.js(script))
    finally:
        engine.js("for (const id of ['test-start', 'test-end']) { const e = document.getElementById(id); if (e) e.remove(); }")
    return answers


def check_layout(checks, engine, url, where):
    """Names, the keyboard and a phone-sized window, with a card on the page."""
    page = Page(engine, url)
    engine.click('[data-test="try-sample"]')
    page.wait_settled(1)
    unnamed = page.js("""return [...document.querySelectorAll('input, select, button')]
        .filter(e => !(e.getAttribute('aria-label') || (e.labels && e.labels.length > 0) || e.textContent.trim()))
        .map(e => e.outerHTML);""")
    checks.check(not unnamed, f"{where}: every control has a name", repr(unnamed))
    card_names = page.js("""return [...document.querySelectorAll('[data-test="card"] button:not([hidden])')]
        .map(b => b.getAttribute('aria-label'));""")
    checks.check(all(n and "sample" in n for n in card_names), f"{where}: every card's control is named with its file",
                 repr(card_names))
    reached = set(tab_through(engine, 16, "return document.activeElement.dataset.test || document.activeElement.id"))
    wanted = {"choose-files", "choose-folder", "try-sample", "reading", "zip-kind", "zip", "clear", "open",
              "download-png", "download-pcx", "remove"}
    checks.check(wanted <= reached, f"{where}: the controls are reached by the Tab key", repr(reached))
    page.card_button(0, "open")()
    engine.press("Escape")
    page.js("document.querySelector('[data-test=open]').focus()")
    engine.press("Enter")
    page.wait_for(lambda: page.js('return document.querySelector(\'[data-test="viewer"]\').open'))
    checks.check(True, f"{where}: Enter on a thumbnail opens the viewer")
    engine.press("Escape")
    engine.set_size(360, 800)
    overflow = page.js("return document.documentElement.scrollWidth - window.innerWidth")
    checks.check(overflow <= 0, f"{where}: nothing wider than a 360 px window", f"{overflow} px too wide")
    engine.set_size(1000, 900)


# Colours as the page shows them: a computed colour as RGBA in 0..1, what
# lies behind an element, and the contrast of two colours as WCAG measures it.
COLOUR_SCRIPT = """
const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
window.testColour = (text) => {
  const m = text.match(/^rgba?\\\\(([\\\\d.]+)[, ]+([\\\\d.]+)[, ]+([\\\\d.]+)(?:[,\\\\/ ]+([\\\\d.]+%?))?\\\\)$/);
  if (m) {
    const a = m[4] === undefined ? 1 : m[4].endsWith('%') ? parseFloat(m[4]) / 100 : parseFloat(m[4]);
    return [m[1] / 255, m[2] / 255, m[3] / 255, a];
  }
  probe.clearRect(0, 0, 1, 1); probe.fillStyle = '#000'; probe.fillStyle = text; probe.fillRect(0, 0, 1, 1);
  const d = probe.getImageData(0, 0, 1, 1).data;
  return d[3] === 0 ? [0, 0, 0, 0] : [d[0] / 255, d[1] / 255, d[2] / 255, d[3] / 255];
};
const over = (top, below) => {
  const a = top[3] + below[3] * (1 - top[3]);
  if (a === 0) return [0, 0, 0, 0];
  return [0, 1, 2].map((i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / a).concat([a]);
};
window.testCanvasColour = () => {
  const d = document.createElement('div'); d.style.backgroundColor = 'Canvas'; document.documentElement.append(d);
  const c = testColour(getComputedStyle(d).backgroundColor); d.remove(); return c;
};
window.testBehind = (element) => {
  const layers = [];
  for (let e = element; e; e = e.parentElement) {
    const c = testColour(getComputedStyle(e).backgroundColor);
    if (c[3] > 0) layers.push(c);
    if (c[3] >= 1) break;
  }
  let colour = layers.length && layers[layers.length - 1][3] >= 1 ? [0, 0, 0, 0] : testCanvasColour();
  for (const layer of layers.reverse()) colour = over(layer, colour);
  return colour;
};
const luminance = (c) => {
  const f = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
};
window.testContrast = (fore, back) => {
  const a = luminance(over(fore, back)), b = luminance(back);
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
};
"""

# Every element with text of its own that is shown and not disabled: its
# text's contrast with what lies behind it.
TEXT_CONTRAST = """
const found = [];
for (const element of document.body.querySelectorAll('*')) {
  if (element.closest(':disabled, option, script, style, template')) continue;
  if (arguments[0] && element.closest('[data-test-native]')) continue;
  const own = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
  if (!own || element.getClientRects().length === 0) continue;
  const style = getComputedStyle(element);
  if (style.visibility !== 'visible' || parseFloat(style.opacity) === 0) continue;
  const ratio = testContrast(testColour(style.color), testBehind(element));
  found.push([element.tagName.toLowerCase() + (element.className ? '.' + element.className : '')
              + ' "' + element.textContent.trim().slice(0, 30) + '"', Math.round(ratio * 100) / 100]);
}
return found;
"""

# The focused element's ring: the outline's colour against what lies behind
# the element (the outline is drawn around it, on its parent).
FOCUS_RING = """
const e = document.activeElement;
if (!e || e === document.body) return null;
const style = getComputedStyle(e);
const name = e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.name ? '[' + e.name + ']' : '')
  + (e.dataset.test ? '[data-test=' + e.dataset.test + ']' : '');
if (style.outlineStyle === 'none' || parseFloat(style.outlineWidth) === 0) return [name, 0, style.boxShadow];
const behind = testBehind(e.parentElement || e);
return [name, Math.round(testContrast(testColour(style.outlineColor), behind) * 100) / 100, ''];
"""

# Controls the system draws itself (a native appearance): WebKitGTK computes
# their colours as its light theme's whatever it draws, so that neither
# axe-core nor the measure below can see them there; they are marked, and
# left out of the colour checks in that engine alone.
MARK_NATIVE = """
let count = 0;
for (const e of document.querySelectorAll('button, select, input')) {
  const style = getComputedStyle(e);
  if ((style.appearance || style.webkitAppearance || 'none') !== 'none') { e.setAttribute('data-test-native', ''); count++; }
}
return count;
"""

AXE_RUN = """
const native = arguments[0];
return axe.run(document, { resultTypes: ['violations'], rules: { 'color-contrast': { enabled: !native } } })
  .then((all) => (native ? axe.run({ exclude: [['[data-test-native]']] }, { resultTypes: ['violations'], runOnly: ['color-contrast'] })
                         : Promise.resolve({ violations: [] })).then((more) => all.violations.concat(more.violations)))
  .then((violations) => violations
  .filter((v) => v.impact === 'serious' || v.impact === 'critical')
  .map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')));
"""


def check_accessibility(checks, engine, url, where, fixtures, axe_source, scheme):
    """axe-core's serious and critical findings at a wide and a phone-sized
    window, and the contrast of text and of focus rings, on a page with a
    converted card and a failed one."""
    page = Page(engine, url)
    files = [fixtures + "/sample.lfl", fixtures + "/too-large.lfl"]
    page.choose(files)
    cards = page.wait_settled(len(files))
    if cards[1]["state"] == "doubtful":
        page.convert_anyway(1, len(files))  # a card that failed, with its error
    engine.js(axe_source)
    engine.js(COLOUR_SCRIPT)
    label = f"{where}, {scheme}"
    native = engine.name == "webkit"
    if native:
        print(f"skip  {label}: the colours of the {engine.js(MARK_NATIVE)} controls the system draws:"
              " WebKitGTK does not give them as it draws them")
    for width in (1280, 360):
        engine.set_size(width, 900)
        found = engine.js(AXE_RUN, native)
        checks.check(not found, f"{label}, {width} px: axe-core finds nothing serious or critical", "; ".join(found))
    engine.set_size(1000, 900)
    low = [f"{what} {ratio}:1" for what, ratio in engine.js(TEXT_CONTRAST, native) if ratio < 4.5]
    checks.check(not low, f"{label}: every text has a contrast of at least 4.5:1", "; ".join(low))
    rings = {}
    for ring in tab_through(engine, 20, FOCUS_RING):
        if ring:
            rings.setdefault(ring[0], ring)
    weak = [f"{name} {ratio}:1{' (' + shadow + ')' if shadow else ''}" for name, ratio, shadow in rings.values()
            if ratio < 3]
    checks.check(rings and not weak, f"{label}: every focus ring has a contrast of at least 3:1 ({len(rings)} controls)",
                 "; ".join(weak) or "no control took the focus")


def engine_screenshot(path, name, first):
    """The screenshot's path for an engine: as given for the first, beside it for the others."""
    if not path or name == first:
        return path
    root, extension = os.path.splitext(path)
    return f"{root}-{name}{extension}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the built page's folder (build-web/page)")
    parser.add_argument("--build", required=True, help="the native build (build), with trovane and the picture makers")
    parser.add_argument("--engines", default=",".join(web_engines.ENGINES),
                        help="the browsers to try the page in, of " + ", ".join(web_engines.ENGINES))
    parser.add_argument("--screenshot", help="where to save a picture of the page with a converted picture"
                        " (in the first engine; the others' beside it, named after them)")
    parser.add_argument("--accessibility", choices=["check", "report"], default="check",
                        help="whether the accessibility findings fail the run, or are only printed")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--axe", help="axe-core's script (web/node_modules/axe-core/axe.min.js)")
    args = parser.parse_args()
    engines = args.engines.split(",")
    for name in engines:
        if name not in web_engines.ENGINES:
            parser.error(f"no engine {name}")
    axe_path = args.axe or os.path.join(args.source, "web", "node_modules", "axe-core", "axe.min.js")
    with open(axe_path, encoding="utf-8") as script:
        axe_source = script.read()

    checks = Checks()
    scratch = tempfile.mkdtemp()
    try:
        fixtures = os.path.join(scratch, "pictures")
        os.makedirs(fixtures)
        for maker in ["make_test_pictures", "make_bench_pictures"]:
            subprocess.run([os.path.join(args.build, maker), fixtures], check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(args.source, "examples", "sample.lfl"), os.path.join(fixtures, "sample.lfl"))
        program = Program(os.path.abspath(os.path.join(args.build, "trovane")), scratch)
        page_dir = os.path.abspath(args.page)
        # Every file of the folder is asked for, and nothing else: the page
        # as built, or as one file with everything inlined.
        files = sorted(os.path.relpath(os.path.join(folder, f), page_dir).replace(os.sep, "/")
                       for folder, _, names in os.walk(page_dir) for f in names)

        server = Server(page_dir)
        origins = [("http://127.0.0.1", server.url, [server.url.replace("index.html", f) for f in files]),
                   ("file://", "file://" + page_dir + "/index.html", ["file://" + page_dir + "/" + f for f in files])]
        timings = []
        for name in engines:
            started = time.monotonic()
            for where, url, allowed in origins:
                label = f"{name}, {where}"
                try:
                    engine = web_engines.start(name, scratch)
                except web_engines.EngineMissing as error:
                    checks.check(False, f"{label}: the browser starts", str(error))
                    break
                try:
                    page = run_checks(checks, engine, url, label, fixtures, program,
                                      engine_screenshot(args.screenshot, name, engines[0]) if where.startswith("http") else None)
                    page.open()
                    checks.check(not page.errors, f"{label}: no error in the page, nothing refused by its policy",
                                 repr(page.errors[:3]))
                    check_encoding(checks, engine, url, label, fixtures, program.trovane)
                    check_layout(checks, engine, url, label)
                    check_requests(checks, engine, allowed, label)
                    check_console(checks, engine, label)
                except (TimeoutError, ScriptError) as error:
                    checks.check(False, f"{label}: the page answered", str(error))
                finally:
                    engine.quit()
            # The colours do not depend on where the page comes from: served alone.
            findings = Checks("todo") if args.accessibility == "report" else checks
            for scheme in ("light", "dark"):
                label = f"{name}, {origins[0][0]}"
                try:
                    engine = web_engines.start(name, scratch, scheme)
                except web_engines.EngineMissing as error:
                    checks.check(False, f"{label}: the browser starts", str(error))
                    break
                try:
                    check_accessibility(findings, engine, origins[0][1], label, fixtures, axe_source, scheme)
                except (TimeoutError, ScriptError) as error:
                    checks.check(False, f"{label}, {scheme}: the page answered", str(error))
                finally:
                    engine.quit()
            timings.append(f"{name} {time.monotonic() - started:.0f} s")
        server.stop()
        served = sorted(set(r.split("?")[0] for r in server.requests))
        checks.check(served == sorted("/" + f for f in files), "the server was asked for the page's files alone",
                     repr(served))
        print("time in each engine: " + ", ".join(timings))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
