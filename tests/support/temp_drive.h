// A test whose machine has drive C: at a fresh temporary directory, removed
// again after the test, with host-side reads and writes of its files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "tests/support/test_machine.h"

namespace testing_support {

class TempDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "drive_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    boot("");
  }
  void TearDown() override {
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A machine with C: at the temporary directory and more machine-file text.
  void boot(const std::string& extra) {
    machine_.reset();
    machine_ = make_machine("[dos]\nC = " + root_ + "\n" + extra);
    pc::set_program_end_throws(true);
    booted();
  }
  // What a fixture does on every new machine.
  virtual void booted() {}

  std::string host(const std::string& rel) const { return root_ + "/" + rel; }
  void write_host(const std::string& rel, const std::string& bytes) {
    std::ofstream(host(rel), std::ios::binary) << bytes;
  }
  std::string read_host(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }

  std::string root_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace testing_support
