"""The browsers the web page is tried in, behind one small set of calls, so
that each check of the page is written once:

    engine = start("chromium" | "firefox" | "webkit", scratch, scheme="light")
    engine.open(url); engine.js(body, *args); engine.set_files(selector, paths)
    engine.click(selector, index); engine.double_click(selector, index)
    engine.press(*keys); engine.set_size(w, h)
    engine.screenshot(path); engine.requests(); engine.console_errors()
    engine.root_pid(); engine.quit()

Chromium is driven by chromedriver, WebKitGTK by WebKitWebDriver with its
MiniBrowser under a private Xvfb, and Firefox ESR, which Debian ships without
geckodriver, through its own WebDriver BiDi over a WebSocket. Script bodies
are those of a WebDriver "execute script": `arguments[i]` and `return`, a
returned promise awaited.

Each browser is found on PATH or by a setting: TROVANE_CHROMIUM,
TROVANE_CHROMEDRIVER, TROVANE_FIREFOX, TROVANE_WEBKITWEBDRIVER,
TROVANE_MINIBROWSER, TROVANE_XVFB. Every one starts with a new empty
profile, and with its background connections off: the tests' machines have
no network, and the page must make no request of its own.
"""

import base64
import glob
import json
import os
import queue
import shutil
import subprocess
import threading
import time

ENGINES = ("chromium", "firefox", "webkit")
START_TIMEOUT = 60  # seconds for a browser to come up
COMMAND_TIMEOUT = 300  # seconds for one command, the largest pictures' downloads among them

# WebDriver's codes of the keys the checks press.
KEYS = {"Tab": "\ue004", "Enter": "\ue007", "Escape": "\ue00c", "Space": " ", "Shift": "\ue008",
        "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
        "Home": "\ue011", "End": "\ue010", "Delete": "\ue017", "Backspace": "\ue003"}


class ScriptError(Exception):
    """A script that threw in the page, or a command the browser refused."""


class EngineMissing(Exception):
    """The browser, or its driver, is not installed here."""


def find_program(setting, names, patterns=()):
    """A program by its setting, else on PATH, else at one of the places its package puts it."""
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    for pattern in patterns:
        for found in sorted(glob.glob(pattern)):
            if os.access(found, os.X_OK):
                return found
    raise EngineMissing(f"none of {', '.join(names)} found (set {setting})")


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


class SeleniumEngine:
    """Chromium and WebKitGTK, through their WebDriver servers."""

    @property
    def chooses_folders(self):
        """Whether set_files gives a folder's files to a folder input (WebKitWebDriver gives the folder as a file)."""
        return self.name == "chromium"

    def __init__(self, name, driver, service, cleanup):
        self.name = name
        driver.set_script_timeout(COMMAND_TIMEOUT)  # a returned promise may take as long as a conversion
        self.driver = driver
        self.service = service
        self.cleanup = cleanup

    def root_pid(self):
        """The driver's process, under which the browser's processes run."""
        return self.service.process.pid

    def open(self, url):
        self.driver.get(url)

    def js(self, body, *args):
        from selenium.common.exceptions import JavascriptException, WebDriverException
        try:
            return self.driver.execute_script(body, *args)
        except JavascriptException as error:
            raise ScriptError(error.msg) from error
        except WebDriverException as error:
            raise ScriptError(error.msg) from error

    def _element(self, selector, index=0):
        from selenium.webdriver.common.by import By
        elements = self.driver.find_elements(By.CSS_SELECTOR, selector)
        if len(elements) <= index:
            raise ScriptError(f"no element {selector} [{index}]")
        return elements[index]

    def set_files(self, selector, paths):
        self._element(selector).send_keys("\n".join(paths))

    def click(self, selector, index=0):
        self._element(selector, index).click()

    def double_click(self, selector, index=0):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).double_click(self._element(selector, index)).perform()

    def press(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.driver)
        for key in keys:
            chain.send_keys(KEYS.get(key, key))
        chain.perform()

    def set_size(self, width, height):
        # The window's outer size, corrected by what it gives the page.
        self.driver.set_window_size(width, height)
        inner = self.js("return [window.innerWidth, window.innerHeight]")
        if inner != [width, height]:
            self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def requests(self):
        if self.name != "chromium":
            return None  # WebKitWebDriver has no log of the network
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def console_errors(self):
        if self.name != "chromium":
            return None  # nor of the console
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.cleanup()


def start_chromium(scratch, scheme):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("TROVANE_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    profile = os.path.join(scratch, "chromium-profile")
    os.makedirs(profile, exist_ok=True)
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1000,900"]:
        options.add_argument(flag)
    if is_root():
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(find_program("TROVANE_CHROMEDRIVER", ["chromedriver"]))
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
    engine = SeleniumEngine("chromium", driver, driver.service, lambda: None)
    engine.profile = profile  # in the command line of every process of this browser
    return engine


def start_xvfb():
    """A private X display: its number, and the process to end."""
    xvfb = find_program("TROVANE_XVFB", ["Xvfb"])
    read, write = os.pipe()
    process = subprocess.Popen([xvfb, "-displayfd", str(write), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                               pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as pipe:
        while not number.endswith(b"\n"):
            byte = pipe.read(1)
            if not byte:
                process.kill()
                raise EngineMissing("Xvfb did not start")
            number += byte
    return ":" + number.decode().strip(), process


def start_webkit(scratch, scheme):
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    from selenium.webdriver.remote.file_detector import UselessFileDetector
    from selenium.webdriver.webkitgtk.service import Service
    driver_path = find_program("TROVANE_WEBKITWEBDRIVER", ["WebKitWebDriver"])
    browser = find_program("TROVANE_MINIBROWSER", ["MiniBrowser"],
                           ["/usr/lib/*/webkit2gtk-*/MiniBrowser", "/usr/libexec/webkit2gtk-*/MiniBrowser",
                            "/usr/lib/*/webkitgtk-*/MiniBrowser"])
    display, xvfb = start_xvfb()
    home = os.path.join(scratch, "webkit-home")
    os.makedirs(home, exist_ok=True)
    # The service passes its environment on to the browser: its own display,
    # an empty home for its data, and the colour scheme through GTK's theme.
    environment = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config",
                       XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                       GTK_THEME="Adwaita:dark" if scheme == "dark" else "Adwaita")
    environment.pop("WAYLAND_DISPLAY", None)
    options = Options()
    options.binary_location = browser
    options.add_argument("--automation")
    # The driver's own start cannot be given an environment: its service is started here.
    service = Service(executable_path=driver_path, env=environment)
    try:
        service.start()
        driver = webdriver.Remote(command_executor=service.service_url, options=options)
        driver.file_detector = UselessFileDetector()  # the driver reads the files itself, from their paths
    except Exception:
        service.stop()
        xvfb.kill()
        raise

    def cleanup():
        service.stop()
        xvfb.kill()
        xvfb.wait()
    engine = SeleniumEngine("webkit", driver, service, cleanup)
    engine.set_size(1000, 900)
    return engine


FIREFOX_PREFERENCES = {
    # No connection of the browser's own.
    "app.update.auto": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.newtabpage.enabled": False,
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "",
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "media.gmp-manager.url": "",
    "media.gmp-gmpopenh264.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.trr.mode": 5,
    "services.settings.server": "data:,#remote-settings-off",
    "browser.download.useDownloadDir": True,
    # Focus as a window in front has it, though the headless one is in front of nothing.
    "focusmanager.testmode": True,
    "browser.tabs.warnOnClose": False,
    "dom.disable_open_during_load": False,
}


def to_local_value(value):
    """A Python value as BiDi's script arguments spell it."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [to_local_value(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[k, to_local_value(v)] for k, v in value.items()]}
    raise TypeError(f"no BiDi form for {value!r}")


def from_remote_value(remote):
    """A BiDi result as a Python value, as Selenium gives the same result from the other engines."""
    kind = remote["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return remote["value"]
    if kind == "number":
        value = remote["value"]
        if isinstance(value, str):
            return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}[value]
        return value
    if kind == "bigint":
        return int(remote["value"])
    if kind in ("array", "set", "nodelist", "htmlcollection"):
        return [from_remote_value(v) for v in remote.get("value", [])]
    if kind in ("object", "map"):
        result = {}
        for key, value in remote.get("value", []):
            result[key if isinstance(key, str) else from_remote_value(key)] = from_remote_value(value)
        return result
    if kind == "node":
        return {"sharedId": remote["sharedId"]}
    return {"type": kind}


class FirefoxEngine:
    """Firefox through WebDriver BiDi: commands and events over one WebSocket."""

    name = "firefox"
    chooses_folders = False  # input.setFiles refuses a folder

    def __init__(self, scratch, scheme):
        import websocket
        program = find_program("TROVANE_FIREFOX", ["firefox-esr", "firefox"])
        profile = os.path.join(scratch, "firefox-profile")
        os.makedirs(profile, exist_ok=True)
        preferences = dict(FIREFOX_PREFERENCES)
        preferences["layout.css.prefers-color-scheme.content-override"] = 0 if scheme == "dark" else 1
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as out:
            for key, value in preferences.items():
                out.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen(
            [program, "--headless", "--no-remote", "--profile", profile, "--remote-debugging-port=0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        address = queue.Queue()

        def read_errors():
            # Drained to the end, so that the browser never waits on a full pipe.
            for line in self.process.stderr:
                if "WebDriver BiDi listening on " in line:
                    address.put(line.split("listening on ", 1)[1].strip())
        threading.Thread(target=read_errors, daemon=True).start()
        try:
            url = address.get(timeout=START_TIMEOUT)
        except queue.Empty:
            self.process.kill()
            raise EngineMissing("Firefox did not open its WebDriver BiDi port") from None
        self.socket = websocket.create_connection(url + "/session", timeout=COMMAND_TIMEOUT,
                                                  suppress_origin=True)
        self.next_id = 1
        self.events = []
        self.command("session.new", {"capabilities": {"alwaysMatch": {"unhandledPromptBehavior": "dismiss"}}})
        self.command("session.subscribe", {"events": ["log.entryAdded", "network.beforeRequestSent"]})
        # The window Firefox opens with never takes the focus when headless,
        # so its page would never be focused: keys would neither show focus
        # rings nor press controls. A window of the session's own making does.
        first = self.command("browsingContext.getTree", {})["contexts"][0]["context"]
        self.context = self.command("browsingContext.create", {"type": "window"})["context"]
        self.command("browsingContext.close", {"context": first})
        self.set_size(1000, 900)

    def root_pid(self):
        """The browser's first process, under which its others run."""
        return self.process.pid

    def command(self, method, params):
        ident = self.next_id
        self.next_id += 1
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event":
                self.events.append(message)
            elif message.get("id") == ident:
                if message.get("type") == "error":
                    raise ScriptError(f"{method}: {message.get('error')}: {message.get('message')}")
                return message["result"]

    def open(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})
        self.command("browsingContext.activate", {"context": self.context})

    def _call(self, body, args, ownership="none"):
        result = self.command("script.callFunction", {
            "functionDeclaration": "async function () {\n" + body + "\n}",
            "awaitPromise": True, "target": {"context": self.context},
            "arguments": [to_local_value(a) for a in args], "resultOwnership": ownership,
            "userActivation": True})
        if result["type"] == "exception":
            details = result["exceptionDetails"]
            raise ScriptError(details.get("text") or json.dumps(details.get("exception")))
        return result["result"]

    def js(self, body, *args):
        return from_remote_value(self._call(body, args))

    def _element(self, selector, index=0):
        node = self._call("const e = document.querySelectorAll(arguments[0])[arguments[1]];"
                          " if (e) e.scrollIntoView({block: 'center'}); return e;", (selector, index))
        if node["type"] != "node":
            raise ScriptError(f"no element {selector} [{index}]")
        return {"sharedId": node["sharedId"]}

    def set_files(self, selector, paths):
        self.command("input.setFiles", {"context": self.context, "element": self._element(selector),
                                        "files": list(paths)})

    def click(self, selector, index=0, times=1):
        element = self._element(selector, index)
        self.command("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0, "origin": {"type": "element", "element": element}}]
            + [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}] * times}]})
        self.command("input.releaseActions", {"context": self.context})

    def double_click(self, selector, index=0):
        self.click(selector, index, times=2)

    def press(self, *keys):
        actions = []
        for key in keys:
            code = KEYS.get(key, key)
            for char in code:
                actions += [{"type": "keyDown", "value": char}, {"type": "keyUp", "value": char}]
        self.command("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def set_size(self, width, height):
        self.command("browsingContext.setViewport",
                     {"context": self.context, "viewport": {"width": width, "height": height}})

    def screenshot(self, path):
        data = self.command("browsingContext.captureScreenshot", {"context": self.context})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def _drain(self):
        # Events that came while no command was waiting.
        self.socket.settimeout(0.2)
        try:
            while True:
                message = json.loads(self.socket.recv())
                if message.get("type") == "event":
                    self.events.append(message)
        except Exception:  # noqa: BLE001  the socket's time-out: nothing more came
            pass
        finally:
            self.socket.settimeout(COMMAND_TIMEOUT)

    def requests(self):
        self._drain()
        return [e["params"]["request"]["url"] for e in self.events if e["method"] == "network.beforeRequestSent"]

    def console_errors(self):
        self._drain()
        return [e["params"].get("text") for e in self.events
                if e["method"] == "log.entryAdded" and e["params"].get("level") == "error"]

    def quit(self):
        try:
            self.command("session.end", {})
        except Exception:  # noqa: BLE001  a browser already gone ends as well
            pass
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start(name, scratch, scheme="light"):
    """A browser with a new empty profile in its own folder of scratch, in the given colour scheme."""
    folder = os.path.join(scratch, f"{name}-{scheme}-{time.monotonic_ns()}")
    os.makedirs(folder)
    if name == "chromium":
        return start_chromium(folder, scheme)
    if name == "firefox":
        return FirefoxEngine(folder, scheme)
    if name == "webkit":
        return start_webkit(folder, scheme)
    raise ValueError(f"no engine {name}")
