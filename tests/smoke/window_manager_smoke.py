#!/usr/bin/env python3
"""The real program under a real X server with a window manager.

Starts Xvfb on a free display (from :100 upward) and openbox on it, runs the
program on a copy of the Contacts example, and drives it the way a person
does, with real key presses (XTest, through xdotool): the database window
opens, F5 switches it to layout design, F4 to the search view.  After each
step the program must show exactly one top-level window, its main window,
decorated by the window manager: rulers, toolboxes and the other panes live
inside it.  A picture of the screen after each step is saved in the output
folder (open.png, design.png, search.png, choices.png).  Last, File >
Choices... opened by its access keys must be the active window.

    window_manager_smoke.py --program build/shell/quillbase --out build/smoke

Exits 0 when every step passed, 1 with the reason otherwise (a missing
Xvfb, openbox, xdotool or xwininfo too: scripts/deps.sh installs them).
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN = (1280, 1024)


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, seconds=10.0, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(step)


class Display:
    """Xvfb on the first free display number from 100, with its frame buffer
    kept as a file in `folder`, and openbox managing it.

    Xvfb writes the display number to a pipe once it accepts connections
    (-displayfd), or ends without writing it when another server holds the
    number: no polling for sockets, and two runs never share a display."""

    def __init__(self, folder):
        self.folder = folder
        self.server = None
        self.manager = None
        for number in range(100, 200):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            ready_read, ready_write = os.pipe()
            server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % SCREEN, "-fbdir", folder,
                 "-nolisten", "tcp", "-displayfd", str(ready_write)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(ready_write,))
            os.close(ready_write)
            with os.fdopen(ready_read) as ready:
                answer = ready.readline().strip()  # empty: the server ended
            if answer == str(number) and server.poll() is None:
                self.server = server
                self.name = ":%d" % number
                break
            # Another run took the number first: the next one.
            if server.poll() is None:
                server.kill()
            server.wait()
        if not self.server:
            fail("no free X display between :100 and :199")
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root"]))

    def run(self, command, seconds=10):
        try:
            return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=seconds).stdout
        except subprocess.TimeoutExpired:
            fail("%s did not finish within %d seconds" % (" ".join(command), seconds))

    def close(self):
        for process in (self.manager, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def screen(self):
        """The frame buffer, as bytes of the XWD file Xvfb keeps."""
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as f:
            return f.read()

    def save_png(self, path):
        data = self.screen()
        header = struct.unpack(">25I", data[:100])
        header_size, width, height, byte_order, bpp, line, colours = (
            header[0], header[4], header[5], header[7], header[11], header[12], header[19])
        if bpp != 32:
            fail("unexpected frame buffer depth %d" % bpp)
        start = header_size + 12 * colours
        rows = []
        for y in range(height):
            px = data[start + y * line:start + y * line + 4 * width]
            rgb = bytearray(3 * width)
            if byte_order == 0:  # B, G, R, unused
                rgb[0::3], rgb[1::3], rgb[2::3] = px[2::4], px[1::4], px[0::4]
            else:                # unused, R, G, B
                rgb[0::3], rgb[1::3], rgb[2::3] = px[1::4], px[2::4], px[3::4]
            rows.append(b"\0" + bytes(rgb))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def top_level_windows(display, pid, program_class="quillbase"):
    """The program's windows that the window manager shows as windows of
    their own: mapped, not override-redirect (menus, tool tips), and
    carrying the program's process id.  (window id, title) pairs."""
    tree = display.run(["xwininfo", "-root", "-tree"])
    found = []
    for line in tree.splitlines():
        words = line.split()
        # Top-level windows carry the program's class: ("quillbase" "quillbase").
        if not words or not words[0].startswith("0x") or '("%s" ' % program_class not in line:
            continue
        window = words[0]
        info = display.run(["xwininfo", "-id", window])
        if "Map State: IsViewable" not in info or "Override Redirect State: yes" in info:
            continue
        properties = display.run(["xprop", "-id", window, "_NET_WM_PID", "_NET_WM_NAME"])
        if "_NET_WM_PID(CARDINAL) = %d" % pid not in properties:
            continue
        title = ""
        for p in properties.splitlines():
            if p.startswith("_NET_WM_NAME"):
                title = p.split("=", 1)[1].strip()
        found.append((window, title))
    return found


def bare_area_pixels(screen):
    """Pixels of the window area's own dark grey (128, 128, 128) below the
    main window's menu bar and tool bar: none when a maximised database
    window fills the area."""
    header = struct.unpack(">25I", screen[:100])
    header_size, width, height, bpp, line, colours = (
        header[0], header[4], header[5], header[11], header[12], header[19])
    if bpp != 32:
        fail("unexpected frame buffer depth %d" % bpp)
    start = header_size + 12 * colours
    count = 0
    for y in range(120, height - 40, 2):
        row = screen[start + y * line:start + y * line + 4 * width]
        for x in range(0, width, 2):
            # B, G, R, unused or unused, R, G, B: the middle two are G and
            # one of B and R either way.
            px = row[4 * x:4 * x + 4]
            if px[1] == 128 and px[2] == 128 and (px[0] == 128 or px[3] == 128):
                count += 4
    return count


def active_title(display):
    """The title of the window the window manager has made active ("" none)."""
    words = display.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).split()
    if not words or not words[-1].startswith("0x") or int(words[-1], 16) == 0:
        return ""
    for line in display.run(["xprop", "-id", words[-1], "_NET_WM_NAME"]).splitlines():
        if "=" in line:
            return line.split("=", 1)[1].strip().strip('"')
    return ""


def settled(display, seconds=0.4):
    """Waits until the screen stays the same for a while; returns it."""
    last = display.screen()
    still_since = time.monotonic()
    deadline = time.monotonic() + 15
    while time.monotonic() - still_since < seconds:
        if time.monotonic() > deadline:
            break
        time.sleep(0.1)
        now = display.screen()
        if now != last:
            last = now
            still_since = time.monotonic()
    return last


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the quillbase program")
    parser.add_argument("--database", required=True, help="a database file; a copy is opened")
    parser.add_argument("--out", required=True, help="the folder for the pictures")
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop"):
        if not shutil.which(tool):
            fail("%s is not installed (scripts/deps.sh installs it)" % tool)
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="qb-wm-smoke-")
    display = None
    program = None
    try:
        display = Display(work)
        print("display %s with its window manager (%.1f s)" % (display.name, time.monotonic() - started))
        database = os.path.join(work, "Contacts.qb1")
        shutil.copyfile(args.database, database)
        # A profile of its own, and no session bus or accessibility bridge
        # to wait for on a machine without a desktop.
        env = dict(display.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=work, HOME=work, DBUS_SESSION_BUS_ADDRESS="disabled:", QT_ACCESSIBILITY="0",
                   NO_AT_BRIDGE="1")
        # Its output goes to a file: a pipe nobody reads would stop it once full.
        output = os.path.join(work, "program.log")
        with open(output, "wb") as log:
            program = subprocess.Popen([os.path.abspath(args.program), database], env=env, cwd=work,
                                       stdout=log, stderr=subprocess.STDOUT)

        def main_window():
            if program.poll() is not None:
                with open(output, errors="replace") as log:
                    fail("the program ended with status %d:\n%s" % (program.returncode, log.read()))
            return [w for w in top_level_windows(display, program.pid) if "Contacts" in w[1]]

        window = wait_for("the main window showing the database", main_window, seconds=30)[0][0]
        # The window manager gives it the focus, as a click on it would.
        display.run(["xdotool", "windowactivate", "--sync", window])

        def step(name, keys):
            before = settled(display)
            if keys:
                display.run(["xdotool", "key", "--clearmodifiers", keys])
                wait_for("the screen to change after " + keys, lambda: display.screen() != before)
            settled(display)
            windows = top_level_windows(display, program.pid)
            display.save_png(os.path.join(args.out, name + ".png"))
            if len(windows) != 1:
                fail("after %s the program shows %d top-level windows, not one: %s"
                     % (name, len(windows), ", ".join("%s %s" % w for w in windows)))
            print("%s: one top-level window, %s (%.1f s)" % (name, windows[0][1], time.monotonic() - started))

        step("open", None)
        # The database window fills the main window's maximised frame: no
        # bare stretch of the window area's dark grey beside or below it.
        bare = bare_area_pixels(display.screen())
        if bare > 2000:
            fail("the database window leaves %d pixels of its area bare (open.png)" % bare)
        step("design", "F5")
        step("search", "F4")
        # A box the person opens is the active window, which its keys reach:
        # File > Choices... by its access keys.
        before = settled(display)
        display.run(["xdotool", "key", "--clearmodifiers", "alt+f"])
        wait_for("the File menu", lambda: display.screen() != before, seconds=5)
        settled(display)
        display.run(["xdotool", "key", "--clearmodifiers", "h"])
        wait_for("the Choices box as the active window", lambda: active_title(display) == "Choices")
        settled(display)
        display.save_png(os.path.join(args.out, "choices.png"))
        print("choices: the active window (%.1f s)" % (time.monotonic() - started))
        return 0
    finally:
        if program and program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(5)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
