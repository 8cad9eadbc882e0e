#include "platform/program/program.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

namespace {

Machine* g_program_machine = nullptr;

// Compares device and inode rather than names. stat follows symbolic links, so a link to the
// running file matches too; a path that cannot be read does not.
bool is_running_program(const std::string& path, const struct stat& self) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino;
}

// Joins text only and resolves neither links nor dots: "./run" started in /home/u becomes
// "/home/u/./run". In the root directory the slash is not doubled. Gives "" when the working
// directory cannot be read.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return "";
  return std::string(cwd) == "/" ? "/" + path : std::string(cwd) + "/" + path;
}

// The places of PATH, as execvp searches them: an empty one is the working
// directory, and an unset PATH is the system's default.
std::vector<std::string> search_path() {
  std::string path;
  if (const char* p = std::getenv("PATH")) {
    path = p;
  } else {
    char buf[PATH_MAX];
    size_t n = ::confstr(_CS_PATH, buf, sizeof buf);
    // confstr returns the size it needs, closing null included, so a larger n means the text was
    // cut short. The path then stays empty and the loop below yields just ".".
    if (n > 0 && n <= sizeof buf) path = buf;
  }
  std::vector<std::string> dirs;
  size_t from = 0;
  // "/bin::/usr" gives "/bin", "." and "/usr"; a closing colon adds a last ".".
  for (;;) {
    size_t colon = path.find(':', from);
    std::string dir = path.substr(from, colon == std::string::npos ? colon : colon - from);
    dirs.push_back(dir.empty() ? "." : dir);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return dirs;
}

}  // namespace

std::string program_host_path(const char* argv0) {
  struct stat self;
  bool known = ::stat("/proc/self/exe", &self) == 0;
  std::string started = argv0 ? argv0 : "";
  if (known && !started.empty()) {
    if (started.find('/') != std::string::npos) {
      if (is_running_program(started, self)) return absolute(started);
    } else {
      for (const std::string& dir : search_path()) {
        std::string candidate = dir + "/" + started;
        if (is_running_program(candidate, self)) return absolute(candidate);
      }
    }
  }
  // Started under a name that does not lead to it: the file itself.
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink writes no closing null, so the string is built from the returned length.
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
}

std::string program_dos_path(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == host_path.size()) return "";
  // For "/PROG" the slash is at 0 and the part before it would be empty, so the root is named
  // outright.
  std::string dir = host_to_dos_path(slash == 0 ? std::string("/") : host_path.substr(0, slash));
  if (dir.empty()) return "";
  if (dir.back() != '\\') dir += '\\';
  return dir + host_path.substr(slash + 1);
}

int run_dos_program(int argc, char** argv, int (*program_main)(int, char**), ProgramPlace place,
                    StartCheck check) {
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
  const std::string host_exe = program_host_path(argc > 0 ? argv[0] : nullptr);
  std::string dos_name = program_dos_path(host_exe);
  if (dos_name.empty()) {
    if (place == ProgramPlace::kOnDrive) {
      std::fprintf(stderr, "the program %s lies on no drive of the machine file %s\n",
                   host_exe.empty() ? "(unknown)" : host_exe.c_str(),
                   g_program_machine->file().name().c_str());
      return 1;
    }
    dos_name = host_exe.substr(host_exe.find_last_of('/') + 1);
  } else if (place == ProgramPlace::kOnDrive &&
             !is_dos_name(host_exe.substr(host_exe.find_last_of('/') + 1))) {
    // DOS lists no such name, so the program could not tell its own name
    // from a directory's and would look for its files where there are none.
    std::fprintf(stderr, "the program %s has a name that DOS cannot hold (not an 8.3 name)\n",
                 host_exe.c_str());
    return 1;
  }
  if (check) {
    // The directory that holds the program as it was started (a link as the
    // link), as it really is, as getcwd gives the working directory.
    const size_t slash = host_exe.find_last_of('/');
    std::string program_dir = slash == 0 ? "/" : host_exe.substr(0, slash);
    char real[PATH_MAX];
    if (::realpath(program_dir.c_str(), real)) program_dir = real;
    if (!check(program_dir, cwd)) return 1;
  }
  // Only now that nothing is left to refuse do the devices start (a line
  // reaches outside once the program first uses its port).
  try {
    g_program_machine->start_devices();
  } catch (const MachineFileError& e) {
    std::fprintf(stderr, "bad machine file: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the machine could not be started: %s\n", e.what());
    return 1;
  }

  std::vector<std::string> args;
  args.push_back(dos_name);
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
