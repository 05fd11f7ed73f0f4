#!/usr/bin/env python3
"""stall_helper.py MODE PATH DIR: the outside world that takes nothing, for the Linux program's
end-to-end tests. Writes DIR/ready once in place, takes nothing until DIR/release exists, then
lets go; ends once DIR/stop exists too.

  pty PATH      a pseudo-terminal whose slave side is named in DIR/ready, its output buffer
                filled up first, so that the next write to it waits; after the release its
                output is read into PATH, each piece as it comes, until it has been quiet a
                moment after the stop
  lease PATH    a regular file PATH under a read lease: opening it for writing waits in the
                system (as a write to a network share whose server is gone does) until the
                release takes the lease away
  fifo PATH     a FIFO at PATH with a reader that reads nothing and a pipe filled up first, so
                that a write to it waits; after the release it is read until the stop
  frozen PATH   the folder PATH made the mount point of a small file system of its own (needs
                root: losetup, mkfs.ext4, mount), frozen: every change in it (a file made,
                renamed, written) waits in the system until the release thaws it; the stop
                unmounts it. A signal thaws and unmounts it too, so that nothing stays waiting
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time


def wait_for(path):
    while not os.path.exists(path):
        time.sleep(0.05)


def fill(fd):
    """Writes into fd until it takes no more (fd non-blocking)."""
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(fd, b"x" * 1024)
    except BlockingIOError:
        pass
    return filled


def drain(fd, out, stop):
    """Reads fd into out until stop exists and nothing came for half a second."""
    while True:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if data:
                out.write(data)
                continue
        if os.path.exists(stop):
            return


def ready(directory, text):
    with open(os.path.join(directory, "ready.tmp"), "w") as note:
        note.write(text + "\n")
    os.rename(os.path.join(directory, "ready.tmp"), os.path.join(directory, "ready"))


def unmount(path):
    """Unmounts PATH, a moment later again while a file there is still being closed."""
    for _ in range(50):
        if subprocess.run(["umount", path], stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "--lazy", path])


def frozen(path, directory, release, stop):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    image = os.path.join(directory, "frozen.img")
    with open(image, "wb") as out:
        out.truncate(32 << 20)
    loop = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True,
                          text=True).stdout.strip()
    try:
        subprocess.run(["mkfs.ext4", "-q", loop], check=True)
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", loop, path], check=True)
        try:
            subprocess.run(["fsfreeze", "--freeze", path], check=True)
            try:
                ready(directory, path)
                wait_for(release)
            finally:
                subprocess.run(["fsfreeze", "--unfreeze", path])
            wait_for(stop)
        finally:
            unmount(path)
    finally:
        # A device still busy after a lazy unmount is detached once it is free.
        subprocess.run(["losetup", "--detach", loop])


def main():
    mode, path, directory = sys.argv[1:4]
    release = os.path.join(directory, "release")
    stop = os.path.join(directory, "stop")
    if mode == "pty":
        master, slave = os.openpty()
        # Wide, so that every redraw is long; the program fits its panel to it.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        filled = fill(slave)
        ready(directory, os.ttyname(slave))
        print(f"pty {os.ttyname(slave)} filled with {filled} bytes", flush=True)
        wait_for(release)
        # Unbuffered: what was read is in the file at once, not only once this ends.
        with open(path, "wb", buffering=0) as out:
            drain(master, out, stop)
    elif mode == "lease":
        # The system tells the holder that a writer waits; the holder keeps the lease all the same.
        signal.signal(signal.SIGIO, signal.SIG_IGN)
        with open(path, "ab"):
            pass
        fd = os.open(path, os.O_RDONLY)
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        ready(directory, path)
        wait_for(release)
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        os.close(fd)
        wait_for(stop)
    elif mode == "fifo":
        os.mkfifo(path)
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        filled = fill(writer)
        ready(directory, path)
        print(f"fifo {path} filled with {filled} bytes", flush=True)
        wait_for(release)
        os.close(writer)
        with open(os.devnull, "wb") as out:
            drain(reader, out, stop)
    elif mode == "frozen":
        frozen(path, directory, release, stop)
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
