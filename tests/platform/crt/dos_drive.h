// A machine whose drive C: is a fresh host directory, and the host side of
// that drive: files put there and read back byte for byte.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/core/machine.h"
#include "tests/support/test_machine.h"

namespace crt_test {

class DosDrive {
 public:
  DosDrive() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "crt-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    machine_ = testing_support::make_machine("[dos]\nC = " + dir_ + "\n");
  }
  ~DosDrive() {
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DosDrive(const DosDrive&) = delete;
  DosDrive& operator=(const DosDrive&) = delete;

  pc::Machine& machine() { return *machine_; }
  std::string host(const std::string& name) const { return dir_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace crt_test
