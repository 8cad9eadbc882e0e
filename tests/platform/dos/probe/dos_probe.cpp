// A tiny DOS program for the start-up's process tests: it prints the name
// it was started under and DOS's current directory, and ends with the
// number its first argument gives; with a second argument "hook" it first
// puts an exit handler at the terminate address.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc.h"
#include "platform/program/program.h"

namespace {

int probe_main(int argc, char** argv) {
  pc::Regs r;
  r.ax = 0x1900;
  pc::int86(0x21, r);
  char drive = static_cast<char>('A' + r.al());
  constexpr uint16_t kSeg = 0x5000;
  r.ax = 0x4700;
  r.dx = 0;
  r.ds = kSeg;
  r.si = 0;
  pc::int86(0x21, r);
  std::printf("argv0=%s\ncwd=%c:\\%s\n", argv[0], drive,
              reinterpret_cast<const char*>(pc::host_ptr(pc::make_far(kSeg, 0))));
  if (argc > 2 && std::string(argv[2]) == "hook") {
    // An exit handler at the terminate address, as a library installs one.
    static pc::FarPtr saved;
    saved = pc::make_far(pc::peek(pc::dos::kPspSeg, pc::dos::kPspTerminate + 2),
                         pc::peek(pc::dos::kPspSeg, pc::dos::kPspTerminate));
    pc::FarPtr hook = pc::native_routine([](pc::Regs& regs) {
      std::printf("hook ran\n");
      pc::machine().call_far(saved, regs);
    });
    pc::poke(pc::dos::kPspSeg, pc::dos::kPspTerminate, pc::far_off(hook));
    pc::poke(pc::dos::kPspSeg, pc::dos::kPspTerminate + 2, pc::far_seg(hook));
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pc::run_dos_program(argc, argv, probe_main);
}
