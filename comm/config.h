// The configuration record of QELCOMM. CONFIG_STRUCT is the whole of the
// file QELCOMM.CFG in the program directory, a format shared with the
// data-entry and setup programs and fixed to the byte: 1562 bytes,
// little-endian, `int` fields signed 16-bit, `long` fields signed 32-bit,
// text fields fixed-size character arrays. `cfg` starts with the built-in
// defaults; ConfigLoad lays the file's bytes over them.
//
// Text fields and the file. A text field of n bytes holds at most n - 1
// characters and a terminating zero in the built-in record, but nothing
// checks what a file holds, so a field read from a file may fill all n bytes
// with no zero. Never hand a text field of cfg (or of cfg.modem) straight to
// a routine that reads up to a zero: copy it first with cfgtext, into a
// buffer of the field's size + 1, and use the copy:
//
//   char phone[sizeof cfg.phone + 1];
//   ModemDial(&cfg.modem, cfgtext(phone, cfg.phone));
//
// cfgtext stops at the field's end, so every use stays inside the field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/modem.h"

// Packed to 2 like MODEM_DATA (modem.h): no padding arises, as the offsets
// checked below show.
#pragma pack(push, 2)

struct CONFIG_STRUCT {
  char header[32];                 // identifying text; nothing checks it
  char id[9];                      // logon: user identifier
  char mailslot[9];                // the store's mailbox at the host
  char psw[9];                     // logon: password
  unsigned char credit_data[120];  // the setup and entry programs' room
  char orig_id[9];                 // logon: originator identifier
  char phone[32];                  // dial string
  int32_t baud;                    // port speed, bits per second
  char fmt[4];                     // line format, e.g. "8N1"
  int16_t retries;                 // dial attempts in all
  int16_t redial_delay;            // seconds between dial attempts
  int16_t resend;
  int32_t nextctl;
  int32_t tmo_banner;
  int32_t tmo_msgdisp;
  int32_t tmo_logon;   // ms to wait for the answer to the logon line
  int32_t tmo_ready;   // ms to wait for the answers around the transfers
  int32_t tmo_logoff;  // ms to wait for the answer to the logoff line
  int16_t MsgRows;
  int16_t MsgCols;
  char dbpath[64];
  char printer[16];
  int16_t logcnt;
  int16_t logmax;
  int16_t logdays;
  int16_t debug;            // non-zero: keep the serial trace of the call
  int16_t processing_time;  // seconds between upload and download
  int16_t gotsr;
  MODEM_DATA modem;
  unsigned char reserved[256];  // the setup and entry programs' room
};

#pragma pack(pop)

static_assert(sizeof(CONFIG_STRUCT) == 1562);
static_assert(offsetof(CONFIG_STRUCT, id) == 32);
static_assert(offsetof(CONFIG_STRUCT, mailslot) == 41);
static_assert(offsetof(CONFIG_STRUCT, psw) == 50);
static_assert(offsetof(CONFIG_STRUCT, credit_data) == 59);
static_assert(offsetof(CONFIG_STRUCT, orig_id) == 179);
static_assert(offsetof(CONFIG_STRUCT, phone) == 188);
static_assert(offsetof(CONFIG_STRUCT, baud) == 220);
static_assert(offsetof(CONFIG_STRUCT, fmt) == 224);
static_assert(offsetof(CONFIG_STRUCT, retries) == 228);
static_assert(offsetof(CONFIG_STRUCT, redial_delay) == 230);
static_assert(offsetof(CONFIG_STRUCT, resend) == 232);
static_assert(offsetof(CONFIG_STRUCT, nextctl) == 234);
static_assert(offsetof(CONFIG_STRUCT, tmo_banner) == 238);
static_assert(offsetof(CONFIG_STRUCT, tmo_msgdisp) == 242);
static_assert(offsetof(CONFIG_STRUCT, tmo_logon) == 246);
static_assert(offsetof(CONFIG_STRUCT, tmo_ready) == 250);
static_assert(offsetof(CONFIG_STRUCT, tmo_logoff) == 254);
static_assert(offsetof(CONFIG_STRUCT, MsgRows) == 258);
static_assert(offsetof(CONFIG_STRUCT, MsgCols) == 260);
static_assert(offsetof(CONFIG_STRUCT, dbpath) == 262);
static_assert(offsetof(CONFIG_STRUCT, printer) == 326);
static_assert(offsetof(CONFIG_STRUCT, logcnt) == 342);
static_assert(offsetof(CONFIG_STRUCT, logmax) == 344);
static_assert(offsetof(CONFIG_STRUCT, logdays) == 346);
static_assert(offsetof(CONFIG_STRUCT, debug) == 348);
static_assert(offsetof(CONFIG_STRUCT, processing_time) == 350);
static_assert(offsetof(CONFIG_STRUCT, gotsr) == 352);
static_assert(offsetof(CONFIG_STRUCT, modem) == 354);
static_assert(offsetof(CONFIG_STRUCT, reserved) == 1306);

// ConfigLoad's results besides 0.
constexpr int CFG_NOMEM = 1;    // no memory for the read buffer
constexpr int CFG_READERR = 6;  // the file could not be read

// The configuration: built-in defaults, then the file's bytes.
extern CONFIG_STRUCT cfg;

// Loads QELCOMM.CFG from the program directory over the built-in values and
// resets the modem's run-time state. 0 when the file was loaded or missing
// (the built-in values stand), CFG_NOMEM or CFG_READERR.
int ConfigLoad();

// Copies the text of a field of `size` bytes into `out`, which must hold
// size + 1 bytes: up to the field's first zero or its end, whichever comes
// first, then a zero. Returns `out`.
char* cfgfield(char* out, const char* field, size_t size);

// The same for a field given as an array, with the room checked at compile
// time: `out` must be one longer than the field.
template <size_t N, size_t M>
char* cfgtext(char (&out)[M], const char (&field)[N]) {
  static_assert(M >= N + 1, "cfgtext needs a buffer of the field's size + 1");
  return cfgfield(out, field, N);
}
