// Logon and Logoff in-process behind the simulated modem, against a party
// that answers with scripted chunks at scripted times: how the answers are
// matched across reads and within one read.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/log.h"
#include "comm/modem.h"
#include "comm/timeout.h"
#include "peers/modem/remote.h"
#include "platform/core/machine.h"
#include "platform/crt/crt.h"
#include "platform/pc.h"
#include "tests/support/dos_attributes.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// What the party sends after a line that begins with `after`, on the given
// call only (0: every call): `bytes` at `at_ms` after the line's end; or,
// with `act` set, what it does to the machine then in their place.
struct Reply {
  std::string after;
  int64_t at_ms;
  std::string bytes;
  int call = 0;
  std::function<void()> act = nullptr;
};

std::vector<Reply> script;

class ScriptedParty : public peers::RemoteParty {
 public:
  explicit ScriptedParty(pc::Machine& m) : machine_(m) {}
  void connected(peers::Call& call) override {
    call_ = &call;
    ++calls_;
    line_.clear();
  }
  void received(uint8_t b) override {
    if (b != '\r') {
      line_.push_back(static_cast<char>(b));
      return;
    }
    for (const Reply& r : script) {
      if (line_.rfind(r.after, 0) != 0 || (r.call && r.call != calls_)) continue;
      const std::string bytes = r.bytes;
      const std::function<void()> act = r.act;
      const int n = calls_;
      machine_.events().schedule(machine_.clock().now_ns() + r.at_ms * 1'000'000,
                                 [this, bytes, act, n] {
                                   if (act)
                                     act();
                                   else if (call_ && calls_ == n)
                                     call_->send(bytes);
                                 });
    }
    line_.clear();
  }
  void ended() override { call_ = nullptr; }

 private:
  pc::Machine& machine_;
  peers::Call* call_ = nullptr;
  int calls_ = 0;
  std::string line_;
};

class Dialogue : public ::testing::Test {
 protected:
  Dialogue() : saved_(cfg) {
    peers::register_default_party([](pc::Machine& m, int, const pc::MachineFile&) {
      return std::make_unique<ScriptedParty>(m);
    });
    std::string tmpl = (fs::temp_directory_path() / "dialogue-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    machine_ = testing_support::make_machine("[dos]\nC = " + dir_ + "\n");
    CommReset();
    timeforget();
    ModemDataReset(&cfg.modem);
    cfg.debug = 0;
    cfg.redial_delay = 1;
    Log(LOG_STARTUP);
    Log(LOG_OPEN);
  }
  ~Dialogue() override {
    Log(LOG_CLOSE);
    CommReset();
    machine_.reset();
    cfg = saved_;
    script.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<std::string> log() {
    Log(LOG_CLOSE);
    std::ifstream in(fs::path(dir_) / "QELCOMM.LOG", std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 27) out.push_back(line.substr(27, 4));
    }
    Log(LOG_OPEN);
    return out;
  }
  double seconds() const { return static_cast<double>(machine_->clock().now_ns()) / 1e9; }

  CONFIG_STRUCT saved_;
  std::string dir_;
  std::unique_ptr<pc::Machine> machine_;
};

using Lines = std::vector<std::string>;

TEST_F(Dialogue, ReadySplitOverTwoReadsIsMatched) {
  script = {{"+LOGON", 1500, "+RE"}, {"+LOGON", 2500, "ADY\r\n"}};
  EXPECT_EQ(Logon(), RC_DONE);
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2003"}));
}

TEST_F(Dialogue, ReadyInLowerCaseIsNotAnAnswer) {
  cfg.tmo_logon = 5000;
  script = {{"+LOGON", 1500, "+ready\r\n"}};
  const double start = seconds();
  EXPECT_EQ(Logon(), RC_FAILED);
  EXPECT_EQ(log(), (Lines{"2001", "2002"}));
  EXPECT_GE(seconds() - start, 5.0);
}

TEST_F(Dialogue, RefusalEndsTheLogonAtOnce) {
  script = {{"+LOGON", 1500, "+ERR 12 LOGON ID UNKNOWN\r\n"}};
  EXPECT_EQ(Logon(), RC_FAILED);
  const double after = seconds();
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2017"}));
  EXPECT_LT(after, 30.0);  // far from the 45 s of the logon deadline
}

TEST_F(Dialogue, AnswerBeforeTheCarrierLossTextInOneReadDoesNotCount) {
  // Both arrive during the second's pause before the first read. With one
  // attempt allowed, the lost line ends the logon: the "+READY" before it
  // was logged but does not make the attempt a success.
  cfg.retries = 1;
  script = {{"+LOGON", 200, "+READY\r\nNO CARRIER\r\n"}};
  EXPECT_EQ(Logon(), RC_FAILED);
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2003", "2013"}));
}

TEST_F(Dialogue, LogoffTakesTheTextCompletedFirst) {
  script = {{"+LOGON", 1500, "+READY\r\n"},
            {"+LOGOFF", 100, "NO CARRIER\r\n+SESSION TERMINATED\r\n"}};
  ASSERT_EQ(Logon(), RC_DONE);
  EXPECT_EQ(Logoff(), RC_DONE);
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2003", "2013", "2009"}));
}

TEST_F(Dialogue, LogoffAnswerAfterItsOneLookIsNotLogged) {
  script = {{"+LOGON", 1500, "+READY\r\n"}, {"+LOGOFF", 1500, "+SESSION TERMINATED\r\n"}};
  ASSERT_EQ(Logon(), RC_DONE);
  EXPECT_EQ(Logoff(), RC_DONE);
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2003", "2009"}));
}

// A logon deadline of half a day or more (the longest the configuration
// takes is a day) and a host that never answers the logon: the count is
// moved on past the deadline at once. The logoff and the hang-up follow
// within seconds, though the modem's last command lies half a day back.
class LongLogonDeadline : public Dialogue, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LongLogonDeadline, DisconnectFollowsTheTimeOutWithinSeconds) {
  cfg.tmo_logon = GetParam();
  pc::Machine& m = *machine_;
  script = {{"+LOGON", 2000, "", 0, [&m] { testing_support::skip_ticks(m, 786530); }},
            {"+LOGOFF", 100, "+SESSION TERMINATED\r\n"}};
  EXPECT_EQ(Logon(), RC_FAILED);
  const double timed_out = seconds();
  // Should the hang-up wait for an old deadline after all, this ends that
  // wait after a minute, to keep the run short: another half day puts the
  // count round to just past it.
  m.events().schedule(m.clock().now_ns() + 60'000'000'000,
                      [&m] { testing_support::skip_ticks(m, 786520); });
  EXPECT_EQ(Logoff(), RC_DONE);
  EXPECT_LT(seconds() - timed_out, 10.0);
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2008", "2009"}));
}

INSTANTIATE_TEST_SUITE_P(HalfADayAndMore, LongLogonDeadline,
                         ::testing::Values(43200000, 60000000, 86400000));

TEST_F(Dialogue, HiddenApplicationsFileIsNotSeen) {
  std::ofstream(fs::path(dir_) / "QELOUT.ASC") << "apps";
  // Hidden through DOS, as entry could leave it.
  ASSERT_TRUE(testing_support::set_dos_attributes("QELOUT.ASC", crt::FA_HIDDEN));
  EXPECT_EQ(Send_File(), RC_NOAPPS);
  EXPECT_EQ(log(), (Lines{"2061", "2062"}));
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "QELOUT.ASC"));
}

TEST_F(Dialogue, DownloadWithoutMemoryForItsBufferRemovesTheOldDecisions) {
  std::ofstream(fs::path(dir_) / "QELIN.ASC") << "older decisions";
  script = {{"+LOGON", 1500, "+READY\r\n"}};
  ASSERT_EQ(Logon(), RC_DONE);
  crt::fail_allocations_after(0);
  EXPECT_EQ(Receive_File(), RC_FAILED);
  crt::reset_allocation_hooks();
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "QELIN.ASC"));
  EXPECT_EQ(log(), (Lines{"2001", "2002", "2003", "2051"}));
}

TEST_F(Dialogue, LogoffCopesWithAPortThatNeverOpened) {
  cfg.modem.port = 5;
  EXPECT_EQ(Logon(), RC_FAILED);
  EXPECT_EQ(Logoff(), RC_DONE);
  EXPECT_EQ(log(), (Lines{"2009"}));
}

}  // namespace
