// Logoff: the end of every call, whatever state Logon and the transfers
// left. "+LOGOFF" and one look for the host's answer only while the modem is
// connected; then, on every path, the trace appended, the hang-up, the modem
// and the port released, and "2009 I Disconnect".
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

namespace {

constexpr int MSG_LOGGEDOFF = 37;
constexpr int MSG_DISCONNECT = 38;
constexpr int MSG_NOCARRIER = 41;

char bf[80];
int16_t x, xcar;
int32_t tmo;

void logoff_dialogue(MODEM_DATA* md) {
  const int port = md->port;
  Status_Win(TEXT.LGOF_SENDLOGOFF);
  if (CommSend(port, TEXT.KORIM_LOGOFF, static_cast<int16_t>(std::strlen(TEXT.KORIM_LOGOFF))))
    return;
  x = xcar = 0;
  tmo = timeoutset(cfg.tmo_logoff);
  Status_Win(TEXT.LGOF_WAITTERM);
  pause(1000);

  char nocar[sizeof md->nocar + 1];
  cfgtext(nocar, md->nocar);
  int n = CommRecv(port, bf, sizeof bf);
  if (n > 0) {
    for (int i = 0; i < n; ++i) {
      const int c = static_cast<unsigned char>(bf[i]);
      if (strmatch(c, TEXT.KORIM_SESSTERM, &x)) {
        Log(MSG_LOGGEDOFF);
        return;
      }
      if (strmatch(c, nocar, &xcar)) {
        Log(MSG_NOCARRIER);
        return;
      }
    }
  } else if (ModemStatus(md) == MST_IDLE) {
    Log(MSG_NOCARRIER);
    return;
  }
  if (timeout(tmo)) Log(MSG_LOGGEDOFF);
}

}  // namespace

int Logoff() {
  MODEM_DATA* md = &cfg.modem;
  const int port = md->port;
  if (ModemStatus(md) == MST_CONNECTED) logoff_dialogue(md);

  if (cfg.debug) {
    fp_trace = crt::fopen(TEXT.TRACEFILE, "a");
    if (fp_trace) CommTrace(port, fp_trace);
  }
  Status_Win(TEXT.LGOF_HANGUP);
  ModemHangup(md);
  if (fp_trace) {
    CommTrace(port, fp_trace);
    crt::fclose(fp_trace);
    fp_trace = nullptr;
  }
  ModemTerm(md);
  CommTerm(port, 0);
  Log(MSG_DISCONNECT);
  return RC_DONE;
}
