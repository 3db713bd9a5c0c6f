#!/usr/bin/env python3
"""The terminal display's colours in a real xterm under Xvfb, with the TERM=xterm
it sets by default, which claims 16 colours: an xterm that answers the colour
questions must be drawn with more than its 16 colours, and one whose colour
operations are switched off (it then answers none of them, as many terminals do)
must keep the 16. The demo is paused (Space) once it is going; the screenshots
are taken then, and Esc ends it.

  tests/terminal_colours_shown.py BINARY [answering|silent ...]

Exit code 77 (skipped) when xterm or the tools it needs are not there.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_pictures_shown import SKIP, Xvfb, need, rgb_of, wait_for  # noqa: E402

COLOURS_LINE = re.compile(rb"terminal colours: (\S+) \(([^)\n]*)\)")
# A colour counts as drawn where it covers at least this many pixels (a few odd
# pixels at the edges of glyphs do not count).
LEAST_PIXELS = 20


def distinct_colours(shot):
    """The colours of the screenshot, each with its count of pixels."""
    _, _, data = shot
    counts = {}
    for i in range(0, len(data), 3):
        key = data[i:i + 3]
        counts[key] = counts.get(key, 0) + 1
    return {c: n for c, n in counts.items() if n >= LEAST_PIXELS}


def run(binary, variant, workdir):
    """One run in xterm; returns (colours chosen, reason, exit code, screenshot
    path, colours in the screenshot)."""
    stats = os.path.join(workdir, f"{variant}.stats")
    status = os.path.join(workdir, f"{variant}.status")
    wrapper = os.path.join(workdir, f"{variant}.sh")
    with open(wrapper, "w") as f:
        f.write(f"""#!/bin/sh
cd {workdir}
echo "TERM=$TERM" >{stats}.term
"{binary}" --display=terminal --stats 2>{stats}
echo $? >{status}
sleep 30
""")
    os.chmod(wrapper, 0o755)
    display = Xvfb(workdir)
    command = ["xterm", "-bw", "0", "-b", "0", "-geometry", "100x40+0+0"]
    if variant == "silent":
        command += ["-xrm", "XTerm*allowColorOps: false"]
    env = dict(display.env, LANG="C.UTF-8", HOME=workdir)
    for name in ("TMUX", "STY", "COLORTERM", "TERM", "SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"):
        env.pop(name, None)
    terminal = subprocess.Popen(command + ["-e", wrapper], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        # Going: the status line's frame count is in xterm's title once frames are drawn.
        def going():
            title = subprocess.run(["xdotool", "search", "--name", "Umbralux - frame"], env=display.env,
                                   capture_output=True).stdout
            return bool(title.strip())

        if not wait_for(going, 60, 0.2):
            raise SystemExit(f"{variant}: the demo did not get going in xterm")
        # The answers have come and the picture has been redrawn well before this.
        wait_for(lambda: False, 3.0)
        display.key("space")
        wait_for(lambda: False, 1.5)
        shot = os.path.join(workdir, f"{variant}.png")
        display.screenshot(shot)
        display.key("Escape")
        wait_for(lambda: os.path.exists(status) and open(status).read().strip(), 20)
        code = open(status).read().strip() if os.path.exists(status) else "none"
        report = open(stats, "rb").read()
        term = open(stats + ".term").read().strip()
    finally:
        try:
            os.killpg(terminal.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        terminal.wait()
        display.close()
    match = COLOURS_LINE.search(report)
    chosen, reason = (match.group(1).decode(), match.group(2).decode()) if match else (None, report.decode())
    return chosen, reason, code, term, shot, distinct_colours(rgb_of(shot))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    variants = sys.argv[2:] or ["answering", "silent"]
    need("xterm", "Xvfb", "xdotool", "import", "convert", "identify")
    workdir = tempfile.mkdtemp(prefix="umbralux-colours-")
    os.chmod(workdir, 0o755)
    failures = []
    for variant in variants:
        chosen, reason, code, term, shot, colours = run(binary, variant, workdir)
        print(f"xterm {variant} ({term}): terminal colours {chosen} ({reason}); "
              f"{len(colours)} colours on the screen ({shot})")
        if code != "0":
            failures.append(f"{variant}: exit code {code}")
        if term != "TERM=xterm":
            failures.append(f"{variant}: xterm set {term}, not TERM=xterm")
        if variant == "answering":
            if chosen not in ("256", "truecolor") or "it has colour 255 of a palette" not in reason:
                failures.append(f"{variant}: chose {chosen} ({reason})")
            # The 16 colours and the black around the window are 17 at most.
            if len(colours) <= 17:
                failures.append(f"{variant}: only {len(colours)} colours on the screen ({shot})")
        else:
            if chosen != "16" or "no answer for colour 255 of a palette" not in reason:
                failures.append(f"{variant}: chose {chosen} ({reason})")
            if len(colours) > 17:
                failures.append(f"{variant}: {len(colours)} colours on the screen ({shot})")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
