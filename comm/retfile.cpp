// The return file, the last thing a run leaves. It is written whole under
// its work name and then put in place (workfile.h), so that a run stopped at
// any moment leaves the return file of the run before or its own, never one
// empty or half written. A write-protected return file is not replaced: the
// write fails and the old file stays as it was.
#include <cstdio>

#include "comm/main.h"
#include "comm/path.h"
#include "comm/text.h"
#include "comm/workfile.h"
#include "platform/crt/crt.h"

namespace {
char retfilename[FILENAME_ROOM];
WORKFILE retfile;
}  // namespace

int Return_File(int code) {
  pathbuild(retfilename, datapath, TEXT.RETURN_FILENAME);
  // A text handle: the line ends in CR LF in the file.
  if (workopen(&retfile, retfilename, crt::kOWrOnly) < 0) return 1;
  char line[16];
  const int len = std::snprintf(line, sizeof line, "%d\n", code);
  // A line that did not reach the disk whole (a full disk) is a failure like
  // a file not opened, so the exit code does not report a result that the
  // file does not hold, and the old file stays.
  if (crt::write(retfile.fh, line, static_cast<unsigned>(len)) != len) {
    workdrop(&retfile);
    return 1;
  }
  return workdone(&retfile) == 0 ? 0 : 1;
}
