// The start of a DOS program on the emulated PC: what the host process's
// `main` hands over to. It builds the machine from the machine file named
// by PC_MACHINE, places the program in DOS (current drive and directory
// from the host's working directory, as argv[0] its own DOS path -- the path
// it was started by, on its drive --, the command tail in its prefix), runs the program's `main`
// and ends the program through its terminate address with main's value.
//
// The conversions between host and DOS paths that tests need are those of
// platform/dos/dos.h: pc::host_to_dos_path and pc::dos_to_host_path.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace pc {

// Where a program may lie. A DOS program always lies on a drive, and one
// that finds its files beside itself (QELCOMM) must, under a name that DOS
// can hold (8.3); a tool that never looks at its own name may lie anywhere,
// under any name, and then goes by its bare name.
enum class ProgramPlace { kOnDrive, kAnywhere };

// A program's own check of where it starts: called once the program's
// place is known and before any device starts, with the host directories
// of the program and of the working directory. False refuses the start;
// the check has said why on standard error.
using StartCheck = bool (*)(const std::string& program_dir, const std::string& working_dir);

// Never returns to the caller when the program ran: its end exits the
// process with the program's code. Gives 1, having said why on standard
// error and before any device has started, when the machine file is bad,
// the working directory lies on no drive of the machine, the program lies
// on none or under a name DOS cannot hold and must not, or `check` refuses.
int run_dos_program(int argc, char** argv, int (*program_main)(int, char**),
                    ProgramPlace place = ProgramPlace::kOnDrive, StartCheck check = nullptr);

// The host path by which a program was started as `argv0`: argv0 made
// absolute against the working directory when it holds a slash, else the
// first file of that name along PATH, as the shell found it; in both cases
// the path is kept as given, a symbolic link as the link. A name that does
// not lead to the running program gives the program's file itself.
std::string program_host_path(const char* argv0);

// The DOS path of a program at `host_path`: the drive and directories of
// the directory that holds it, and its last name as given, so that a link
// on a drive stays there wherever it leads. "" when that directory lies on
// no drive of the machine.
std::string program_dos_path(const std::string& host_path);

}  // namespace pc
