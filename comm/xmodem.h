// Module XMODEM: one file over the open serial port by the XMODEM protocol
// (128-byte blocks, CRC-16 or an 8-bit checksum), in either direction. The
// transfer runs in steps: each call of Xmodem does one step and returns
// XM_BUSY while the transfer goes on, then its result. One transfer at a
// time; the module keeps its state.
#pragma once

// Operations, the first argument of Xmodem.
constexpr int XMOP_STEP = 0;   // no further argument: run the next step
constexpr int XMOP_OPEN = 1;   // int port, const char* filename, int upload
constexpr int XMOP_ABORT = 2;  // no further argument: cancel the transfer

// Results. The negative ones are also the outcomes of the block protocol.
constexpr int XM_BUSY = 0;
constexpr int XM_DONE = 1;
constexpr int XM_TIMEOUT = -1;
constexpr int XM_FAILED = -2;
constexpr int XM_NOSTART = -3;
constexpr int XM_CANCEL = -4;
constexpr int XM_OFFLINE = -5;
constexpr int XM_WRITE_ERROR = -6;
constexpr int XM_READ_ERROR = -7;
constexpr int XM_OPEN_ERROR = -8;
constexpr int XM_NO_MEMORY = -9;
constexpr int XM_ABORTED = -10;
constexpr int XM_BAD_SIZE = -11;

// XMOP_OPEN begins a transfer on `port` (1 to 4) of the file `filename`,
// sent when `upload` is non-zero and received into it otherwise; the name
// must stay valid until the first XMOP_STEP has opened the file. It returns
// 0, or XM_NO_MEMORY. Then XMOP_STEP while the result is XM_BUSY; XM_DONE is
// success, a negative result a failure, and either leaves the file closed
// and the buffer released. A received file takes the place of `filename`
// only once it is whole, before the sender's end is acknowledged; until
// then, and after a failure, a file of that name stays as it was.
int Xmodem(int flags, ...);
