// Interrupt 21h: the dispatcher, the machine file's [dos] section, and the
// small services that need no file -- drives, the transfer area, vectors,
// date and time, the version and the extended error.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_state.h"

namespace pc::dos {

namespace {

// The [dos] section: `version` is major.minor as DOS reports it (6.22 is
// major 6, minor 22; a one-digit minor is tenths, so 3.3 is 3.30), from 2.11
// to 7.10. Drive letters are keys; each names an absolute host directory,
// which must exist.
// With no drive given, C: is the host's root; a file that maps any drive
// maps exactly the drives it names, so a machine given one directory sees
// nothing else of the host.
void read_section(Dos& d, const MachineFile& file) {
  std::string version = file.get("dos", "version", "6.22");
  unsigned major = 0, minor = 0;
  char dot = 0, tail = 0;
  int fields = std::sscanf(version.c_str(), "%u%c%u%c", &major, &dot, &minor, &tail);
  size_t point = version.find('.');
  size_t minor_digits = point == std::string::npos ? 0 : version.size() - point - 1;
  if (fields != 3 || dot != '.' || minor_digits < 1 || minor_digits > 2 ||
      version.find_first_not_of("0123456789.") != std::string::npos)
    file.fail("dos", "version", "expected a DOS version such as 6.22, got '" + version + "'");
  if (minor_digits == 1) minor *= 10;
  unsigned packed = major * 100 + minor;
  if (packed < 211 || packed > 710)
    file.fail("dos", "version", "expected a version from 2.11 to 7.10, got '" + version + "'");
  d.major = static_cast<uint8_t>(major);
  d.minor = static_cast<uint8_t>(minor);

  bool any = false;
  for (const std::string& key : file.keys("dos")) {
    if (key == "version") continue;
    if (key.size() != 1 || !((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z')))
      continue;  // left for the check of unknown keys
    std::string dir = file.get("dos", key, "");
    if (dir.empty() || dir[0] != '/')
      file.fail("dos", key, "expected an absolute host directory, got '" + dir + "'");
    while (dir.size() > 1 && dir.back() == '/')
      dir.pop_back();
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      file.fail("dos", key, "no host directory '" + dir + "'");
    char letter = static_cast<char>(key[0] & ~0x20);
    Drive& drive = d.drives[static_cast<size_t>(letter - 'A')];
    if (drive.mapped) file.fail("dos", key, "drive " + std::string(1, letter) + ": is given twice");
    drive.mapped = true;
    drive.root = dir;
    any = true;
  }
  if (!any) {
    d.drives[2].mapped = true;
    // A string moved in rather than the literal assigned: g++ 12 at -O3 takes
    // the assignment of a one-character literal for an overlapping copy
    // (-Wrestrict, a false alarm).
    d.drives[2].root = std::string("/");
  }
  d.current_drive = 2;
  if (!d.drives[2].mapped) {
    for (int i = 0; i < 26; ++i)
      if (d.drives[static_cast<size_t>(i)].mapped) {
        d.current_drive = i;
        break;
      }
  }
}

void select_drive(Dos& d, Regs& r) {
  if (r.dl() < 26 && d.drives[r.dl()].mapped) d.current_drive = r.dl();
  r.set_al(26);  // LASTDRIVE=Z
}

void date_now(Dos& d, Regs& r) {
  struct tm t = local_tm(d.machine.clock().local_time());
  r.cx = static_cast<uint16_t>(t.tm_year + 1900);
  r.set_dh(static_cast<uint8_t>(t.tm_mon + 1));
  r.set_dl(static_cast<uint8_t>(t.tm_mday));
  r.set_al(static_cast<uint8_t>(t.tm_wday));
}

void time_now(Dos& d, Regs& r) {
  int64_t ns = d.machine.clock().local_ns_of_day();
  int64_t cs = ns / 10'000'000;
  r.set_ch(static_cast<uint8_t>(cs / 360000));
  r.set_cl(static_cast<uint8_t>(cs / 6000 % 60));
  r.set_dh(static_cast<uint8_t>(cs / 100 % 60));
  r.set_dl(static_cast<uint8_t>(cs % 100));
}

void version(Dos& d, Regs& r) {
  bool version_flag = d.major >= 5 && r.al() == 1;
  r.set_al(d.major);
  r.set_ah(d.minor);
  r.set_bh(version_flag ? 0x00 : 0xFF);  // not in ROM; the maker is Microsoft
  r.set_bl(0);
  r.cx = 0;
}

// Function 59h: the extended error of the last failure. DOS before 3.0 has
// no such function; like every function it does not know, it returns with
// AL 0 and nothing else changed.
void extended_error(Dos& d, Regs& r) {
  r.ax = d.last_error.code;
  r.set_bh(d.last_error.error_class);
  r.set_bl(d.last_error.action);
  r.set_ch(d.last_error.locus);
  r.set_cl(0);
}

// Functions that came with DOS 3.0; an older version does not know them.
bool from_version_three(uint8_t function) {
  return function == 0x59 || function == 0x5B || function == 0x62;
}

// The services that can fail, by function number; null where the function
// is one of the small ones below or not modelled.
const std::array<Service, 256>& service_table() {
  static const std::array<Service, 256> table = [] {
    std::array<Service, 256> t{};
    for (auto group : {file_services(), name_services(), find_services(), program_services()})
      for (const ServiceEntry& e : group)
        t[e.function] = e.run;
    return t;
  }();
  return table;
}

void int21(Regs& r) {
  Dos& d = dos();
  Machine& m = d.machine;
  if (d.held.file >= 0 && !keeps_held_writes(r)) write_held(d);
  if (d.major < 3 && from_version_three(r.ah())) {
    r.set_al(0);
    return;
  }
  if (Service run = service_table()[r.ah()]) {
    if (uint16_t err = run(r))
      fail(r, err);
    else
      succeed(r);
    return;
  }
  switch (r.ah()) {
    case 0x0E:
      select_drive(d, r);
      break;
    case 0x19:
      r.set_al(static_cast<uint8_t>(d.current_drive));
      break;
    case 0x1A:
      d.dta = make_far(r.ds, r.dx);
      break;
    case 0x2F:
      r.es = far_seg(d.dta);
      r.bx = far_off(d.dta);
      break;
    case 0x25:
      m.set_vector(r.al(), make_far(r.ds, r.dx));
      break;
    case 0x35: {
      FarPtr v = m.vector(r.al());
      r.es = far_seg(v);
      r.bx = far_off(v);
      break;
    }
    case 0x2A:
      date_now(d, r);
      break;
    case 0x2C:
      time_now(d, r);
      break;
    case 0x30:
      version(d, r);
      break;
    case 0x59:
      extended_error(d, r);
      break;
    default:
      // A function this DOS does not have: AL 0, as DOS answers those.
      r.set_al(0);
      break;
  }
}

}  // namespace

Dos::~Dos() {
  write_held(*this);
  settle_stamps(*this);
  for (OpenFile& f : files)
    if (f.refs > 0 && f.kind == DeviceKind::kFile && f.fd >= 0) ::close(f.fd);
}

// DOS starts where the host process stands when that lies on a drive, so a
// relative name reaches the same file for the host and for DOS (and a
// machine with the default C: at the host's root does not put a program's
// files into the root); otherwise in the root of the current drive. The
// host's getcwd gives the directory with every link already resolved.
void Dos::start() {
  for (Drive& drive : drives)
    drive_root(drive);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) && cwd[0] == '/') set_current_directory_from_real(*this, cwd);
}

Dos& dos() {
  Dos* d = Machine::current().find_device<Dos>();
  if (!d) {
    std::fprintf(stderr, "the machine has no DOS\n");
    std::abort();
  }
  return *d;
}

}  // namespace pc::dos

namespace pc {

void install_dos(Machine& m) {
  auto d = std::make_unique<dos::Dos>(m);
  dos::read_section(*d, m.file());
  dos::Dos& ref = m.add_device(std::move(d));
  dos::install_psp(ref);
  m.set_vector(0x21, m.register_native([](Regs& r) { dos::int21(r); }));
}

}  // namespace pc
