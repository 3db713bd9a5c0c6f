"""The program in a pseudo-terminal of its own, started as a terminal emulator
starts a shell: the test plays the terminal on the master side, and the program's
standard error (its --stats lines) comes back through a pipe."""

import fcntl
import os
import struct
import subprocess
import termios


def start(command, env, rows, columns, pixels=(0, 0)):
    """Starts `command` as the session leader of a new pseudo-terminal of `rows` x
    `columns` cells (`pixels`: its width and height in pixels, (0, 0) for unknown),
    with its standard input and output on the terminal and its standard error on a
    pipe. Returns the process, the terminal's master side and the pipe's reading end."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, *pixels))
    errors_r, errors_w = os.pipe()

    def become_terminal_owner():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=errors_w, env=env,
                             preexec_fn=become_terminal_owner, close_fds=True)
    os.close(slave)
    os.close(errors_w)
    return child, master, errors_r


def read_to_end(fd):
    """What is left to read from `fd` until its writing end is closed; closes `fd`."""
    data = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        data += chunk
    os.close(fd)
    return data
