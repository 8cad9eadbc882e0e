// Module MODEM: a Hayes-compatible modem on an open serial port, and the
// record that describes it. MODEM_DATA is part of the configuration file
// (CONFIG_STRUCT in config.h), so its layout is a file format fixed to the
// byte: little-endian, `int` fields signed 16-bit, `long` fields signed
// 32-bit, text fields fixed-size character arrays.
//
// Text fields read from the configuration file need not hold a terminating
// zero: copy them with `cfgtext` (config.h) before using them as texts.
#pragma once

#include <cstddef>
#include <cstdint>

// The records are packed to 2, not 1: every 16-bit field lies at an even
// offset, so no padding arises (the offsets are checked below) and a 16-bit
// state word may be passed by pointer, as strmatch takes it. A 32-bit field
// may lie at an address that is not a multiple of 4: use it by value, never
// through a pointer or a reference (copy it first, e.g. for EXPECT_EQ).
#pragma pack(push, 2)

// One modem command: the text sent unchanged (a trailing CR is part of it;
// empty means no command), the expected response (empty: none awaited) and
// the milliseconds to wait for it, or to pause when none is awaited.
struct MODEM_CMD {
  char cmd[32];
  char rsp[8];
  int16_t tmo;
};

// A connect response and the connection speed it stands for; an empty text
// marks an unused slot.
struct MODEM_RSPBAUD {
  char rsp[16];
  int32_t baud;
};

// The modem's description, then (from `baud` on) its run-time state.
struct MODEM_DATA {
  char name[30];
  int16_t port;       // 1 to 4 for COM1 to COM4
  int16_t chardelay;  // ms before each character of a command
  int16_t cmddelay;   // ms that must pass after a command before the next
  int16_t dialtmo;    // seconds to wait for the answer once dialling is over
  int16_t reserved1;
  int16_t reserved2;
  int16_t reserved3;
  // Trace hook, stored as the 32-bit far address of a routine (0: none),
  // never as a host pointer, so the record keeps its size.
  uint32_t func;
  MODEM_CMD init1;
  MODEM_CMD init2;
  MODEM_CMD dialbeg;
  MODEM_CMD dialend;
  MODEM_CMD hangup;
  MODEM_CMD cmdmd;
  MODEM_CMD reserved4;
  MODEM_CMD reserved5;
  MODEM_CMD reserved6;
  MODEM_CMD reserved7;
  MODEM_CMD reserved8;
  MODEM_CMD reserved9;
  MODEM_CMD reserved10;
  char busy[12];
  char noans[12];
  char nocar[12];
  char nodi[12];
  char err[12];
  char reserved11[12];
  char reserved12[12];
  char reserved13[12];
  MODEM_RSPBAUD rspbaud[9];
  // Run-time state.
  int32_t baud;    // speed of the last connect response, bits per second
  int32_t cmdtmo;  // tick deadline before which no command is sent
  int32_t tmo;     // tick deadline of the dialling, then the answer phase
  int16_t status;  // MST_*
  int16_t cmdmode;
  int16_t prevcarr;
  int16_t pulse;
  int16_t xbusy;  // strmatch state words of the failure responses
  int16_t xnoans;
  int16_t xnocar;
  int16_t xnodi;
  int16_t xerr;
  int16_t ix;        // state word of the expected response
  int16_t xbaud[9];  // state words of the connect responses
  int16_t init;      // 1 once initialised
  char reserved14[30];
};

#pragma pack(pop)

static_assert(sizeof(MODEM_CMD) == 42);
static_assert(offsetof(MODEM_CMD, rsp) == 32);
static_assert(offsetof(MODEM_CMD, tmo) == 40);
static_assert(sizeof(MODEM_RSPBAUD) == 20);
static_assert(offsetof(MODEM_RSPBAUD, baud) == 16);
static_assert(sizeof(MODEM_DATA) == 952);
static_assert(offsetof(MODEM_DATA, port) == 30);
static_assert(offsetof(MODEM_DATA, chardelay) == 32);
static_assert(offsetof(MODEM_DATA, cmddelay) == 34);
static_assert(offsetof(MODEM_DATA, dialtmo) == 36);
static_assert(offsetof(MODEM_DATA, reserved1) == 38);
static_assert(offsetof(MODEM_DATA, reserved3) == 42);
static_assert(offsetof(MODEM_DATA, func) == 44);
static_assert(offsetof(MODEM_DATA, init1) == 48);
static_assert(offsetof(MODEM_DATA, init2) == 90);
static_assert(offsetof(MODEM_DATA, dialbeg) == 132);
static_assert(offsetof(MODEM_DATA, dialend) == 174);
static_assert(offsetof(MODEM_DATA, hangup) == 216);
static_assert(offsetof(MODEM_DATA, cmdmd) == 258);
static_assert(offsetof(MODEM_DATA, reserved4) == 300);
static_assert(offsetof(MODEM_DATA, reserved10) == 552);
static_assert(offsetof(MODEM_DATA, busy) == 594);
static_assert(offsetof(MODEM_DATA, noans) == 606);
static_assert(offsetof(MODEM_DATA, nocar) == 618);
static_assert(offsetof(MODEM_DATA, nodi) == 630);
static_assert(offsetof(MODEM_DATA, err) == 642);
static_assert(offsetof(MODEM_DATA, reserved11) == 654);
static_assert(offsetof(MODEM_DATA, rspbaud) == 690);
static_assert(offsetof(MODEM_DATA, baud) == 870);
static_assert(offsetof(MODEM_DATA, cmdtmo) == 874);
static_assert(offsetof(MODEM_DATA, tmo) == 878);
static_assert(offsetof(MODEM_DATA, status) == 882);
static_assert(offsetof(MODEM_DATA, cmdmode) == 884);
static_assert(offsetof(MODEM_DATA, prevcarr) == 886);
static_assert(offsetof(MODEM_DATA, pulse) == 888);
static_assert(offsetof(MODEM_DATA, xbusy) == 890);
static_assert(offsetof(MODEM_DATA, xerr) == 898);
static_assert(offsetof(MODEM_DATA, ix) == 900);
static_assert(offsetof(MODEM_DATA, xbaud) == 902);
static_assert(offsetof(MODEM_DATA, init) == 920);
static_assert(offsetof(MODEM_DATA, reserved14) == 922);

// Modem states: the values of `status`, returned by ModemStatus;
// ModemResponse returns the same numbers.
constexpr int MST_IDLE = 20;        // on hook, in command mode
constexpr int MST_DIALING = 21;     // dialled, dial deadline not passed
constexpr int MST_WAITANS = 22;     // waiting up to dialtmo for the answer
constexpr int MST_CONNECT = 23;     // connect response seen, not confirmed
constexpr int MST_CONNECTED = 24;   // online
constexpr int MST_TIMEOUT = 25;     // answer deadline passed
constexpr int MST_NODIALTONE = 26;  // the `nodi` text
constexpr int MST_NOCARRIER = 27;   // the `nocar` text
constexpr int MST_NOANSWER = 28;    // the `noans` text
constexpr int MST_BUSY = 29;        // the `busy` text
constexpr int MST_ERROR = 30;       // the `err` text, or not initialised

// Resets the run-time state: no hook, idle, command mode, no carrier seen,
// tone dialling, no speed, commands allowed from now, not initialised.
void ModemDataReset(MODEM_DATA* md);
// Marks the modem initialised and sends init1 and init2; 0 or the first
// failing command's result.
int ModemInit(MODEM_DATA* md);
// status = MST_IDLE, init = 0.
void ModemTerm(MODEM_DATA* md);
// Sends one command and waits for its response (`rsp` null or empty: pauses
// `tmo` ms instead); 0, a modem state, CE_TIMEOUT or MST_ERROR.
int ModemCmd(MODEM_DATA* md, const char* cmd, const char* rsp, int tmo);
// Reads modem characters until a text completes or `tmo` ms are up; 0, 23,
// or 25 to 30.
int ModemResponse(MODEM_DATA* md, const char* rsp, int tmo, int reset);
// Sends the dial prefix, the number and the suffix; status = MST_DIALING.
int ModemDial(MODEM_DATA* md, const char* phonum);
// Advances the state machine by one poll; the state afterwards.
int ModemStatus(MODEM_DATA* md);
// Drops DTR, re-opens the port, gives the hang-up command.
void ModemHangup(MODEM_DATA* md);
