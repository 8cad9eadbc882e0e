// The text table and the log messages.
#include "comm/text.h"

// ENCRYPTKEY: no operation reads it; it keeps its place in the table.
const TEXT_STRUCT TEXT = {
    .MAIN_TITLE = " QEL VALO ",
    .CONFIG_FILE = "QELCOMM.CFG",
    .CONFIG_HEADER = "QEVACF11 QEL VALO config\r\n\x1A",
    .ENCRYPTKEY = "Qv7#kR2m!Lx9@Tp",
    .BLANK = "                                                               ",
    .LGON_INIT = "Initializing modem...",
    .LGON_DIALING = "Dialing...",
    .LGON_WAITANS = "Waiting for answer...",
    .LGON_RETRY = "Redial %d",
    .LGON_REDELAY = "Pausing for %d second%c...",
    .LGON_SENDLOGON = "Sending logon...",
    .LGON_WAITREADY = "Waiting for Ready...",
    .FS_FILESEND = "Sending applications...",
    .FS_FILESENT = "Applications sent",
    .SENDFILE = "QELOUT.ASC",
    .SENDFILEBAK = "QELOUT.BAK",
    .FR_FILERECV = "Receiving Decisions...",
    .FR_FILERCVD = "Application decisions received",
    .FR_NODECS = "No decisions to receive",
    .RECVFILE = "QELIN.ASC",
    .RECVFILEBAK = "QELIN.BAK",
    .LGOF_SENDLOGOFF = "Sending logoff...",
    .LGOF_WAITTERM = "Waiting for Termination...",
    .LGOF_HANGUP = "Disconnecting...",
    .COMPLETE = "Complete",
    .TRACEFILE = "QELCOMM.TRC",
    .TRACEFILEBAK = "QELCOMM.TBK",
    .TRACEMODE = "w",
    .COMM_BADPORT = "Invalid comm port",
    .COMM_NOPORT = "Comm port not found",
    .COMM_TIMOUT = "Comm port timeout",
    .MDM_TIMEOUT = "Timeout",
    .MDM_NODIALTONE = "No Dialtone",
    .MDM_NOCARRIER = "No Carrier",
    .MDM_NOANSWER = "No Answer",
    .MDM_BUSY = "Busy",
    .MDM_ERROR = "Error response",
    .MDM_CONNECT = "Connect",
    .PROTO_ERROR = "Internal error",
    .PROTO_ABORT = "Cancelled",
    .PROTO_OFFLINE = "Connection lost",
    .PROTO_CANCEL = "Cancelled by host",
    .PROTO_NOSTART = "Unable to start",
    .PROTO_FAILED = "Retry count exceeded",
    .PROTO_TIMEOUT = "Timeout",
    .KORIM_LOGON = "+LOGON %s,%s,%s\r",
    .KORIM_READY = "+READY",
    .KORIM_INVALID_ID = "LOGON ID",
    .KORIM_INVALID_PSW = "LOGON PASSWORD",
    .KORIM_NOTFOUND = "NOT FOUND",
    .KORIM_SEND = "+SEND\r",
    .KORIM_EOF = "+EOF\r",
    .KORIM_SELECT = "+SELECT,EMID=%s\r",
    .KORIM_DOCS = "+SELECT DOCUMENTS FOLLOW",
    .KORIM_NODOCS = "+SELECT NO DOCUMENTS",
    .KORIM_LOGOFF = "+LOGOFF\r",
    .KORIM_SESSTERM = "+SESSION TERMINATED",
    .KORIM_HEADER = "+DATA %-8.8s,%-8.8s,%-9.9s\r\n",
    .KORIM_TRAILER = "+ENDDATA\r\n",
    .LOG_FILENAME = "QELCOMM.LOG",
    .LOG_FILETEMP = "QELLOG.$$$",
    .LOG_FILEBAK = "QELCOMM.LBK",
    .HUH = "?",
    .RETURN_FILENAME = "QELCOMM.RET",
};

// A caller selects a message by its position here, not by its printed number: MSG_SENDING in
// send.cpp is 52 and picks the text numbered 2061. A row inserted near the top would turn that 52
// into "2054 I Receive decisions complete", so new rows belong at the end, with LOGMSG_COUNT
// raised to match. A row too many does not compile, but a row too few does, and leaves a null
// pointer in the last place. Arguments must fit the chosen row's conversions in number, type and
// order: row 6 takes an int, row 12 a string then an int, row 26 four strings.
const char* const LOGMSG[LOGMSG_COUNT] = {
    "Idle",                                                  // 0
    "Open",                                                  // 1
    "Close",                                                 // 2
    "Deferred",                                              // 3
    "Activate",                                              // 4
    "0001 I --------- QELCOMM startup ---------",            // 5
    "0007 I Log file purged of entries older than %d days",  // 6
    "0008 E Abnormal program termination",                   // 7
    "0009 I QELCOMM shutdown",                               // 8
    "0000 E Unknown log message %d",                         // 9
    "%s",                                                    // 10
    "%04d E Error: %s",                                      // 11
    "5000 E Critical error: %s, %d retries",                 // 12
    "Assertion failed: %s, file %s, line %u",                // 13
    "0100 E Not enough memory",                              // 14
    "0101 W Config file not found",                          // 15
    "0102 W Error reading Config file",                      // 16
    "0103 W %s database does not exist",                     // 17
    "0104 I Creating %s database",                           // 18
    "0105 I Reindexing database %s",                         // 19
    "0106 I Packing database %s",                            // 20
    "0107 I Operation successful",                           // 21
    "0108 I Operation failed",                               // 22
    "0109 I Operation cancelled",                            // 23
    "1000 I Create message",                                 // 24
    "1001 I Edit message %s",                                // 25
    "1002 I Ctl# %s Rcvr %s Orig %s SENT OK %s",             // 26
    "1003 I Ctl# %s Rcvr %s Orig %s SEND FAILED %s",         // 27
    "1004 I Viewed message %s",                              // 28
    "1005 I Printed message %s",                             // 29
    "1006 I Deleted message %s",                             // 30
    "1007 I Ctl# %s Rcvr %s Orig %s RCVD %s",                // 31
    "1010 I Save message %s",                                // 32
    "1099 I Confirm cancel changes",                         // 33
    "2001 I Dialing",                                        // 34
    "2002 I Connect",                                        // 35
    "2003 I Logged on",                                      // 36
    "2008 I Logged off",                                     // 37
    "2009 I Disconnect",                                     // 38
    "2011 E Modem Timeout",                                  // 39
    "2012 E No dial tone",                                   // 40
    "2013 W No carrier",                                     // 41
    "2014 W No answer",                                      // 42
    "2015 W Busy",                                           // 43
    "2016 E Modem Error",                                    // 44
    "2017 E Invalid KORIM ID",                               // 45
    "2018 E Invalid KORIM Password",                         // 46
    "2019 E KORIM Logon Record Not Found",                   // 47
    "2051 I Receiving decisions",                            // 48
    "2052 I No decisions to receive",                        // 49
    "2053 I Decisions received",                             // 50
    "2054 I Receive decisions complete",                     // 51
    "2061 I Sending applications",                           // 52
    "2062 I No applications to send",                        // 53
    "2063 I Applications sent",                              // 54
    "2064 I Send apps complete",                             // 55
    "3001 I Executing DOS",                                  // 56
    "3002 I Returned from DOS",                              // 57
    "3003 I Copy file %s",                                   // 58
    "3004 I Make dir %s",                                    // 59
    "3501 I Install from %s to %s",                          // 60
    "3502 I Install complete",                               // 61
};

// The seven letters and the closing zero fill the eight bytes exactly, so a name one letter longer
// does not compile until the size is raised both here and in text.h. A shorter name is padded with
// zeros and still reads as a string. A const object at namespace scope is normally private to its
// source file; the extern declaration in text.h is what lets other sources link to this one, and
// the same holds for TEXT and LOGMSG.
const char progid[8] = "QELCOMM";

// Unlike the tables above, this array and the next are not const, because their contents are known
// only at run time. Static storage starts zeroed, so a read before the path is set gives an empty
// string and not garbage. Whoever fills it must keep byte 63 for the zero. An empty path needs
// care when a file name is joined to it: the bare name means the current directory, while a
// backslash put in front of it means the root of the drive.
char exepath[PATH_ROOM];
// This is separate storage, not an alias of exepath: writing one leaves the other as it was, so
// code that changes the directory has to set both to keep them equal. A buffer for a full path
// must be larger than PATH_ROOM. With 63 characters here, the 11 of QELCOMM.LOG and the closing
// zero, it needs 75 bytes, or 76 if a backslash has to go between them.
char datapath[PATH_ROOM];
