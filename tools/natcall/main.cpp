// natcall: calls natives by name, as the application layer does.
//
//   natcall [--entry] [--screen] [-f SCRIPT] [CALL ...]
//
// The calls come from the arguments (one call each), from SCRIPT, or, with
// neither, from standard input, one a line. --entry offers only the natives
// that entry links (without it, setup's as well). --screen shows the text
// screen after the last call. The machine is the one PC_MACHINE names.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "natlib/keyboard_stuff.h"
#include "natlib/natives.h"
#include "platform/program/program.h"
#include "setupnat/natives.h"
#include "tools/natcall/interpreter.h"
#include "tools/natcall/screen_hook.h"

namespace {

int usage() {
  std::cerr << "usage: natcall [--entry] [--screen] [-f SCRIPT] [CALL ...]\n";
  return 2;
}

int natcall_main(int argc, char** argv) {
  bool entry_only = false, screen = false;
  std::string script_path;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--entry") {
      entry_only = true;
    } else if (a == "--screen") {
      screen = true;
    } else if (a == "-f") {
      if (++i >= argc) return usage();
      script_path = argv[i];
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      lines.push_back(a);
    }
  }
  if (!script_path.empty()) {
    if (!lines.empty()) return usage();
    std::ifstream in(script_path);
    if (!in) {
      std::cerr << "natcall: cannot read " << script_path << "\n";
      return 2;
    }
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
  } else if (lines.empty()) {
    for (std::string l; std::getline(std::cin, l);)
      lines.push_back(l);
  }
  // The run time rings the library's bell for character 7 on its console.
  rt::set_console_bell(natlib::console_bell);
  const rt::NativeTable& table = entry_only ? natlib::natives() : setupnat::natives();
  natcall::attach_screen();
  int status = natcall::run_script(lines, table, std::cout, std::cerr);
  if (screen && status == 0) natcall::show_screen(std::cout);
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // natcall never looks at its own name, so it runs from the build tree
  // whatever drives the machine file maps.
  return pc::run_dos_program(argc, argv, natcall_main, pc::ProgramPlace::kAnywhere);
}
