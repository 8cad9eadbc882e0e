// A machine whose drive C: is a fresh temporary directory, for natives that
// work on files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "tests/natlib/core/native_calls.h"
#include "tests/support/test_machine.h"

namespace natlib_test {

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/natlib_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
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
    machine_ = testing_support::make_machine("[dos]\nC = " + root_ + "\n" + extra);
    pc::set_program_end_throws(true);
  }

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

  int handle(const std::string& name, int mode = 2) {
    Value h = call("FOPEN", {T(name), N(mode)});
    EXPECT_GE(h.number, 5) << name;
    return static_cast<int>(h.number);
  }
  int ferror() { return static_cast<int>(call("FERROR").number); }

  std::string root_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace natlib_test
