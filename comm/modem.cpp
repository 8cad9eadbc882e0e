// Module MODEM: a Hayes-compatible modem on an open serial port.
//
// The modem has two modes. In command mode it takes AT commands, one line
// at a time, and answers each with a verbal response; in data mode (online,
// during a call) everything sent goes down the line, and the only way back
// to command mode short of dropping DTR is the escape: a guard time of
// silence, "+++", and the guard time again, after which the modem says OK.
// `cmdmode` is this module's belief about which mode the modem is in, so
// that a command given during a call is preceded by the escape.
//
// Commands go out one character at a time with a pause before each, since
// the modems of the day lost characters that came too fast after the
// prefix, and no command follows the previous one by less than `cmddelay`.
// Before each command the receive ring is emptied, so that only what the
// modem says from then on is matched against the awaited texts. Responses
// are watched with one incremental matcher per text (strmatch), so a
// response that arrives over several polls is still recognised.
//
// A call's progress is the small state machine of ModemStatus, which the
// logon step polls: dialling until the estimated dial time has passed,
// then waiting `dialtmo` seconds for the answer; a connect response or the
// rising edge of carrier detect puts it online, and the falling edge of
// carrier detect puts it back to idle.
#include <cstring>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/dialtime.h"
#include "comm/modem.h"
#include "comm/strmatch.h"
#include "comm/timeout.h"
#include "platform/pc.h"

namespace {

// Room for the longest text field of MODEM_DATA, its zero included.
constexpr size_t TEXTMAX = sizeof(MODEM_CMD{}.cmd) + 1;

// The longest text handed to the trace hook (the size of the transfer area).
constexpr int HOOKMAX = 128;

// Calls the trace hook, when one is set, with a direction (0 sent, 1
// received) and a text. The hook is the far address of a routine of the
// emulated PC; a far routine cannot reach the program's own memory, so the
// text is copied into the program's disk transfer area (found with DOS
// function 2Fh) and the routine is called with AX = direction, CX = length
// and ES:BX = the text, at most 128 bytes of it. Nothing in the program
// sets the hook, and the loader clears it.
void modemhook(MODEM_DATA* md, int dir, const char* text, int len) {
  if (md->func == 0 || len <= 0) return;
  pc::Regs r;
  r.ax = 0x2F00;
  pc::int86(0x21, r);
  if (r.es == 0) return;  // no transfer area to pass the text in
  if (len > HOOKMAX) len = HOOKMAX;
  uint8_t* dta = pc::host_ptr(pc::make_far(r.es, r.bx), static_cast<size_t>(len));
  if (dta == nullptr) return;
  std::memcpy(dta, text, static_cast<size_t>(len));
  pc::Regs h;
  h.ax = static_cast<uint16_t>(dir);
  h.cx = static_cast<uint16_t>(len);
  h.es = r.es;
  h.bx = r.bx;
  pc::machine().call_far(md->func, h);
}

// pause takes at most 32,767 ms at a time.
void pausems(int ms) {
  while (ms > 0) {
    int n = ms > 30000 ? 30000 : ms;
    pause(static_cast<int16_t>(n));
    ms -= n;
  }
}

// Gives one command of the record, its texts copied out of their fields
// first, since a field read from the configuration file need not end in a
// zero.
int modemcmd(MODEM_DATA* md, const MODEM_CMD& c) {
  char cmd[sizeof c.cmd + 1];
  char rsp[sizeof c.rsp + 1];
  return ModemCmd(md, cfgtext(cmd, c.cmd), cfgtext(rsp, c.rsp), c.tmo);
}

int carrier(MODEM_DATA* md) {
  return CommGet(md->port, CI_CD) ? 1 : 0;
}

// The state of a modem taken to be on hook in command mode, with tone
// dialling and commands allowed from now: where both the reset at load and
// the initialisation start.
void idlestate(MODEM_DATA* md) {
  md->status = MST_IDLE;
  md->cmdmode = 1;
  md->prevcarr = 0;
  md->pulse = 0;
  md->baud = 0;
  md->cmdtmo = timeoutset(0);
}

}  // namespace

// Done once at load, so that what a configuration file held in the run-time
// fields has no effect.
void ModemDataReset(MODEM_DATA* md) {
  md->func = 0;
  idlestate(md);
  md->init = 0;
}

int32_t dialtime(MODEM_DATA* md, const char* p) {
  if (p == nullptr || *p == 0) return 1000;
  // The command prefix ("AT" before the D of the dial prefix) costs nothing,
  // and its T selects nothing. It is recognised as the two characters that
  // the dial prefix and the hang-up command begin with.
  char beg[TEXTMAX];
  char hup[TEXTMAX];
  cfgtext(beg, md->dialbeg.cmd);
  cfgtext(hup, md->hangup.cmd);
  if ((p[1] == 'T' || p[1] == 't') && std::strncmp(p, beg, 2) == 0 && std::strncmp(p, hup, 2) == 0)
    p += 2;
  int32_t t = 1000;
  for (; *p; ++p) {
    int c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= '1' && c <= '9')
      t += md->pulse ? 700 + 100 * (c - '0') : 170;
    else if (c == '0')
      t += md->pulse ? 1700 : 170;
    else if (c == '#' || c == '*')
      t += 170;
    else if (c == ',' || c == 'W')
      t += 2000;
    else if (c == '!')
      t += 500;
    else if (c == '@')
      t += 5000;
    else if (c == 'P')
      md->pulse = 1;
    else if (c == 'T')
      md->pulse = 0;
  }
  return t;
}

int ModemInit(MODEM_DATA* md) {
  idlestate(md);
  md->init = 1;
  int r1 = modemcmd(md, md->init1);
  int r2 = modemcmd(md, md->init2);
  md->prevcarr = static_cast<int16_t>(carrier(md));
  return r1 != 0 ? r1 : r2;
}

void ModemTerm(MODEM_DATA* md) {
  md->status = MST_IDLE;
  md->init = 0;
}

int ModemCmd(MODEM_DATA* md, const char* cmd, const char* rsp, int tmo) {
  if (!md->init) return MST_ERROR;
  if (cmd == nullptr || *cmd == 0) return 0;
  if (!md->cmdmode) {
    // Online: escape first. The escape is a command of its own, given with
    // cmdmode already 1 so that it does not escape again; whether the
    // modem acknowledged it is not looked at.
    md->cmdmode = 1;
    char esc[sizeof md->cmdmd.cmd + 1];
    char escrsp[sizeof md->cmdmd.rsp + 1];
    cfgtext(esc, md->cmdmd.cmd);
    if (*esc) {
      pausems(md->cmdmd.tmo);
      ModemCmd(md, esc, cfgtext(escrsp, md->cmdmd.rsp), md->cmdmd.tmo);
    }
  }
  // The spacing deadline was set by the previous command, which may lie a
  // long wait back (a logon or transfer deadline of half a day): it is
  // tested as one set at most cmddelay ahead, so that once passed it never
  // reads as ahead again.
  while (!timeoutwithin(md->cmdtmo, md->cmddelay)) {
  }
  CommSet(md->port, CI_RFLUSH, 0);
  int len = static_cast<int>(std::strlen(cmd));
  modemhook(md, 0, cmd, len);
  int r = CommSendSlow(md->port, cmd, len, md->chardelay);
  if (r != 0) return r;
  if (rsp != nullptr && *rsp != 0) {
    r = ModemResponse(md, rsp, tmo, 1);
  } else {
    pausems(tmo);
    r = 0;
  }
  md->cmdtmo = timeoutset(md->cmddelay);
  return r;
}

int ModemResponse(MODEM_DATA* md, const char* rsp, int tmo, int reset) {
  if (!md->init) return MST_ERROR;
  if (reset) {
    md->ix = 0;
    md->xbusy = 0;
    md->xnoans = 0;
    md->xnocar = 0;
    md->xnodi = 0;
    md->xerr = 0;
    for (int16_t& x : md->xbaud)
      x = 0;
  }
  char busy[sizeof md->busy + 1];
  char noans[sizeof md->noans + 1];
  char nocar[sizeof md->nocar + 1];
  char nodi[sizeof md->nodi + 1];
  char err[sizeof md->err + 1];
  char rspbaud[9][sizeof md->rspbaud[0].rsp + 1];
  cfgtext(busy, md->busy);
  cfgtext(noans, md->noans);
  cfgtext(nocar, md->nocar);
  cfgtext(nodi, md->nodi);
  cfgtext(err, md->err);
  for (int i = 0; i < 9; ++i)
    cfgtext(rspbaud[i], md->rspbaud[i].rsp);

  uint16_t rtimout = CommGet(md->port, CI_RTIMOUT);
  CommSet(md->port, CI_RTIMOUT, 0);
  int32_t d = timeoutset(tmo);
  int r = MST_TIMEOUT;
  do {
    unsigned char c;
    if (CommRecv(md->port, &c, 1) == 1) {
      modemhook(md, 1, reinterpret_cast<const char*>(&c), 1);
      if (strmatch(c, rsp, &md->ix))
        r = 0;
      else if (strmatch(c, busy, &md->xbusy))
        r = MST_BUSY;
      else if (strmatch(c, noans, &md->xnoans))
        r = MST_NOANSWER;
      else if (strmatch(c, nocar, &md->xnocar))
        r = MST_NOCARRIER;
      else if (strmatch(c, nodi, &md->xnodi))
        r = MST_NODIALTONE;
      else if (strmatch(c, err, &md->xerr))
        r = MST_ERROR;
      else
        for (int i = 8; i >= 0; --i)
          if (strmatch(c, rspbaud[i], &md->xbaud[i])) {
            r = MST_CONNECT;
            md->baud = md->rspbaud[i].baud;
            break;
          }
    }
  } while (r == MST_TIMEOUT && !timeout(d));
  CommSet(md->port, CI_RTIMOUT, rtimout);
  return r;
}

int ModemDial(MODEM_DATA* md, const char* phonum) {
  if (!md->init) return MST_ERROR;
  int32_t d = 1500;
  char cmd[TEXTMAX];
  int r = modemcmd(md, md->dialbeg);
  if (r != 0) return r;
  d += dialtime(md, cfgtext(cmd, md->dialbeg.cmd));
  r = ModemCmd(md, phonum, nullptr, 0);
  if (r != 0) return r;
  d += dialtime(md, phonum);
  r = modemcmd(md, md->dialend);
  if (r != 0) return r;
  d += dialtime(md, cfgtext(cmd, md->dialend.cmd));
  md->tmo = timeoutset(d);
  md->status = MST_DIALING;
  return 0;
}

int ModemStatus(MODEM_DATA* md) {
  if (!md->init) return MST_ERROR;
  switch (md->status) {
    case MST_DIALING:
    case MST_WAITANS:
      if (timeout(md->tmo)) {
        if (md->status == MST_DIALING) {
          md->tmo = timeoutset(int32_t{md->dialtmo} * 1000);
          md->status = MST_WAITANS;
        } else {
          md->status = MST_TIMEOUT;
        }
      } else {
        int r = ModemResponse(md, nullptr, 0, 0);
        if (r != MST_TIMEOUT) md->status = static_cast<int16_t>(r);
      }
      break;
    case MST_CONNECT:
      md->status = MST_CONNECTED;
      md->cmdmode = 0;
      break;
    default:
      break;
  }
  int cd = carrier(md);
  if (cd && !md->prevcarr) {
    md->status = MST_CONNECTED;
    md->cmdmode = 0;
    md->prevcarr = 1;
  } else if (!cd && md->prevcarr) {
    md->status = MST_IDLE;
    md->cmdmode = 1;
    md->prevcarr = 0;
  }
  return md->status;
}

void ModemHangup(MODEM_DATA* md) {
  if (!md->init) return;
  int32_t d = timeoutset(2000);
  while (!CommGet(md->port, CI_TXIDLE) && !timeout(d)) {
  }
  CommSet(md->port, CI_DTR, 0);
  pause(333);
  // The re-open raises DTR again and empties the rings. Should it fail, the
  // port is closed and the hang-up command cannot be given through it: the
  // dropped DTR has to do.
  if (CommInit(md->port, 0) == 0) {
    pause(333);
    md->cmdmode = 1;
    if (modemcmd(md, md->hangup) != 0) {
      // Still online after all: escape, then the command again.
      md->cmdmode = 0;
      modemcmd(md, md->hangup);
    }
  }
  md->status = MST_IDLE;
  md->prevcarr = static_cast<int16_t>(carrier(md));
}
