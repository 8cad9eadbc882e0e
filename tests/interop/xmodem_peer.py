#!/usr/bin/env python3
# A far end for the interop tests, on its standard input and output (a raw
# pseudo-terminal): Debian's python3-xmodem as a receiver, or as a sender
# that ignores C so that it only ever sends with the checksum.
#   xmodem_peer.py recv FILE      receive into FILE (asks with C first)
#   xmodem_peer.py send-sum FILE  send FILE, answering only NAK
# Exit code 0 when the library reports success.
import os
import select
import sys

import xmodem


def getc_from(fd, drop_c):
    def getc(size, timeout=1):
        out = b""
        while len(out) < size:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                break
            chunk = os.read(fd, size - len(out))
            if not chunk:
                break
            if drop_c:
                chunk = chunk.replace(b"C", b"")
            out += chunk
        return out or None
    return getc


def putc(data, timeout=1):
    return os.write(1, data)


def main():
    mode, name = sys.argv[1], sys.argv[2]
    if mode == "recv":
        modem = xmodem.XMODEM(getc_from(0, False), putc)
        with open(name, "wb") as f:
            # A request that comes before our sender starts listening is
            # flushed with the line, so ask again after 3 s, not 60.
            ok = modem.recv(f, crc_mode=1, timeout=3, quiet=1)
        return 0 if ok is not None else 1
    if mode == "send-sum":
        # A C is dropped wherever it comes: once the receiver has fallen
        # back to NAK it sends no other C. The receiver asks five times, 5 s
        # apart, before it falls back, so the library's empty one-second
        # reads must be allowed to go on for longer than that.
        modem = xmodem.XMODEM(getc_from(0, True), putc)
        with open(name, "rb") as f:
            ok = modem.send(f, retry=60, quiet=True)
        return 0 if ok else 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
