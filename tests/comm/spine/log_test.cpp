// The communication log, read back from the host file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/log.h"
#include "platform/crt/crt.h"
#include "tests/comm/spine/spine_machine.h"

namespace spine_test {
namespace {

class LogTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    fs::create_directories(c("STORE"));
    strcpy(datapath, "C:\\STORE");
  }
  std::string log_bytes() { return read_host(c("STORE/QELCOMM.LOG")); }
  std::vector<std::string> texts() { return log_texts(c("STORE/QELCOMM.LOG")); }
  void wait_seconds(int s) {
    machine_->wait_until(machine_->clock().now_ns() + int64_t{s} * 1'000'000'000);
  }
};

TEST_F(LogTest, LineCarriesDateTimeAndPaddedIdentifier) {
  Log(LOG_STARTUP);
  EXPECT_EQ(Log(LOG_OPEN), 0);
  Log(34);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_bytes(), "12/21/26 04:01:30 QELCOMM  2001 I Dialing\r\n");
}

TEST_F(LogTest, YearIsWrittenAsItsLastTwoDigits) {
  boot("2000-03-04 23:59:58");
  strcpy(datapath, "C:\\STORE");
  Log(LOG_STARTUP);
  Log(35);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_bytes(), "03/04/00 23:59:58 QELCOMM  2002 I Connect\r\n");
}

TEST_F(LogTest, MessagesAreFormattedAndUnknownIndexesNamed) {
  Log(LOG_STARTUP);
  Log(-7);
  Log(62);
  Log(6, 30);
  Log(LOG_TEXT, "tab\there\nline feed \xE9");
  Log(LOG_BADMSG, 99);
  Log(LOG_ABNORMAL);
  Log(LOG_SHUTDOWN);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "0000 E Unknown log message -7",
                         "0000 E Unknown log message 62",
                         "0007 I Log file purged of entries older than 30 days",
                         "tab?here line feed ?",
                         "0000 E Unknown log message 99",
                         "0008 E Abnormal program termination",
                         "0009 I QELCOMM shutdown",
                     }));
}

TEST_F(LogTest, TextLongerThanTheLimitIsCutAtItsHundredthCharacter) {
  std::string text;
  for (int i = 0; i < 150; ++i)
    text += static_cast<char>('A' + i % 26);
  Log(LOG_STARTUP);
  Log(LOG_TEXT, text.c_str());
  Log(LOG_TEXT, text.substr(0, 100).c_str());
  Log(LOG_CLOSE);
  std::vector<std::string> lines = texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text.substr(0, 100));
  EXPECT_EQ(lines[1], text.substr(0, 100));
  EXPECT_EQ(log_bytes().size(), 2 * (127u + 2));
}

TEST_F(LogTest, OpenOnAnOpenLogAndCloseOnAClosedOneDoNothing) {
  Log(LOG_STARTUP);
  EXPECT_EQ(Log(LOG_CLOSE), 0);
  EXPECT_EQ(Log(LOG_OPEN), 0);
  Log(36);
  EXPECT_EQ(Log(LOG_OPEN), 0);  // does not create the file anew
  Log(37);
  Log(LOG_CLOSE);
  EXPECT_EQ(Log(LOG_CLOSE), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2003 I Logged on", "2008 I Logged off"}));
}

TEST_F(LogTest, LineAfterACloseKeepsTheLinesBefore) {
  Log(LOG_STARTUP);
  Log(LOG_OPEN);
  Log(36);
  Log(LOG_CLOSE);
  Log(37);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2003 I Logged on", "2008 I Logged off"}));
  // A new start-up begins a new log.
  Log(LOG_STARTUP);
  Log(LOG_OPEN);
  Log(38);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2009 I Disconnect"}));
}

// Whether the log file is closed shows when the host file is taken away: a
// closed log is opened again by the next line, an open one writes on into
// the removed file.
TEST_F(LogTest, IdleClosesTheLogAtMostOncePerSecond) {
  Log(LOG_STARTUP);
  Log(34);
  Log(LOG_IDLE);  // the idle deadline starts at 0: passed
  fs::remove(c("STORE/QELCOMM.LOG"));
  Log(35);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2002 I Connect"}));
  Log(LOG_IDLE);  // within a second of the last close: stays open
  fs::remove(c("STORE/QELCOMM.LOG"));
  Log(36);
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.LOG")));
  Log(LOG_CLOSE);
}

TEST_F(LogTest, IdleClosesTheLogHoweverLongAfterTheLastClose) {
  Log(LOG_STARTUP);
  Log(34);
  Log(LOG_IDLE);
  wait_seconds(2);
  Log(LOG_IDLE);  // closed by now, and due to close again a second on
  Log(35);
  // More than half a day passes before the next idle call.
  testing_support::skip_ticks(*machine_, 786600);
  Log(LOG_IDLE);
  fs::remove(c("STORE/QELCOMM.LOG"));
  Log(36);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2003 I Logged on"}));
  Log(LOG_CLOSE);
}

TEST_F(LogTest, LogThatCannotBeCreatedDropsItsLines) {
  strcpy(datapath, "C:\\NOWHERE");
  Log(LOG_STARTUP);
  EXPECT_EQ(Log(LOG_OPEN), 1);
  EXPECT_EQ(Log(34), 0);
  EXPECT_EQ(Log(LOG_TEXT, "x"), 0);
  EXPECT_FALSE(fs::exists(c("NOWHERE")));
}

TEST_F(LogTest, DeferredLinesStayInMemoryWhileTheLogIsOnAFloppy) {
  strcpy(datapath, "A:\\");
  Log(LOG_DEFERRED);
  Log(34);
  wait_seconds(2);
  Log(35);
  wait_seconds(2);
  Log(36);
  Log(LOG_ACTIVATE);
  EXPECT_TRUE(fs::is_empty(a()));
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.LOG")));

  // Moved to a fixed disk, the kept lines are written in their order and
  // with the times at which they were logged.
  wait_seconds(5);
  strcpy(datapath, "C:\\STORE");
  Log(LOG_ACTIVATE);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_bytes(),
            "12/21/26 04:01:30 QELCOMM  2001 I Dialing\r\n"
            "12/21/26 04:01:32 QELCOMM  2002 I Connect\r\n"
            "12/21/26 04:01:34 QELCOMM  2003 I Logged on\r\n");
}

TEST_F(LogTest, DeferredLinesAreWrittenWhenActivatedOnAFixedDisk) {
  Log(LOG_DEFERRED);
  Log(52);
  Log(53);
  Log(LOG_SHUTDOWN);  // kept like any other line
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.LOG")));
  Log(LOG_ACTIVATE);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2061 I Sending applications",
                                               "2062 I No applications to send",
                                               "0009 I QELCOMM shutdown"}));
  // Deferred mode is over: the next line goes straight to the file.
  Log(54);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts().back(), "2063 I Applications sent");
}

TEST_F(LogTest, ActivateWithoutDeferredModeOnlyNamesTheFile) {
  Log(LOG_ACTIVATE);
  EXPECT_FALSE(fs::exists(c("STORE/QELCOMM.LOG")));
  Log(34);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2001 I Dialing"}));
}

TEST_F(LogTest, DeferredLineWithoutMemoryIsDropped) {
  Log(LOG_DEFERRED);
  Log(34);
  crt::fail_allocations_after(0);
  Log(35);
  crt::reset_allocation_hooks();
  Log(36);
  Log(LOG_ACTIVATE);
  Log(LOG_CLOSE);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2001 I Dialing", "2003 I Logged on"}));
}

}  // namespace
}  // namespace spine_test
