// A fresh emulated PC for one test, on the virtual clock unless the test's
// machine text says otherwise.
#pragma once

#include <memory>
#include <string>

#include "platform/core/machine.h"

namespace testing_support {

inline std::unique_ptr<pc::Machine> make_machine(const std::string& extra = "") {
  std::string text = extra;
  if (text.find("[clock]") == std::string::npos) text = "[clock]\nmode = virtual\n" + text;
  return pc::boot(pc::MachineFile::parse(text, "test.machine"));
}

}  // namespace testing_support
