// Xmodem: the stepwise transfer over the block protocol (xmodem_block.cpp).
//
// The file side works through a buffer of 1,024 bytes. Sending, the buffer
// is filled from the file and cut into 128-byte blocks, the last one short
// (snd pads it with 0x1A). Receiving, each accepted block is put at the
// next 128 bytes of the buffer, and the buffer is written out whenever it is
// full and once more, up to the last block, at the sender's end; the
// padding of the sender's last block stays in the file.
//
// A received file appears under its name only whole. The blocks go into a
// work file beside it (workfile.h); at the sender's end the work file is
// closed and put in place of the file before the end is acknowledged, so a
// sender that takes the file as delivered only at that acknowledgement never
// counts as delivered a file that is not whole in place, whenever the
// program is stopped. A failed transfer removes its work file and leaves the
// file as it was; the work file of a run stopped half way goes at the next
// receive. A file that could not be replaced fails the open, before the
// first request, as it did when the blocks went straight into it.
//
// Steps: 0 allocate, 2 open, 1 start the protocol, 3/4 next block and send
// it, 5/6 receive a block and store it, 7/8 stop the protocol (7 after a
// complete transfer, 8 after a failure: the stop then cancels, since every
// way into 8 leaves a failure in the protocol's last outcome), 9 close.
#include "comm/xmodem.h"

#include <cstdarg>
#include <cstddef>

#include "comm/workfile.h"
#include "comm/xmodem_block.h"
#include "platform/crt/crt.h"

namespace {

int port;
const char* filename;
int upload;
int proto;
int state = 9;
unsigned char* buffer = nullptr;
int bufsiz;
int blocksiz;
unsigned char* bufptr;
int nbuf;
int n;
int fh = -1;
int result = XM_BAD_SIZE;
// Receiving: the file being written, `fh` its handle.
WORKFILE received;

int offset() {
  return static_cast<int>(bufptr - buffer);
}

void release() {
  if (received.fh >= 0)
    workdrop(&received);
  else if (fh >= 0)
    crt::close(fh);
  fh = -1;
  if (buffer) crt::free(buffer);
  buffer = nullptr;
}

int step0() {
  blocksiz = 128;
  bufsiz = 1024;
  result = XM_BAD_SIZE;
  buffer = static_cast<unsigned char*>(crt::malloc(bufsiz));
  if (!buffer) {
    // Over before it began: a further step returns the same result.
    result = XM_NO_MEMORY;
    state = 9;
    return XM_NO_MEMORY;
  }
  state = 2;
  return 0;
}

// Receiving, at the sender's end: the whole file in place. A stop before it
// is there leaves the sender, not yet answered, holding what it sent.
bool put_in_place() {
  fh = -1;
  return workdone(&received) == 0;
}

int step2() {
  if (upload)
    fh = crt::open(filename, crt::kORdOnly | crt::kOBinary);
  else
    fh = workopen(&received, filename, crt::kORdWr | crt::kOBinary);
  if (fh < 0) {
    // The transfer is over, so the buffer goes back at once rather than
    // staying held until the program ends; a further step returns the same
    // result and touches nothing.
    fh = -1;
    release();
    result = XM_OPEN_ERROR;
    state = 9;
    return XM_OPEN_ERROR;
  }
  state = 1;
  return XM_BUSY;
}

void step1() {
  if (upload) {
    sndstart(proto);
    bufptr = buffer + bufsiz;  // so that the first block step reads
    state = 3;
  } else {
    rcvstart(proto);
    bufptr = buffer;
    state = 5;
  }
}

void step3() {
  int off = offset() + blocksiz;
  n = blocksiz;
  state = 4;
  if (off >= bufsiz) {
    off = 0;
    nbuf = crt::read(fh, buffer, static_cast<unsigned>(bufsiz));
    if (nbuf < 0) {
      bufptr = buffer;
      result = XM_READ_ERROR;
      xmsetxrc(-1);
      state = 8;
      return;
    }
  }
  bufptr = buffer + off;
  if (nbuf < bufsiz) {
    if (off >= nbuf) {
      result = XM_DONE;
      state = 7;
    } else if (nbuf - off < blocksiz) {
      n = nbuf - off;
    }
  }
}

void step4() {
  int rc = snd(bufptr, n);
  if (rc != 128) {
    result = rc;
    state = 8;
  } else {
    state = 3;
  }
}

void step5() {
  n = rcv(bufptr, blocksiz);
  if (n < 0) {
    result = n;
    crt::write(fh, buffer, static_cast<unsigned>(offset()));
    state = 8;
  } else {
    state = 6;
  }
}

void write_failed() {
  result = XM_WRITE_ERROR;
  xmsetxrc(-1);
  state = 8;
}

void step6() {
  if (n < blocksiz) {
    result = XM_DONE;
    state = 7;
    int len = offset() + n;
    if (crt::write(fh, buffer, static_cast<unsigned>(len)) < len || !put_in_place()) write_failed();
    return;
  }
  state = 5;
  int off = offset() + blocksiz;
  if (off >= bufsiz) {
    off = 0;
    if (crt::write(fh, buffer, static_cast<unsigned>(bufsiz)) < bufsiz) write_failed();
  }
  bufptr = buffer + off;
}

void stop() {
  if (upload)
    sndstop();
  else
    rcvstop();
  state = 9;
}

int step9() {
  release();
  return result;
}

int run_step() {
  switch (state) {
    case 0:
      return step0();
    case 2:
      return step2();
    case 1:
      step1();
      break;
    case 3:
      step3();
      break;
    case 4:
      step4();
      break;
    case 5:
      step5();
      break;
    case 6:
      step6();
      break;
    case 7:
    case 8:
      stop();
      break;
    default:
      return step9();
  }
  return XM_BUSY;
}

}  // namespace

int Xmodem(int flags, ...) {
  if (flags == XMOP_OPEN) {
    va_list ap;
    va_start(ap, flags);
    port = va_arg(ap, int);
    filename = va_arg(ap, const char*);
    upload = va_arg(ap, int);
    va_end(ap);
    // A transfer still under way is dropped without a word on the line: its
    // file is closed and its buffer released, so nothing of it leaks.
    release();
    xmsetport(port);
    proto = 3;
    state = 0;
    return run_step();
  }
  if (flags == XMOP_ABORT) {
    if (state == 9) return result;  // nothing under way
    result = XM_ABORTED;
    if (state == 0 || state == 2) {
      // The protocol has not started: nothing to cancel on the line.
      state = 9;
      return XM_BUSY;
    }
    xmsetxrc(-1);
    stop();
    return XM_BUSY;
  }
  return run_step();
}
