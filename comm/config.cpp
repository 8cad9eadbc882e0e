// The configuration record's built-in values and its loader.
#include "comm/config.h"

#include <cstring>

#include "comm/log.h"
#include "comm/path.h"
#include "comm/text.h"
#include "platform/crt/crt.h"

// Settings of the installation that the built-in record carries: the host
// password of the logon and the host's dial string. An installed QELCOMM.CFG
// holds its own; these stand only when the file is missing. They come from
// the build (QELCOMM_INSTALL_PSW and QELCOMM_INSTALL_PHONE in
// comm/CMakeLists.txt), so the source holds no password of its own.
#ifndef INSTALL_PSW
#error "INSTALL_PSW comes from the build: QELCOMM_INSTALL_PSW"
#endif
#ifndef INSTALL_PHONE
#error "INSTALL_PHONE comes from the build: QELCOMM_INSTALL_PHONE"
#endif

namespace {

// Message indexes of LOGMSG that the loader writes.
constexpr int MSG_NOMEM = 14;
constexpr int MSG_NOCONFIG = 15;
constexpr int MSG_READERR = 16;

}  // namespace

CONFIG_STRUCT cfg = {
    .header = "QEEMCF11 QEL E-Mail config\r\n\x1A",
    .id = "QTEST1",
    .mailslot = "TESTQ001",
    .psw = INSTALL_PSW,
    .credit_data = {},
    .orig_id = "QELKORIM",
    .phone = INSTALL_PHONE,
    .baud = 2400,
    .fmt = "8N1",
    .retries = 3,
    .redial_delay = 10,
    .resend = 0,
    .nextctl = 0,
    .tmo_banner = 3000,
    .tmo_msgdisp = 1000,
    .tmo_logon = 45000,
    .tmo_ready = 45000,
    .tmo_logoff = 45000,
    .MsgRows = 4,
    .MsgCols = 40,
    .dbpath = "",
    .printer = "LPT1",
    .logcnt = 0,
    .logmax = 1000,
    .logdays = 8,
    .debug = 1,
    .processing_time = 20,
    .gotsr = 0,
    .modem =
        {
            .name = "Generic Hayes compatible",
            .port = 1,
            .chardelay = 50,
            .cmddelay = 250,
            .dialtmo = 65,
            .reserved1 = 0,
            .reserved2 = 0,
            .reserved3 = 0,
            .func = 0,
            .init1 = {"ATZ\r", "OK\r", 2000},
            .init2 = {"ATE1L0Q0V1X4&C1&D2\r", "OK\r", 1000},
            .dialbeg = {"ATDT", "", 0},
            .dialend = {"\r", "", 0},
            .hangup = {"ATH0\r", "OK\r\n", 750},
            .cmdmd = {"+++", "OK\r\n", 1000},
            .reserved4 = {},
            .reserved5 = {},
            .reserved6 = {},
            .reserved7 = {},
            .reserved8 = {},
            .reserved9 = {},
            .reserved10 = {},
            .busy = "BUSY",
            .noans = "NO ANSWER",
            .nocar = "NO CARRIER",
            .nodi = "NO DIALTONE",
            .err = "ERROR",
            .reserved11 = "",
            .reserved12 = "",
            .reserved13 = "",
            .rspbaud = {{"CONNECT 1200", 1200},
                        {"CONNECT 2400", 2400},
                        {"CONNECT 4800", 4800},
                        {"CONNECT 9600", 9600}},
        },
    .reserved = {},
};

char* cfgfield(char* out, const char* field, size_t size) {
  size_t n = strnlen(field, size);
  memcpy(out, field, n);
  out[n] = 0;
  return out;
}

int ConfigLoad() {
  int result = 0;
  void* buf = crt::malloc(sizeof(CONFIG_STRUCT));
  if (buf == nullptr) {
    Log(MSG_NOMEM);
    result = CFG_NOMEM;
  } else {
    char name[FILENAME_ROOM];
    pathbuild(name, exepath, TEXT.CONFIG_FILE);
    crt::FILE* fp = crt::fopen(name, "rb");
    if (fp == nullptr) {
      Log(MSG_NOCONFIG);
    } else {
      // Whatever the file holds is taken as it stands: no header, size or
      // field is checked, and a short file leaves the rest built-in.
      size_t n = crt::fread(buf, 1, sizeof(CONFIG_STRUCT), fp);
      int failed = crt::ferror(fp);
      crt::fclose(fp);
      if (failed) {
        Log(MSG_READERR);
        result = CFG_READERR;
      } else {
        memcpy(&cfg, buf, n);
      }
    }
    crt::free(buf);
  }
  ModemDataReset(&cfg.modem);
  return result;
}
