// The reset of the modem's run-time state, done once at load so that what a
// configuration file held in those fields has no effect.
#include "comm/modem.h"
#include "comm/timeout.h"

void ModemDataReset(MODEM_DATA* md) {
  md->func = 0;
  md->status = MST_IDLE;
  md->cmdmode = 1;
  md->prevcarr = 0;
  md->pulse = 0;
  md->baud = 0;
  md->cmdtmo = timeoutset(0);
  md->init = 0;
}
