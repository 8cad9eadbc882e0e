// A fresh PC for the spine's tests, with drives mapped to temporary host
// directories that go with the fixture, and the few host-side helpers the
// tests need to set up and read back files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/log.h"
#include "platform/pc.h"
#include "tests/support/dos_attributes.h"
#include "tests/support/test_machine.h"

namespace spine_test {

namespace fs = std::filesystem;

// A host directory that is removed with everything in it at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "spine-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path = made;
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only files and directories must be writable again to go.
    for (auto& e : fs::recursive_directory_iterator(path, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void write_host(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
inline std::string read_host(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a log file without their date, time and identifier (the
// first 27 characters of each).
inline std::vector<std::string> log_texts(const fs::path& p) {
  std::vector<std::string> out;
  std::string all = read_host(p);
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(pos + 27, end - pos - 27));
    pos = end + 2;
  }
  return out;
}

using testing_support::set_dos_attributes;

// The machine: virtual clock starting at 21 December 2026, 04:01:30, drive
// C: on one temporary directory and drive A: on another.
class SpineTest : public ::testing::Test {
 protected:
  std::string machine_text(const std::string& start = "2026-12-21 04:01:30") {
    return "[clock]\nmode = virtual\nstart = " + start + "\n[dos]\nC = " + c_.path.string() +
           "\nA = " + a_.path.string() + "\n";
  }
  void boot(const std::string& start = "2026-12-21 04:01:30") {
    if (machine_) close_log();
    machine_ = testing_support::make_machine(machine_text(start));
  }
  void SetUp() override { boot(); }
  void TearDown() override { close_log(); }

  // The log's state outlives a machine: close the file on the machine that
  // opened it, and write out (and so release) lines kept in deferred mode.
  static void close_log() {
    Log(LOG_CLOSE);
    strcpy(datapath, "C:\\");
    Log(LOG_ACTIVATE);
    Log(LOG_CLOSE);
    datapath[0] = 0;
    exepath[0] = 0;
  }

  fs::path c(const std::string& rel = "") const { return c_.path / rel; }
  fs::path a(const std::string& rel = "") const { return a_.path / rel; }

  TempDir c_;
  TempDir a_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace spine_test
