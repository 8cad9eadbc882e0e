// Files by name: remove, rename, the read-only attribute and the directory
// search. The search runs
// in the library's own transfer area; the program's transfer area is put
// back afterwards, so code that keeps its own (a file-list search of its
// own) is not disturbed. The find buffer DOS fills has the layout of
// ffblk, and its reserved bytes carry the search from findfirst on.
#include <cstring>

#include "platform/crt/crt.h"
#include "platform/crt/dos_io.h"
#include "platform/pc.h"

namespace crt {

using namespace detail;

int remove(const char* name) {
  if (!stage_name(name, kNameOff)) return -1;
  pc::Regs r;
  r.set_ah(0x41);
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  return dos_call(r) ? 0 : -1;
}

int rename(const char* old_name, const char* new_name) {
  if (!stage_name(old_name, kNameOff) || !stage_name(new_name, kName2Off)) return -1;
  pc::Regs r;
  r.set_ah(0x56);
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  r.es = kScratchSeg;
  r.di = kName2Off;
  return dos_call(r) ? 0 : -1;
}

int chmod(const char* name, int pmode) {
  if (!stage_name(name, kNameOff)) return -1;
  pc::Regs r;
  r.ax = 0x4300;
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  if (!dos_call(r)) return -1;
  const uint16_t attr = r.cx & (FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH);
  const uint16_t want = (pmode & kSIWrite) ? attr & ~FA_RDONLY : attr | FA_RDONLY;
  if (want == attr) return 0;
  r = pc::Regs{};
  r.ax = 0x4301;
  r.cx = want;
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  return dos_call(r) ? 0 : -1;
}

namespace {

uint8_t* scratch_dta() {
  return pc::host_ptr(pc::make_far(kScratchSeg, kDtaOff), sizeof(ffblk));
}

// Runs one search call with the library's transfer area in place.
bool search(pc::Regs& call) {
  pc::Regs r;
  r.set_ah(0x2F);
  pc::int86(0x21, r);
  uint16_t old_seg = r.es, old_off = r.bx;

  r = pc::Regs{};
  r.set_ah(0x1A);
  r.ds = kScratchSeg;
  r.dx = kDtaOff;
  pc::int86(0x21, r);

  bool found = dos_call(call);
  int error = dos_error();

  r = pc::Regs{};
  r.set_ah(0x1A);
  r.ds = old_seg;
  r.dx = old_off;
  pc::int86(0x21, r);
  set_error(error);
  return found;
}

}  // namespace

int findfirst(const char* pattern, ffblk* blk, int attrib) {
  if (blk == nullptr || !stage_name(pattern, kNameOff)) return -1;
  pc::Regs r;
  r.set_ah(0x4E);
  r.cx = static_cast<uint16_t>(attrib);
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  if (!search(r)) return -1;
  std::memcpy(blk, scratch_dta(), sizeof(ffblk));
  return 0;
}

int findnext(ffblk* blk) {
  if (blk == nullptr) return -1;
  std::memcpy(scratch_dta(), blk, sizeof(ffblk));
  pc::Regs r;
  r.set_ah(0x4F);
  if (!search(r)) return -1;
  std::memcpy(blk, scratch_dta(), sizeof(ffblk));
  return 0;
}

}  // namespace crt
