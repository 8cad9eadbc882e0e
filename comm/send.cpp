// Send_File: the upload of the applications file QELOUT.ASC. "+SEND", a
// look that only takes the host's first answer out of the way, the XMODEM
// upload, "+EOF", and one look for the host's "+READY". The file is removed
// only after an upload that completed; a failure leaves it for the next call.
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

constexpr int MSG_SENDING = 52;
constexpr int MSG_NOAPPS = 53;
constexpr int MSG_SENT = 54;
constexpr int MSG_COMPLETE = 55;

char bf[80];
int16_t xrdy;
int32_t tmo;

int send_line(int port, const char* line) {
  return CommSend(port, line, static_cast<int16_t>(std::strlen(line)));
}

}  // namespace

int Send_File() {
  const int port = cfg.modem.port;
  Log(MSG_SENDING);
  crt::ffblk blk;
  if (crt::findfirst(TEXT.SENDFILE, &blk, 0) != 0) {
    Log(MSG_NOAPPS);
    return RC_NOAPPS;
  }
  Status_Win(TEXT.FS_FILESEND);

  int rc = send_line(port, TEXT.KORIM_SEND);
  xrdy = 0;
  tmo = timeoutset(cfg.tmo_ready);
  if (rc) return RC_FAILED;
  CommRecv(port, bf, sizeof bf);
  if (timeout(tmo)) return RC_FAILED;

  if (Xmodem(XMOP_OPEN, port, TEXT.SENDFILE, 1)) return RC_FAILED;
  int xm;
  while ((xm = Xmodem(XMOP_STEP)) == XM_BUSY) {
  }
  if (xm != XM_DONE) return RC_FAILED;
  Log(MSG_SENT);

  rc = send_line(port, TEXT.KORIM_EOF);
  xrdy = 0;
  tmo = timeoutset(cfg.tmo_ready);
  if (rc) return RC_FAILED;
  Status_Win(TEXT.FS_FILESENT);
  Log(MSG_COMPLETE);

  int result = RC_UNCONFIRMED;
  int n = CommRecv(port, bf, sizeof bf);
  for (int i = 0; i < n; ++i)
    if (strmatch(static_cast<unsigned char>(bf[i]), TEXT.KORIM_READY, &xrdy)) result = RC_DONE;
  if (timeout(tmo)) result = RC_DONE;
  crt::remove(TEXT.SENDFILE);
  return result;
}
