# The plainest XMODEM-CRC far end, for comparing with lrzsz in the XMODEM
# benchmark: it answers at once and has no timers of its own, so what the
# transfer takes beyond the line's limit is the station's side and the line
# (the pseudo-terminal, the platform's pacing), not the far end's habits.
#
#   plain_far_end.py up FILE     receive: ask with C, ACK every block,
#                                ACK the EOT, write the data to FILE
#   plain_far_end.py down FILE   send FILE on the first C, each block on ACK
import os, sys, tty
fd = 0
tty.setraw(fd)
def readn(n):
    b = b''
    while len(b) < n:
        c = os.read(fd, n - len(b))
        if not c: sys.exit(1)
        b += c
    return b
def crc16(b):
    c = 0
    for x in b:
        c ^= x << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c
if sys.argv[1] == 'up':
    out = b''
    os.write(1, b'C')
    while True:
        h = readn(1)
        if h == b'\x04':
            os.write(1, b'\x06'); break
        out += readn(132)[2:130]
        os.write(1, b'\x06')
    open(sys.argv[2], 'wb').write(out)
else:
    data = open(sys.argv[2], 'rb').read()
    blocks = []
    for i in range(0, len(data), 128):
        d = data[i:i+128]
        n = (i // 128 + 1) & 255
        blocks.append(bytes([1, n, 255 - n]) + d + crc16(d).to_bytes(2, 'big'))
    while os.read(fd, 1) != b'C':
        pass
    i = 0
    while i < len(blocks):
        os.write(1, blocks[i])
        c = os.read(fd, 1)
        if c == b'\x06': i += 1
        elif c == b'\x18': sys.exit(2)
    os.write(1, b'\x04')
    while os.read(fd, 1) != b'\x06':
        os.write(1, b'\x04')
