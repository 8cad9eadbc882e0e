// The start of a DOS program on the emulated PC: what the host process's
// `main` hands over to. It builds the machine from the machine file named
// by PC_MACHINE, places the program in DOS (current drive and directory
// from the host's working directory, its own DOS path as argv[0], the
// command tail in its prefix), runs the program's `main` and ends the
// program through its terminate address with main's value.
//
// The conversions between host and DOS paths that tests need are those of
// platform/dos/dos.h: pc::host_to_dos_path and pc::dos_to_host_path.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace pc {

// Never returns to the caller when the program ran: its end exits the
// process with the program's code. Gives 1, having said why on standard
// error, when the machine file is bad or the working directory lies on no
// drive of the machine.
int run_dos_program(int argc, char** argv, int (*program_main)(int, char**));

// The DOS name under which a program at `host_exe` is started: its DOS
// path (drive, directories and name as the host spells them), or its bare
// name when it lies on no drive of the machine.
std::string program_dos_name(const std::string& host_exe);

}  // namespace pc
