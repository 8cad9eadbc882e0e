// The host process's entry: builds the PC from the machine file and runs
// QELCOMM on it as a DOS program.
//
// A station makes one call at a time. Two runs in one station would share
// the work files, the log and the return file, and the second would remove
// the decisions the first brought in; on DOS they could never overlap. So
// a run holds the program's directory and the working directory for as long
// as it lives, and one started while another holds either refuses at once,
// before any device starts and without touching a file of the station.
#include <cstdio>

#include "comm/main.h"
#include "platform/program/held_directories.h"
#include "platform/program/program.h"

namespace {

bool one_call_per_station(const std::string& program_dir, const std::string& working_dir) {
  const std::string busy = pc::hold_directories({program_dir, working_dir});
  if (busy.empty()) return true;
  std::fprintf(stderr, "QELCOMM: a call is already in progress in %s\n", busy.c_str());
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  return pc::run_dos_program(argc, argv, qelcomm::main, pc::ProgramPlace::kOnDrive,
                             one_call_per_station);
}
