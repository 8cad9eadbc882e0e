# A modem and host outside the station, for the call benchmark: it sits on
# the station's exec: line and answers as a Hayes modem (OK to every command,
# CONNECT to a dial) and then as the host mailbox service, and lets lrzsz do
# its side of both transfers on the same line: rx for the upload, sx for the
# download. So a call's transfers go through a pseudo-terminal to programs
# that block in the kernel while they wait, as a real far end would.
#
#   outside_far_end.py SPEED DIR    DIR: where RX.DAT goes and SX.DAT lies
import os, subprocess, sys, tty, time
fd = 0
tty.setraw(fd)
speed, folder = sys.argv[1], sys.argv[2]

def say(text):
    os.write(1, text.encode())

def line():
    # Byte by byte, so that nothing of what follows a command is read here
    # instead of by the program that takes over the line.
    b = b''
    while True:
        c = os.read(fd, 1)
        if not c: sys.exit(0)
        if c == b'\r': return b.decode(errors='replace')
        if c != b'\n': b += c
        if b.endswith(b'+++'):
            time.sleep(1)
            say('\r\nOK\r\n')
            b = b''

def lrzsz(command):
    subprocess.run(command, stdin=0, stdout=1, cwd=folder, stderr=subprocess.DEVNULL)

while True:
    cmd = line().strip()
    if cmd.upper().startswith('ATD'):
        time.sleep(1)
        say('\r\nCONNECT %s\r\n' % speed)
    elif cmd.upper().startswith('AT'):
        say('\r\nOK\r\n')
    elif cmd.startswith('+LOGON'):
        say('+READY\r\n')
    elif cmd == '+SEND':
        say('+READY\r\n')
        lrzsz(['rx', '-q', '-c', 'RX.DAT'])
    elif cmd == '+EOF':
        say('+READY\r\n')
    elif cmd.startswith('+SELECT'):
        say('+SELECT DOCUMENTS FOLLOW\r\n')
        lrzsz(['sx', '-q', '-t', '100', 'SX.DAT'])
        say('+EOF\r\n+READY\r\n')
    elif cmd == '+LOGOFF':
        say('+SESSION TERMINATED\r\n')
