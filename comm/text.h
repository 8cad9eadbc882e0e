// The texts of QELCOMM: TEXT, a record of named character arrays (status
// texts, file names, the host dialogue's lines and answers, modem state
// texts), and LOGMSG, the numbered messages of the communication log, with
// the program identifier and the two directories beside them. The tables
// are data only; nothing writes them.
#pragma once

#include <cstddef>

// 64 zero-terminated texts, each zero-filled to its fixed width; 1607 bytes.
struct TEXT_STRUCT {
  char MAIN_TITLE[24];
  char CONFIG_FILE[16];
  char CONFIG_HEADER[32];
  char ENCRYPTKEY[16];
  char BLANK[64];
  char LGON_INIT[24];
  char LGON_DIALING[24];
  char LGON_WAITANS[24];
  char LGON_RETRY[24];
  char LGON_REDELAY[32];
  char LGON_SENDLOGON[24];
  char LGON_WAITREADY[32];
  char FS_FILESEND[32];
  char FS_FILESENT[32];
  char SENDFILE[32];
  char SENDFILEBAK[32];
  char FR_FILERECV[32];
  char FR_FILERCVD[32];
  char FR_NODECS[32];
  char RECVFILE[32];
  char RECVFILEBAK[32];
  char LGOF_SENDLOGOFF[24];
  char LGOF_WAITTERM[32];
  char LGOF_HANGUP[24];
  char COMPLETE[24];
  char TRACEFILE[32];
  char TRACEFILEBAK[32];
  char TRACEMODE[2];
  char COMM_BADPORT[24];
  char COMM_NOPORT[24];
  char COMM_TIMOUT[24];
  char MDM_TIMEOUT[24];
  char MDM_NODIALTONE[24];
  char MDM_NOCARRIER[24];
  char MDM_NOANSWER[24];
  char MDM_BUSY[24];
  char MDM_ERROR[24];
  char MDM_CONNECT[24];
  char PROTO_ERROR[24];
  char PROTO_ABORT[24];
  char PROTO_OFFLINE[24];
  char PROTO_CANCEL[24];
  char PROTO_NOSTART[24];
  char PROTO_FAILED[24];
  char PROTO_TIMEOUT[24];
  char KORIM_LOGON[32];
  char KORIM_READY[16];
  char KORIM_INVALID_ID[16];
  char KORIM_INVALID_PSW[16];
  char KORIM_NOTFOUND[16];
  char KORIM_SEND[16];
  char KORIM_EOF[16];
  char KORIM_SELECT[19];
  char KORIM_DOCS[32];
  char KORIM_NODOCS[32];
  char KORIM_LOGOFF[16];
  char KORIM_SESSTERM[24];
  char KORIM_HEADER[32];
  char KORIM_TRAILER[24];
  char LOG_FILENAME[24];
  char LOG_FILETEMP[24];
  char LOG_FILEBAK[24];
  char HUH[2];
  char RETURN_FILENAME[24];
};

static_assert(sizeof(TEXT_STRUCT) == 1607);
static_assert(offsetof(TEXT_STRUCT, BLANK) == 88);
static_assert(offsetof(TEXT_STRUCT, RETURN_FILENAME) == 1583);

extern const TEXT_STRUCT TEXT;

// Message indexes of LOGMSG. 0 to 5, 7 and 8 are also the control
// operations of Log (log.h); the others name messages.
constexpr int LOG_IDLE = 0;
constexpr int LOG_OPEN = 1;
constexpr int LOG_CLOSE = 2;
constexpr int LOG_DEFERRED = 3;
constexpr int LOG_ACTIVATE = 4;
constexpr int LOG_STARTUP = 5;
constexpr int LOG_ABNORMAL = 7;
constexpr int LOG_SHUTDOWN = 8;
constexpr int LOG_BADMSG = 9;
constexpr int LOG_TEXT = 10;

constexpr int LOGMSG_COUNT = 62;

// The message texts, indexed 0 to 61. A message text begins with its
// four-digit number and its severity letter (I, W, E); both are part of the
// text and are written as they stand.
extern const char* const LOGMSG[LOGMSG_COUNT];

// The program identifier of every log line.
extern const char progid[8];

// The program directory, in capitals, and the directory of the log and the
// return file (always the same); at most 63 characters each, empty at start.
constexpr size_t PATH_ROOM = 64;
extern char exepath[PATH_ROOM];
extern char datapath[PATH_ROOM];
