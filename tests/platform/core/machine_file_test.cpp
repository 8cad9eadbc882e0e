#include "platform/core/machine_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace {

std::string error_of(const std::string& text) {
  try {
    pc::boot(pc::MachineFile::parse(text, "test.machine"));
  } catch (const pc::MachineFileError& e) {
    return e.what();
  }
  return "";
}

TEST(MachineFile, ReadsSectionsKeysAndComments) {
  auto f = pc::MachineFile::parse(
      "; a comment\n[clock]\nmode = virtual   ; trailing comment\n[com1]\nline = exec:sx -q a;b\n",
      "m.ini");
  EXPECT_EQ(f.get("clock", "mode", ""), "virtual");
  auto marked = pc::MachineFile::parse("\xEF\xBB\xBF[clock]\r\nmode = real\r\n", "m.ini");
  EXPECT_EQ(marked.get("clock", "mode", ""), "real");
  EXPECT_EQ(f.get("com1", "line", ""), "exec:sx -q a;b");
  EXPECT_EQ(f.get("com2", "line", "none"), "none");
}

TEST(MachineFile, NumbersAreDecimalOrHexAndRefusedWhenTooLarge) {
  auto f = pc::MachineFile::parse(
      "[n]\nzero = 0500\nhex = 0x1F\nminus = -3\nhuge = 99999999999999999999\n", "m.ini");
  EXPECT_EQ(f.get_int("n", "zero", 0), 500);
  EXPECT_EQ(f.get_int("n", "hex", 0), 31);
  EXPECT_EQ(f.get_int("n", "minus", 0), -3);
  EXPECT_THROW(f.get_int("n", "huge", 0), pc::MachineFileError);
}

TEST(MachineFile, RefusesBadFilesNamingTheLineAndKey) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[clock]\nmode = virtual\nspeed = 3\n", "test.machine:3: [clock] speed: unknown key"},
      {"[clock]\nmode = sideways\n", "test.machine:2: [clock] mode: expected real or virtual"},
      {"[clock]\nmode = virtual\nstart = yesterday\n", "test.machine:3: [clock] start"},
      {"mode = virtual\n", "test.machine:1: key outside of a section"},
      {"[clock\n", "test.machine:1: bad section header"},
      {"[clock]\nmode\n", "test.machine:2: expected key = value"},
  };
  for (const Case& c : cases) {
    std::string e = error_of(c.text);
    EXPECT_NE(e.find(c.expected), std::string::npos) << c.text << " gave: " << e;
  }
  for (const char* path : {"/tmp", "/no/such/machine.ini"})
    EXPECT_THROW(pc::MachineFile::load(path), pc::MachineFileError) << path;
}

}  // namespace
