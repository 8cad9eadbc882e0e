// Logon: the start of every call. It prepares the serial trace and its
// files, opens the port, starts the modem, dials with redials and sends the
// logon line, then watches the host's answer until it is accepted, refused,
// the line drops (a redial) or the logon deadline passes.
//
// The waits poll without a pause: the modem state machine one poll per call,
// the host's answer one non-blocking read per turn, matched across reads by
// one state word per answer text.
#include <cstdio>
#include <cstring>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/log.h"
#include "comm/logon.h"
#include "comm/modem.h"
#include "comm/statwin.h"
#include "comm/strmatch.h"
#include "comm/text.h"
#include "comm/timeout.h"

crt::FILE* fp_trace = nullptr;

namespace {

// Message indexes of LOGMSG.
constexpr int MSG_DIALING = 34;
constexpr int MSG_LOGGEDON = 36;
constexpr int MSG_NOCARRIER = 41;
constexpr int MSG_INVALID_ID = 45;
constexpr int MSG_INVALID_PSW = 46;
constexpr int MSG_NOTFOUND = 47;

// An attempt that lost the line ends with neither result: a redial follows.
constexpr int RC_NONE = -1;

// The dial wait ends on MST_CONNECTED or a failure state 25 to 30. The modem
// control may fall back to MST_IDLE while a redial runs (it notices the
// previous connection's carrier drop only after the dial) and then no longer
// reads the modem's answers, so the wait could poll for ever. It is therefore
// also bounded: once the modem's own answer deadline (dialtmo seconds) and a
// minute for dialling the longest number have passed since the dial, the
// attempt counts as a modem time-out ("Timeout", "2011 E Modem Timeout") and
// the redial step follows.
constexpr int32_t DIAL_SPARE_MS = 60000;

char bf[80];
char rbf[80];
int16_t xrdy, xid, xpsw, xerr, xcar;

// What the dial wait shows and logs for a modem state: a status text and a
// message index of LOGMSG (-1: none).
struct StateAct {
  int state;
  const char* status;
  int msg;
};

const StateAct kActs[] = {
    {MST_DIALING, TEXT.LGON_DIALING, -1},      {MST_WAITANS, TEXT.LGON_WAITANS, -1},
    {MST_CONNECTED, TEXT.MDM_CONNECT, 35},     {MST_TIMEOUT, TEXT.MDM_TIMEOUT, 39},
    {MST_NODIALTONE, TEXT.MDM_NODIALTONE, 40}, {MST_NOCARRIER, TEXT.MDM_NOCARRIER, 41},
    {MST_NOANSWER, TEXT.MDM_NOANSWER, 42},     {MST_BUSY, TEXT.MDM_BUSY, 43},
    {MST_ERROR, TEXT.MDM_ERROR, 44},
};

void act(int state) {
  for (const StateAct& a : kActs) {
    if (a.state != state) continue;
    Status_Win(a.status);
    if (a.msg >= 0) Log(a.msg);
  }
}

bool ends_dial_wait(int state) {
  return state == MST_CONNECTED || (state >= MST_TIMEOUT && state <= MST_ERROR);
}

// Polls the modem until the attempt connects or fails; the state acted on.
int dial_wait(MODEM_DATA* md, int* lastmrc) {
  int32_t dialtmo_ms = md->dialtmo > 0 ? int32_t{md->dialtmo} * 1000 : 0;
  const int32_t bound = timeoutset(dialtmo_ms + DIAL_SPARE_MS);
  for (;;) {
    int st = ModemStatus(md);
    if (st != *lastmrc) {
      act(st);
      *lastmrc = st;
      if (ends_dial_wait(st)) return st;
    }
    if (timeout(bound)) {
      act(MST_TIMEOUT);
      return MST_TIMEOUT;
    }
  }
}

// redial_delay seconds, plus up to one tick.
void redial_pause() {
  int redelay = 0;
  int32_t tmo = timeoutset(0);
  for (;;) {
    if (!timeout(tmo)) continue;
    if (cfg.redial_delay - redelay <= 0) return;
    tmo = timeoutset(1000);
    ++redelay;
  }
}

void line_lost() {
  Status_Win(TEXT.MDM_NOCARRIER);
  Log(MSG_NOCARRIER);
}

// Sends the logon line with its password field kept out of the trace.
int send_logon(int port) {
  char orig[sizeof cfg.orig_id + 1], id[sizeof cfg.id + 1], psw[sizeof cfg.psw + 1];
  cfgtext(orig, cfg.orig_id);
  cfgtext(id, cfg.id);
  cfgtext(psw, cfg.psw);
  // Each field holds at most 8 characters, so the line (at most 34) fits.
  const int len = std::snprintf(bf, sizeof bf, TEXT.KORIM_LOGON, orig, id, psw);
  // The line is "+LOGON orig,id," psw CR: the password follows the part that
  // the same fields give without it, and runs up to the CR.
  const int head = std::snprintf(nullptr, 0, "+LOGON %s,%s,", orig, id);
  const int pswlen = static_cast<int>(std::strlen(psw));
  std::memset(psw, 0, sizeof psw);
  pause(1000);
  int rc = CommSend(port, bf, static_cast<int16_t>(head));
  if (rc == 0) {
    CommSet(port, CI_TRACEHOLD, 1);
    rc = CommSend(port, bf + head, static_cast<int16_t>(pswlen));
    CommSet(port, CI_TRACEHOLD, 0);
  }
  if (rc == 0) rc = CommSend(port, bf + head + pswlen, static_cast<int16_t>(len - head - pswlen));
  std::memset(bf, 0, sizeof bf);
  return rc;
}

// One logon on a connected line: RC_DONE, RC_FAILED, or RC_NONE when the
// line was lost.
int logon_attempt(MODEM_DATA* md, const char* nocar) {
  const int port = md->port;
  Status_Win(TEXT.LGON_SENDLOGON);
  if (send_logon(port)) return RC_FAILED;
  Status_Win(TEXT.LGON_WAITREADY);
  xrdy = xid = xpsw = xerr = xcar = 0;
  int result = RC_NONE;
  const int32_t tmo = timeoutset(cfg.tmo_logon);
  pause(1000);
  for (;;) {
    int n = CommRecv(port, rbf, sizeof rbf);
    if (n > 0) {
      for (int i = 0; i < n; ++i) {
        const int c = static_cast<unsigned char>(rbf[i]);
        if (strmatch(c, TEXT.KORIM_READY, &xrdy)) {
          Log(MSG_LOGGEDON);
          result = RC_DONE;
        }
        if (strmatch(c, TEXT.KORIM_INVALID_ID, &xid)) {
          Log(MSG_INVALID_ID);
          result = RC_FAILED;
        }
        if (strmatch(c, TEXT.KORIM_INVALID_PSW, &xpsw)) {
          Log(MSG_INVALID_PSW);
          result = RC_FAILED;
        }
        if (strmatch(c, TEXT.KORIM_NOTFOUND, &xerr)) {
          Log(MSG_NOTFOUND);
          result = RC_FAILED;
        }
        if (strmatch(c, nocar, &xcar)) {
          line_lost();
          return RC_NONE;
        }
      }
    } else if (ModemStatus(md) == MST_IDLE) {
      line_lost();
      return RC_NONE;
    }
    if (result != RC_NONE) return result;
    if (timeout(tmo)) return RC_FAILED;
  }
}

void trace_start(MODEM_DATA* md) {
  const int port = md->port;
  if (!cfg.debug) {
    md->func = 0;
    CommSet(port, CI_TBUFSZ, 0);
    return;
  }
  CommSet(port, CI_TBUFSZ, 8192);
  if (TEXT.TRACEMODE[0] == 'w') {
    crt::remove(TEXT.TRACEFILEBAK);
    crt::rename(TEXT.TRACEFILE, TEXT.TRACEFILEBAK);
  }
  fp_trace = crt::fopen(TEXT.TRACEFILE, TEXT.TRACEMODE);
  if (fp_trace) {
    CommTrace(port, fp_trace);
    crt::fclose(fp_trace);
    fp_trace = nullptr;
  }
}

}  // namespace

int Logon() {
  MODEM_DATA* md = &cfg.modem;
  const int port = md->port;
  fp_trace = nullptr;
  trace_start(md);

  Status_Win(TEXT.LGON_INIT);
  if (CommInit(port, 0)) return RC_FAILED;
  CommSetBaud(port, cfg.baud);
  char fmt[sizeof cfg.fmt + 1];
  CommSetFmt(port, cfgtext(fmt, cfg.fmt));
  if (ModemInit(md)) return RC_FAILED;

  char phone[sizeof cfg.phone + 1];
  cfgtext(phone, cfg.phone);
  char nocar[sizeof md->nocar + 1];
  cfgtext(nocar, md->nocar);

  int retry = 0;
  int lastmrc = 0;
  for (;;) {
    Log(MSG_DIALING);
    if (ModemDial(md, phone)) return RC_FAILED;
    if (dial_wait(md, &lastmrc) == MST_CONNECTED) {
      int rc = logon_attempt(md, nocar);
      if (rc != RC_NONE) return rc;
    }
    ++retry;
    if (retry >= cfg.retries) return RC_FAILED;
    redial_pause();
  }
}
