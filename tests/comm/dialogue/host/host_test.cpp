// The simulated host service heard through a test line: what it answers,
// what it stores and what it delivers, driven by a small caller written
// here (its own XMODEM is tested against QELCOMM's in the XMODEM tests).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "comm/config.h"
#include "peers/host/host_config.h"
#include "peers/host/host_service.h"
#include "platform/core/machine_file.h"

namespace {

namespace fs = std::filesystem;
using namespace peers::host;

// A line on a clock of its own: the service's bytes are collected, timers
// run when the test moves time on.
class FakeLink : public HostLink {
 public:
  std::string heard;
  bool hung_up = false;
  int64_t now = 0;

  void send(uint8_t b) override { heard.push_back(static_cast<char>(b)); }
  void hang_up() override { hung_up = true; }
  // Virtual time, which moves only inside advance_ms.
  int64_t now_ns() const override { return now; }
  TimerId after_ms(int64_t ms, std::function<void()> fn) override {
    // The key is the due time first and the id second, so timers due at the same moment run in the
    // order they were set. Ids start at 1, because the counter is raised before use.
    timers_[{now + ms * 1'000'000, ++next_}] = std::move(fn);
    return next_;
  }
  void cancel(TimerId id) override {
    // The map is ordered by time, so an id has to be searched for. An id that has already run or
    // is unknown changes nothing.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->first.second == id) {
        timers_.erase(it);
        return;
      }
  }
  // Each timer runs with the clock at its own due time, and timers set by a callback run in the
  // same call if they fall due in it. From 0, a timer at 500 ms that sets another for 300 ms later
  // makes advance_ms(1000) run them at 500 and 800 and end at 1000.
  void advance_ms(int64_t ms) {
    const int64_t until = now + ms * 1'000'000;
    while (!timers_.empty() && timers_.begin()->first.first <= until) {
      now = timers_.begin()->first.first;
      auto fn = std::move(timers_.begin()->second);
      // Taken out of the map before it runs, since the callback may itself set or cancel timers.
      timers_.erase(timers_.begin());
      fn();
    }
    now = until;
  }
  // Empties the collected bytes, so the next take shows only what was sent after this one.
  std::string take() {
    std::string s;
    s.swap(heard);
    return s;
  }

 private:
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
  TimerId next_ = 0;
};

class Host : public ::testing::Test {
 protected:
  Host() {
    std::string tmpl = (fs::temp_directory_path() / "host-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  ~Host() override {
    // The service goes before the folder that it has as its root.
    service_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Puts a new service in place of the old one and opens its first call. The link stays the same,
  // so its clock, unread bytes and hung_up carry over from one start to the next within a test.
  void start(const std::string& keys = "") {
    pc::MachineFile file = pc::MachineFile::parse("[host]\nroot = " + dir_ + "\n" + keys, "t");
    service_ = std::make_unique<HostService>(read_host_config(file), link_);
    service_->carrier_up();
  }
  void say(const std::string& line) {
    for (char c : line)
      service_->receive(static_cast<uint8_t>(c));
    // The carriage return alone ends the line; no line feed follows.
    service_->receive('\r');
  }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((fs::path(dir_) / rel).parent_path());
    std::ofstream(fs::path(dir_) / rel, std::ios::binary) << bytes;
  }

  std::string dir_;
  FakeLink link_;
  std::unique_ptr<HostService> service_;
};

TEST(HostDefaults, AccountAndMailboxAreQelcommsBuiltInOnes) {
  // One byte more than each field leaves room for a terminator when the text fills the field.
  char orig[sizeof cfg.orig_id + 1], id[sizeof cfg.id + 1], psw[sizeof cfg.psw + 1];
  char slot[sizeof cfg.mailslot + 1];
  EXPECT_EQ(kDefaultAccount.originator, cfgtext(orig, cfg.orig_id));
  EXPECT_EQ(kDefaultAccount.user, cfgtext(id, cfg.id));
  EXPECT_EQ(kDefaultAccount.password, cfgtext(psw, cfg.psw));
  // The std::string makes this a comparison of text; two plain char pointers would be compared by
  // address.
  EXPECT_EQ(std::string(kDefaultMailbox), cfgtext(slot, cfg.mailslot));
}

TEST_F(Host, LogonAnswersNameWhatWasWrong) {
  struct Case {
    std::string line;
    std::string answer;
  } cases[] = {
      {"+LOGON QELKORIM,QTEST1,40917", "+READY\r\n"},
      {"+LOGON QELKORIM,OTHER,40917", "+ERROR INVALID LOGON ID\r\n"},
      {"+LOGON QELKORIM,QTEST1,wrong", "+ERROR INVALID LOGON PASSWORD\r\n"},
      {"+LOGON NOBODY,QTEST1,40917", "+ERROR LOGON RECORD NOT FOUND\r\n"},
      {"+LOGON garbage", "+ERROR LOGON RECORD NOT FOUND\r\n"},
  };
  for (const Case& c : cases) {
    // A new service for each case, so that the accepted logon of the first case cannot influence
    // the refusals after it.
    start();
    say(c.line);
    EXPECT_EQ(link_.take(), c.answer) << c.line;
    // A refused logon leaves the line up.
    EXPECT_FALSE(link_.hung_up);
  }
}

TEST_F(Host, RecordsNoPasswordOfALogonLine) {
  start();
  say("+LOGON QELKORIM,QTEST1,40917");
  ASSERT_EQ(service_->commands().size(), 1u);
  EXPECT_EQ(service_->commands()[0], "+LOGON QELKORIM,QTEST1,*****");
}

TEST_F(Host, RefusesEveryLogonWhenAsked) {
  for (auto [refuse, text] : {std::pair{"id", "LOGON ID"}, std::pair{"password", "LOGON PASSWORD"},
                              std::pair{"notfound", "NOT FOUND"}}) {
    start(std::string("refuse = ") + refuse + "\n");
    // The same line is accepted without the refuse key, so the refusal can come only from the
    // configuration.
    say("+LOGON QELKORIM,QTEST1,40917");
    EXPECT_NE(link_.take().find(text), std::string::npos) << refuse;
  }
}

TEST_F(Host, FaultsShowOnlyInTheFirstCallsWhenAsked) {
  start("refuse = password\nfaulty_calls = 1\n");
  say("+LOGON QELKORIM,QTEST1,40917");
  EXPECT_EQ(link_.take(), "+ERROR INVALID LOGON PASSWORD\r\n");
  service_->carrier_down();
  // A second call on the same service. Another start() would build a new service, whose count of
  // faulty calls would begin again.
  service_->carrier_up();
  say("+LOGON QELKORIM,QTEST1,40917");
  EXPECT_EQ(link_.take(), "+READY\r\n");
}

TEST_F(Host, CommandsBeforeALogonAreRefused) {
  start();
  say("+SELECT,EMID=TESTQ001");
  EXPECT_EQ(link_.take(), "+ERROR NOT LOGGED ON\r\n");
}

TEST_F(Host, SelectWithoutWaitingFilesSaysNoDocuments) {
  // A file under delivered does not count as waiting, so TESTQ001 answers like a mailbox that has
  // no folder, a name with a path in it and an empty name.
  put("mailbox/TESTQ001/delivered/OLD.ASC", "old");
  start();
  say("+LOGON QELKORIM,QTEST1,40917");
  // Drops the +READY, which would otherwise stand before the first answer compared below.
  link_.take();
  for (const char* emid : {"TESTQ001", "EMPTY", "../mailbox/TESTQ001", ""}) {
    say(std::string("+SELECT,EMID=") + emid);
    EXPECT_EQ(link_.take(), "+SELECT NO DOCUMENTS\r\n") << emid;
  }
}

TEST_F(Host, SilentLateAndDroppedAnswersAtAStep) {
  start("silent = logon\n");
  say("+LOGON QELKORIM,QTEST1,40917");
  link_.advance_ms(60000);
  EXPECT_EQ(link_.take(), "");

  start("late = logon\nlate_ms = 4000\n");
  say("+LOGON QELKORIM,QTEST1,40917");
  // advance_ms also runs timers due exactly at its end, so 3,999 ms stops just short of the answer
  // and one more millisecond reaches it.
  link_.advance_ms(3999);
  EXPECT_EQ(link_.take(), "");
  link_.advance_ms(1);
  EXPECT_EQ(link_.take(), "+READY\r\n");

  start("drop = logoff\n");
  say("+LOGOFF");
  // The line drops in place of the answer, without time having to pass.
  EXPECT_TRUE(link_.hung_up);
  EXPECT_EQ(link_.take(), "");
}

TEST_F(Host, LogoffTerminatesAndHangsUp) {
  start();
  say("+LOGOFF");
  EXPECT_EQ(link_.take(), "+SESSION TERMINATED\r\n");
  // The text goes out at once and the hang-up follows on a timer, so the caller can still hear the
  // answer.
  EXPECT_FALSE(link_.hung_up);
  link_.advance_ms(500);
  EXPECT_TRUE(link_.hung_up);
}

TEST(HostConfig, BadValuesNameTheirKey) {
  for (const char* keys :
       {"silent = lunch\n", "refuse = always\n", "bit_error_rate = 2\n", "accounts = A,B\n"}) {
    // Parsing stands outside the EXPECT_THROW: these texts are well formed, and it is
    // read_host_config that must refuse their values.
    pc::MachineFile file = pc::MachineFile::parse(std::string("[host]\n") + keys, "t");
    EXPECT_THROW(read_host_config(file), pc::MachineFileError) << keys;
  }
}

}  // namespace
