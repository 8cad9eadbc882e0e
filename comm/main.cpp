// QELCOMM: one call to the host mailbox service per start. The dialogue
// itself is delegated to Logon, Send_File, Receive_File and Logoff; this is
// the order in which they run and what the run leaves behind.
#include "comm/main.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/log.h"
#include "comm/path.h"
#include "comm/text.h"
#include "comm/timeout.h"
#include "platform/crt/crt.h"

namespace {

// The wait that gives the host time to process the uploaded applications:
// processing_time seconds. A pause takes at most 32,767 ms, so the wait is
// one tick deadline instead: every value the field can hold (at most about
// nine hours) lies well inside the deadline's half-day window, and a single
// deadline does not add a tick's rounding per 32 seconds as a chain of
// pauses would.
void processing_wait() {
  if (cfg.processing_time <= 0) return;
  int32_t d = timeoutset(int32_t{cfg.processing_time} * 1000);
  while (!timeout(d)) {
  }
}

void tone(int ms) {
  crt::sound(255);
  crt::delay(ms);
  crt::nosound();
}

}  // namespace

int Initialize(int argc, char* argv[]) {
  if (argc >= 1) {
    // The split is made in a buffer as long as the whole path; only the
    // directory must fit exepath. One that does not is refused before
    // anything is touched: no log, no return file.
    std::vector<char> dir(strlen(argv[0]) + 1);
    pathsep(dir.data(), nullptr, argv[0]);
    if (strlen(dir.data()) >= PATH_ROOM) {
      std::fprintf(stderr, "QELCOMM: the program directory %s is longer than %zu characters\n",
                   dir.data(), PATH_ROOM - 1);
      return INIT_BADPATH;
    }
    strcpy(exepath, dir.data());
    strcpy(datapath, exepath);
  }
  Log(LOG_STARTUP);
  Log(LOG_OPEN);
  Log(LOG_TEXT, LOGMSG[5]);
  return ConfigLoad();
}

int Terminate() {
  Log(LOG_SHUTDOWN);
  Log(LOG_CLOSE);
  return 0;
}

int Beep() {
  tone(150);
  tone(150);
  crt::delay(500);
  tone(150);
  tone(150);
  return 0;
}

namespace qelcomm {

int main(int argc, char* argv[]) {
  int rc = Initialize(argc, argv);
  if (rc == INIT_BADPATH) return 1;
  if (rc != 0) return Return_File(RET_CONFIG_FAILED);
  int result;
  if (Logon() == RC_DONE) {
    if (Send_File() != RC_NOAPPS) {
      Beep();
      processing_wait();
    }
    Receive_File();
    Beep();
    result = RET_CALL_DONE;
  } else {
    result = RET_LOGON_FAILED;
  }
  Logoff();
  Terminate();
  return Return_File(result);
}

}  // namespace qelcomm
