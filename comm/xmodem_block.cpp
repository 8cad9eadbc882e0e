// The XMODEM block protocol, both sides, on single bytes.
//
// A block on the line is SOH, the block number (1, 2, ... wrapping from 255
// to 0), 255 minus the number, 128 data bytes and a check value: one byte,
// the sum of the data modulo 256, or two bytes, the CRC-16/XMODEM of the
// data high byte first. The receiver asks for the first block with C (CRC)
// or NAK (checksum) and answers every block with ACK or NAK; the sender
// takes the mode from that first request and ends with EOT, which the
// receiver acknowledges. Either side may cancel with CAN.
//
// Everything here polls: a byte is taken from the receive ring as soon as
// the serial interrupt service has put it there, and each wait is a tick
// deadline. When carrier detect was on at the start of a transfer, losing it
// ends any wait at once.
#include <cstring>

#include "comm/comm.h"
#include "comm/timeout.h"
#include "comm/xmodem.h"
#include "comm/xmodem_block.h"

namespace {

int port;
uint8_t block;
uint8_t usecrc;
int flg;
int xrc;
int retries;
int flg1st;
int wascar;
int32_t chrtm;
int32_t blktm;
int retrys;
int sndtm;

// The sender's response wait counts character waits in which no byte came;
// a line that keeps delivering other bytes would hold it for ever. So the
// wait also ends, with XM_TIMEOUT, once this much time has passed since it
// began: twice the 60 empty one-second waits, so that a quiet line or a few
// stray bytes still get their full 60 waits and only a line that keeps
// talking is cut off.
constexpr int32_t sndtotal_ms = 120000;

int carrier_lost() {
  return wascar && !CommGet(port, CI_CD);
}

// Discards input until 250 ms pass without a byte (or the carrier is lost).
void purge() {
  while (getwt(timeoutset(250)) != -1) {
  }
}

int block_check_ok(const unsigned char* buffer, int crcin, int chk) {
  return !chkcrc(buffer, crcin, chk);
}

}  // namespace

void xmsetport(int p) {
  port = p;
}
int xmgetxrc() {
  return xrc;
}
void xmsetxrc(int rc) {
  xrc = rc;
}

int getwt(int32_t timout) {
  for (;;) {
    if (carrier_lost()) return -1;
    unsigned char c;
    if (CommRecv(port, &c, 1) == 1) return c;
    if (timeout(timout)) return -1;
  }
}

int getwt1() {
  return getwt(timeoutset(chrtm));
}

int putm(int c) {
  char b = static_cast<char>(c & 0xFF);
  return CommSend(port, &b, 1);
}

void note(const char*) {}

int sndstart(int) {
  wascar = CommGet(port, CI_CD) ? 1 : 0;
  chrtm = 1000;
  blktm = 5000;
  retrys = 12;
  sndtm = 60;
  xrc = 0;
  retries = 0;
  flg1st = 0;
  block = 1;
  usecrc = 1;
  return 0;
}

int snd(unsigned char* buffer, int n) {
  // A negative count would reach outside the buffer just as one above 128.
  if (n > 128 || n < 0) return xrc = XM_BAD_SIZE;
  int tries = 0;
  retries = 0;
  for (;;) {
    if (tries > 0) {
      ++retries;
      note("<RETRY>");
    }
    // The very first call only waits for the receiver's first request.
    const bool first_wait = xrc == 0 && tries == 0;
    if (!first_wait) {
      char head[3] = {static_cast<char>(SOH), static_cast<char>(block),
                      static_cast<char>(255 - block)};
      CommSend(port, head, 3);
      std::memset(buffer + n, PADCHR, 128 - n);
      CommSend(port, buffer, 128);
      if (usecrc) {
        uint16_t crc = calcrc(buffer, 128);
        char tail[2] = {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
        CommSend(port, tail, 2);
      } else {
        unsigned sum = 0;
        for (int i = 0; i < 128; ++i)
          sum += buffer[i];
        putm(static_cast<int>(sum & 0xFF));
      }
    }
    CommSet(port, CI_RFLUSH, 0);
    int t = 0;
    const int32_t total = timeoutset(sndtotal_ms);
    bool timed_out = false;
    for (;;) {
      if (carrier_lost()) return xrc = XM_OFFLINE;
      flg = getwt1();
      if (flg < 0) t += chrtm / 1000;
      // An ACK before anything was sent acknowledges nothing: taking it would
      // count block 1 as delivered without its ever going out.
      bool response = flg == CRCREQ || flg == NAK || flg == CAN || (flg == ACK && !first_wait);
      if (response) break;
      if (t >= sndtm || timeout(total)) {
        timed_out = true;
        break;
      }
    }
    if (timed_out) return xrc = XM_TIMEOUT;
    if (!flg1st) {
      if (flg == CRCREQ) {
        usecrc = 1;
        flg1st = 1;
      } else if (flg == NAK) {
        usecrc = 0;
        flg1st = 1;
      }
    }
    if (flg == CAN) return xrc = XM_CANCEL;
    ++tries;
    if (flg == ACK) {
      ++block;
      return xrc = 128;
    }
    if (tries >= 10) return xrc = XM_FAILED;
  }
}

int sndstop() {
  if (xrc == 128) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      purge();
      putm(EOT);
      int c = -1;
      for (int w = 0; w < blktm / chrtm && c < 0; ++w) {
        c = getwt1();
        if (carrier_lost()) return 0;
      }
      if (c == ACK) break;
    }
  } else {
    purge();
    putm(CAN);
  }
  return 0;
}

int rcvstart(int proto) {
  wascar = CommGet(port, CI_CD) ? 1 : 0;
  chrtm = 1000;
  blktm = 5000;
  retrys = 12;
  sndtm = 60;
  if (proto == 3) {
    usecrc = 1;
    flg = CRCREQ;
  } else {
    usecrc = 0;
    flg = NAK;
  }
  block = 1;
  xrc = 0;
  retries = 0;
  flg1st = 0;
  purge();
  putm(flg);
  return 0;
}

int rcv(unsigned char* buffer, int n) {
  if (n < 128) return xrc = XM_BAD_SIZE;
  int tries = 0;
  retries = 0;
  for (;;) {
    if (tries > 0) ++retries;
    // Header waits: a wait is up to blktm / chrtm character waits; the
    // request or answer last sent goes out again before each but the first.
    int c = -1;
    int blk = -1;
    bool have_block = false;
    for (int wait = 1; wait <= retrys - 1 && !have_block; ++wait) {
      if (wait > 1) putm(flg);
      for (int w = 0; w < blktm / chrtm;) {
        c = getwt1();
        ++w;
        if (carrier_lost()) return xrc = XM_OFFLINE;
        if (c < 0) continue;
        if (c == EOT) return xrc = 0;
        if (c == CAN) return xrc = XM_CANCEL;
        blk = getwt1();
        ++w;
        if (blk < 0) continue;  // a lone byte: the wait goes on
        have_block = true;
        break;
      }
      if (!have_block && wait == 5 && !flg1st) {
        usecrc = 0;
        flg = NAK;
      }
    }
    if (!have_block) return xrc = flg1st ? XM_TIMEOUT : XM_NOSTART;

    const int cmp = getwt1();
    // A byte of the block that did not come in time makes the block short.
    // A short block is never accepted: the byte read after the gap would be
    // taken for the check value and could match by chance (in checksum mode
    // one time in 256, and two missing CRC bytes read as 0xFEFF), putting
    // data that never arrived into the file.
    bool short_block = cmp < 0;
    unsigned sum = 0;
    for (int i = 0; i < 128; ++i) {
      int b = getwt1();
      if (b < 0) {
        buffer[i] = 0xFF;
        short_block = true;
        break;
      }
      buffer[i] = static_cast<unsigned char>(b);
      sum += static_cast<unsigned>(b);
    }
    int crcin;
    if (usecrc) {
      int hi = getwt1();
      int lo = getwt1();
      short_block = short_block || hi < 0 || lo < 0;
      crcin = static_cast<uint16_t>(hi * 256 + lo);
    } else {
      crcin = getwt1();
      short_block = short_block || crcin < 0;
    }
    flg1st = 1;

    enum { accept, repeat, reject, lost } verdict;
    if (c != SOH) {
      verdict = reject;
      note("<SOH ERR>");
    } else if (short_block || !block_check_ok(buffer, crcin, static_cast<int>(sum & 0xFF))) {
      verdict = reject;
      note("<CRC ERR>");
    } else if (cmp != 255 - blk) {
      verdict = reject;
      note("<BLKNUM ERR>");
    } else if (blk == block) {
      verdict = accept;
    } else if (blk < block || (blk == 255 && block == 0)) {
      verdict = repeat;
    } else {
      verdict = lost;
    }

    if (verdict == reject) purge();
    if (verdict == lost) {
      flg = -1;
      putm(SEQLOSS);
    } else {
      flg = verdict == reject ? NAK : ACK;
      putm(flg);
    }
    ++tries;
    if (verdict == accept) {
      ++block;
      return xrc = 128;
    }
    if (verdict == lost || tries >= 10) return xrc = XM_FAILED;
  }
}

int rcvstop() {
  purge();
  putm(xrc == 0 || xrc == 128 ? ACK : CAN);
  return 0;
}

int xfererrs() {
  return retries;
}

uint16_t calcrc(const unsigned char* ptr, int count) {
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(ptr[i] << 8);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

int chkcrc(const unsigned char* ptr, int crcin, int chk) {
  if (!usecrc) return crcin != chk ? 1 : 0;
  return calcrc(ptr, 128) != static_cast<uint16_t>(crcin) ? 1 : 0;
}
