#!/usr/bin/env python3
"""The terminal display's pictures in real terminals, as a user sees them: xterm
-ti vt340 under Xvfb, foot under a headless sway, kitty under Xvfb (with Mesa's
software OpenGL). The demo runs with --dump; once it is paused (Space), the
screenshot must hold the last frame, sampled at the picture's size, pixel for
pixel at the top left of the text area (sixel colours are whole percents, so they
may be 3 levels off; kitty's are exact). After Esc and the exit screen the picture
must be gone from the screen and the run must end with 0.

  tests/terminal_pictures_shown.py BINARY xterm|foot|kitty|kitty-ssh

kitty-ssh is kitty with SSH_CONNECTION set, as in a session over SSH: the pictures
then go through the terminal (zlib) rather than shared memory.

Exit code 77 (skipped) when the terminal or the tools it needs are not there.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PICTURE_LINE = re.compile(rb"terminal picture: (\w+), (\d+)x(\d+) pixels")


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: not installed:", " ".join(missing))
        sys.exit(SKIP)


def wait_for(predicate, seconds, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def wait_while_running(process, log, name, predicate, seconds, step=0.05):
    """wait_for(predicate), where a terminal (`process`, its standard error in the
    file `log`) that ends first fails at once, with what it wrote."""
    value = wait_for(lambda: predicate() or process.poll() is not None, seconds, step)
    if value is True and process.poll() is not None:
        value = predicate()
        if not value:
            with open(log, errors="replace") as f:
                said = f.read().strip()
            raise SystemExit(f"{name} ended with exit code {process.returncode} before the demo got going: "
                             f"{said or 'it wrote nothing'}")
    return value


def rgb_of(path, width=None, height=None):
    """The picture at `path` as 8-bit RGB: (width, height, bytes)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(data) == w * h * 3, (path, len(data), w, h)
    return w, h, data


def sampled(frame, width, height):
    """The 320x200 frame at width x height, each pixel the frame's under its centre."""
    _, _, data = frame
    columns = [(2 * x + 1) * 320 // (2 * width) for x in range(width)]
    out = bytearray(width * height * 3)
    for y in range(height):
        row = (2 * y + 1) * 200 // (2 * height)
        line = data[row * 960:(row + 1) * 960]
        at = y * width * 3
        for x, c in enumerate(columns):
            out[at:at + 3] = line[3 * c:3 * c + 3]
            at += 3
    return bytes(out)


def mismatches(shot, expected, width, height, ox, oy, tolerance, sample_step=1):
    sw, sh, data = shot
    if ox + width > sw or oy + height > sh:
        return width * height
    wrong = 0
    for y in range(0, height, sample_step):
        base = ((oy + y) * sw + ox) * 3
        row = data[base:base + width * 3]
        want = expected[y * width * 3:(y + 1) * width * 3]
        if row == want:
            continue
        for i in range(0, width * 3, 3 * sample_step):
            if (abs(row[i] - want[i]) > tolerance or abs(row[i + 1] - want[i + 1]) > tolerance
                    or abs(row[i + 2] - want[i + 2]) > tolerance):
                wrong += 1
    return wrong


class Xvfb:
    """A server of the test's own. -noreset: by default an X server resets itself
    whenever its last client leaves, and drops the connections that came in
    meanwhile, so a terminal starting while the test's own xdotool had just left
    was at times told that it could not open the display."""

    def __init__(self, workdir):
        read, write = os.pipe()
        with open(os.path.join(workdir, "Xvfb.log"), "a") as log:
            self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stderr=log,
                                            start_new_session=True)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def key(self, name):
        # XTEST input: xterm ignores keys sent as events to its window.
        subprocess.run(["xdotool", "mousemove", "40", "40", "key", name], env=self.env, check=False)

    def close(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()


class Sway:
    """A headless sway of the test's own (as nobody when the test runs as root:
    sway refuses root)."""

    def __init__(self, workdir):
        self.runtime = os.path.join(workdir, "run")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(workdir, "sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768\ndefault_border none\n")
        prefix = []
        if os.geteuid() == 0:
            os.chmod(workdir, 0o755)
            os.chown(self.runtime, 65534, 65534)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, HOME=workdir, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.log = open(os.path.join(workdir, "sway.log"), "w")
        self.process = subprocess.Popen(prefix + ["sway", "-c", config], env=env, stdout=self.log,
                                        stderr=self.log, stdin=subprocess.DEVNULL, start_new_session=True)

        def sockets():
            names = os.listdir(self.runtime)
            display = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (display[0], os.path.join(self.runtime, ipc[0])) if display and ipc else None

        found = wait_for(sockets, 10)
        if not found:
            raise SystemExit("sway did not start: " + open(os.path.join(workdir, "sway.log")).read()[-2000:])
        self.env = dict(env, WAYLAND_DISPLAY=found[0], SWAYSOCK=found[1])

    def screenshot(self, path):
        subprocess.run(["grim", path], env=self.env, check=True)

    def key(self, name):
        # A virtual keyboard that the compositor types into the focused window. It
        # may lose the first key after a keyboard comes: a lone Shift first, which
        # types nothing.
        subprocess.run(["wtype", "-k", "Shift_L", "-s", "300", "-k", name], env=self.env, check=False)

    def window(self):
        tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], env=self.env, capture_output=True,
                                         check=True).stdout)

        def walk(node):
            if node.get("app_id") == "foot":
                r, w = node["rect"], node["window_rect"]
                return r["x"] + w["x"], r["y"] + w["y"]
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None

        return walk(tree)

    def close(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()
        self.log.close()


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("xterm", "foot", "kitty", "kitty-ssh"):
        raise SystemExit(__doc__)
    binary, terminal = os.path.abspath(sys.argv[1]), sys.argv[2]
    over_ssh = terminal == "kitty-ssh"
    terminal = "kitty" if over_ssh else terminal
    need("convert", "identify", "python3")
    if terminal == "foot":
        need("foot", "sway", "swaymsg", "grim", "setpriv", "wtype")
    else:
        need(terminal, "Xvfb", "xdotool", "import")

    workdir = tempfile.mkdtemp(prefix="umbralux-pictures-")
    os.chmod(workdir, 0o755)
    dump = os.path.join(workdir, "dump")
    os.mkdir(dump)
    os.chmod(dump, 0o777)
    stats = os.path.join(workdir, "stats")
    status = os.path.join(workdir, "status")
    # The terminal runs the program through a wrapper that keeps its exit code and
    # then leaves the exit screen up.
    wrapper = os.path.join(workdir, "run.sh")
    with open(wrapper, "w") as f:
        f.write(f"""#!/bin/sh
cd {workdir}
"{binary}" --display=terminal --graphics=auto --stats --dump={dump} 2>{stats}
echo $? >{status}
sleep 30
""")
    os.chmod(wrapper, 0o755)
    display = None
    terminal_process = None
    failures = []
    try:
        if terminal == "foot":
            display = Sway(workdir)
            command = ["foot", "-o", "pad=0x0", "-o", "main.font=monospace:size=10", wrapper]
        elif terminal == "xterm":
            display = Xvfb(workdir)
            command = ["xterm", "-ti", "vt340", "-bw", "0", "-b", "0", "-geometry", "120x42+0+0", "-e", wrapper]
        else:
            display = Xvfb(workdir)
            command = ["kitty", "-o", "window_padding_width=0", "-o", "placement_strategy=top-left",
                       "-o", "remember_window_size=no", "-o", "initial_window_width=900",
                       "-o", "initial_window_height=700", wrapper]
        env = dict(display.env, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
        for name in ("TMUX", "STY", "COLORTERM"):
            env.pop(name, None)
        env["HOME"] = workdir
        for name in ("SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"):
            env.pop(name, None)
        if over_ssh:
            env["SSH_CONNECTION"] = "127.0.0.1 40000 127.0.0.1 22"
        terminal_log = os.path.join(workdir, f"{terminal}.log")
        with open(terminal_log, "w") as log:
            terminal_process = subprocess.Popen(command, env=env, stdout=log, stderr=log, start_new_session=True)

        def frames():
            return sorted(os.listdir(dump))

        if len(wait_while_running(terminal_process, terminal_log, terminal, lambda: len(frames()) >= 150 and frames(),
                                  60) or []) < 150:
            raise SystemExit(f"{terminal}: the demo did not get going: " + open(stats, "rb").read().decode(errors="replace"))
        def press(key):
            display.key({b" ": "space", b"\x1b": "Escape"}[key])

        press(b" ")
        # Paused: no new frames, and the picture catches up with the last one.
        wait_for(lambda: False, 1.0)
        paused = frames()
        wait_for(lambda: False, 1.0)
        if frames() != paused:
            failures.append(f"{terminal}: frames went on after Space ({len(paused)} then {len(frames())})")
        frame = rgb_of(os.path.join(dump, frames()[-1]))
        # Screenshots over 4 s of the pause, judged once --stats has said the
        # picture's size: one of them must show the frame exactly (a loaded machine
        # may take seconds to draw the last picture).
        shots = []
        for attempt in range(5):
            shot_path = os.path.join(workdir, f"paused-{attempt}.png")
            display.screenshot(shot_path)
            shots.append((shot_path, rgb_of(shot_path)))
            wait_for(lambda: False, 0.8)

        press(b"\x1b")  # ends the pause and the demo
        wait_for(lambda: os.path.exists(status) and open(status).read().strip(), 20)
        wait_for(lambda: False, 1.0)
        after_path = os.path.join(workdir, "after.png")
        display.screenshot(after_path)
        after = rgb_of(after_path)

        report = open(stats, "rb").read()
        match = PICTURE_LINE.search(report)
        code = open(status).read().strip() if os.path.exists(status) else "none"
        if code != "0":
            failures.append(f"{terminal}: exit code {code}: {report.decode(errors='replace')}")
        if not match:
            raise SystemExit(f"{terminal}: no picture was chosen: {report.decode(errors='replace')}")
        kind, width, height = match.group(1).decode(), int(match.group(2)), int(match.group(3))
        want_kind = "kitty" if terminal == "kitty" else "sixel"
        if kind != want_kind:
            failures.append(f"{terminal}: auto chose {kind}, not {want_kind}")
        if terminal == "kitty" and (b"through shared memory" in report) == over_ssh:
            failures.append(f"{terminal}: shared memory {'used over SSH' if over_ssh else 'not used on this machine'}")
        tolerance = 0 if kind == "kitty" else 3
        expected = sampled(frame, width, height)
        origins = [(0, 0)]
        if terminal == "foot":
            placed = display.window()
            origins = [placed] if placed else []
        # One of the screenshots must show the frame exactly.
        best = (width * height, None)
        shot_path = shots[0][0]
        for path, shot in shots:
            for ox, oy in origins:
                wrong = mismatches(shot, expected, width, height, ox, oy, tolerance)
                if wrong < best[0] or best[1] is None:
                    best, shot_path = (wrong, (ox, oy)), path
        line = report[match.start():].split(b"\n")[0].decode()
        print(f"{terminal}: {line}; at {best[1]}: {best[0]} of {width * height} pixels differ from {frames()[-1]}")
        if best[0] != 0:
            failures.append(f"{terminal}: {best[0]} pixels differ from the paused frame (screenshot {shot_path})")
        if best[1] is not None:
            left = width * height - mismatches(after, expected, width, height, best[1][0], best[1][1], tolerance)
            if left > width * height // 20:
                failures.append(f"{terminal}: {left} of the picture's pixels are still there after the exit "
                                f"(screenshot {after_path})")
    finally:
        if terminal_process is not None:
            try:
                os.killpg(terminal_process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            terminal_process.wait()
        if display is not None:
            display.close()
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
