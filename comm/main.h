// The program's spine: one call to the host per start, its outcome left in
// the return file QELCOMM.RET in `datapath`, which the data-entry program
// reads after QELCOMM has ended.
#pragma once

// Run results, written into the return file.
constexpr int RET_CONFIG_FAILED = 1;  // the configuration could not be loaded
constexpr int RET_LOGON_FAILED = 2;   // no connection to the host
constexpr int RET_CALL_DONE = 9;      // logged on, transfers tried, logged off

// Initialize's result when the program's directory does not fit exepath;
// the run ends at once with exit code 1.
constexpr int INIT_BADPATH = -1;

// Takes the program directory from argv[0], opens the log and loads the
// configuration: 0, ConfigLoad's failure (1 or 6), or INIT_BADPATH.
int Initialize(int argc, char* argv[]);
// Writes the shutdown line and closes the log; 0.
int Terminate();
// The completion beep on the PC speaker; 0.
int Beep();
// Writes `code` and a line end into the return file, which is replaced
// whole: 0, or 1 when it could not be written (it is then left as it was).
int Return_File(int code);

namespace qelcomm {
// The program: its value is the exit code, the final Return_File's.
int main(int argc, char* argv[]);
}  // namespace qelcomm
