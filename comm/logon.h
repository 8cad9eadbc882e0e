// Module LOGON's global: the trace file stream while Logon or Logoff writes
// a trace dump into it, null otherwise.
#pragma once

#include "platform/crt/crt.h"

extern crt::FILE* fp_trace;
