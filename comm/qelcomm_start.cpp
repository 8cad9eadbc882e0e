// The host process's entry: builds the PC from the machine file and runs
// QELCOMM on it as a DOS program.
#include "comm/main.h"
#include "platform/program/program.h"

int main(int argc, char* argv[]) {
  return pc::run_dos_program(argc, argv, qelcomm::main);
}
