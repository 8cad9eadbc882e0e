// The program segment prefix and the end of a program.
//
// DOS builds a prefix of 100h bytes in front of every program it loads. Its
// first bytes are an `int 20h`, so a program ends by jumping to offset 0;
// at 0Ah DOS keeps the terminate address -- where control goes once the
// program has ended, the parent's return point, copied from vector 22h --
// and at 0Eh and 12h the Ctrl-Break and critical-error handlers of the
// parent. At 16h stands the parent's prefix, at 18h the table of the
// program's 20 handles, at 2Ch the segment of its environment, and at 80h
// the command tail.
//
// When a program ends (function 4Ch, interrupt 20h, or anything that calls
// `program_end`), DOS closes the program's handles, puts vectors 22h to 24h
// back from the prefix, and transfers control to the terminate address. A
// library that wants to run code at the end stores its own handler there
// and, when that has run, goes on to the address it found. The address DOS
// puts there first names the return to the parent: here the routine that
// records that the program ended with its code and then ends the host
// process with it, or, for a caller that asked for it, throws ProgramEnded.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_state.h"

namespace pc::dos {

namespace {

uint32_t psp_linear(uint16_t seg, uint16_t off) {
  return far_linear(make_far(seg, off));
}

[[noreturn]] void reach_parent(Dos& d) {
  d.ended = true;
  if (d.end_throws) throw ProgramEnded{d.exit_code};
  std::fflush(nullptr);
  std::exit(d.exit_code);
}

void build_prefix(Memory& mem, uint16_t seg, uint16_t parent, FarPtr terminate) {
  std::memset(mem.linear_ptr(psp_linear(seg, 0), 0x100), 0, 0x100);
  mem.write8(psp_linear(seg, kPspInt20), 0xCD);
  mem.write8(psp_linear(seg, kPspInt20 + 1), 0x20);
  mem.write16(psp_linear(seg, kPspMemoryTop), kMemoryTopSeg);
  mem.write32(psp_linear(seg, kPspTerminate), terminate);
  mem.write32(psp_linear(seg, kPspBreak), kBiosIret);
  mem.write32(psp_linear(seg, kPspCriticalError), kBiosIret);
  mem.write16(psp_linear(seg, kPspParent), parent);
  for (uint16_t i = 0; i < kHandlesPerProgram; ++i)
    mem.write8(psp_linear(seg, static_cast<uint16_t>(kPspHandleTable + i)), i < 5 ? i : 0xFF);
  mem.write16(psp_linear(seg, kPspEnvironment), kEnvSeg);
  mem.write16(psp_linear(seg, kPspHandleCount), kHandlesPerProgram);
  mem.write32(psp_linear(seg, kPspHandlePointer), make_far(seg, kPspHandleTable));
  mem.write32(psp_linear(seg, 0x38), 0xFFFFFFFF);
  mem.write8(psp_linear(seg, 0x50), 0xCD);  // int 21h; retf
  mem.write8(psp_linear(seg, 0x51), 0x21);
  mem.write8(psp_linear(seg, 0x52), 0xCB);
  mem.write8(psp_linear(seg, kPspCommandTail + 1), 0x0D);
}

constexpr char kEnvironment[] = "COMSPEC=C:\\COMMAND.COM";

}  // namespace

void install_psp(Dos& d) {
  Machine& m = d.machine;
  Memory& mem = m.memory();
  FarPtr return_to_parent = m.register_native([&d](Regs&) { reach_parent(d); });
  m.set_vector(0x22, return_to_parent);
  // The parent stands for the command interpreter: its own parent is itself.
  build_prefix(mem, kParentPspSeg, kParentPspSeg, return_to_parent);
  build_prefix(mem, kPspSeg, kParentPspSeg, return_to_parent);
  const DeviceKind kinds[5] = {DeviceKind::kConsoleIn, DeviceKind::kConsoleOut,
                               DeviceKind::kConsoleErr, DeviceKind::kAux, DeviceKind::kPrn};
  for (size_t i = 0; i < 5; ++i) {
    d.files[i] = OpenFile{};
    d.files[i].refs = 1;
    d.files[i].kind = kinds[i];
    d.files[i].mode = kOpenReadWrite;
  }
  std::memset(mem.linear_ptr(psp_linear(kEnvSeg, 0), kEnvBytes), 0, kEnvBytes);
  set_program_command("", "");
  m.set_vector(0x20, m.register_native([](Regs&) { program_end(0); }));
}

std::span<const ServiceEntry> program_services() {
  static constexpr Service kCurrentPsp = [](Regs& r) -> uint16_t {
    r.bx = kPspSeg;
    return 0;
  };
  static constexpr ServiceEntry kServices[] = {
      {0x4C, [](Regs& r) -> uint16_t { program_end(r.al()); }},
      {0x4D,
       [](Regs& r) -> uint16_t {
         r.ax = 0;  // no child has run
         return 0;
       }},
      {0x51, kCurrentPsp},
      {0x62, kCurrentPsp},
  };
  return kServices;
}

}  // namespace pc::dos

namespace pc {

void program_end(int code) {
  dos::Dos& d = dos::dos();
  if (d.ending) dos::reach_parent(d);  // an end during the end goes straight home
  d.ending = true;
  d.exit_code = code & 0xFF;
  Machine& m = d.machine;
  Memory& mem = m.memory();
  dos::close_program_handles();
  FarPtr terminate = mem.read32(dos::psp_linear(dos::kPspSeg, dos::kPspTerminate));
  m.set_vector(0x22, terminate);
  m.set_vector(0x23, mem.read32(dos::psp_linear(dos::kPspSeg, dos::kPspBreak)));
  m.set_vector(0x24, mem.read32(dos::psp_linear(dos::kPspSeg, dos::kPspCriticalError)));
  Regs r;
  r.ax = static_cast<uint16_t>(0x4C00 | d.exit_code);
  m.call_far(terminate, r);
  // The chain ended without reaching the parent (an address that names no
  // routine, or a handler that returned): the parent is reached all the same.
  dos::reach_parent(d);
}

void set_program_end_throws(bool on) {
  dos::dos().end_throws = on;
}
bool program_has_ended() {
  return dos::dos().ended;
}
int program_exit_code() {
  return dos::dos().exit_code;
}

void set_program_command(const std::string& dos_name, const std::string& tail) {
  dos::Dos& d = dos::dos();
  Memory& mem = d.machine.memory();
  d.program_entry.clear();
  if (!dos_name.empty()) {
    dos::Resolved r = dos::resolve_path(d, dos_name);
    if (!r.error && r.exists) d.program_entry = r.entry;
  }
  // The environment: its strings, an empty one, then (from DOS 3.0 on) a
  // count word of 1 and the program's own name.
  std::string env = std::string(dos::kEnvironment) + '\0' + '\0';
  if (d.major >= 3) env += std::string("\x01\0", 2) + dos_name;
  if (env.size() + 1 > dos::kEnvBytes) env.resize(dos::kEnvBytes - 1);
  for (uint16_t i = 0; i < dos::kEnvBytes; ++i)
    mem.write8(dos::psp_linear(dos::kEnvSeg, i), i < env.size() ? static_cast<uint8_t>(env[i]) : 0);
  std::string t = tail.substr(0, 126);
  mem.write8(dos::psp_linear(dos::kPspSeg, dos::kPspCommandTail), static_cast<uint8_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i)
    mem.write8(dos::psp_linear(dos::kPspSeg, static_cast<uint16_t>(dos::kPspCommandTail + 1 + i)),
               static_cast<uint8_t>(t[i]));
  mem.write8(
      dos::psp_linear(dos::kPspSeg, static_cast<uint16_t>(dos::kPspCommandTail + 1 + t.size())),
      0x0D);
}

}  // namespace pc
