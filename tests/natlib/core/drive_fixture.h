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
#include "tests/support/temp_drive.h"

namespace natlib_test {

class DriveTest : public testing_support::TempDriveTest {
 protected:
  int handle(const std::string& name, int mode = 2) {
    Value h = call("FOPEN", {T(name), N(mode)});
    EXPECT_GE(h.number, 5) << name;
    return static_cast<int>(h.number);
  }
  int ferror() { return static_cast<int>(call("FERROR").number); }
};

}  // namespace natlib_test
