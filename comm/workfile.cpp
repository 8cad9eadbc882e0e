#include "comm/workfile.h"

#include <cstring>

#include "platform/crt/crt.h"

namespace {

// DOS's error code for a name that is not there.
constexpr int DOSERR_NOFILE = 2;
constexpr int PMODE = crt::kSIRead | crt::kSIWrite;

// Whether the file could be replaced: it is missing, or it opens for
// writing. Nothing of it changes: it is opened without being cut, and an
// entry that is no file to DOS (a host pipe, say) is refused without being
// opened at all.
bool replaceable(const char* name) {
  int h = crt::open(name, crt::kORdWr | crt::kOBinary);
  if (h < 0) return crt::dos_error() == DOSERR_NOFILE;
  crt::close(h);
  return true;
}

// A file that a stopped run left under the work name goes, read-only or
// not. One that stays (a directory, a link off the drive, a directory that
// may not be written) keeps the work name from being used.
void clear_work(const char* work) {
  if (crt::remove(work) == 0) return;
  crt::chmod(work, PMODE);
  crt::remove(work);
}

// Writes what the work file holds straight into the file: true when all of
// it got there.
bool copy_into_place(const char* work, const char* name) {
  int in = crt::open(work, crt::kORdOnly | crt::kOBinary);
  if (in < 0) return false;
  int out = crt::open(name, crt::kOWrOnly | crt::kOBinary | crt::kOCreat | crt::kOTrunc, PMODE);
  bool ok = out >= 0;
  char buf[512];
  while (ok) {
    int n = crt::read(in, buf, sizeof buf);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = crt::write(out, buf, static_cast<unsigned>(n)) == n;
  }
  if (out >= 0 && crt::close(out) != 0) ok = false;
  crt::close(in);
  return ok;
}

}  // namespace

int workopen(WORKFILE* wf, const char* name, int oflag) {
  wf->fh = -1;
  wf->work[0] = '\0';
  if (std::strlen(name) >= sizeof wf->name || !replaceable(name)) return -1;
  std::strcpy(wf->name, name);
  if (pathtemp(wf->work, name)) {
    clear_work(wf->work);
    // Only a name that is free now is taken: whatever is still there is
    // never opened through, nor cut.
    wf->fh = crt::open(wf->work, oflag | crt::kOCreat | crt::kOExcl, PMODE);
    if (wf->fh >= 0) return wf->fh;
    wf->work[0] = '\0';
  }
  wf->fh = crt::open(name, oflag | crt::kOCreat | crt::kOTrunc, PMODE);
  return wf->fh;
}

int workdone(WORKFILE* wf) {
  if (wf->fh < 0) return -1;
  bool ok = crt::close(wf->fh) == 0;
  wf->fh = -1;
  if (wf->work[0] == '\0') return ok ? 0 : -1;
  if (ok) {
    // A stop between the two leaves no file, and the whole new one under
    // the work name.
    crt::remove(wf->name);
    if (crt::rename(wf->work, wf->name) == 0) {
      wf->work[0] = '\0';
      return 0;
    }
    ok = copy_into_place(wf->work, wf->name);
  }
  crt::remove(wf->work);
  wf->work[0] = '\0';
  return ok ? 0 : -1;
}

void workdrop(WORKFILE* wf) {
  if (wf->fh >= 0) crt::close(wf->fh);
  wf->fh = -1;
  if (wf->work[0] != '\0') crt::remove(wf->work);
  wf->work[0] = '\0';
}
