// Receive_File: the download of the decisions into QELIN.ASC. The select
// line with the store's mailbox, three seconds for the host's answer, one
// look for "+SELECT NO DOCUMENTS", the XMODEM download, then a look for the
// host's "+EOF" CR and one for its "+READY". A download that fails leaves no
// QELIN.ASC; a host with no decisions leaves the old one untouched.
#include <cstdio>
#include <cstring>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/log.h"
#include "comm/statwin.h"
#include "comm/strmatch.h"
#include "comm/text.h"
#include "comm/timeout.h"
#include "comm/xmodem.h"
#include "platform/crt/crt.h"

namespace {

constexpr int MSG_RECEIVING = 48;
constexpr int MSG_NODECS = 49;
constexpr int MSG_RECEIVED = 50;
constexpr int MSG_COMPLETE = 51;

// The message table has no text for a failed download; this line, in the
// numbering of the other receive messages, carries the transfer's result
// code (-1 to -11, the XM_ results).
constexpr const char* RECV_FAILED = "2055 E Decisions not received, transfer result %d";

char bf[80];
int nr;
int16_t xdocs, xnodocs, xeof, xrdy;
int32_t tmo;

void download_failed(int xm) {
  crt::remove(TEXT.RECVFILE);
  char line[64];
  std::snprintf(line, sizeof line, RECV_FAILED, xm);
  Log(LOG_TEXT, line);
}

}  // namespace

int Receive_File() {
  const int port = cfg.modem.port;
  Status_Win(TEXT.FR_FILERECV);
  Log(MSG_RECEIVING);

  char mailslot[sizeof cfg.mailslot + 1];
  std::snprintf(bf, sizeof bf, TEXT.KORIM_SELECT, cfgtext(mailslot, cfg.mailslot));
  pause(1000);
  int rc = CommSend(port, bf, static_cast<int16_t>(std::strlen(bf)));
  xdocs = xnodocs = 0;
  tmo = timeoutset(cfg.tmo_ready);
  if (rc) return RC_FAILED;
  for (int i = 0; i < 3; ++i)
    pause(1000);

  nr = CommRecv(port, bf, sizeof bf);
  for (int i = 0; i < nr; ++i) {
    const int c = static_cast<unsigned char>(bf[i]);
    strmatch(c, TEXT.KORIM_DOCS, &xdocs);
    if (strmatch(c, TEXT.KORIM_NODOCS, &xnodocs)) {
      Status_Win(TEXT.FR_NODECS);
      Log(MSG_NODECS);
      return RC_NODECS;
    }
  }
  if (timeout(tmo)) return RC_FAILED;

  if (Xmodem(XMOP_OPEN, port, TEXT.RECVFILE, 0)) {
    crt::remove(TEXT.RECVFILE);
    return RC_FAILED;
  }
  int xm;
  while ((xm = Xmodem(XMOP_STEP)) == XM_BUSY) {
  }
  if (xm != XM_DONE) {
    download_failed(xm);
    return RC_FAILED;
  }
  Log(MSG_RECEIVED);
  xeof = 0;
  tmo = timeoutset(cfg.tmo_ready);

  nr = CommRecv(port, bf, sizeof bf);
  for (int i = 0; i < nr; ++i) {
    if (strmatch(static_cast<unsigned char>(bf[i]), TEXT.KORIM_EOF, &xeof)) {
      Log(MSG_COMPLETE);
      Status_Win(TEXT.FR_FILERCVD);
      xrdy = 0;
      tmo = timeoutset(cfg.tmo_ready);
    }
  }
  if (timeout(tmo)) return RC_FAILED;

  int result = RC_UNCONFIRMED;
  nr = CommRecv(port, bf, sizeof bf);
  for (int i = 0; i < nr; ++i)
    if (strmatch(static_cast<unsigned char>(bf[i]), TEXT.KORIM_READY, &xrdy)) result = RC_DONE;
  if (timeout(tmo)) result = RC_DONE;
  return result;
}
