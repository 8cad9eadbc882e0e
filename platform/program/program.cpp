#include "platform/program/program.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

namespace {
Machine* g_program_machine = nullptr;
}  // namespace

std::string program_dos_name(const std::string& host_exe) {
  std::string dos = host_to_dos_path(host_exe);
  if (!dos.empty()) return dos;
  size_t slash = host_exe.find_last_of('/');
  return slash == std::string::npos ? host_exe : host_exe.substr(slash + 1);
}

int run_dos_program(int argc, char** argv, int (*program_main)(int, char**)) {
  // The machine lives as long as the process and is never destroyed: the
  // program's end exits the process from inside it, and the destructors of
  // static objects that run then may still reach it.
  try {
    g_program_machine = build_machine(MachineFile::from_environment()).release();
  } catch (const MachineFileError& e) {
    std::fprintf(stderr, "bad machine file: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the machine could not be built: %s\n", e.what());
    return 1;
  }

  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd) || !set_current_directory_from_host(cwd)) {
    std::fprintf(stderr,
                 "the working directory %s lies on no drive of the machine file %s "
                 "(or too deep for DOS's 64-byte current directory)\n",
                 ::getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
                 g_program_machine->file().name().c_str());
    return 1;
  }
  // Only now that nothing is left to refuse does a line reach outside.
  try {
    g_program_machine->start_devices();
  } catch (const MachineFileError& e) {
    std::fprintf(stderr, "bad machine file: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the machine could not be started: %s\n", e.what());
    return 1;
  }

  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string host_exe = n > 0 ? std::string(exe, static_cast<size_t>(n))
                               : std::string(argc > 0 && argv[0] ? argv[0] : "");
  std::vector<std::string> args;
  args.push_back(program_dos_name(host_exe));
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
    tail += " " + args.back();
  }
  set_program_command(args[0], tail);

  std::vector<char*> dos_argv;
  for (std::string& a : args)
    dos_argv.push_back(a.data());
  dos_argv.push_back(nullptr);
  int code = program_main(static_cast<int>(args.size()), dos_argv.data());
  program_end(code);
}

}  // namespace pc
