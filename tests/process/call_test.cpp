// Whole calls of the built program, each in a fresh directory on the virtual
// clock: what each run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

#include "tests/process/call.h"
#include "tests/support/locked_directory.h"
#include "tests/support/work_name_states.h"

namespace process_test {
namespace {

using Lines = std::vector<std::string>;

int time_lines(const std::string& trace) {
  static const std::regex time_line("^\\d\\d:\\d\\d:\\d\\d\\r?$");
  int n = 0;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (std::regex_match(line, time_line)) ++n;
  return n;
}

bool contains(const Lines& lines, const std::string& number) {
  return std::find(lines.begin(), lines.end(), number) != lines.end();
}

TEST(Call, CompletedCallUploadsDownloadsAndLeavesItsFiles) {
  Call call;
  const std::string apps = pattern(1000);
  const std::string decisions = pattern(300, 5);
  call.applications(apps);
  call.decisions("D0001.ASC", decisions);
  ASSERT_EQ(call.run(), 0) << call.stderr_text;

  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_EQ(call.log_numbers(), (Lines{"0001", "0101", "2001", "2002", "2003", "2061", "2063",
                                       "2064", "2051", "2053", "2008", "2009", "0009"}));
  EXPECT_FALSE(call.has(call.work / "QELOUT.ASC"));
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded(decisions));
  ASSERT_EQ(call.inbox().size(), 1u);
  EXPECT_EQ(read_file(call.inbox()[0]), padded(apps));
  EXPECT_FALSE(call.has(call.host / "mailbox/TESTQ001/D0001.ASC"));
  EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/delivered/D0001.ASC"));
  // The trace: the start time, the call's dump, the hang-up's dump; and no
  // password in it.
  const std::string trace = read_file(call.work / "QELCOMM.TRC");
  EXPECT_EQ(time_lines(trace), 3);
  EXPECT_EQ(trace.find("40917"), std::string::npos);
  EXPECT_EQ(trace.find("34 30 39 31 37"), std::string::npos);
  EXPECT_NE(trace.find("QTEST1"), std::string::npos);
  EXPECT_EQ(read_file(call.program / "QELCOMM.LOG").find("40917"), std::string::npos);
}

TEST(Call, WithoutApplicationsOnlyTheDownloadRuns) {
  Call call;
  call.decisions("D0001.ASC", "decided");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  Lines n = call.log_numbers();
  EXPECT_TRUE(contains(n, "2062"));
  EXPECT_FALSE(contains(n, "2063"));
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded("decided"));
  EXPECT_TRUE(call.inbox().empty());
}

TEST(Call, WithoutDecisionsTheOldDecisionsFileStays) {
  Call call;
  call.applications("apps");
  write_file(call.work / "QELIN.ASC", "from the call before");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_TRUE(contains(call.log_numbers(), "2052"));
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), "from the call before");
  EXPECT_FALSE(call.has(call.work / "QELOUT.ASC"));
}

TEST(Call, BusyThreeTimesEndsTheCallAfterTheThirdAttempt) {
  Call call;
  call.applications("apps");
  call.machine = "[modem]\nanswers = busy\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "2\r\n");
  EXPECT_EQ(call.log_numbers(), (Lines{"0001", "0101", "2001", "2015", "2001", "2015", "2001",
                                       "2015", "2009", "0009"}));
  EXPECT_EQ(read_file(call.work / "QELOUT.ASC"), "apps");
}

TEST(Call, RefusedLogonNamesTheReasonAndKeepsTheApplications) {
  for (auto [refuse, number] :
       {std::pair{"id", "2017"}, std::pair{"password", "2018"}, std::pair{"notfound", "2019"}}) {
    SCOPED_TRACE(refuse);
    Call call;
    call.applications("apps");
    call.host_keys = std::string("refuse = ") + refuse + "\n";
    ASSERT_EQ(call.run(), 0) << call.stderr_text;
    EXPECT_EQ(call.ret(), "2\r\n");
    EXPECT_EQ(call.log_numbers(),
              (Lines{"0001", "0101", "2001", "2002", number, "2008", "2009", "0009"}));
    EXPECT_EQ(read_file(call.work / "QELOUT.ASC"), "apps");
  }
}

TEST(Call, SilentHostFailsTheLogonAtItsDeadline) {
  Call call;
  call.host_keys = "silent = logon\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "2\r\n");
  EXPECT_EQ(call.log_numbers(), (Lines{"0001", "0101", "2001", "2002", "2008", "2009", "0009"}));
}

TEST(Call, CarrierLostDuringTheLogonWaitRedialsAndLogsOnAgain) {
  Call call;
  call.applications("apps");
  call.host_keys = "drop = logon\nfaulty_calls = 1\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  Lines n = call.log_numbers();
  ASSERT_GE(n.size(), 8u);
  EXPECT_EQ(Lines(n.begin(), n.begin() + 8),
            (Lines{"0001", "0101", "2001", "2002", "2013", "2001", "2002", "2003"}));
  EXPECT_EQ(call.inbox().size(), 1u);
}

TEST(Call, RedialWhoseModemFallsIdleEndsAtTheDialWaitBound) {
  // The host drops the line at the logon; the modem control notices the
  // lost carrier only after the redial and so stops reading the modem,
  // which stays silent on the second attempt: only the dial wait's own bound
  // (dialtmo, 60 s, and a minute) ends that attempt.
  Call call;
  call.host_keys = "drop = logon\n";
  call.machine = "[modem]\nanswers = connect, silent\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "2\r\n");
  Lines n = call.log_numbers();
  ASSERT_EQ(n, (Lines{"0001", "0101", "2001", "2002", "2013", "2001", "2011", "2001", "2011",
                      "2009", "0009"}));
  std::vector<int> t = call.log_times();
  EXPECT_GE(t[6] - t[5], 120);
  EXPECT_LT(t[6] - t[5], 150);
}

TEST(Call, NoUartAtThePortFailsTheLogonWithoutALogLine) {
  Call call;
  // The modem and the host stand on COM2, so that their keys are taken.
  call.machine = "[com1]\nuart = none\n[com2]\nuart = 8250\nline = sim\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "2\r\n");
  EXPECT_EQ(call.log_numbers(), (Lines{"0001", "0101", "2009", "0009"}));
}

TEST(Call, EmptyApplicationsFileCountsAsSentAndGoes) {
  Call call;
  call.applications("");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  Lines n = call.log_numbers();
  EXPECT_TRUE(contains(n, "2063"));
  EXPECT_TRUE(contains(n, "2064"));
  EXPECT_FALSE(call.has(call.work / "QELOUT.ASC"));
}

TEST(Call, NoDocumentsAfterTheFirstLookMeansAFailedDownload) {
  Call call;
  write_file(call.work / "QELIN.ASC", "older decisions");
  call.host_keys = "late = select\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_FALSE(call.has(call.work / "QELIN.ASC"));
  const Lines log = call.log();
  // The late answer's characters reach the receiver as a block that never
  // completes, so it ends as a time-out rather than as no start.
  EXPECT_NE(std::find(log.begin(), log.end(), "2055 E Decisions not received, transfer result -1"),
            log.end());
}

TEST(Call, ShortDeadlinesOfTheConfiguration) {
  // tmo_ready shorter than the pauses before the first look of the
  // download: no transfer and no line of its own. tmo_logoff of half a
  // second with a silent host: logged off all the same.
  Call call;
  call.write_config = true;
  call.config.tmo_ready = 2000;
  call.config.tmo_logoff = 500;
  call.decisions("D.ASC", "waiting");
  call.host_keys = "silent = logoff\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.log_numbers(), (Lines{"0001", "2001", "2002", "2003", "2061", "2062", "2051",
                                       "2008", "2009", "0009"}));
  EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/D.ASC"));
}

TEST(Call, TraceOfTheCallBeforeBecomesTheBackup) {
  Call call;
  write_file(call.work / "QELCOMM.TRC", "the call before");
  write_file(call.work / "QELCOMM.TBK", "the call before that");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(read_file(call.work / "QELCOMM.TBK"), "the call before");
  EXPECT_EQ(time_lines(read_file(call.work / "QELCOMM.TRC")), 3);
}

TEST(Call, WithoutDebugNeitherTraceFileIsTouched) {
  Call call;
  call.write_config = true;
  call.config.debug = 0;
  write_file(call.work / "QELCOMM.TBK", "kept");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(read_file(call.work / "QELCOMM.TBK"), "kept");
  EXPECT_FALSE(call.has(call.work / "QELCOMM.TRC"));
}

TEST(Call, ConfigurationFileSettingsAreUsed) {
  Call call;
  call.write_config = true;
  std::strcpy(call.config.mailslot, "STORE7");
  call.config.processing_time = 0;
  write_file(call.host / "mailbox/STORE7/D.ASC", "for store 7");
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_FALSE(contains(call.log_numbers(), "0101"));
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded("for store 7"));
}

// A station directory holding QELCOMM as a link to the build, the program
// started through the link: its directory is the station's, so its
// configuration, log and result are the station's, wherever it runs.
TEST(Call, StartedThroughALinkInTheStationTheProgramUsesTheStationsFiles) {
  struct Case {
    const char* cwd;
    const char* argv0;
  } cases[] = {{"STORE", "./QELCOMM"}, {"WORK", "../STORE/QELCOMM"}};
  for (const Case& c : cases) {
    Call call;
    call.start = Call::Start::kLinkInProgram;
    call.cwd = call.root / c.cwd;
    call.argv0 = c.argv0;
    call.write_config = true;
    std::strcpy(call.config.mailslot, "STORE7");
    call.config.processing_time = 0;
    write_file(call.cwd / "QELOUT.ASC", pattern(300));
    write_file(call.host / "mailbox/STORE7/D.ASC", "for store 7");
    ASSERT_EQ(call.run(), 0) << c.argv0 << ": " << call.stderr_text;
    EXPECT_EQ(call.ret(), "9\r\n") << c.argv0;
    Lines numbers = call.log_numbers();
    ASSERT_FALSE(numbers.empty()) << c.argv0;
    EXPECT_EQ(numbers.front(), "0001");
    EXPECT_EQ(numbers.back(), "0009");
    EXPECT_FALSE(contains(numbers, "0101")) << c.argv0;  // the configuration file was found
    EXPECT_EQ(read_file(call.cwd / "QELIN.ASC"), padded("for store 7")) << c.argv0;
    EXPECT_FALSE(call.has(call.cwd / "QELOUT.ASC")) << c.argv0;
    EXPECT_EQ(call.inbox().size(), 1u) << c.argv0;
  }
}

// No state of the station's directories costs a call its result: whatever
// lies under the work names (QELIN.$$$, QELCOMM.$$$), and a station whose
// directories take no new file though their files may be written, the
// decisions arrive whole and the return file says "9", which is all
// `entry` looks at. A leftover that can go goes; one that cannot (a
// directory, a link off the drive) is left as it was.
TEST(Call, NoStateOfTheWorkNamesCostsTheCallItsResult) {
  const std::string decisions = pattern(3000, 3);
  for (const char* work_name : {"QELIN.$$$", "QELCOMM.$$$"}) {
    for (const auto& state : testing_support::work_name_states()) {
      SCOPED_TRACE(testing::Message() << work_name << " " << state.name);
      Call call;
      const bool received = work_name[3] == 'I';
      const fs::path work = (received ? call.work : call.program) / work_name;
      const fs::path file = received ? call.work / "QELIN.ASC" : call.program / "QELCOMM.RET";
      const fs::path other = call.work / "OTHER.ASC";
      const fs::path outside = call.root.string() + "-outside.txt";
      write_file(outside, "outside the drive");
      write_file(other, "another file");
      call.applications(pattern(700));
      call.decisions("D.ASC", decisions);
      write_file(call.program / "QELCOMM.RET", "2\r\n");
      write_file(call.work / "QELIN.ASC", "the decisions of the call before");
      state.make(work, file, outside, other);
      const fs::file_type before = fs::symlink_status(work).type();
      EXPECT_EQ(call.run(), 0) << call.stderr_text;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(call.program / "QELCOMM.RET")));
      EXPECT_EQ(call.ret(), "9\r\n");
      EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded(decisions));
      EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/delivered/D.ASC"));
      EXPECT_EQ(call.inbox().size(), 1u);
      EXPECT_EQ(fs::symlink_status(work).type(), state.stays ? before : fs::file_type::not_found);
      EXPECT_EQ(read_file(other), "another file");
      EXPECT_EQ(read_file(outside), "outside the drive");
      fs::remove(outside);
    }
  }
}

TEST(Call, StationWhoseDirectoriesTakeNoNewFileStillGetsItsResult) {
  Call call;
  const std::string decisions = pattern(3000, 4);
  call.applications(pattern(700));
  call.decisions("D.ASC", decisions);
  for (const char* name : {"QELCOMM.RET", "QELCOMM.LOG"})
    write_file(call.program / name, "2\r\n");
  write_file(call.work / "QELIN.ASC", "the decisions of the call before");
  {
    testing_support::LockedDirectory program(call.program.string());
    testing_support::LockedDirectory work(call.work.string());
    if (!program.locked() || !work.locked()) GTEST_SKIP() << "the host would not lock them";
    EXPECT_EQ(call.run(), 0) << call.stderr_text;
  }
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded(decisions));
  EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/delivered/D.ASC"));
  EXPECT_EQ(call.log_numbers().back(), "0009");
}

// A program whose result could go nowhere is refused before anything is
// dialled or touched: the program as built, outside every drive, started by
// its own path from a working directory on C:; and a copy in the station
// under a name that DOS cannot hold, which could not find its own directory.
TEST(Call, ProgramThatCouldNotFindItsDirectoryIsRefusedBeforeTheCall) {
  struct Case {
    const char* name;
    Call::Start start;
    const char* copy_name;
    std::string refusal;
  } cases[] = {
      {"on no drive", Call::Start::kBuilt, "QELCOMM.EXE",
       std::string(QELCOMM_EXE) + " lies on no drive"},
      {"not an 8.3 name", Call::Start::kCopy, "qelcomm-dev",
       "/qelcomm-dev has a name that DOS cannot hold"},
      {"a long extension", Call::Start::kCopy, "QELCOMM.EXEC",
       "/QELCOMM.EXEC has a name that DOS cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    call.start = c.start;
    call.copy_name = c.copy_name;
    call.applications("APPS");
    call.decisions("D.ASC", "decision");
    EXPECT_EQ(call.run(), 1);
    EXPECT_NE(call.stderr_text.find(c.refusal), std::string::npos) << call.stderr_text;
    EXPECT_EQ(std::count(call.stderr_text.begin(), call.stderr_text.end(), '\n'), 1)
        << call.stderr_text;
    EXPECT_EQ(read_file(call.work / "QELOUT.ASC"), "APPS");
    EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/D.ASC"));
    EXPECT_TRUE(call.inbox().empty());
    for (const fs::path& dir : {call.work, call.program})
      for (const char* name : {"QELCOMM.LOG", "QELCOMM.RET", "QELIN.ASC", "QELCOMM.TRC"})
        EXPECT_FALSE(call.has(dir / name)) << dir / name;
  }
}

// On a terminal the status box is drawn there; when the program ends, the
// cursor stands on the line below it, so the shell's next line does not
// write over its lower border.
TEST(Call, OnATerminalTheShellsNextLineComesBelowTheStatusBox) {
  Call call;
  call.on_terminal = true;
  ASSERT_EQ(call.run(), 0) << call.terminal_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_NE(call.terminal_text.find("STATUS: "), std::string::npos) << call.terminal_text;
  const std::string below_the_box = "\x1b[0m\x1b[12;1H\r\n";  // the box's rows are 8 to 12
  ASSERT_GE(call.terminal_text.size(), below_the_box.size());
  EXPECT_EQ(call.terminal_text.substr(call.terminal_text.size() - below_the_box.size()),
            below_the_box);
}

// The machine file is sound: the message names the device and why, and the
// program, which finds no modem at the port, ends the call with result 2
// in its return file, which is all that the data-entry program reads.
TEST(Call, SerialDeviceThatCannotBeOpenedIsNamedAndTheCallEndsWithTwo) {
  Call call;
  call.machine = "[clock]\nmode = real\n[com1]\nline = tty:/nonexistent/ttyS9\n";
  call.no_modem_answers();
  EXPECT_EQ(call.run(60), 0);
  EXPECT_EQ(call.stderr_text,
            "COM1: cannot open the serial device /nonexistent/ttyS9: No such file or directory\n");
  EXPECT_EQ(call.ret(), "2\r\n");
}

}  // namespace
}  // namespace process_test
