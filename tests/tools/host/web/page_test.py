#!/usr/bin/python3
"""The host's page in headless Chromium, end to end.

rfb-test-server serves a still desktop (its picture written as PNG, every
client input message logged as a line); `rfb-host --web` serves the page and
the module behind its loopback bridge; Chromium, driven through chromedriver,
is the browser. Checked:

  - RA2 (the 4.1 dialect): the connect form, the server's identity shown and
    accepted, the credentials asked with a user name, state 17; then the
    canvas, read back and in a screenshot, is the server's picture pixel for
    pixel; keys, a click, a move and the clipboard box reach the server as
    the right messages;
  - the password type (3.8): the credentials asked without a user name, the
    session plainly called unencrypted before it is accepted, state 17, the
    picture again; the status line in words with the desktop's name and
    size; in a 760x560 window the controls are one line and most of the
    height is the desktop's;
  - failures in words: wrong passwords said at the credentials prompt with
    their attempt, and the session's end after the last; a closed port, a
    server that refuses with its reason, and a connection cut (a FIN, a
    reset) in the handshake each end in their sentence, the numbers beside
    it, none of it cut at a 1000-px-wide window;
  - the page's life: a reload reconnects with the token the tab kept (the
    address bar shows none), its old session ends and a fresh one starts;
    closing the tab makes the server see its client go within a second;
  - a changing desktop (--frames: a known number of animated frames, then
    the last stays): while it animates the view is fitted to the window and
    the window resized; then the canvas, read back, is the last picture as
    the module scales it (image-compare --view, the project's plain
    arithmetic), and 1:1 again once the fit is off, read back and in a
    screenshot, with no frame message dropped;
  - the pointer where the screen shows it: in the 1:1 and the fitted views,
    at windows whose bar above the desktop is a fraction of a pixel high
    below and above one half (both asserted), at 1 and at 2 device pixels a
    CSS pixel (a second browser), the canvas' picture is found in a
    screenshot by its read-back pixels alone; a click at the first and the
    last whole CSS position inside the view pixels that show a chosen
    desktop pixel (the module's rule) reaches the server as exactly that
    pixel, one in a bar as the nearest edge;
  - refusals: a page with a wrong token, and a page from another loopback
    origin holding the right token, never get a socket, the host logs each,
    and no client reaches the server; a page with no token says what to
    open; the refusal's words wrap, whole, at a 1000-px-wide window; the
    right page still gets in after;
  - the token is in no message of the browser's console, though refused
    sockets write their addresses there.

Runs under Debian's own interpreter (the one that sees python3-selenium):
  page_test.py --host RFB-HOST --server RFB-TEST-SERVER --image-compare IMAGE-COMPARE
               --chromium CHROMIUM --chromedriver CHROMEDRIVER [--keep]
Everything started is stopped and every temporary file removed on the way
out (--keep leaves the work folder and names it). Exit status 0 when every
check holds; otherwise each failure is a line on stderr and the status is 1.
"""

import argparse
import base64
import contextlib
import http.server
import json
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# CI is a loaded two-core machine: waits are long, and end as soon as what
# they wait for is seen. All of them together stay within TOTAL seconds, so
# that everything is torn down before CTest's own limit (300 s) strikes.
START_TIMEOUT = 60
STEP_TIMEOUT = 60
TOTAL = 240
POLL = 0.05
DEADLINE = time.monotonic() + TOTAL

WIDTH, HEIGHT = 320, 240
PASSWORD = "page-test-pw"
USER = "ann"
URL_LINE = re.compile(r"^rfb-host: page at (http://127\.0\.0\.1:(\d+)/#([0-9a-f]{64}))$")
STATE_CONNECTED = 17
STATES_ENDED = (20, 21)
PASSWORD_ATTEMPTS = 3
# The browser's window as start_browser opens it.
WINDOW = (1280, 1024)


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=STEP_TIMEOUT):
    """Polls probe() until it gives something true, and returns that."""
    timeout = max(0, min(timeout, DEADLINE - time.monotonic()))
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


# ---- PNG, with the standard library only ---------------------------------

def read_png(data, limit=None):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG, or of its
    first `limit` rows (each row's filter needs the one above it, and a
    large screenshot takes seconds to unfilter here)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise Failure(f"PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    height = height if limit is None else min(limit, height)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise Failure(f"PNG row filter {kind}")
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        rgba = bytearray(width * height * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        rgba[3::4] = b"\xff" * (width * height)
        pixels = bytes(rgba)
    return width, height, pixels


def write_png(path, image):
    """Writes (width, height, RGBA bytes) as an 8-bit RGBA PNG."""
    width, height, pixels = image

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    rows = b"".join(b"\x00" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def crop(image, left, top, width, height):
    w, h, pixels = image
    if left < 0 or top < 0 or left + width > w or top + height > h:
        raise Failure(f"{width}x{height} at {left},{top} is not inside the {w}x{h} screenshot")
    return width, height, b"".join(
        pixels[((top + y) * w + left) * 4:((top + y) * w + left + width) * 4]
        for y in range(height))


def differences(expected, actual, channels=4):
    """'' when the pictures match in the first `channels` channels, else why."""
    (ew, eh, ep), (aw, ah, ap) = expected, actual
    if (ew, eh) != (aw, ah):
        return f"{aw}x{ah} instead of {ew}x{eh}"
    wrong, first = 0, None
    for i in range(0, len(ep), 4):
        if ep[i:i + channels] != ap[i:i + channels]:
            wrong += 1
            if first is None:
                first = (i // 4 % ew, i // 4 // ew, tuple(ep[i:i + 4]), tuple(ap[i:i + 4]))
    if not wrong:
        return ""
    x, y, e, a = first
    return f"{wrong} pixels differ, the first at {x},{y}: {a} instead of {e}"


# ---- Processes -------------------------------------------------------------

# Every program started, so that all are stopped whatever fails.
STARTED = []


class Program:
    """A child process whose output lines are kept (and written to files)."""

    def __init__(self, name, args, work):
        self.name = name
        self.lines = {"stdout": [], "stderr": []}
        self.lock = threading.Lock()
        try:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            cwd=work)
        except OSError as e:
            raise Failure(f"{name} did not start: {e}")
        STARTED.append(self)
        self.readers = [
            threading.Thread(target=self._read, args=(stream, kind, f"{work}/{name}.{kind}"),
                             daemon=True)
            for stream, kind in ((self.process.stdout, "stdout"), (self.process.stderr, "stderr"))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, kind, path):
        with open(path, "w", encoding="utf-8") as copy:
            for raw in stream:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                copy.write(line + "\n")
                copy.flush()
                with self.lock:
                    self.lines[kind].append(line)

    def output(self, kind=None):
        with self.lock:
            if kind:
                return list(self.lines[kind])
            return self.lines["stdout"] + self.lines["stderr"]

    def wait_for_line(self, what, pattern, kind=None):
        def probe():
            for line in self.output(kind):
                match = pattern.search(line)
                if match:
                    return match
            if self.process.poll() is not None:
                raise Failure(f"{self.name} ended (status {self.process.returncode}) before "
                              f"{what}; its output:\n  " + "\n  ".join(self.output()[-15:]))
            return None
        return wait_until(f"{what} from {self.name}", probe, START_TIMEOUT)

    def stop(self):
        """Asks it to stop (SIGTERM), then kills it if it will not; the status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for reader in self.readers:
            reader.join(timeout=10)
        return self.process.returncode


class TestServer:
    """rfb-test-server, still, on a free port; its picture and input lines."""

    def __init__(self, binary, work, name, security, version, extra=(), motion=("--still",)):
        self.png = f"{work}/{name}-frame.png"
        self.log = f"{work}/{name}-input.log"
        password_file = f"{work}/password"
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        self.program = Program(name, [
            binary, "--port", "0", *motion, "--geometry", f"{WIDTH}x{HEIGHT}",
            "--frame-out", self.png, "--log-input", self.log, "--version", version,
            "--security", security, "--password-file", password_file, *extra], work)
        match = self.program.wait_for_line("its listening line",
                                           re.compile(r"listening on 127\.0\.0\.1:(\d+)"),
                                           "stderr")
        self.port = int(match.group(1))

    def picture(self):
        with open(self.png, "rb") as f:
            return read_png(f.read())

    def input_lines(self):
        try:
            with open(self.log, encoding="ascii") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_input(self, what, line):
        wait_until(f"the server to log {what} ({line!r})", lambda: line in self.input_lines())

    def wait_for_sequence(self, what, wanted, prefix):
        """Waits for the wanted lines in this order among those with prefix;
        '' once they are there, else what is missing and what came."""
        def lines():
            return [line for line in self.input_lines() if line.startswith(prefix)]
        try:
            wait_until(what, lambda: not subsequence(wanted, lines()))
            return ""
        except Failure as e:
            return f"{e}: {subsequence(wanted, lines())}; the {prefix} lines: {lines()}"


class Host:
    """rfb-host --web with its key and known servers in the work folder, and
    any further options."""

    def __init__(self, binary, work, name, extra=()):
        self.program = Program(name, [
            binary, "--web", "--key-file", f"{work}/{name}-key",
            "--known-servers", f"{work}/{name}-known-servers", *extra], work)
        match = self.program.wait_for_line("the page's address", URL_LINE, "stdout")
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)

    def refusals(self):
        return [line for line in self.program.output() if "refused" in line]


# ---- The browser -------------------------------------------------------------

def start_browser(chromium, chromedriver, work, scale=1):
    """Headless Chromium with `scale` device pixels a CSS pixel."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in (
            "--headless=new",
            f"--user-data-dir={work}/profile-{scale}x",
            # Nothing leaves the machine: no background requests, and every
            # name but 127.0.0.1 fails to resolve.
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-default-apps", "--no-first-run",
            "--no-default-browser-check", "--metrics-recording-only",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            # sRGB, and a CSS pixel a whole number of device pixels, so
            # pictures compare byte for byte.
            f"--force-device-scale-factor={scale}", "--force-color-profile=srgb",
            "--window-size=1280,1024"):
        options.add_argument(argument)
    # The console, to be searched for the token.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if os.geteuid() == 0:
        # Chromium's sandbox cannot start as root (CI runs as root).
        options.add_argument("--no-sandbox")
    service = Service(executable_path=chromedriver, log_path=f"{work}/chromedriver-{scale}x.log")
    return webdriver.Chrome(service=service, options=options)


class Page:
    """The host's page in the browser, through its fixed ids and data hooks."""

    def __init__(self, driver):
        self.driver = driver

    def hook(self, name):
        return self.driver.execute_script(f"return document.body.dataset.{name} || '';")

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def shown(self, element_id):
        found = self.driver.find_elements(By.ID, element_id)
        return bool(found) and found[0].is_displayed()

    def status(self):
        found = self.driver.find_elements(By.ID, "status")
        return found[0].text if found else "(no #status)"

    def failure(self):
        """(sentence, numbers) of how the session ended, once the page says it."""
        return wait_until(
            f"the page to say how the session ended (state {self.hook('state')}, "
            f"status {self.status()!r})",
            lambda: self.shown("failure") and (self.by_id("failure-text").text,
                                               self.by_id("failure-numbers").text))

    def cut_text(self, element_ids):
        """'' when each element's text is whole in the window (wrapped, not
        clipped, not past an edge), else which is cut and how."""
        cut = self.driver.execute_script("""
            const cut = [];
            for (const id of arguments[0]) {
              const e = document.getElementById(id), r = e.getBoundingClientRect();
              if (e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight ||
                  r.left < 0 || r.right > innerWidth || r.bottom > innerHeight)
                cut.push(`#${id} (${e.scrollWidth}x${e.scrollHeight} in ` +
                         `${e.clientWidth}x${e.clientHeight} at ${r.left},${r.top})`);
            }
            return cut.join(', ');""", element_ids)
        return f"cut: {cut}" if cut else ""

    def resize(self, width, height):
        """Gives the page a window of width x height CSS pixels."""
        self.driver.set_window_size(width, height)
        inner = self.driver.execute_script("return [innerWidth, innerHeight];")
        self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
        wait_until(f"a {width}x{height} window", lambda: self.driver.execute_script(
            "return innerWidth === arguments[0] && innerHeight === arguments[1];",
            width, height))

    def wait_hook(self, name, value, timeout=STEP_TIMEOUT):
        wait_until(f"dataset.{name} == {value!r} (it is {self.hook(name)!r}; "
                   f"status {self.status()!r})",
                   lambda: self.hook(name) == value, timeout)

    def text_of(self, element_id):
        """The element's text, once it has some (a prompt may be filled
        after it is shown)."""
        return wait_until(f"text in #{element_id}", lambda: self.by_id(element_id).text.strip())

    def type_into(self, element_id, text):
        element = self.by_id(element_id)
        if element.tag_name.lower() not in ("input", "textarea"):
            element = element.find_element(By.CSS_SELECTOR, "input, textarea")
        element.clear()
        element.send_keys(text)

    def connect(self, port, quality):
        self.type_into("address", "127.0.0.1")
        self.type_into("port", str(port))
        self.driver.execute_script(
            "const q = document.getElementById('quality');"
            "q.value = arguments[0]; q.dispatchEvent(new Event('change'));", str(quality))
        self.by_id("connect").click()

    def answer_prompts(self, user):
        """Answers every prompt until state 17; what each prompt showed."""
        seen = {}

        def step():
            state = int(self.hook("state") or 0)
            if state == STATE_CONNECTED:
                return True
            if state in STATES_ENDED:
                raise Failure(f"the session ended in state {state} ({self.hook('stateName')}): "
                              f"{self.status()}")
            if self.shown("identity-prompt") and "identity" not in seen:
                seen["identity"] = self.text_of("identity-fingerprint")
                self.by_id("identity-accept").click()
            elif self.shown("credentials-prompt") and "credentials" not in seen:
                wants_user = self.shown("credentials-username")
                seen["credentials"] = {"user": wants_user}
                if wants_user:
                    self.type_into("credentials-username", user)
                self.type_into("credentials-password", PASSWORD)
                self.by_id("credentials-submit").click()
                # The fields are cleared once sent.
                wait_until("the password field to be cleared",
                           lambda: self.by_id("credentials-password")
                           .get_attribute("value") == "")
            elif self.shown("security-prompt") and "security" not in seen:
                seen["security"] = self.text_of("security-text")
                self.by_id("security-accept").click()
            return False

        wait_until("state 17 (Connected)", step)
        return seen

    def canvas_box(self):
        """The canvas' content box in viewport pixels, and its own size."""
        return self.driver.execute_script("""
            const c = document.getElementById('screen');
            c.scrollIntoView({block: 'center', inline: 'center'});
            const r = c.getBoundingClientRect(), s = getComputedStyle(c);
            return {x: r.left + c.clientLeft + parseFloat(s.paddingLeft),
                    y: r.top + c.clientTop + parseFloat(s.paddingTop),
                    cssWidth: c.clientWidth - parseFloat(s.paddingLeft)
                              - parseFloat(s.paddingRight),
                    cssHeight: c.clientHeight - parseFloat(s.paddingTop)
                               - parseFloat(s.paddingBottom),
                    width: c.width, height: c.height};""")

    def canvas_pixels(self):
        """(width, height, RGBA bytes) as getImageData reads the canvas."""
        box = self.canvas_box()
        data = self.driver.execute_script("""
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let text = '';
            for (let i = 0; i < d.length; i += 0x8000)
              text += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return btoa(text);""")
        return box["width"], box["height"], base64.b64decode(data)

    def canvas_screenshots(self):
        """The screenshot cut to the canvas; where the canvas starts between
        two pixels (a centred canvas), each way the browser may have snapped it."""
        box = self.canvas_box()
        if (box["cssWidth"], box["cssHeight"]) != (box["width"], box["height"]):
            raise Failure(f"the canvas is {box['width']}x{box['height']} but shown at "
                          f"{box['cssWidth']}x{box['cssHeight']} CSS pixels, not 1:1")
        shot = read_png(self.driver.get_screenshot_as_png())
        return [crop(shot, left, top, box["width"], box["height"])
                for left in sorted({math.floor(box["x"]), math.ceil(box["x"])})
                for top in sorted({math.floor(box["y"]), math.ceil(box["y"])})]

    def shown_canvas(self):
        """Where a screenshot shows the canvas' picture, found from the pixels
        alone: the canvas read back, each of its pixels a square of device
        pixels, matched exactly at device offsets near its box. (device
        pixels a canvas pixel, left, top) in device pixels, or None while no
        offset matches (a frame drawn between the read-back and the shot)."""
        scale = self.driver.execute_script("return devicePixelRatio;")
        box = self.canvas_box()
        if scale != int(scale) or (box["cssWidth"], box["cssHeight"]) != (box["width"],
                                                                         box["height"]):
            raise Failure(f"the canvas is {box['width']}x{box['height']} shown at "
                          f"{box['cssWidth']}x{box['cssHeight']} CSS pixels, at "
                          f"{scale} device pixels a CSS pixel")
        scale = int(scale)
        w, h, pixels = self.canvas_pixels()
        lefts = range(math.floor(box["x"] * scale) - 1, math.ceil(box["x"] * scale) + 2)
        tops = range(math.floor(box["y"] * scale) - 1, math.ceil(box["y"] * scale) + 2)
        shot_w, shot_h, shot = read_png(self.driver.get_screenshot_as_png(),
                                        tops[-1] + h * scale)
        rows = [b"".join(pixels[at:at + 4] * scale for at in range(y * w * 4, (y + 1) * w * 4, 4))
                for y in range(h)]

        def shows(left, top):
            if left < 0 or top < 0 or left + w * scale > shot_w or top + h * scale > shot_h:
                return False
            for y in range(h * scale):
                at = ((top + y) * shot_w + left) * 4
                if shot[at:at + w * scale * 4] != rows[y // scale]:
                    return False
            return True
        found = [(left, top) for top in tops for left in lefts if shows(left, top)]
        if len(found) > 1:
            raise Failure(f"the canvas' picture matches the screenshot at {found}")
        return (scale, *found[0]) if found else None

    def view_size(self):
        """The whole CSS pixels of the desktop's area, which a fitted view fills."""
        return self.driver.execute_script("""
            const v = document.getElementById('viewport'), r = v.getBoundingClientRect();
            return [Math.min(v.clientWidth, Math.floor(r.width)),
                    Math.min(v.clientHeight, Math.floor(r.height))];""")

    def pointer_to(self, x, y, click=False):
        """Moves the mouse to canvas pixel (x, y), and clicks there if asked.
        The pointer goes to whole CSS pixels: the first one inside the pixel,
        which may start between two when the page centres the canvas."""
        box = self.canvas_box()
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(math.ceil(box["x"] + x), math.ceil(box["y"] + y))
        if click:
            actions.pointer_action.click()
        actions.perform()


# ---- The checks --------------------------------------------------------------

def check(failures, what, problem):
    if problem:
        failures.append(f"{what}: {problem}")
        print(f"page_test: FAIL {what}: {problem}", file=sys.stderr)
    else:
        print(f"page_test: ok   {what}", file=sys.stderr)


def check_picture(page, server, failures, label):
    expected = server.picture()
    if expected[:2] != (WIDTH, HEIGHT):
        raise Failure(f"the server wrote a {expected[0]}x{expected[1]} picture")
    page.wait_hook("state", str(STATE_CONNECTED))
    wait_until("a frame drawn", lambda: int(page.hook("frames") or 0) >= 1)
    # The first frames may still be on their way: wait for the whole picture,
    # then say how far off it is if it never comes.
    last = [""]

    def same():
        last[0] = differences(expected, page.canvas_pixels())
        return not last[0]
    try:
        wait_until("the canvas to show the server's picture", same)
    except Failure as e:
        last[0] = f"{e}; last seen: {last[0]}"
    check(failures, f"{label}: the canvas read back equals --frame-out", last[0])
    shots = [differences(expected, shot, channels=3) for shot in page.canvas_screenshots()]
    check(failures, f"{label}: a screenshot of the canvas equals --frame-out",
          "" if "" in shots else " / ".join(shots))


def check_fitted(page, server, image_compare, work, failures, label):
    """The canvas fills the view and shows the server's picture as the module
    scales it there, by the project's plain reference arithmetic."""
    last = [""]

    def fitted():
        size = page.view_size()
        canvas = page.canvas_pixels()
        if [canvas[0], canvas[1]] != size:
            last[0] = f"the canvas is {canvas[0]}x{canvas[1]}, the view {size[0]}x{size[1]}"
            return False
        shown = f"{work}/{label}-fitted.png"
        write_png(shown, canvas)
        verdict = subprocess.run([image_compare, "--view", f"{canvas[0]}x{canvas[1]}",
                                  server.png, shown], capture_output=True, text=True)
        last[0] = (verdict.stdout + verdict.stderr).strip()
        return verdict.returncode == 0
    try:
        wait_until("the canvas to show the picture fitted to the view", fitted)
        last[0] = ""
    except Failure as e:
        last[0] = f"{e}; last seen: {last[0]}"
    check(failures, f"{label}: the canvas read back is the picture fitted to the view", last[0])


def leave(driver):
    """Closes the page (and with it the bridge's socket) before its host stops."""
    try:
        driver.get("about:blank")
    except WebDriverException:
        pass


def subsequence(wanted, lines):
    """'' when every wanted line comes in lines in this order, else the first missing."""
    at = 0
    for line in lines:
        if at < len(wanted) and line == wanted[at]:
            at += 1
    return "" if at == len(wanted) else f"no {wanted[at]!r} after the lines before it"


@contextlib.contextmanager
def session_page(driver, server, host, failures, label):
    """The host's page, open on its bridge, for a scenario's session. Once the
    scenario is done the page disconnects and the server sees the client go;
    whatever happened, the page is closed and both programs are stopped, and
    when all went well the host must have stopped cleanly."""
    try:
        page = Page(driver)
        driver.get(host.url)
        page.wait_hook("bridge", "open")
        yield page
        page.by_id("disconnect").click()
        server.wait_for_input("the client to go", "Client disconnected")
    finally:
        leave(driver)
        status = host.program.stop()
        server.program.stop()
    check(failures, f"{label}: rfb-host stops cleanly on SIGTERM",
          "" if status == 0 else f"status {status}")


def ra2_session(args, work, driver, failures):
    server = TestServer(args.server, work, "ra2-server", "ra2", "4.1", ("--user", USER))
    host = Host(args.host, work, "ra2-host")
    with session_page(driver, server, host, failures, "ra2") as page:
        check(failures, "ra2: state before connecting", "" if page.hook("state") == "0"
              else f"dataset.state is {page.hook('state')!r}")
        page.connect(server.port, quality=1)
        seen = page.answer_prompts(USER)
        check(failures, "ra2: the identity prompt shows a fingerprint",
              "" if seen.get("identity") else f"prompts seen: {seen}")
        check(failures, "ra2: the credentials prompt asks for a user name",
              "" if seen.get("credentials") == {"user": True} else f"prompts seen: {seen}")
        if "security" in seen:
            check(failures, "ra2: the security prompt gives the encryption's strength",
                  "" if re.search(r"\d+-bit encryption", seen["security"])
                  else f"it says {seen['security']!r}")
        # The session's own name for state 17.
        check(failures, "ra2: state name", "" if page.hook("stateName") == "StateConnected"
              else f"dataset.stateName is {page.hook('stateName')!r}")
        server.wait_for_input("the client", "Client connected")
        check_picture(page, server, failures, "ra2")

        # A click gives the canvas the focus, and the server the button.
        page.pointer_to(40, 30, click=True)
        check(failures, "ra2: a click on the canvas", server.wait_for_sequence(
            "the click", ["PointerEvent x=40 y=30 mask=0x01", "PointerEvent x=40 y=30 mask=0x00"],
            "PointerEvent"))
        page.pointer_to(200, 150)
        check(failures, "ra2: a move over the canvas", server.wait_for_sequence(
            "the move", ["PointerEvent x=40 y=30 mask=0x00", "PointerEvent x=200 y=150 mask=0x00"],
            "PointerEvent"))

        keys = ActionChains(driver)
        keys.send_keys("a")
        keys.key_down(Keys.SHIFT).send_keys("A").key_up(Keys.SHIFT)
        keys.send_keys(Keys.ENTER).send_keys(Keys.F1)
        keys.perform()
        check(failures, "ra2: a, Shift+A, Enter, F1 as key events", server.wait_for_sequence(
            "the keys", ["KeyEvent down=1 key=0x61", "KeyEvent down=0 key=0x61",
                         "KeyEvent down=1 key=0xffe1", "KeyEvent down=1 key=0x41",
                         "KeyEvent down=0 key=0x41", "KeyEvent down=0 key=0xffe1",
                         "KeyEvent down=1 key=0xff0d", "KeyEvent down=0 key=0xff0d",
                         "KeyEvent down=1 key=0xffbe", "KeyEvent down=0 key=0xffbe"],
            "KeyEvent"))
        key_lines = [line for line in server.input_lines() if line.startswith("KeyEvent")]
        presses = [line for line in key_lines if "down=1" in line]
        check(failures, "ra2: no other key pressed",
              "" if len(presses) == 5 else f"the key lines: {key_lines}")

        text = 'h\u00e9llo "w\u00f6rld" \u20ac'
        page.by_id("clipboard-panel").find_element(By.TAG_NAME, "summary").click()
        page.type_into("clipboard", text)
        page.by_id("clipboard-send").click()
        cut = wait_until("the clipboard text at the server", lambda: [
            line for line in server.input_lines() if line.startswith("ClientCutText ")])
        check(failures, "ra2: the clipboard box as ClientCutText",
              "" if json.loads(cut[-1][len("ClientCutText "):]) == text else f"{cut}")


def page_life(args, work, driver, failures):
    server = TestServer(args.server, work, "life-server", "password", "3.8")
    host = Host(args.host, work, "life-host")
    first = driver.current_window_handle
    try:
        page = Page(driver)
        driver.switch_to.new_window("tab")
        driver.get(host.url)
        page.wait_hook("bridge", "open")
        check(failures, "life: the token leaves the address bar",
              "" if host.token not in driver.current_url else f"the address is {driver.current_url}")
        page.connect(server.port, quality=0)
        page.answer_prompts(USER)
        server.wait_for_input("the client", "Client connected")

        def count(line):
            return server.input_lines().count(line)

        # A reload: the page's old instance goes with its session, and the
        # new page gets in with the token the tab kept.
        driver.refresh()
        page.wait_hook("bridge", "open")
        wait_until("the reloaded page's old session to end",
                   lambda: count("Client disconnected") == 1)
        check(failures, "life: a reloaded page starts idle", "" if page.hook("state") == "0"
              else f"dataset.state is {page.hook('state')!r}")
        page.connect(server.port, quality=0)
        page.answer_prompts(USER)
        wait_until("the second client", lambda: count("Client connected") == 2)
        wait_until("the reloaded page's first frame", lambda: int(page.hook("frames") or 0) >= 1)

        # Closing the tab ends the session at once, as in a browser.
        driver.close()
        closed = time.monotonic()
        driver.switch_to.window(first)
        wait_until("the server to see the closed tab's client go",
                   lambda: count("Client disconnected") == 2)
        took = time.monotonic() - closed
        check(failures, "life: closing the tab ends the session within a second",
              "" if took < 1.0 else f"it took {took:.2f} s")
        check_console(driver, failures, "life", [host.token])
    finally:
        if driver.current_window_handle != first:
            driver.close()
            driver.switch_to.window(first)
        leave(driver)
        host.program.stop()
        server.program.stop()


def check_console(driver, failures, label, secrets):
    """No console message since the last look holds one of the secrets."""
    messages = [entry.get("message", "") for entry in driver.get_log("browser")]
    leaks = [m for m in messages if any(secret in m for secret in secrets)]
    check(failures, f"{label}: the token is in no console message",
          "" if not leaks else f"{len(leaks)} do, the first: {leaks[0]!r}")


def password_session(args, work, driver, failures):
    server = TestServer(args.server, work, "pw-server", "password", "3.8")
    host = Host(args.host, work, "pw-host")
    with session_page(driver, server, host, failures, "password") as page:
        page.connect(server.port, quality=1)
        seen = page.answer_prompts(USER)
        check(failures, "password: no identity prompt",
              "" if "identity" not in seen else f"prompts seen: {seen}")
        check(failures, "password: the credentials prompt asks no user name",
              "" if seen.get("credentials") == {"user": False} else f"prompts seen: {seen}")
        plain = re.search(r"unencrypted|not encrypted", seen.get("security", ""), re.I)
        check(failures, "password: the session is called unencrypted before it goes on",
              "" if plain else f"prompts seen: {seen}")
        check_picture(page, server, failures, "password")
        check_status_and_layout(page, server, failures)


# Internal names (StateConnected, ...) that the status line never shows.
INTERNAL_NAME = re.compile(r"\bState[A-Z]|getError|getBearerError")


def check_status_and_layout(page, server, failures):
    """The connected page's status line in words, and its layout at 760x560."""
    words = f"Connected · 127.0.0.1:{server.port} · “RFB test desktop” {WIDTH}×{HEIGHT}"
    wait_until("the desktop's name in the status line", lambda: words in page.status())
    check(failures, "status: the state, the server and the desktop in words, no internal names",
          "" if page.status().startswith(words) and not INTERNAL_NAME.search(page.status())
          else f"status {page.status()!r}")
    title = page.by_id("status").get_attribute("title")
    check(failures, "status: the session's own name for the state kept for reports",
          "" if "StateConnected" in title else f"its title is {title!r}")
    try:
        page.resize(760, 560)
        box = page.driver.execute_script("""
            const v = document.getElementById('viewport').getBoundingClientRect();
            const controls = [...document.querySelectorAll(
                '#connect-form > *, #clipboard-panel > summary')]
              .filter((e) => e.getClientRects().length > 0)
              .map((e) => e.getBoundingClientRect())
              .map((r) => [r.top, r.bottom]);
            return {width: v.width, height: v.height, controls: controls};""")
        # Four fifths of the window's height at least: only the controls and
        # the status are above the desktop.
        check(failures, "layout: at 760x560 the desktop's area is at least 448 px high",
              "" if box["height"] >= 448 and box["width"] == 760
              else f"it is {box['width']}x{box['height']}")
        # One line: every control starts above where any of them ends.
        controls = box["controls"]
        check(failures, "layout: at 760x560 the connected page's controls are one line",
              "" if len(controls) >= 3 and max(t for t, _ in controls) < min(b for _, b in controls)
              else f"their tops and bottoms: {controls}")
        print(f"page_test: at 760x560 the desktop's area is {box['width']}x{box['height']}",
              file=sys.stderr)
    finally:
        page.driver.set_window_size(*WINDOW)


class FailingServer:
    """An RFB server spoken by hand on a free loopback port that fails every
    connection in its handshake: it sends its version and reads the
    client's, then refuses with `reason` (offering no security type), or,
    without one, cuts the connection with a FIN or a reset."""

    def __init__(self, reason="", reset=False):
        self.reason, self.reset = reason.encode(), reset
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(POLL)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            with connection:
                try:
                    connection.settimeout(STEP_TIMEOUT)
                    connection.sendall(b"RFB 003.008\n")
                    answer = b""
                    while len(answer) < 12:
                        chunk = connection.recv(12 - len(answer))
                        if not chunk:
                            break
                        answer += chunk
                    if self.reason:
                        connection.sendall(b"\0" + struct.pack(">I", len(self.reason)) +
                                           self.reason)
                    elif self.reset:
                        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                              struct.pack("ii", 1, 0))
                except OSError:
                    pass

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=10)
        self.listener.close()


def closed_port():
    """A loopback port that nothing listens on (it was free a moment ago)."""
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def failures_in_words(args, work, driver, failures):
    server = TestServer(args.server, work, "words-server", "password", "3.8")
    host = Host(args.host, work, "words-host")
    refusing = FailingServer(reason="Too many clients, try later")
    cut = FailingServer()
    reset = FailingServer(reset=True)
    page = Page(driver)
    try:
        page.resize(1000, 700)
        driver.get(host.url)
        page.wait_hook("bridge", "open")

        # Wrong passwords: each prompt after the first says the last one was
        # refused, and which attempt this is; then the session ends.
        page.connect(server.port, quality=0)
        notes, statuses = [], []

        def answer():
            if page.shown("security-prompt"):
                page.by_id("security-accept").click()
            elif page.shown("credentials-prompt"):
                note = page.by_id("credentials-note")
                notes.append(note.text if note.is_displayed() else "")
                statuses.append(page.status())
                page.type_into("credentials-password", "not-" + PASSWORD)
                page.by_id("credentials-submit").click()
            return len(notes) == PASSWORD_ATTEMPTS or page.hook("state") in ("20", "21")

        wait_until("three password prompts", answer)
        refused = [f"The server refused the password; this is attempt {n} of {PASSWORD_ATTEMPTS}."
                   for n in range(2, PASSWORD_ATTEMPTS + 1)]
        check(failures, "wrong password: the prompt says the last was refused, and the attempt",
              "" if notes == [""] + refused else f"the prompts said {notes}")
        check(failures, "wrong password: the status says what the session waits for",
              "" if statuses and all(s.startswith("Waiting for the password · ") for s in statuses)
              else f"statuses {statuses}")
        said = page.failure()
        check(failures, "wrong password: the session's end in words",
              "" if said == ("The server refused the password.", "(error 7, bearer 0)")
              else f"the page says {said}")

        port = closed_port()
        for what, where, sentence, numbers in (
                ("a closed port", port, f"Nothing is listening at 127.0.0.1:{port}.",
                 "(error 5, bearer 5)"),
                ("a refusing server", refusing.port,
                 "The server refused the connection: Too many clients, try later",
                 "(error 12, bearer 0)"),
                ("a connection cut in the handshake", cut.port,
                 "The connection was cut during the handshake.", "(error 9, bearer 6)"),
                ("a connection reset in the handshake", reset.port,
                 "The connection was cut during the handshake.", "(error 9, bearer 6)")):
            page.connect(where, quality=0)
            said = page.failure()
            check(failures, f"{what}: its sentence, the numbers beside it",
                  "" if said == (sentence, numbers) else f"the page says {said}")
            check(failures, f"{what}: the status says it failed, in words",
                  "" if page.status().startswith("Failed") and
                  not INTERNAL_NAME.search(page.status()) else f"status {page.status()!r}")
            check(failures, f"{what}: the words whole at a 1000-px-wide window",
                  page.cut_text(["status", "failure"]))
    finally:
        leave(driver)
        driver.set_window_size(*WINDOW)
        for failing in (refusing, cut, reset):
            failing.stop()
        host.program.stop()
        server.program.stop()


def changing_session(args, work, driver, failures):
    server = TestServer(args.server, work, "changing-server", "none", "3.8",
                        motion=("--frames", "90", "--fps", "30"))
    host = Host(args.host, work, "changing-host")
    with session_page(driver, server, host, failures, "changing") as page:
        page.connect(server.port, quality=1)
        page.answer_prompts(USER)
        # While the desktop changes: the view fitted to the window, then the
        # window made smaller.
        wait_until("a first frame", lambda: int(page.hook("frames") or 0) >= 1)
        page.by_id("fit").click()
        page.resize(800, 600)
        check_fitted(page, server, args.image_compare, work, failures, "changing")
        check(failures, "changing: the animation came as several frames",
              "" if int(page.hook("frames") or 0) >= 5 else f"{page.hook('frames')} drawn")
        page.by_id("fit").click()
        check_picture(page, server, failures, "changing, 1:1 again")
        check(failures, "changing: no frame message dropped",
              "" if page.hook("dropped") == "0" else f"{page.hook('dropped')} dropped")
    driver.set_window_size(*WINDOW)


def view_pixels_of(d, offset, picture, side):
    """The view pixels (along one axis) that show desktop pixel d when `side`
    desktop pixels are scaled into `picture` view pixels from `offset`: those
    whose centre falls inside d (none when d is averaged away)."""
    return [offset + c for c in range(picture)
            if 2 * d * picture <= (2 * c + 1) * side < 2 * (d + 1) * picture]


def whole_css_pixels(first, last, start, scale):
    """The first and the last whole CSS position inside view pixels
    first..last when the view's pixel 0 is shown from device pixel `start`,
    each view pixel `scale` device pixels wide."""
    low, high = start + scale * first, start + scale * (last + 1)
    return -(-low // scale), -(-high // scale) - 1


def pointer_positions(placement, chosen, shown):
    """Where to point to check a placement [x, y, width, height, W, H] of the
    desktop in the view that a screenshot shows as `shown` (Page.shown_canvas):
    (CSS x, CSS y, desktop x, desktop y, what) at the first and the last whole
    CSS position inside the view pixels that show each chosen desktop pixel
    (the module's rule, view_pixels_of), and one in each bar, where the
    picture's nearest edge is meant."""
    scale, left, top = shown
    x0, y0, pw, ph, W, H = placement
    positions = []
    for dx, dy in chosen:
        xs, ys = view_pixels_of(dx, x0, pw, W), view_pixels_of(dy, y0, ph, H)
        if not xs or not ys:
            continue
        (fx, lx), (fy, ly) = (whole_css_pixels(xs[0], xs[-1], left, scale),
                              whole_css_pixels(ys[0], ys[-1], top, scale))
        positions.append((fx, fy, dx, dy, "first"))
        if (lx, ly) != (fx, fy):
            positions.append((lx, ly, dx, dy, "last"))
    # The desktop pixels under the picture's middle row and column.
    middle_x, middle_y = (2 * (pw // 2) + 1) * W // (2 * pw), (2 * (ph // 2) + 1) * H // (2 * ph)
    if x0 > 0:  # the left bar, beside the middle row
        ys = view_pixels_of(middle_y, y0, ph, H)
        positions.append((whole_css_pixels(x0 // 2, x0 // 2, left, scale)[0],
                          whole_css_pixels(ys[0], ys[-1], top, scale)[0], 0, middle_y, "left bar"))
    if y0 > 0:  # the bar above, over the middle column
        xs = view_pixels_of(middle_x, x0, pw, W)
        positions.append((whole_css_pixels(xs[0], xs[-1], left, scale)[0],
                          whole_css_pixels(y0 // 2, y0 // 2, top, scale)[0], middle_x, 0, "top bar"))
    return positions


# The desktop pixels the pointer row points at: the corners, the middle,
# pixels in between.
POINTED = [(0, 0), (WIDTH - 1, HEIGHT - 1), (WIDTH // 2, HEIGHT // 2), (41, 17), (250, 201),
           (WIDTH - 1, 0), (7, 233)]
# Windows (CSS pixels) for the pointer row at each device scale factor: with
# the connected page's bar, heights of the bar with a fraction of a pixel
# below and above one half (asserted as it runs).
POINTER_WINDOWS = {1: ((1040, 640), (800, 600)), 2: ((510, 480), (600, 520))}


def point_as_shown(page, server, failures, label, fitted):
    """Points at the desktop pixels the screenshot shows (pointer_positions)
    in the view as it is, and checks that each click reaches the server as
    that pixel; gives the fraction of a pixel in the view's top (the bar's
    height). After each click, a right click in the canvas' middle closes
    its group of lines, so a click the canvas never got shows as such. The
    view may still change after a resize (scroll bars while the picture is
    larger than the window, a status line that wraps anew): clicks whose
    placement or canvas moved under them are made again."""
    def placed():
        """The placement of the picture the canvas shows and where the canvas
        is, once it is the view's; else None."""
        box = page.canvas_box()
        view = [int(n) for n in (page.hook("placement") or "0,0,0,0,0,0").split(",")]
        size = page.view_size() if fitted else [WIDTH, HEIGHT]
        if [box["width"], box["height"]] != size or view[4:] != [WIDTH, HEIGHT]:
            return None
        if not fitted and view[:4] != [0, 0, WIDTH, HEIGHT]:
            return None
        return view, box["x"], box["y"]

    # Settled: the same placement half a second apart (a smaller window
    # first shows scroll bars, and the view they leave).
    settled = [None]

    def steady():
        now, settled[0] = settled[0], placed()
        time.sleep(0.5)
        return now is not None and now == settled[0] == placed()
    wait_until(f"the desktop {'fitted to' if fitted else '1:1 in'} the window", steady)
    bar = page.driver.execute_script(
        "return document.getElementById('viewport').getBoundingClientRect().top;")

    def pointer_lines():
        return [line for line in server.input_lines() if line.startswith("PointerEvent")]
    problem = "the placement kept changing"
    for _ in range(3):
        where = wait_until("the desktop in the view", placed)
        placement = where[0]
        shown = wait_until("the canvas' picture in a screenshot", page.shown_canvas)
        positions = pointer_positions(placement, POINTED, shown)
        middle = [whole_css_pixels(n // 2, n // 2, at, shown[0])[0]
                  for n, at in ((placement[2], shown[1]), (placement[3], shown[2]))]
        before = len(pointer_lines())
        actions = ActionBuilder(page.driver, duration=0)
        for x, y, *_ in positions:
            actions.pointer_action.move_to_location(x, y).click()
            actions.pointer_action.move_to_location(*middle).context_click()
        actions.perform()
        wait_until(f"{len(positions)} clicks", lambda: sum(
            line.endswith("mask=0x04") for line in pointer_lines()[before:]) == len(positions))
        if placed() != where:
            print(f"page_test: the view went from {where} to {placed()} under the clicks; "
                  "clicking again", file=sys.stderr)
            continue
        groups = [[]]
        for line in pointer_lines()[before:]:
            if line.endswith("mask=0x04"):
                groups.append([])
            elif line.endswith("mask=0x01"):
                groups[-1].append(line[len("PointerEvent "):-len(" mask=0x01")])
        wrong = [f"{x},{y} ({what} of {dx},{dy}) sent {groups[i] or 'nothing'}"
                 for i, (x, y, dx, dy, what) in enumerate(positions)
                 if groups[i] != [f"x={dx} y={dy}"]]
        problem = "" if not wrong else (
            f"{len(wrong)} of {len(positions)} went elsewhere (placement {placement}, the "
            f"picture shown from device pixel {shown[1]},{shown[2]} at {shown[0]}x): " +
            "; ".join(wrong))
        break
    check(failures, f"pointer: {label}, the view's top at {bar:g}: each click reaches the "
          "desktop pixel shown under it", problem)
    return bar % 1


def pointer_as_shown(args, work, driver, failures):
    """The pointer lands on the desktop pixel the screen shows under it: in
    the 1:1 and the fitted views, at windows whose bar's height has a
    fraction below and above one half, at 1 and at 2 device pixels a CSS
    pixel (a second browser)."""
    covered = {}
    for scale in (1, 2):
        browser = driver if scale == 1 else start_browser(args.chromium, args.chromedriver, work,
                                                          scale)
        fractions = covered.setdefault(scale, set())
        try:
            server = TestServer(args.server, work, f"pointer-{scale}x-server", "none", "3.8")
            host = Host(args.host, work, f"pointer-{scale}x-host")
            with session_page(browser, server, host, failures, f"pointer at {scale}x") as page:
                page.connect(server.port, quality=1)
                page.answer_prompts(USER)
                wait_until("a first frame", lambda: int(page.hook("frames") or 0) >= 1)
                fitted = False
                for width, height in POINTER_WINDOWS[scale]:
                    page.resize(width, height)
                    for fit in (fitted, not fitted):
                        if fit != fitted:
                            page.by_id("fit").click()
                            fitted = fit
                        fractions.add(point_as_shown(
                            page, server, failures,
                            f"{scale}x, {width}x{height}, {'fitted' if fit else '1:1'}", fit))
                if fitted:
                    page.by_id("fit").click()
        finally:
            if browser is driver:
                driver.set_window_size(*WINDOW)
            else:
                browser.quit()
    check(failures, "pointer: views whose top is a fraction of a pixel below and above one "
          "half were both tried, at each scale",
          "" if all(any(0 < f < 0.5 for f in fractions) and any(f >= 0.5 for f in fractions)
                    for fractions in covered.values())
          else f"the fractions: {covered}")


class ForeignPage(http.server.BaseHTTPRequestHandler):
    """Serves, from its own loopback port, a page that opens the bridge's
    socket with the right token."""
    socket_url = ""
    token = ""

    def do_GET(self):
        body = f"""<!DOCTYPE html><html><body><script>
            let opened = false;
            const ws = new WebSocket({json.dumps(self.socket_url)},
                                     ['bridge', {json.dumps('token.' + self.token)}]);
            ws.onopen = () => {{ opened = true; document.body.dataset.ws = 'open'; }};
            ws.onclose = () => {{ if (!opened) document.body.dataset.ws = 'refused'; }};
            </script></body></html>""".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def refusals(args, work, driver, failures):
    server = TestServer(args.server, work, "refusal-server", "none", "3.8")
    host = Host(args.host, work, "refusal-host")
    foreign = None
    try:
        page = Page(driver)
        wrong = ("0" if host.token[0] != "0" else "1") + host.token[1:]
        driver.get(f"http://127.0.0.1:{host.port}/#{wrong}")
        page.wait_hook("bridge", "refused")
        check(failures, "wrong token: the page says it was refused, and what to open",
              "" if "refused" in page.status().lower() and "rfb-host --web printed" in page.status()
              else f"status {page.status()!r}")
        try:
            page.resize(1000, 700)
            check(failures, "wrong token: the refusal whole at a 1000-px-wide window",
                  page.cut_text(["status"]))
        finally:
            driver.set_window_size(*WINDOW)
        wait_until("the host to log the wrong token's refusal", lambda: host.refusals())
        # The refused page asks to connect anyway, where its form lets it:
        # nothing may reach the server.
        try:
            page.connect(server.port, quality=0)
        except WebDriverException:
            pass

        ForeignPage.socket_url = f"ws://127.0.0.1:{host.port}/bridge"
        ForeignPage.token = host.token
        foreign = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ForeignPage)
        threading.Thread(target=foreign.serve_forever, daemon=True).start()
        before = len(host.refusals())
        driver.get(f"http://127.0.0.1:{foreign.server_address[1]}/")
        wait_until("the foreign page's socket to be refused",
                   lambda: driver.execute_script("return document.body.dataset.ws || '';"))
        check(failures, "another origin with the right token: the socket never opens",
              "" if driver.execute_script("return document.body.dataset.ws;") == "refused"
              else "it opened")
        wait_until("the host to log the other origin's refusal",
                   lambda: len(host.refusals()) > before)

        # A fresh tab on the page's bare address has no token to show.
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(f"http://127.0.0.1:{host.port}/")
        page.wait_hook("bridge", "no-token")
        check(failures, "no token: the page says what to open",
              "" if "rfb-host --web printed" in page.status() else f"status {page.status()!r}")
        driver.close()
        driver.switch_to.window(first)

        # The refusals used nothing up: the right page still gets in.
        driver.get(host.url)
        page.wait_hook("bridge", "open")
        check_console(driver, failures, "refusals", [host.token, wrong])
        check(failures, "no client reached the server from a refused page",
              "" if "Client connected" not in server.input_lines()
              else f"the server's log: {server.input_lines()}")
    finally:
        leave(driver)
        if foreign:
            foreign.shutdown()
            foreign.server_close()
        host.program.stop()
        server.program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("host", "server", "image-compare", "chromium", "chromedriver"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    for name in ("host", "server", "image_compare", "chromium", "chromedriver"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    # Stopped from outside (CTest's time-out), it still tears everything down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("page_test: stopped"))
    work = tempfile.mkdtemp(prefix="page-test-")
    failures = []
    driver = None
    try:
        driver = start_browser(args.chromium, args.chromedriver, work)
        for scenario in (ra2_session, password_session, changing_session, pointer_as_shown,
                         failures_in_words, page_life, refusals):
            try:
                scenario(args, work, driver, failures)
            except (Failure, WebDriverException) as e:
                check(failures, scenario.__name__, str(e).strip() or type(e).__name__)
    except WebDriverException as e:
        failures.append(f"the browser: {e}")
        print(f"page_test: FAIL the browser did not start: {e}", file=sys.stderr)
    finally:
        if driver:
            try:
                driver.quit()
            except WebDriverException:
                pass
        for program in STARTED:
            program.stop()
        if args.keep or failures:
            print(f"page_test: the work folder (logs, pictures) is kept in {work}"
                  if args.keep else "page_test: the last lines of each log:", file=sys.stderr)
        if failures and not args.keep:
            for name in sorted(os.listdir(work)):
                if name.endswith((".stdout", ".stderr", ".log")):
                    with open(f"{work}/{name}", errors="replace") as f:
                        tail = f.read().splitlines()[-8:]
                    print(f"  -- {name}\n    " + "\n    ".join(tail), file=sys.stderr)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"page_test: {len(failures)} failed" if failures else "page_test: all passed",
          file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
