/*
 * Checks how the text of a machine file becomes keys and values, and how bad text is refused.
 * Parsing finds only faults of form; a key or section counts as known once some part has asked for
 * it, so unknown ones come to light in a later check, which booting a machine sets off. The tests
 * therefore work at three levels: on a parsed file alone, through a whole boot by way of error_of,
 * and on real paths through load, where size and kind of file matter too.
 */
#include "platform/core/machine_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "tests/support/temp_drive.h"
#include "tests/support/test_machine.h"

namespace {

// Boots as well as parses, because parse alone accepts a key that no part knows. An empty result
// means the text was accepted; an exception of another type escapes and fails the test.
std::string error_of(const std::string& text) {
  try {
    pc::boot(pc::MachineFile::parse(text, "test.machine"));
  } catch (const pc::MachineFileError& e) {
    return e.what();
  }
  return "";
}

TEST(MachineFile, ReadsSectionsKeysAndComments) {
  // A semicolon starts a comment at the start of a line or after a blank, and the blanks before it
  // are dropped from the value. The one inside "a;b" follows a letter and stays.
  auto f = pc::MachineFile::parse(
      "; a comment\n[clock]\nmode = virtual   ; trailing comment\n[com1]\nline = exec:sx -q a;b\n",
      "m.ini");
  EXPECT_EQ(f.get("clock", "mode", ""), "virtual");
  // A UTF-8 byte order mark and CRLF line ends must not become part of the first section's name or
  // of a value.
  auto marked = pc::MachineFile::parse("\xEF\xBB\xBF[clock]\r\nmode = real\r\n", "m.ini");
  EXPECT_EQ(marked.get("clock", "mode", ""), "real");
  EXPECT_EQ(f.get("com1", "line", ""), "exec:sx -q a;b");
  EXPECT_EQ(f.get("com2", "line", "none"), "none");
}

TEST(MachineFile, NumbersAreDecimalOrHexAndRefusedWhenTooLarge) {
  auto f = pc::MachineFile::parse(
      "[n]\nzero = 0500\nhex = 0x1F\nminus = -3\nhuge = 99999999999999999999\n", "m.ini");
  // A leading zero does not mean octal: 0500 is 500, not 320.
  EXPECT_EQ(f.get_int("n", "zero", 0), 500);
  EXPECT_EQ(f.get_int("n", "hex", 0), 31);
  EXPECT_EQ(f.get_int("n", "minus", 0), -3);
  // Twenty digits do not fit in 64 bits. The text still parses; the number is refused only when it
  // is asked for as an integer.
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
      // Dates that the calendar does not have, which timegm would carry on.
      {"[clock]\nmode = virtual\nstart = 2026-02-30 12:00:00\n", "test.machine:3: [clock] start"},
      {"[clock]\nmode = virtual\nstart = 2026-02-29 12:00:00\n", "test.machine:3: [clock] start"},
      {"[clock]\nmode = virtual\nstart = 2027-04-31 00:00:00\n", "test.machine:3: [clock] start"},
      // Dates of the calendar that DOS does not have: the message gives its range.
      {"[clock]\nmode = virtual\nstart = 2100-01-01 00:00:00\n",
       "test.machine:3: [clock] start: '2100-01-01 00:00:00' is outside DOS's calendar, "
       "1980-01-01 00:00:00 to 2099-12-31 23:59:59"},
      {"[clock]\nmode = virtual\nstart = 1979-12-31 23:59:59\n",
       "test.machine:3: [clock] start: '1979-12-31 23:59:59' is outside DOS's calendar"},
      // A section that no part knows, with no key in it to be refused.
      {"[clock]\nmode = virtual\n[colck]\n", "test.machine:3: [colck]: unknown section"},
      {"[dos]\n[com5]\n[clock]\nmode = virtual\n", "test.machine:2: [com5]: unknown section"},
  };
  for (const Case& c : cases) {
    std::string e = error_of(c.text);
    // The expected text may be just the beginning of the message, as in the cases that stop after
    // "start".
    EXPECT_NE(e.find(c.expected), std::string::npos) << c.text << " gave: " << e;
  }
  for (const char* path : {"/tmp", "/no/such/machine.ini"})
    EXPECT_THROW(pc::MachineFile::load(path), pc::MachineFileError) << path;
}

TEST(MachineFile, DatesOfTheCalendarAndEmptyKnownSectionsPass) {
  // 2024 is a leap year, and so is 2000, being divisible by 400. The 1980 and 2099 dates are the
  // first and last seconds of the range, both included.
  for (const char* text : {"[clock]\nmode = virtual\nstart = 2024-02-29 23:59:59\n",
                           "[clock]\nmode = virtual\nstart = 2000-02-29 00:00:00\n",
                           "[clock]\nmode = virtual\nstart = 2026-12-31 00:00:00\n",
                           "[clock]\nmode = virtual\nstart = 1980-01-01 00:00:00\n",
                           "[clock]\nmode = virtual\nstart = 2099-12-31 23:59:59\n",
                           "[clock]\nmode = virtual\n[video]\n[ems]\n[com2]\n"})
    EXPECT_EQ(error_of(text), "") << text;
}

// Each machine takes its keys from a copy of its file: what the parts of one
// took and asked about is not another copy's, and a key set in one copy is
// in no other.
TEST(MachineFile, CopiesKeepWhatWasTakenAndSetApart) {
  auto parsed = pc::MachineFile::parse("[clock]\nmode = virtual\nspeed = 3\n[video]\n", "m.ini");
  pc::MachineFile taken = parsed;
  EXPECT_EQ(taken.get("clock", "mode", ""), "virtual");
  EXPECT_EQ(taken.get_int("clock", "speed", 0), 3);
  // Asking whether the section exists is what makes the empty [video] known to the check below.
  EXPECT_TRUE(taken.has_section("video"));
  // Copied after the three questions, so it inherits the marks and passes the check without asking
  // anything itself.
  pc::MachineFile later = taken;
  EXPECT_NO_THROW(later.check_all_taken());
  EXPECT_NO_THROW(taken.check_all_taken());
  try {
    parsed.check_all_taken();
    ADD_FAILURE() << "the parsed file took what its copies took";
  } catch (const pc::MachineFileError& e) {
    EXPECT_STREQ(e.what(), "m.ini:2: [clock] mode: unknown key");
  }
  later.set("clock", "mode", "real");
  later.set("clock", "extra", "1");
  EXPECT_EQ(taken.get("clock", "mode", ""), "virtual");
  EXPECT_EQ(taken.get("clock", "extra", "none"), "none");
  EXPECT_EQ(later.get("clock", "mode", ""), "real");
  EXPECT_THROW(later.check_all_taken(), pc::MachineFileError);  // extra, set and not taken
  // Setting mode again keeps its place at the front, while the new key goes to the end.
  EXPECT_EQ(later.keys("clock"), (std::vector<std::string>{"mode", "speed", "extra"}));
}

// The files to load lie in the fixture's temporary directory.
class MachineFileLoad : public testing_support::TempDriveTest {
 protected:
  // The message of loading `path`, "" when it loads. A load that blocks is
  // let go by a writer that opens and closes the FIFO, and fails the test.
  static std::string load_error(const std::string& path) {
    // The load runs on its own thread so that the test can give up on it; opening a FIFO for
    // reading waits until a writer comes.
    auto load = std::async(std::launch::async, [path]() -> std::string {
      try {
        pc::MachineFile::load(path);
      } catch (const pc::MachineFileError& e) {
        return e.what();
      } catch (const std::exception& e) {
        // The prefix keeps such a message from starting with the path, so the caller's check fails
        // on it.
        return std::string("not a machine file error: ") + e.what();
      }
      return "";
    });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      load.wait();
      return "blocked";
    }
    return load.get();
  }
};

TEST_F(MachineFileLoad, RefusesWhatIsNoRegularFileOrLargerThanAnyMachineFile) {
  std::string fifo = host("fifo.machine");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = host("big.machine");
  // One byte over the limit with its newline. The content is a single comment, so only the size
  // can be the reason for refusal. The temporary stream closes at the end of the statement, which
  // puts the bytes in the file before the load.
  std::ofstream(big) << std::string(pc::MachineFile::kMaxBytes, ';') << "\n";
  for (const std::string& path : {fifo, std::string("/dev/zero"), big}) {
    std::string e = load_error(path);
    // Starting with the path also rules out "", "blocked" and an exception of another type.
    EXPECT_EQ(e.rfind(path + ": ", 0), 0u) << path << " gave: " << e;
  }
}

TEST_F(MachineFileLoad, LoadsAFileUpToTheLimit) {
  std::string path = host("full.machine");
  std::string head = "[clock]\nmode = virtual\n";
  // The head, the padding and the newline add up to exactly kMaxBytes: 23 + (kMaxBytes - 24) + 1.
  std::ofstream(path) << head << std::string(pc::MachineFile::kMaxBytes - head.size() - 1, ';')
                      << "\n";
  ASSERT_EQ(std::filesystem::file_size(path), pc::MachineFile::kMaxBytes);
  EXPECT_EQ(load_error(path), "");
  // Loading without an error is not enough: the key ahead of the long comment must also have been
  // read.
  EXPECT_EQ(pc::MachineFile::load(path).get("clock", "mode", ""), "virtual");
}

}  // namespace
