#!/usr/bin/python3
"""The web page in a real headless Chromium, served from 127.0.0.1 and opened
from disk: every file goes in through the page's file input (one through a
drop), every PCX file comes out through its download button, and each is
compared with what the command-line program writes for the same file.

    /usr/bin/python3 tests/web_page_test.py --page build-web/page --build build
        [--screenshot docs/web-page.png]

Needs Debian's chromium, chromium-driver, python3-selenium and python3-pil.
Prints one line a check and ends with "N passed, N failed".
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
import zipfile

from PIL import Image
from selenium import webdriver
from selenium.common.exceptions import JavascriptException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# The page's WebAssembly has 32-bit addresses: a picture of more pixels than
# this cannot be held, and the page says so where the program on a 64-bit
# machine converts it.
WASM_PIXEL_LIMIT = 1 << 31
CONVERSION_TIMEOUT = 120  # seconds, for the largest pictures


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok    {what}")
        else:
            self.failed += 1
            print(f"FAIL  {what}{': ' + detail if detail else ''}")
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


def start_browser(downloads, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1000,900"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


class Page:
    def __init__(self, driver, url, downloads):
        self.driver = driver
        self.downloads = downloads
        driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def choose(self, paths):
        self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))

    def drop(self, path):
        # A file input of the test's own gives the File; the page gets it in a drop event.
        self.js("""const input = document.createElement('input'); input.type = 'file'; input.id = 'test-drop';
                   input.style.display = 'none'; document.body.append(input);""")
        self.driver.find_element(By.ID, "test-drop").send_keys(path)
        self.js("""const input = document.getElementById('test-drop'); const data = new DataTransfer();
                   data.items.add(input.files[0]); input.remove();
                   document.dispatchEvent(new DragEvent('dragover', {dataTransfer: data, bubbles: true, cancelable: true}));
                   document.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""")

    def cards(self):
        return self.js("""return [...document.querySelectorAll('.card')].map(c => ({
            name: c.querySelector('.name').textContent, state: c.dataset.state,
            lines: c.querySelector('.lines').textContent, note: c.querySelector('.note').textContent,
            canvas: c.querySelector('canvas') !== null}));""")

    def wait_settled(self, count):
        deadline = time.time() + CONVERSION_TIMEOUT
        while time.time() < deadline:
            cards = self.cards()
            if len(cards) == count and all(c["state"] in ("done", "failed") for c in cards):
                return cards
            time.sleep(0.05)
        raise TimeoutError(f"the cards did not settle: {self.cards()}")

    def set_already_decoded(self, on):
        box = self.driver.find_element(By.ID, "already-decoded")
        if box.is_selected() != on:
            box.send_keys(Keys.SPACE)  # as from the keyboard

    def download(self, click, name):
        """Clicks a download button; the file's bytes once it is whole."""
        target = os.path.join(self.downloads, name)
        if os.path.exists(target):
            os.remove(target)
        click()
        deadline = time.time() + CONVERSION_TIMEOUT
        while time.time() < deadline:
            if os.path.exists(target) and not os.path.exists(target + ".crdownload"):
                time.sleep(0.05)
                data = open(target, "rb").read()
                os.remove(target)
                return data
            time.sleep(0.05)
        raise TimeoutError(f"no download {name}")

    def card_button(self, index, kind):
        buttons = self.driver.find_elements(By.CSS_SELECTOR, f".card .{kind}")
        return lambda: buttons[index].click()

    def canvas_rgb(self, index):
        """The canvas's pixels as RGB bytes, through a data URL of the page's own making."""
        encoded = self.js("""const canvas = document.querySelectorAll('.card')[arguments[0]].querySelector('canvas');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const rgb = new Uint8Array(data.length / 4 * 3);
            for (let i = 0, j = 0; i < data.length; i += 4) { rgb[j++] = data[i]; rgb[j++] = data[i + 1]; rgb[j++] = data[i + 2]; }
            let text = ''; for (let i = 0; i < rgb.length; i += 32768) text += String.fromCharCode(...rgb.subarray(i, i + 32768));
            return btoa(text);""", index)
        return base64.b64decode(encoded)

    def clear(self):
        self.driver.refresh()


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
            checks.check(card["state"] == "failed" and expected in card["lines"],
                         f"{label}: too large for the page's memory, said on its card", repr(card))
            continue
        status, lines, expected_pcx = program.pcx(path, already_decoded)
        checks.check(card["lines"].splitlines() == lines, f"{label}: the card shows the program's lines",
                     f"{card['lines']!r} != {lines!r}")
        if status != 0:
            checks.check(card["state"] == "failed", f"{label}: fails as the program does")
            continue
        if not checks.check(card["state"] == "done", f"{label}: converted", repr(card)):
            continue
        pcx = page.download(page.card_button(index, "pcx"), os.path.splitext(name)[0] + ".pcx")
        checks.check(sha256(pcx) == sha256(expected_pcx), f"{label}: the page's PCX is the program's, byte for byte",
                     f"{len(pcx)} bytes against {len(expected_pcx)}")
        if width == 0 or height == 0:
            continue
        rgb = pcx_rgb(expected_pcx) if (pixels or pngs) else None
        if pixels and card["canvas"]:
            checks.check(page.canvas_rgb(index) == rgb, f"{label}: the canvas holds the picture's palette colours")
        if pngs:
            png = Image.open(io.BytesIO(page.download(page.card_button(index, "png"), os.path.splitext(name)[0] + ".png")))
            checks.check(png.mode == "P" and len(png.getpalette()) // 3 == 16 and png.convert("RGB").tobytes() == rgb,
                         f"{label}: the PNG is 8-bit indexed, 16 colours, the same pixels",
                         f"mode {png.mode}, {len(png.getpalette() or []) // 3} colours")


def run_checks(checks, driver, url, where, fixtures, program, downloads, screenshot):
    golden = sorted(f for f in os.listdir(fixtures) if f.startswith("golden-"))
    golden = [os.path.join(fixtures, f) for f in golden] + [fixtures + "/sample.lfl"]

    # Every golden picture and the sample, plain and then with -d, the second
    # time by the switch, which converts every card again.
    page = Page(driver, url, downloads)
    page.choose(golden)
    check_cards(checks, page, program, golden, False, where)
    page.set_already_decoded(True)
    time.sleep(0.2)
    check_cards(checks, page, program, golden, True, where)

    # A header too large for memory fails on its own card; the next file converts.
    page.clear()
    page.choose([fixtures + "/too-large.lfl", fixtures + "/sample.lfl"])
    check_cards(checks, page, program, [fixtures + "/too-large.lfl", fixtures + "/sample.lfl"], False, where)
    cards = page.cards()
    checks.check("Error allocating memory for a picture of 65528 x 65535 pixels" in cards[0]["lines"],
                 f"{where}: the memory error line on the too-large file's card", repr(cards[0]))

    # One file dropped onto the page.
    page.clear()
    page.drop(fixtures + "/sample.lfl")
    check_cards(checks, page, program, [fixtures + "/sample.lfl"], False, f"{where}, dropped")
    if screenshot:
        page.js("document.querySelector('input[name=scale][value=\"2\"]').click()")
        driver.save_screenshot(screenshot)

    # The widest and the tallest pictures the benchmarks use.
    page.clear()
    big = [fixtures + "/short-runs-wide.lfl", fixtures + "/short-runs-tall.lfl"]
    page.choose(big)
    check_cards(checks, page, program, big, False, where, pixels=False, pngs=False)
    cards = page.cards()
    checks.check(not cards[0]["canvas"] and "too large for the browser to show" in cards[0]["note"],
                 f"{where}: 65528 x 128 is too wide for a canvas, and the card says so", repr(cards[0]))
    checks.check(cards[1]["canvas"], f"{where}: 2048 x 32760 is drawn")

    # 25 files at once, then one zip of their PCX files.
    page.clear()
    many = []
    convertible = [p for p in golden if fits(p, False)]
    for i in range(25):
        source = convertible[i % len(convertible)]
        copy = os.path.join(fixtures, "many", f"{i + 1:02}-{os.path.basename(source)}")
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(source, copy)
        many.append(copy)
    page.choose(many)
    cards = page.wait_settled(25)
    checks.check(all(c["state"] == "done" for c in cards), f"{where}: 25 files at once are all converted")
    zipped = zipfile.ZipFile(io.BytesIO(page.download(lambda: driver.find_element(By.ID, "zip").click(), "pictures.zip")))
    names = zipped.namelist()
    checks.check(len(names) == 25, f"{where}: the zip has 25 entries", f"{len(names)}")
    same = all(zipped.read(os.path.splitext(os.path.basename(p))[0] + ".pcx") == program.pcx(p, False)[2] for p in many)
    checks.check(same, f"{where}: each of the zip's entries is the program's output")
    return page


def check_requests(checks, driver, allowed, where):
    """Every request the browser made: only the page's own files, and blobs."""
    import json
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    # The browser's own pages (its new-tab page, before the test opens the
    # page) come from inside the browser, not over any network.
    own = ("blob:", "data:", "chrome:", "chrome-untrusted:")
    strays = [u for u in urls if not (u.startswith(own) or u in allowed)]
    checks.check(not strays, f"{where}: no request leaves the page ({len(urls)} made, all its own)", repr(strays[:5]))


def check_console(checks, driver, where):
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    checks.check(not errors, f"{where}: no errors on the console", repr(errors[:3]))


def check_layout(checks, driver, url, where):
    """Labels, the keyboard and a phone-sized window."""
    driver.get(url)
    unlabelled = driver.execute_script("""return [...document.querySelectorAll('input, select, button')]
        .filter(e => e.labels === null || (e.labels.length === 0 && !e.textContent.trim())).map(e => e.outerHTML);""")
    checks.check(not unlabelled, f"{where}: every control has a label", repr(unlabelled))
    reached = set()
    body = driver.find_element(By.TAG_NAME, "body")
    body.click()
    for _ in range(12):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        reached.add(driver.execute_script("return document.activeElement.id || document.activeElement.name"))
    checks.check({"files", "already-decoded", "scale", "zip-kind"} <= reached,
                 f"{where}: the controls are reached by the Tab key", repr(reached))
    driver.set_window_size(360, 800)
    overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    checks.check(overflow <= 0, f"{where}: nothing wider than a 360 px window", f"{overflow} px too wide")
    driver.set_window_size(1000, 900)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the built page's folder (build-web/page)")
    parser.add_argument("--build", required=True, help="the native build (build), with trovane and the picture makers")
    parser.add_argument("--screenshot", help="where to save a picture of the page with a converted picture")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()

    checks = Checks()
    scratch = tempfile.mkdtemp()
    try:
        fixtures = os.path.join(scratch, "pictures")
        downloads = os.path.join(scratch, "downloads")
        os.makedirs(fixtures)
        os.makedirs(downloads)
        for maker in ["make_test_pictures", "make_bench_pictures"]:
            subprocess.run([os.path.join(args.build, maker), fixtures], check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(args.source, "examples", "sample.lfl"), os.path.join(fixtures, "sample.lfl"))
        program = Program(os.path.abspath(os.path.join(args.build, "trovane")), scratch)
        page_dir = os.path.abspath(args.page)
        # Every file of the folder is asked for, and nothing else: the page
        # as built, or as one file with everything inlined.
        files = sorted(os.listdir(page_dir))

        server = Server(page_dir)
        origins = [("http://127.0.0.1", server.url, [server.url.replace("index.html", f) for f in files]),
                   ("file://", "file://" + page_dir + "/index.html", ["file://" + page_dir + "/" + f for f in files])]
        for where, url, allowed in origins:
            driver = start_browser(downloads, os.path.join(scratch, "profile-" + where.split(":")[0]))
            try:
                run_checks(checks, driver, url, where, fixtures, program, downloads,
                           args.screenshot if where.startswith("http") else None)
                check_layout(checks, driver, url, where)
                check_requests(checks, driver, allowed, where)
                check_console(checks, driver, where)
            except (TimeoutError, JavascriptException) as error:
                checks.check(False, f"{where}: the page answered", str(error))
            finally:
                driver.quit()
        server.stop()
        served = sorted(set(r.split("?")[0] for r in server.requests))
        checks.check(served == sorted("/" + f for f in files), "the server was asked for the page's files alone", repr(served))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
