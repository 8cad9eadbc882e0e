// The states in which the work name beside a file (QELIN.$$$ beside
// QELIN.ASC, QELCOMM.$$$ beside QELCOMM.RET) may be found when a run begins,
// made on the host as a stopped run, a user or another program could leave
// them. The tests of the work files hold each writer to every one of them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace testing_support {

struct WorkNameState {
  const char* name;
  // Makes the state at `work`, beside `file`; `outside` is a file where no
  // DOS path leads, `other` one more file on the drive.
  void (*make)(const std::filesystem::path& work, const std::filesystem::path& file,
               const std::filesystem::path& outside, const std::filesystem::path& other);
  // The work name cannot be used: what lies there stays as it was, and the
  // file is written straight into place.
  bool stays;
};

inline const std::vector<WorkNameState>& work_name_states() {
  namespace fs = std::filesystem;
  using P = const fs::path&;
  static const std::vector<WorkNameState> states = {
      {"a read-only file",
       [](P work, P, P, P) {
         std::ofstream(work) << "left by a run that was stopped";
         fs::permissions(work, fs::perms::owner_read | fs::perms::group_read);
       },
       false},
      {"a read-only pipe", [](P work, P, P, P) { mkfifo(work.c_str(), 0444); }, false},
      {"a link to the file itself", [](P work, P file, P, P) { fs::create_symlink(file, work); },
       false},
      {"a link to a read-only file",
       [](P work, P, P, P other) {
         fs::permissions(other, fs::perms::owner_read);
         fs::create_symlink(other, work);
       },
       false},
      {"an empty directory", [](P work, P, P, P) { fs::create_directory(work); }, true},
      {"a directory with a file in it",
       [](P work, P, P, P) {
         fs::create_directory(work);
         std::ofstream(work / "KEEP.TXT") << "keep";
       },
       true},
      {"a link off the drive", [](P work, P, P outside, P) { fs::create_symlink(outside, work); },
       true},
      {"a link that leads nowhere",
       [](P work, P file, P, P) { fs::create_symlink(file.parent_path() / "NONE.TXT", work); },
       true},
  };
  return states;
}

}  // namespace testing_support
