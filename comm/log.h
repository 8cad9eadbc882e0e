// The communication log QELCOMM.LOG: one time-stamped line per event of the
// run, in the directory `datapath`, created anew at each run.
//
// `code` is a control operation (LOG_IDLE, LOG_OPEN, LOG_CLOSE,
// LOG_DEFERRED, LOG_ACTIVATE, LOG_STARTUP, LOG_ABNORMAL, LOG_SHUTDOWN; see
// text.h) or a message index of LOGMSG, whose formatting directives take the
// further arguments (LOG_TEXT takes the text to write). An index outside 0
// to 61 writes "0000 E Unknown log message" with the index. A line reads
//   12/21/26 04:01:30 QELCOMM  2001 I Dialing
// with the message text cut at LOG_TEXT_MAX characters and cleaned: a line
// feed becomes a blank, any other byte outside 0x20 to 0x7E a "?".
//
// Returns 1 when LOG_OPEN could not open the file, else 0.
#pragma once

#include "comm/text.h"

// The most characters of a formatted message text; a longer one is cut.
constexpr int LOG_TEXT_MAX = 100;

int Log(int code, ...);
