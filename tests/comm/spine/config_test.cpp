// Loading QELCOMM.CFG over the built-in record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/config.h"
#include "comm/timeout.h"
#include "platform/crt/crt.h"
#include "tests/comm/spine/spine_machine.h"

namespace spine_test {
namespace {

// Gives each test the built-in configuration, a C:\STORE directory for the config file and the
// log, and a stopped tick count. `cfg` is global, so its bytes are saved before a test changes
// them and put back afterwards.
class ConfigTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    // Held tick count, so that the reset's "now" is the test's "now".
    pc::outp(0x21, pc::inp(0x21) | 0x01);
    memcpy(&builtin_, &cfg, sizeof cfg);
    strcpy(exepath, "C:\\STORE");
    strcpy(datapath, "C:\\STORE");
    fs::create_directories(c("STORE"));
    // Comes after the paths and the directory are set, since the log is kept in STORE.
    Log(LOG_STARTUP);
  }
  void TearDown() override {
    memcpy(&cfg, &builtin_, sizeof cfg);
    // Cleared here as well as in the tests, so that a test ending early does not leave failing
    // allocations or reads to the next one.
    crt::reset_allocation_hooks();
    crt::fail_reads_after(-1);
    SpineTest::TearDown();
  }
  const unsigned char* raw(const CONFIG_STRUCT& r) {
    return reinterpret_cast<const unsigned char*>(&r);
  }
  // The built-in record with the reset run-time state that every load leaves.
  CONFIG_STRUCT expected_builtin() {
    CONFIG_STRUCT e;
    // Copied as raw bytes because the tests compare whole records with memcmp, which would also
    // see differing padding.
    memcpy(&e, &builtin_, sizeof e);
    // The reset stores the current tick count in the modem data. It matches the one ConfigLoad
    // stored just because the tick interrupt is masked.
    ModemDataReset(&e.modem);
    return e;
  }
  std::vector<std::string> log_lines() { return log_texts(c("STORE/QELCOMM.LOG")); }
  CONFIG_STRUCT builtin_;
};

// A file image: `n` bytes, byte i = i * 7 + 3, with the modem's run-time
// fields given values that the load must not keep.
std::string file_image(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST_F(ConfigTest, MissingFileLeavesTheBuiltInValues) {
  // No file is a normal case: the result is 0 and a warning is logged, but the modem state is
  // reset all the same.
  EXPECT_EQ(ConfigLoad(), 0);
  CONFIG_STRUCT e = expected_builtin();
  EXPECT_EQ(memcmp(&cfg, &e, sizeof cfg), 0);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"0101 W Config file not found"});
}

TEST_F(ConfigTest, FileBytesLieOverTheBuiltInRecordAsFarAsTheyReach) {
  for (size_t n : {size_t{0}, size_t{100}, size_t{1562}, size_t{2000}}) {
    // Each size starts from the built-in record, otherwise bytes of the previous, longer overlay
    // would remain behind a shorter file.
    memcpy(&cfg, &builtin_, sizeof cfg);
    std::string image = file_image(n);
    write_host(c("STORE/QELCOMM.CFG"), image);
    ASSERT_EQ(ConfigLoad(), 0) << n;
    CONFIG_STRUCT e;
    memcpy(&e, &builtin_, sizeof e);
    // A short file replaces the front of the record and leaves the rest built in; a longer one is
    // cut at the record's size.
    memcpy(&e, image.data(), std::min(n, sizeof(CONFIG_STRUCT)));
    // The run-time state is reset whatever the file held.
    ModemDataReset(&e.modem);
    EXPECT_EQ(memcmp(&cfg, &e, sizeof cfg), 0) << n << " bytes";
  }
  // 100 bytes reach into credit_data and no further.
  memcpy(&cfg, &builtin_, sizeof cfg);
  write_host(c("STORE/QELCOMM.CFG"), file_image(100));
  ConfigLoad();
  // Byte 99 is the last from the file: 99 * 7 + 3 = 696, stored as 184. Byte 100 keeps its
  // built-in 0.
  EXPECT_EQ(raw(cfg)[99], static_cast<unsigned char>(99 * 7 + 3));
  EXPECT_EQ(raw(cfg)[100], 0);
  EXPECT_STREQ(cfg.orig_id, "QELKORIM");
}

TEST_F(ConfigTest, ModemRunTimeStateIsResetAtLoad) {
  CONFIG_STRUCT stored;
  memcpy(&stored, &builtin_, sizeof stored);
  // A record saved in the middle of a connection. None of this may survive the load, or the
  // program would start out believing that a call is up.
  stored.modem.status = MST_CONNECTED;
  stored.modem.init = 1;
  stored.modem.func = 0x12345678;
  stored.modem.cmdmode = 0;
  stored.modem.prevcarr = 1;
  stored.modem.pulse = 1;
  stored.modem.baud = 9600;
  stored.modem.ix = 3;  // left for the modem operations to set
  write_host(c("STORE/QELCOMM.CFG"), std::string(reinterpret_cast<char*>(&stored), sizeof stored));
  ASSERT_EQ(ConfigLoad(), 0);
  EXPECT_EQ(cfg.modem.status, MST_IDLE);
  EXPECT_EQ(cfg.modem.init, 0);
  EXPECT_EQ(uint32_t{cfg.modem.func}, 0u);
  EXPECT_EQ(cfg.modem.cmdmode, 1);
  EXPECT_EQ(cfg.modem.prevcarr, 0);
  EXPECT_EQ(cfg.modem.pulse, 0);
  EXPECT_EQ(int32_t{cfg.modem.baud}, 0);
  // The command timer starts from the present tick, not from a value in the file.
  EXPECT_EQ(int32_t{cfg.modem.cmdtmo}, timeget());
  EXPECT_EQ(cfg.modem.ix, 3);
}

TEST_F(ConfigTest, HeaderIsNotChecked) {
  std::string image = file_image(sizeof(CONFIG_STRUCT));
  memcpy(image.data(), "NOT A CONFIG HEADER AT ALL", 26);
  write_host(c("STORE/QELCOMM.CFG"), image);
  EXPECT_EQ(ConfigLoad(), 0);
  // Whatever stands in the header is accepted and copied like the other bytes, so a wrong file is
  // not turned away by it.
  EXPECT_EQ(memcmp(cfg.header, "NOT A CONFIG HEADER AT ALL", 26), 0);
}

TEST_F(ConfigTest, ReadErrorKeepsTheBuiltInValuesAndStillResetsTheModem) {
  write_host(c("STORE/QELCOMM.CFG"), file_image(sizeof(CONFIG_STRUCT)));
  // Set to a value the reset must change, so that a failure path leaving before the reset would
  // show in the comparison.
  cfg.modem.status = MST_BUSY;
  Log(LOG_OPEN);
  // Armed after the log is open, so the read that fails is the load's own. None of the file's
  // bytes may reach `cfg`.
  crt::fail_reads_after(0);
  EXPECT_EQ(ConfigLoad(), CFG_READERR);
  crt::fail_reads_after(-1);
  CONFIG_STRUCT e = expected_builtin();
  EXPECT_EQ(memcmp(&cfg, &e, sizeof cfg), 0);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"0102 W Error reading Config file"});
}

TEST_F(ConfigTest, NoMemoryKeepsTheBuiltInValuesAndStillResetsTheModem) {
  write_host(c("STORE/QELCOMM.CFG"), file_image(sizeof(CONFIG_STRUCT)));
  cfg.modem.status = MST_BUSY;
  Log(LOG_OPEN);
  crt::fail_allocations_after(0);
  // Lack of memory has its own result and is logged as an error (E), where an unreadable or absent
  // file gives a warning (W).
  EXPECT_EQ(ConfigLoad(), CFG_NOMEM);
  crt::reset_allocation_hooks();
  CONFIG_STRUCT e = expected_builtin();
  EXPECT_EQ(memcmp(&cfg, &e, sizeof cfg), 0);
  Log(LOG_CLOSE);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"0100 E Not enough memory"});
}

}  // namespace
}  // namespace spine_test
