// The block protocol of module XMODEM: the sender's and the receiver's
// start, one block and stop, over single bytes with deadlines. Xmodem's step
// machine (xmodem.cpp) is its one user; the declarations are here so that
// the two halves of the module, and the tests of the protocol, see the same
// names. The state is the module's (one transfer at a time).
#pragma once

#include <cstdint>

// Control characters.
constexpr int SOH = 0x01;
constexpr int EOT = 0x04;
constexpr int ACK = 0x06;
constexpr int NAK = 0x15;
constexpr int CAN = 0x18;
constexpr int CRCREQ = 'C';  // the receiver's request for CRC-16
constexpr int PADCHR = 0x1A;
constexpr int SEQLOSS = 0xFF;  // answer to a block number ahead of the expected one

// The protocol's port, set by XMOP_OPEN; also settable by tests that run
// the steps alone.
void xmsetport(int p);
// Outcome of the last protocol step (128, 0, or a negative XM_ result).
int xmgetxrc();
void xmsetxrc(int rc);

int getwt(int32_t timout);
int getwt1();
int putm(int c);
void note(const char* s);
int sndstart(int proto);
int snd(unsigned char* buffer, int n);
int sndstop();
int rcvstart(int proto);
int rcv(unsigned char* buffer, int n);
int rcvstop();
int xfererrs();
uint16_t calcrc(const unsigned char* ptr, int count);
int chkcrc(const unsigned char* ptr, int crcin, int chk);
