// The program's flow, with doubles of the four dialogue steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/main.h"
#include "platform/crt/crt.h"
#include "tests/comm/spine/spine_machine.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/locked_directory.h"
#include "tests/support/work_name_states.h"

namespace {

// What the doubles answer, and the steps taken with their machine times.
int logon_result = RC_DONE;
int send_result = RC_DONE;
struct Step {
  std::string name;
  int64_t at_ns;
  bool return_file_there;  // whether the return file existed at the step
};
std::vector<Step> steps;
// The path the doubles look for at every step. SetUp points it at the return file in STORE, so a
// run started from another directory does not show in return_file_there.
std::filesystem::path return_file;

// Notes the step before answering, so the time and the file check describe the moment of the call.
// The doubles use no machine time themselves, so the gap between two steps is spent entirely by
// the caller.
int record(const char* name, int result) {
  steps.push_back({name, pc::machine().clock().now_ns(), std::filesystem::exists(return_file)});
  return result;
}

}  // namespace

// The four doubles stand outside every namespace so that the program's calls to the dialogue
// functions link to them.
int Logon() {
  return record("Logon", logon_result);
}
int Send_File() {
  return record("Send_File", send_result);
}
int Receive_File() {
  return record("Receive_File", RC_DONE);
}
int Logoff() {
  return record("Logoff", 0);
}

namespace spine_test {
namespace {

constexpr int64_t kMs = 1'000'000;
// A wait on a tick deadline ends at a tick edge: within one tick period.
constexpr int64_t kTickSlack = 55 * kMs;

class MainTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    // The record is global and outlives a test, so its bytes are kept here and put back by
    // TearDown. Without that, a processing time set by one test would reach the next.
    memcpy(&builtin_, &cfg, sizeof cfg);
    write_host(c("STORE/QELCOMM.EXE"), "MZ");
    steps.clear();
    logon_result = RC_DONE;
    send_result = RC_DONE;
    return_file = c("STORE/QELCOMM.RET");
  }
  void TearDown() override {
    memcpy(&cfg, &builtin_, sizeof cfg);
    crt::reset_allocation_hooks();
    SpineTest::TearDown();
  }
  // Runs the whole program as if started from argv0 and returns its exit code. The path is copied
  // because argv needs writable characters, and the list ends in a null pointer as for any C
  // program.
  int run(const char* argv0 = "C:\\STORE\\QELCOMM.EXE") {
    std::string a = argv0;
    char* argv[] = {a.data(), nullptr};
    return qelcomm::main(1, argv);
  }
  std::string names() {
    std::string s;
    for (const Step& st : steps)
      s += (s.empty() ? "" : " ") + st.name;
    return s;
  }
  // Gives the first step of that name, or -1 if it was not taken. The list must be cleared between
  // runs, otherwise the times of an earlier run are found first.
  int64_t at(const std::string& name) {
    for (const Step& st : steps)
      if (st.name == name) return st.at_ns;
    return -1;
  }
  // Tones that started between two machine times.
  int tones_between(int64_t from, int64_t to) {
    int n = 0;
    // The start of the span counts and its end does not. A tone that begins at the very time of
    // Receive_File thus belongs to the span after the download and is not counted twice.
    for (const pc::Tone& t : machine_->tones())
      if (t.start_ns >= from && t.start_ns < to) ++n;
    return n;
  }
  std::vector<std::string> log_lines() { return log_texts(c("STORE/QELCOMM.LOG")); }
  CONFIG_STRUCT builtin_;
};

TEST_F(MainTest, CompletedCallBeepsAfterUploadAndDownloadAndLeavesNine) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(names(), "Logon Send_File Receive_File Logoff");
  int64_t end = machine_->clock().now_ns();
  // One call of Beep plays four tones, so 4 means exactly one beep in the span.
  EXPECT_EQ(tones_between(at("Send_File"), at("Receive_File")), 4);
  EXPECT_EQ(tones_between(at("Receive_File"), end), 4);
  // The beep (1.1 s) and the processing time (20 s) lie between upload and
  // download.
  int64_t gap = at("Receive_File") - at("Send_File");
  // With the slack of 55 ms the gap may lie between 21'045 and 21'155 ms.
  EXPECT_GE(gap, 21'100 * kMs - kTickSlack);
  EXPECT_LE(gap, 21'100 * kMs + kTickSlack);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  // No configuration file exists in STORE, which is only a warning: the run goes on with the
  // built-in record.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"0001 I --------- QELCOMM startup ---------",
                                      "0101 W Config file not found", "0009 I QELCOMM shutdown"}));
}

TEST_F(MainTest, OutcomeOfTheUploadDecidesOnlyTheFirstBeepAndTheWait) {
  // When there was nothing to send, both the beep and the wait are left out. A failed or
  // unconfirmed upload is treated like a completed one, and the download follows in every case.
  struct Case {
    int send;
    int tones_before_download;
    int64_t min_gap_ms;
  } cases[] = {{RC_NOAPPS, 0, 0}, {RC_FAILED, 4, 21'100}, {RC_UNCONFIRMED, 4, 21'100}};
  for (const Case& k : cases) {
    boot();
    write_host(c("STORE/QELCOMM.EXE"), "MZ");
    steps.clear();
    send_result = k.send;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(names(), "Logon Send_File Receive_File Logoff") << k.send;
    EXPECT_EQ(tones_between(at("Send_File"), at("Receive_File")), k.tones_before_download)
        << k.send;
    EXPECT_EQ(tones_between(at("Receive_File"), machine_->clock().now_ns()), 4) << k.send;
    int64_t gap = at("Receive_File") - at("Send_File");
    // For RC_NOAPPS the lower bound is -55 ms and holds by itself; the upper bound is what shows
    // that nothing was waited for.
    EXPECT_GE(gap, k.min_gap_ms * kMs - kTickSlack) << k.send;
    EXPECT_LE(gap, k.min_gap_ms * kMs + kTickSlack) << k.send;
    EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  }
}

TEST_F(MainTest, ProcessingTimeIsWaitedInFull) {
  // Zero and a negative time both mean no wait; -5 must not turn into a very long one.
  for (int seconds : {0, 20, 40, -5}) {
    boot();
    write_host(c("STORE/QELCOMM.EXE"), "MZ");
    steps.clear();
    cfg.processing_time = static_cast<int16_t>(seconds);
    run();
    // The upload is answered with RC_DONE, so the 1.1 s beep comes first and is taken off. For 40
    // seconds the gap is about 41'100 ms, which leaves 40'000.
    int64_t wait = at("Receive_File") - at("Send_File") - 1'100 * kMs;
    int64_t expected = seconds > 0 ? seconds * 1'000 * kMs : 0;
    EXPECT_GE(wait, expected - kTickSlack) << seconds;
    EXPECT_LE(wait, expected + kTickSlack) << seconds;
  }
}

TEST_F(MainTest, FailedLogonStillLogsOffWithoutBeepAndLeavesTwo) {
  logon_result = RC_FAILED;
  // The exit code stays 0 although the logon failed; only the 2 in the return file tells the
  // caller.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(names(), "Logon Logoff");
  EXPECT_TRUE(machine_->tones().empty());
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "2\r\n");
  EXPECT_EQ(log_lines().back(), "0009 I QELCOMM shutdown");
}

TEST_F(MainTest, ConfigurationFailureWritesOneAndCallsNothing) {
  struct Case {
    bool no_memory;  // else a read error
    const char* line;
  } cases[] = {{true, "0100 E Not enough memory"}, {false, "0102 W Error reading Config file"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    boot();
    write_host(c("STORE/QELCOMM.EXE"), "MZ");
    // The file has to exist and be as large as the record, because a missing one is no failure and
    // would let the call go ahead.
    write_host(c("STORE/QELCOMM.CFG"), std::string(sizeof(CONFIG_STRUCT), '\0'));
    steps.clear();
    if (k.no_memory)
      crt::fail_allocations_after(0);
    else
      crt::fail_reads_after(0);
    EXPECT_EQ(run(), 0);
    // Both hooks are taken off before the checks, so that they cannot disturb the next case; -1
    // ends the failing reads.
    crt::reset_allocation_hooks();
    crt::fail_reads_after(-1);
    EXPECT_EQ(names(), "");
    EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "1\r\n");
    // The error is the last line: this way out writes no shutdown line.
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"0001 I --------- QELCOMM startup ---------", k.line}));
  }
}

TEST_F(MainTest, ReturnFileComesAfterLogoffAndTheLastLogLine) {
  run();
  ASSERT_EQ(steps.back().name, "Logoff");
  // The file is absent when Logoff is called and holds 9 after the run, so whoever waits for it
  // cannot find it while the call is still up.
  EXPECT_FALSE(steps.back().return_file_there);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  EXPECT_EQ(log_lines().back(), "0009 I QELCOMM shutdown");
}

TEST_F(MainTest, WithoutArgumentsEveryFileIsNamedWithoutDirectory) {
  // With a count of 0 there is no program path to take a directory from, so exepath stays empty
  // and the bare names lead to the working directory.
  char* argv[] = {nullptr};
  EXPECT_EQ(qelcomm::main(0, argv), 0);
  EXPECT_STREQ(exepath, "");
  EXPECT_EQ(read_host(c("QELCOMM.RET")), "9\r\n");  // the working directory
  EXPECT_TRUE(fs::exists(c("QELCOMM.LOG")));
}

TEST_F(MainTest, ProgramDirectoryComesFromItsOwnPath) {
  // The third case starts the program from the root, where the directory keeps its backslash.
  write_host(c("QELCOMM.EXE"), "MZ");
  struct Case {
    const char* argv0;
    const char* dir;
    const char* ret;
  } cases[] = {
      {"C:\\STORE\\QELCOMM.EXE", "C:\\STORE", "STORE/QELCOMM.RET"},
      {"c:\\store\\qelcomm.exe", "C:\\STORE", "STORE/QELCOMM.RET"},
      {"C:\\QELCOMM.EXE", "C:\\", "QELCOMM.RET"},
  };
  for (const Case& k : cases) {
    // The first two cases share one return file. Removing it makes sure that the 9 read below was
    // written by this run.
    fs::remove(c(k.ret));
    run(k.argv0);
    EXPECT_STREQ(exepath, k.dir) << k.argv0;
    EXPECT_STREQ(datapath, k.dir) << k.argv0;
    EXPECT_EQ(read_host(c(k.ret)), "9\r\n") << k.argv0;
  }
  EXPECT_TRUE(fs::exists(c("QELCOMM.LOG")));
}

// A directory of DOS names: six of eight characters and one of `last`, so
// that with the drive it has 2 + 54 + 1 + last characters.
std::string deep_dir(int last, char sep) {
  // The separator is a parameter because the same directory is needed twice: with slashes for the
  // host file and with backslashes for argv0.
  std::string d;
  for (int i = 0; i < 6; ++i)
    d += std::string(8, static_cast<char>('A' + i)) + sep;
  return d + std::string(static_cast<size_t>(last), 'Z');
}

TEST_F(MainTest, DirectoryTooLongForExepathIsRefusedBeforeAnythingHappens) {
  // The program file really exists, so the length of its directory is the only ground for the
  // refusal.
  write_host(c(deep_dir(7, '/') + "/QELCOMM.EXE"), "MZ");
  std::string argv0 = "C:\\" + deep_dir(7, '\\') + "\\QELCOMM.EXE";  // a directory of 64
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(argv0.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("longer than 63 characters"), std::string::npos) << err;
  EXPECT_EQ(names(), "");
  // The whole drive is searched, since a path cut short could have put the files into some other
  // directory.
  for (const auto& e : fs::recursive_directory_iterator(c())) {
    EXPECT_NE(e.path().filename(), "QELCOMM.LOG") << e.path();
    EXPECT_NE(e.path().filename(), "QELCOMM.RET") << e.path();
  }
}

TEST_F(MainTest, DirectoryOfSixtyThreeCharactersIsAccepted) {
  // 2 + 54 + 1 + 6 makes 63, the longest directory that is taken.
  write_host(c(deep_dir(6, '/') + "/QELCOMM.EXE"), "MZ");
  EXPECT_EQ(run(("C:\\" + deep_dir(6, '\\') + "\\QELCOMM.EXE").c_str()), 0);
  EXPECT_EQ(strlen(exepath), 63u);
  EXPECT_EQ(read_host(c(deep_dir(6, '/') + "/QELCOMM.RET")), "9\r\n");
}

TEST_F(MainTest, ReturnFileIsWrittenAnewAndKeptWhenWriteProtected) {
  write_host(c("STORE/QELCOMM.RET"), "2\r\nold and longer\r\n");
  // A work file left behind must not hinder the next write, and it has to be gone afterwards. The
  // old return file is longer than the new one, so a remainder of it would show.
  write_host(c("STORE/QELCOMM.$$$"), "left by a run that was stopped");
  strcpy(datapath, "C:\\STORE");
  EXPECT_EQ(Return_File(RET_CALL_DONE), 0);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.$$$")));

  ASSERT_TRUE(set_dos_attributes("C:\\STORE\\QELCOMM.RET", crt::FA_RDONLY));
  EXPECT_EQ(Return_File(RET_LOGON_FAILED), 1);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  // The run's exit code says so.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.$$$")));
}

// Whatever lies under the work name, the return file gets the run's
// result, so that `entry`, which does not see the exit code, never reads the
// result of a run before as this one's. A leftover goes (a link as a link,
// never written through); where the work name cannot be used at all the
// file is written straight into place.
TEST_F(MainTest, WhateverLiesUnderTheWorkNameTheReturnFileGetsTheResult) {
  const fs::path ret = c("STORE/QELCOMM.RET");
  const fs::path work = c("STORE/QELCOMM.$$$");
  const fs::path other = c("STORE/QELCOMM.CFG");
  const fs::path outside = c().parent_path().string() + "-outside.ret";
  write_host(outside, "2\r\n");
  strcpy(datapath, "C:\\STORE");
  for (const auto& state : testing_support::work_name_states()) {
    SCOPED_TRACE(state.name);
    write_host(ret, "2\r\n");
    write_host(other, "configuration");
    state.make(work, ret, outside, other);
    const fs::file_type before = fs::symlink_status(work).type();
    const fs::perms other_perms = fs::status(other).permissions();
    EXPECT_EQ(Return_File(RET_CALL_DONE), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ret)));
    EXPECT_EQ(read_host(ret), "9\r\n");
    EXPECT_EQ(fs::symlink_status(work).type(), state.stays ? before : fs::file_type::not_found);
    EXPECT_EQ(read_host(other), "configuration");
    EXPECT_EQ(fs::status(other).permissions(), other_perms);
    EXPECT_EQ(read_host(outside), "2\r\n");
    fs::permissions(other, fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(work);
  }
  fs::remove(outside);
}

// A station directory in which no file may be made, though its files may be
// written; and a rename that fails once the old file has gone (a second
// host file of the same name in other letters takes the name): the result
// is written straight into place all the same.
TEST_F(MainTest, ReturnFileGetsTheResultWhereTheWorkFileCannotBeRenamed) {
  strcpy(datapath, "C:\\STORE");
  write_host(c("STORE/QELCOMM.RET"), "2\r\n");
  {
    testing_support::LockedDirectory locked(c("STORE"));
    if (locked.locked()) {
      EXPECT_EQ(Return_File(RET_CALL_DONE), 0);
      EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
    }
  }
  write_host(c("STORE/QELCOMM.RET"), "2\r\n");
  write_host(c("STORE/qelcomm.ret"), "2\r\n");
  EXPECT_EQ(Return_File(RET_CALL_DONE), 0);
  crt::FILE* fp = crt::fopen("C:\\STORE\\QELCOMM.RET", "rb");
  ASSERT_NE(fp, nullptr);
  char got[8] = {};
  crt::fread(got, 1, sizeof got - 1, fp);
  crt::fclose(fp);
  EXPECT_STREQ(got, "9\r\n");
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.$$$")));
}

using testing_support::FileSizeLimit;

TEST_F(MainTest, ReturnFileThatCannotBeWrittenIsAFailureAndLeavesTheOldOne) {
  // The file is replaced only once the new one is whole, so a full disk (or
  // a run stopped while writing) never leaves it empty.
  write_host(c("STORE/QELCOMM.RET"), "2\r\n");
  strcpy(datapath, "C:\\STORE");
  {
    // The limit holds for the whole process, therefore the block ends before anything else is
    // written.
    FileSizeLimit full(0);
    EXPECT_EQ(Return_File(RET_CALL_DONE), 1);
  }
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "2\r\n");
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.$$$")));
  EXPECT_EQ(Return_File(RET_CALL_DONE), 0);
  EXPECT_EQ(read_host(c("STORE/QELCOMM.RET")), "9\r\n");
}

TEST_F(MainTest, BeepIsTwoPairsOfTonesAroundHalfASecond) {
  int64_t start = machine_->clock().now_ns();
  Beep();
  int64_t end = machine_->clock().now_ns();
  const std::vector<pc::Tone>& tones = machine_->tones();
  // Stops the test here on a wrong count, because the loop below reads four elements.
  ASSERT_EQ(tones.size(), 4u);
  // Start and end of each tone, in ms from the beep's start.
  int64_t expected[4][2] = {{0, 150}, {150, 300}, {800, 950}, {950, 1100}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tones[i].hz, 255);
    EXPECT_NEAR(tones[i].start_ns - start, expected[i][0] * kMs, kMs) << i;
    EXPECT_NEAR(tones[i].end_ns - start, expected[i][1] * kMs, kMs) << i;
  }
  // Beep returns when its last tone ends, which is where the 1'100 ms in the gaps of the other
  // tests come from.
  EXPECT_NEAR(end - start, 1'100 * kMs, kMs);
}

}  // namespace
}  // namespace spine_test
