#!/usr/bin/env python3
"""The terminal display's colours in a real xterm under Xvfb, with the TERM=xterm
it sets by default, which claims 16 colours: xterm as it comes (24-bit colour)
must be drawn in 24-bit colour, one with its direct colour switched off in 256
colours, both with colours that are none of its 16, and one whose colour
operations are switched off (it then answers none of the questions, as many
terminals do) must keep the 16. The demo is paused (Space) once it is going; the
screenshot is taken then, and Esc ends it.

  tests/terminal_colours_shown.py BINARY [answering|palette|silent ...]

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
from terminal_pictures_shown import SKIP, Xvfb, need, rgb_of, wait_for, wait_while_running  # noqa: E402

COLOURS_LINE = re.compile(rb"terminal colours: (\S+) \(([^)\n]*)\)")
# A colour counts as drawn where it covers at least this many pixels (a few odd
# pixels at the edges of glyphs do not count).
LEAST_PIXELS = 20
# xterm's 16 colours as it comes (red3, green3, yellow3, blue2, ..., gray90,
# gray50, ...), and the black around its window.
XTERM_16 = {bytes(c) for c in [
    (0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
    (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255)]}
# What each run must choose, and the resources it runs xterm with.
VARIANTS = {
    "answering": ("truecolor", []),
    "palette": ("256", ["-xrm", "XTerm*directColor: false"]),
    "silent": ("16", ["-xrm", "XTerm*allowColorOps: false"]),
}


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
    command = ["xterm", "-bw", "0", "-b", "0", "-geometry", "100x40+0+0"] + VARIANTS[variant][1]
    env = dict(display.env, LANG="C.UTF-8", HOME=workdir)
    for name in ("TMUX", "STY", "COLORTERM", "TERM", "SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"):
        env.pop(name, None)
    log = os.path.join(workdir, f"{variant}.xterm.log")
    with open(log, "w") as f:
        terminal = subprocess.Popen(command + ["-e", wrapper], env=env, stdout=f, stderr=f, start_new_session=True)
    try:
        # Going: the status line's frame count is in xterm's title once frames are drawn.
        def going():
            title = subprocess.run(["xdotool", "search", "--name", "Umbralux - frame"], env=display.env,
                                   capture_output=True).stdout
            return bool(title.strip())

        if not wait_while_running(terminal, log, f"{variant}: xterm", going, 60, 0.2):
            started = os.path.exists(stats + ".term")
            raise SystemExit(f"{variant}: the demo did not get going in xterm (its wrapper "
                             f"{'ran' if started else 'never ran'}; xterm wrote: "
                             f"{open(log, errors='replace').read().strip() or 'nothing'}; in {workdir})")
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
    variants = sys.argv[2:] or list(VARIANTS)
    if any(v not in VARIANTS for v in variants):
        raise SystemExit(__doc__)
    need("xterm", "Xvfb", "xdotool", "import", "convert", "identify")
    workdir = tempfile.mkdtemp(prefix="umbralux-colours-")
    os.chmod(workdir, 0o755)
    failures = []
    for variant in variants:
        chosen, reason, code, term, shot, colours = run(binary, variant, workdir)
        others = [c for c in colours if c not in XTERM_16]
        want = VARIANTS[variant][0]
        print(f"xterm {variant} ({term}): terminal colours {chosen} ({reason}); {len(colours)} colours on the "
              f"screen, {len(others)} of them none of xterm's 16 ({shot})")
        if code != "0":
            failures.append(f"{variant}: exit code {code}")
        if term != "TERM=xterm":
            failures.append(f"{variant}: xterm set {term}, not TERM=xterm")
        why = "no answer for colour 255 of a palette" if want == "16" else "it has colour 255 of a palette"
        if chosen != want or why not in reason:
            failures.append(f"{variant}: chose {chosen} ({reason}), not {want} ({why})")
        # The sky, the floor and the sphere's shades: several colours beyond the 16.
        if want != "16" and len(others) < 5:
            failures.append(f"{variant}: {len(others)} colours beyond xterm's 16 on the screen ({shot})")
        if want == "16" and others:
            failures.append(f"{variant}: {len(others)} colours beyond xterm's 16 on the screen ({shot})")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
