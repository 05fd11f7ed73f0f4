#!/usr/bin/env python3
"""notify_listener.py SOCKET OUT [COMMAND...]: a service manager's notification socket for the
Linux program's end-to-end tests. Binds a Unix datagram socket at SOCKET and writes each
message that arrives to OUT as one line, "<milliseconds since the start> <message>" (its lines
joined by "|"). When a message says READY=1 and COMMAND is given, runs COMMAND at once and
writes "command <exit status>" after it: what a start that waits for readiness would meet.
Ends on SIGTERM.
"""
import os
import signal
import socket
import subprocess
import sys
import time


def main():
    path, out_path = sys.argv[1:3]
    command = sys.argv[3:]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(path)
    began = time.monotonic()
    with open(out_path, "w", buffering=1) as out:
        while True:
            message = listener.recv(4096).decode(errors="replace")
            at = int((time.monotonic() - began) * 1000)
            out.write(f"{at} {message.replace(chr(10), '|')}\n")
            if command and "READY=1" in message.split("\n"):
                status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                out.write(f"{int((time.monotonic() - began) * 1000)} command {status}\n")


if __name__ == "__main__":
    main()
