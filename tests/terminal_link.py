#!/usr/bin/env python3
"""The terminal display over a slow link: the program runs on a pseudo-terminal
whose other end is read at a fixed rate, as a slow SSH connection drains it. The
reader answers the status query (ESC [ 5 n) once every byte before it has been
read, as a terminal answers when it has drawn them.

Between the pseudo-terminal and that reader there may be a relay, as a terminal
multiplexer or an SSH connection is: it takes from the program's pseudo-terminal
whatever fits its 4 KB buffer, at once, and writes it into a second
pseudo-terminal, whose other end is read at the link's rate. What the relay and the
second terminal hold, the program can no longer take back.

For each link it prints the frames the demo ran in its 5 seconds (from --stats),
the frames that reached the terminal, the bytes that did, and the time from Esc
(written into the terminal's input) to the exit screen's "Contact Info:" line
reaching the terminal, to the end of the program and to the last byte reaching the
terminal.

  tests/terminal_link.py BINARY            measure and check, as CTest runs it
  tests/terminal_link.py BINARY --report   measure and print the README's table
  tests/terminal_link.py BINARY --checking-build
                                           check all but the demo's own pace, for a
                                           build made to find faults (the sanitizers'),
                                           not to keep real time
Extra arguments after -- go to the program (for example -- --colors=truecolor, or
-- --graphics=sixel for pictures of 640 x 480).
"""
import os
import re
import select
import sys
import termios
import time

import pty_terminal

COLUMNS, ROWS = 120, 40
RUN_SECONDS = 5.0
REFRESH_HZ = 70.086
SYNC_BEGIN = b"\x1b[?2026h"
STATUS_QUERY = b"\x1b[5n"
STATUS_REPLY = b"\x1b[0n"
POSITION_QUERY = b"\x1b[6n"
POSITION_REPLY = b"\x1b[1;1R"
# The 24-bit colour query: what SGR is set (DECRQSS), after 48;2;1;2;3 was set.
COLOUR_QUERY = b"\x1bP$qm\x1b\\"
COLOUR_REPLY = b"\x1bP1$r48:2:1:2:3m\x1b\\"
TRUECOLOUR_SGR = b"\x1b[48;2;"
# How the program leaves the picture: CAN, then the end of synchronized output.
LEAVE = b"\x18\x1b[?2026l"


def run(binary, rate, extra, seconds=RUN_SECONDS, answers="status", relay=0):
    """One run at `rate` bytes a second (None: as fast as the reader can), through a
    relay that buffers `relay` bytes (0: none). The reader answers as a terminal:
    "status" the status and position queries, "truecolor" those and the 24-bit
    colour query too, "none" nothing at all."""
    # For pictures (--graphics=sixel or kitty) the terminal tells its size in
    # pixels too: cells of 8 x 13, so that the picture is 640 x 480.
    pixels = (COLUMNS * 8, ROWS * 13) if any(a.startswith("--graphics=") for a in extra) else (0, 0)
    env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "DISPLAY", "WAYLAND_DISPLAY")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    child, master, stats_r = pty_terminal.start(
        [binary, "--display=terminal", "--stats"] + extra, env, ROWS, COLUMNS, pixels)
    os.set_blocking(master, False)

    start = time.monotonic()
    esc_at = None
    exited_at = None
    last_byte_at = start
    allowance = 0.0
    last_tick = start
    seen = bytearray()   # everything read, for counting
    tail = b""           # the end of what was read, to find markers split across reads
    frames = 0
    queries = 0
    held = bytearray()   # what the relay holds
    relayed = 0          # the bytes the relay has taken from the program
    ahead_of_leaving = None  # what the relay and the link held when the way out left the program
    if relay:
        relay_master, relay_slave = os.openpty()
        attributes = termios.tcgetattr(relay_slave)
        attributes[1] &= ~termios.OPOST  # passed on as it comes
        attributes[3] &= ~(termios.ICANON | termios.ECHO)
        termios.tcsetattr(relay_slave, termios.TCSANOW, attributes)
        os.set_blocking(relay_slave, False)
        os.set_blocking(relay_master, False)
    exit_screen_at = None
    drained = False
    stats = b""
    while True:
        now = time.monotonic()
        if esc_at is None and now - start >= seconds:
            os.write(master, b"\x1b")
            esc_at = now
        if exited_at is None and child.poll() is not None:
            exited_at = now
        if exited_at is not None and (drained or now - exited_at > 30):
            break
        if now - start > 60:
            child.kill()
            raise SystemExit(f"rate {rate}: the program did not end within 60 s")
        if rate is None:
            budget = 1 << 20
        else:
            allowance = min(allowance + rate * (now - last_tick), rate * 0.05 + 1)
            budget = int(allowance)
        last_tick = now
        ready, _, _ = select.select([master, stats_r] + ([relay_master] if relay else []), [], [], 0.005)
        if stats_r in ready:
            chunk = os.read(stats_r, 65536)
            stats += chunk
        chunk = b""
        if relay:
            program_done = False
            if master in ready and len(held) < relay:
                try:
                    taken = os.read(master, relay - len(held))
                    at = taken.find(LEAVE) if ahead_of_leaving is None else -1
                    if at >= 0:
                        ahead_of_leaving = relayed + at - len(seen)
                    relayed += len(taken)
                    held += taken
                except BlockingIOError:
                    pass
                except OSError:  # EIO: the program has ended and everything is read
                    program_done = exited_at is not None
            if held:
                try:
                    del held[:os.write(relay_slave, bytes(held))]
                except BlockingIOError:
                    pass
            relay_empty = False
            if budget > 0:
                try:
                    chunk = os.read(relay_master, budget)
                except BlockingIOError:
                    relay_empty = True
            drained = program_done and not held and relay_empty
        elif master in ready and budget > 0:
            try:
                chunk = os.read(master, min(budget, 65536))
            except BlockingIOError:
                chunk = b""
            except OSError:  # EIO: the program has ended and everything is read
                chunk = b""
                drained = exited_at is not None
        if chunk:
            if rate is not None:
                allowance -= len(chunk)
            last_byte_at = now
            seen += chunk
            window = tail + chunk
            frames += window.count(SYNC_BEGIN) - tail.count(SYNC_BEGIN)
            replies = window.count(STATUS_QUERY) - tail.count(STATUS_QUERY)
            positions = window.count(POSITION_QUERY) - tail.count(POSITION_QUERY)
            queries += replies
            colour_queries = window.count(COLOUR_QUERY) - tail.count(COLOUR_QUERY)
            answer = b""
            if answers == "truecolor":
                answer += COLOUR_REPLY * colour_queries
            if answers != "none":
                answer += STATUS_REPLY * replies + POSITION_REPLY * positions
            if exited_at is None and answer:
                try:
                    os.write(master, answer)
                except OSError:
                    pass
            tail = window[-16:]
            if exit_screen_at is None and b"Contact Info:" in seen[-len(chunk) - 16:]:
                exit_screen_at = now
        elif exited_at is None and rate is not None:
            time.sleep(0.002)
    stats += pty_terminal.read_to_end(stats_r)
    os.close(master)
    if relay:
        os.close(relay_master)
        os.close(relay_slave)
    match = re.search(rb"frames: (\d+)", stats)
    demo_frames = int(match.group(1)) if match else -1
    return {
        "rate": rate,
        "code": child.returncode,
        "demo_frames": demo_frames,
        "terminal_frames": frames,
        "bytes": len(seen),
        "esc_to_exit": exited_at - esc_at,
        "ahead_of_leaving": ahead_of_leaving,
        "esc_to_exit_screen": (exit_screen_at - esc_at) if exit_screen_at is not None else float("inf"),
        "esc_to_last_byte": max(0.0, last_byte_at - esc_at),
        "exit_screen": b"Contact Info:" in seen,
        "truecolour_cells": seen.count(TRUECOLOUR_SGR) + seen.count(b";48;2;"),
        "queries": queries,
        "stats": stats.decode(errors="replace"),
    }


RELAY = 4096
# The links measured: bytes a second (None: unlimited) and the relay's buffer.
LINKS = ((3_000, RELAY), (10_000, 0), (10_000, RELAY), (100_000, 0), (100_000, RELAY), (None, 0))
# What may still be on its way between the program and the terminal (in the relay
# and the link) when the program leaves the picture, in seconds of the link: the
# way out waits behind it.
MOST_AHEAD_OF_LEAVING_S = 0.5


def describe(rate, relay=0):
    name = "unlimited" if rate is None else f"{rate // 1000} KB/s"
    return name + (f", {relay // 1024} KB relay" if relay else "")


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    if not args or args[0].startswith("-"):
        raise SystemExit(__doc__)
    binary = args[0]
    report = "--report" in args[1:]
    checking_build = "--checking-build" in args[1:]
    results = []
    for rate, relay in LINKS:
        results.append(run(binary, rate, extra, relay=relay))
        results[-1]["relay"] = relay

    print("| link | demo frames in 5 s | frames drawn in the terminal | bytes sent | Esc to exit screen "
          "| Esc to exit | Esc to last byte |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        print(f"| {describe(r['rate'], r['relay'])} | {r['demo_frames']} | {r['terminal_frames']} | {r['bytes']} "
              f"| {r['esc_to_exit_screen']:.2f} s | {r['esc_to_exit']:.2f} s | {r['esc_to_last_byte']:.2f} s |")
    if report:
        return 0

    failures = []
    # The frame loop's frames: 5 seconds less the start-up's fade-in of 16 refreshes.
    expected = (RUN_SECONDS - 16 / REFRESH_HZ) * REFRESH_HZ
    for r in results:
        name = describe(r["rate"], r["relay"])
        if r["code"] != 0:
            failures.append(f"{name}: exit code {r['code']}\n{r['stats']}")
        if not r["exit_screen"]:
            failures.append(f"{name}: the exit screen never reached the terminal")
        # Real time whatever the link: the demo ran its refreshes.
        if not checking_build and r["demo_frames"] < 0.85 * expected:
            failures.append(f"{name}: the demo ran {r['demo_frames']} frames, real time is about {expected:.0f}")
        most = MOST_AHEAD_OF_LEAVING_S * r["rate"] if r["rate"] else None
        if r["relay"] and most and (r["ahead_of_leaving"] is None or r["ahead_of_leaving"] > most):
            failures.append(f"{name}: {r['ahead_of_leaving']} bytes were on their way when the program left "
                            f"the picture (at most {most:.0f}, what the link carries in {MOST_AHEAD_OF_LEAVING_S} s)")
        if r["terminal_frames"] < 2:
            failures.append(f"{name}: only {r['terminal_frames']} frames reached the terminal")
        # Esc acts at once: the fade-out, one refresh, and what the link still holds.
        if r["esc_to_exit"] > 2.5:
            failures.append(f"{name}: {r['esc_to_exit']:.2f} s from Esc to exit")
    # A terminal that says it has 24-bit colour gets it; one that answers nothing
    # still gets its frames, and the way out does not wait for answers.
    told = run(binary, None, extra, seconds=2.0, answers="truecolor")
    silent = run(binary, None, extra, seconds=2.0, answers="none")
    print(f"24-bit answer: {told['truecolour_cells']} 24-bit colour settings; "
          f"no answers: {silent['terminal_frames']} frames, {silent['esc_to_exit']:.2f} s from Esc to exit")
    if told["truecolour_cells"] < 100 or told["code"] != 0:
        failures.append(f"24-bit answer: {told['truecolour_cells']} 24-bit colour settings, exit code {told['code']}")
    baseline = results[-1]["truecolour_cells"]
    if baseline > 2:
        failures.append(f"no 24-bit answer: {baseline} 24-bit colour settings were sent")
    if silent["terminal_frames"] < 20 or silent["code"] != 0 or silent["esc_to_exit"] > 1.5:
        failures.append(f"no answers: {silent['terminal_frames']} frames, exit code {silent['code']}, "
                        f"{silent['esc_to_exit']:.2f} s from Esc to exit")
    slow = results[1]
    if slow["terminal_frames"] >= slow["demo_frames"] // 2:
        failures.append("10 KB/s: no frames were skipped")
    if slow["bytes"] > 10_000 * (RUN_SECONDS + slow["esc_to_exit"]) * 1.2 + 20_000:
        failures.append(f"10 KB/s: {slow['bytes']} bytes went through a link that carries 10 KB a second")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
