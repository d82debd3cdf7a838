#!/usr/bin/env python3
"""Key-to-screen latency of kt-install in a terminal of our own (a pty).

Runs the program on the demo PC, walks it to the directory-name entry and
then types a character and erases it, again and again.  For each key it
takes the time from writing the key to the pty until the program's redraw
has come back: the first byte, and the last byte of the burst (the burst
ends when the program has been quiet for a while).  Prints one line:
"first_ms_median last_ms_median last_ms_p90 keys".
"""

import argparse
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time

QUIET_SECONDS = 0.03  # a redraw is one burst; this much silence ends it
# Colour, continue, upgrade, distribution drive A, hard disk C.
KEYS_TO_DIRECTORY_ENTRY = [b"\r", b"\r", b"\r", b"\r", b"C"]
DIRECTORY_SCREEN_TEXT = b"sub-directory"


def read_burst(fd, first_deadline):
    """Reads until the program has been quiet for QUIET_SECONDS.

    Returns (bytes, time of first byte, time of last byte); the times are
    None when nothing came before first_deadline."""
    data = bytearray()
    first = last = None
    while True:
        now = time.perf_counter()
        timeout = (first_deadline - now) if first is None else (last + QUIET_SECONDS - now)
        if timeout <= 0:
            break
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the program has gone
            break
        if not chunk:
            break
        stamp = time.perf_counter()
        if first is None:
            first = stamp
        last = stamp
        data += chunk
    return bytes(data), first, last


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--demo-dir", required=True)
    parser.add_argument("--keys", type=int, default=200)
    options = parser.parse_args()

    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        os.execve(options.program, [options.program, "--demo-dir", options.demo_dir], env)

    try:
        read_burst(fd, time.perf_counter() + 5)  # the opening screen
        screen = b""
        for key in KEYS_TO_DIRECTORY_ENTRY:
            os.write(fd, key)
            screen, _, _ = read_burst(fd, time.perf_counter() + 5)
        if DIRECTORY_SCREEN_TEXT not in screen:
            sys.exit("key_latency: the directory-name screen did not appear")

        firsts, lasts = [], []
        for i in range(options.keys):
            key = b"x" if i % 2 == 0 else b"\x7f"  # type, then erase with Backspace
            sent = time.perf_counter()
            os.write(fd, key)
            data, first, last = read_burst(fd, sent + 2)
            if first is None:
                sys.exit(f"key_latency: no redraw after key {i + 1}")
            if key == b"x" and b"x" not in data:
                sys.exit(f"key_latency: key {i + 1} was not echoed")
            firsts.append((first - sent) * 1000)
            lasts.append((last - sent) * 1000)
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)

    p90 = statistics.quantiles(lasts, n=10)[-1]
    print(f"{statistics.median(firsts):.3f} {statistics.median(lasts):.3f} {p90:.3f} {len(lasts)}")


if __name__ == "__main__":
    main()
