// DOS's failure report. A failed call sets the carry flag and leaves its
// error code in AX; from DOS 3.0 on it also keeps an extended error -- the
// code with a class, a suggested action and a locus -- that function 59h
// hands back until the next failure. The classes, actions and loci below are
// those DOS's own error table gives for each code; every failure of this
// model is on a block device (a drive), so where DOS takes the locus from
// the failing call it is the block device here.

#include "platform/dos/dos_state.h"

namespace pc::dos {

namespace {

struct ErrorEntry {
  uint16_t code;
  uint8_t error_class;
  uint8_t action;
  uint8_t locus;
};

constexpr ErrorEntry kErrorTable[] = {
    {kErrInvalidFunction, kClassApplication, kActionAbort, kLocusUnknown},
    {kErrFileNotFound, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kErrPathNotFound, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kErrTooManyOpenFiles, kClassOutOfResource, kActionAbort, kLocusUnknown},
    {kErrAccessDenied, kClassAuthorization, kActionUser, kLocusBlockDevice},
    {kErrInvalidHandle, kClassApplication, kActionAbort, kLocusUnknown},
    {kErrInsufficientMemory, kClassOutOfResource, kActionAbort, kLocusMemory},
    {kErrInvalidAccess, kClassApplication, kActionAbort, kLocusUnknown},
    {kErrInvalidDrive, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kErrCurrentDirectory, kClassAuthorization, kActionUser, kLocusBlockDevice},
    {kErrNotSameDevice, kClassUnknown, kActionUser, kLocusBlockDevice},
    {kErrNoMoreFiles, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kErrWriteFault, kClassMedia, kActionIntervention, kLocusBlockDevice},
    {kErrReadFault, kClassMedia, kActionIntervention, kLocusBlockDevice},
    {kErrSharingViolation, kClassLocked, kActionDelayRetry, kLocusBlockDevice},
    {kErrFileExists, kClassAlreadyExists, kActionUser, kLocusBlockDevice},
};

}  // namespace

ExtendedError extended_error_for(uint16_t code) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.code == code) return {code, e.error_class, e.action, e.locus};
  return {code, kClassUnknown, kActionAbort, kLocusUnknown};
}

void fail(Regs& r, uint16_t code) {
  dos().last_error = extended_error_for(code);
  r.ax = code;
  r.set_carry(true);
}

void succeed(Regs& r) {
  r.set_carry(false);
}

bool read_asciz(FarPtr p, std::string& out, size_t limit) {
  out.clear();
  Memory& mem = dos().machine.memory();
  // The text lies in its segment: it ends before the offset would wrap, as
  // an ASCIZ pointer's walk past FFFFh would not reach the next paragraph.
  for (size_t i = 0; i < limit; ++i) {
    size_t off = far_off(p) + i;
    if (off > 0xFFFF) return false;
    uint8_t c = mem.read8(far_linear(make_far(far_seg(p), static_cast<uint16_t>(off))));
    if (c == 0) return true;
    out.push_back(static_cast<char>(c));
  }
  return false;
}

}  // namespace pc::dos
