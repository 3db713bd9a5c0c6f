#!/usr/bin/env python3
"""The terminal display's colours as the terminal's answers decide them: the
program runs on a pseudo-terminal whose other end plays a terminal that answers
some of its questions (the status query always, the rest as each case says). For
each case the run must end with 0, say in --stats which colours it chose and why,
and draw with those colours once the answers are in, and never with more.

  tests/terminal_colour_answers.py BINARY
"""
import os
import re
import select
import sys
import time

import pty_terminal

COLUMNS, ROWS = 100, 40
STATUS_QUERY, STATUS_REPLY = b"\x1b[5n", b"\x1b[0n"
POSITION_QUERY, POSITION_REPLY = b"\x1b[6n", b"\x1b[1;1R"
PALETTE_QUERY = b"\x1b]4;255;?\x07"
PALETTE_REPLY = b"\x1b]4;255;rgb:eeee/eeee/eeee\x07"
SGR_QUERY = b"\x1bP$qm\x1b\\"
# What an xterm with 24-bit colour answers after the 24-bit background was set.
SGR_REPLY_24BIT = b"\x1bP1$r0;48:2::1:2:3m\x1b\\"
# The 24-bit background that the question sets, sent once, drawn with nothing.
PROBE_SGR = b"\x1b[48;2;1;2;3m"
# Each frame is drawn between these (synchronized output).
SYNC_BEGIN, SYNC_END = b"\x1b[?2026h", b"\x1b[?2026l"
COLOURS_LINE = re.compile(rb"terminal colours: (\S+) \(([^)\n]*)\)")
SGR = re.compile(rb"\x1b\[([0-9;:]*)m")


def run(binary, term, answers, extra=(), seconds=2.5, read_size=65536, lag=0.0):
    """One run with TERM=`term`; `answers` is the set of questions the terminal
    answers besides the status and position queries ("palette", "sgr"; "silent":
    none, not even those). The
    terminal reads at most `read_size` bytes every 10 ms, and its answers take
    `lag` seconds to come back."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY")}
    env.update(TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    # The cells, without the start-up questions about pictures unless asked for.
    graphics = [] if any(a.startswith("--graphics=") for a in extra) else ["--graphics=cells"]
    child, master, stats_r = pty_terminal.start(
        [binary, "--display=terminal", "--stats"] + graphics + list(extra), env, ROWS, COLUMNS)
    start = time.monotonic()
    seen = bytearray()
    scanned = 0  # where the search for questions goes on from
    answered_at = None  # where the output stood when the last colour answer went back
    stats = b""
    esc_sent = False
    on_their_way = []  # (when due, bytes) of answers sent back
    while True:
        now = time.monotonic()
        if not esc_sent and now - start >= seconds:
            os.write(master, b"\x1b")
            esc_sent = True
        if now - start > 30:
            child.kill()
            raise SystemExit(f"TERM={term} {sorted(answers)}: the program did not end within 30 s")
        while on_their_way and on_their_way[0][0] <= now and child.poll() is None:
            os.write(master, on_their_way.pop(0)[1])
        ready, _, _ = select.select([master, stats_r], [], [], 0.01)
        if read_size < 65536:
            time.sleep(0.01)
        if stats_r in ready:
            stats += os.read(stats_r, 65536)
        if master not in ready:
            if child.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, read_size)
        except OSError:  # EIO: the program has ended and everything is read
            break
        seen += chunk
        # Answers in the order of the questions, each question found once, even
        # when it was split between reads.
        reply = b""
        while True:
            found = [(seen.find(q, scanned), q) for q in (STATUS_QUERY, POSITION_QUERY, PALETTE_QUERY, SGR_QUERY)]
            found = [(at, q) for at, q in found if at >= 0]
            if not found:
                break
            at, question = min(found)
            scanned = at + len(question)
            if "silent" in answers:
                continue
            if question == STATUS_QUERY:
                reply += STATUS_REPLY
            elif question == POSITION_QUERY:
                reply += POSITION_REPLY
            elif question == PALETTE_QUERY and "palette" in answers:
                reply += PALETTE_REPLY
                answered_at = len(seen)
            elif question == SGR_QUERY and "sgr" in answers:
                reply += SGR_REPLY_24BIT
                answered_at = len(seen)
        scanned = max(scanned, len(seen) - 16)
        if reply:
            on_their_way.append((time.monotonic() + lag, reply))
    child.wait()
    stats += pty_terminal.read_to_end(stats_r)
    os.close(master)
    return child.returncode, bytes(seen), answered_at, stats.decode(errors="replace")


def colours_used(output):
    """How many SGR settings of each kind `output` holds: 24-bit, 256-colour and the
    16 colours' own codes (30-37, 40-47, 90-97, 100-107)."""
    used = {"truecolor": 0, "256": 0, "16": 0}
    for match in SGR.finditer(output.replace(PROBE_SGR, b"")):
        fields = re.split(rb"[;:]", match.group(1))
        i = 0
        while i < len(fields):
            f = fields[i]
            if f in (b"38", b"48") and i + 1 < len(fields):
                used["truecolor" if fields[i + 1] == b"2" else "256"] += 1
                i += 5 if fields[i + 1] == b"2" else 3
                continue
            if f and (30 <= int(f) <= 37 or 40 <= int(f) <= 47 or 90 <= int(f) <= 97 or 100 <= int(f) <= 107):
                used["16"] += 1
            i += 1
    return used


# TERM, the questions answered, extra options; the colours chosen, what the reason
# must say, whether the palette question may be asked at all.
CASES = [
    ("xterm", set(), (), "16", "no answer for colour 255 of a palette", True),
    # A terminal that answers none of the start-up questions is asked nothing
    # about its colours.
    ("xterm", {"silent"}, ("--graphics=auto",), "16", "not asked: no answer to the start-up questions", False),
    ("xterm-256color", {"silent"}, ("--graphics=auto",), "256", "not asked: no answer to the start-up questions",
     False),
    ("xterm", {"palette"}, (), "256", "it has colour 255 of a palette; no 24-bit colour", True),
    ("xterm", {"palette", "sgr"}, (), "truecolor", "it has colour 255 of a palette; it keeps a 24-bit colour", True),
    # Over a slow link with a long way back, where frames go out in pieces with
    # answers between.
    ("xterm", {"palette", "sgr"}, (), "truecolor", "it has colour 255 of a palette; it keeps a 24-bit colour", True,
     (400, 0.3)),
    # A 24-bit answer alone is not asked for before the palette has answered.
    ("xterm", {"sgr"}, (), "16", "no answer for colour 255 of a palette", True),
    ("xterm-256color", {"sgr"}, (), "truecolor", "it keeps a 24-bit colour", False),
    # The Linux console is not asked; --colors is not overridden.
    ("linux", {"palette", "sgr"}, (), "16", "TERM=linux", False),
    ("xterm", {"palette", "sgr"}, ("--colors=16",), "16", "--colors=16", False),
    ("xterm", {"palette", "sgr"}, ("--colors=256",), "256", "--colors=256", False),
]


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    binary = sys.argv[1]
    failures = []
    for term, answers, extra, want, why, may_ask, *slow in CASES:
        name = f"TERM={term} answering {'+'.join(sorted(answers)) or 'nothing'} {' '.join(extra)}".strip()
        link = slow[0] if slow else (65536, 0.0)
        if slow:
            name += f" at {link[0] * 100 // 1000} KB/s, answers {link[1]:.1f} s late"
        code, output, answered_at, stats = run(binary, term, answers, extra, read_size=link[0], lag=link[1])
        match = COLOURS_LINE.search(stats.encode())
        chosen, reason = (match.group(1).decode(), match.group(2).decode()) if match else (None, "")
        # What was drawn after the answers that decided (all of it when none did).
        after = output[answered_at or 0:]
        used = colours_used(after)
        print(f"{name}: {chosen} ({reason}); drawn after the answers: {used}")
        if code != 0:
            failures.append(f"{name}: exit code {code}: {stats}")
        if chosen != want or why not in reason:
            failures.append(f"{name}: chose {chosen} ({reason}), not {want} ({why})")
        if used[want] < 100:
            failures.append(f"{name}: only {used[want]} settings in {want} colours")
        for more in ("truecolor", "256", "16")[:("truecolor", "256", "16").index(want)]:
            if used[more] > 0:
                failures.append(f"{name}: {used[more]} settings in {more} colours")
        if not may_ask and PALETTE_QUERY in output:
            failures.append(f"{name}: the palette question was asked")
        if "silent" in answers and SGR_QUERY in output:
            failures.append(f"{name}: the 24-bit question was asked")
        # The questions set colours of their own: never inside a frame.
        for question in (PALETTE_QUERY, PROBE_SGR):
            at = output.find(question)
            while at >= 0:
                if output.rfind(SYNC_BEGIN, 0, at) > output.rfind(SYNC_END, 0, at):
                    failures.append(f"{name}: a colour question inside a frame, at byte {at}")
                at = output.find(question, at + 1)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
