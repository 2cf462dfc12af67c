#!/usr/bin/env python3
"""A serial line whose far end echoes every byte, for the Windows port tests.

echo_pty.py LINK  makes a pty, points the symbolic link LINK at its device (a Wine
prefix's dosdevices/comN), prints "ready" and echoes until it is terminated.
"""
import os
import pty
import select
import signal
import sys
import tty


def main():
    link = sys.argv[1]
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(name, link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    continue
                os.write(master, data)
    finally:
        if os.path.islink(link):
            os.unlink(link)


if __name__ == "__main__":
    main()
