// Writes that DOS holds back for a copy in small blocks: they reach the host
// file together, and before anything looks at the file through DOS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "tests/platform/dos/dos_fixture.h"
#include "tests/support/file_size_limit.h"

namespace dos_test {
namespace {

using namespace pc::dos;

constexpr uint16_t kBlock = 4096;

class HeldWrites : public DosTest {
 protected:
  // A file made and held, with `blocks` blocks written through its handle.
  uint16_t held_file(const std::string& name, int blocks) {
    Call c = create(name);
    EXPECT_TRUE(c.ok());
    const uint16_t h = c.r.ax;
    pc::hold_writes(h);
    for (int i = 0; i < blocks; ++i)
      EXPECT_EQ(write(h, block(i)).r.ax, kBlock);
    return h;
  }
  static std::string block(int i) { return std::string(kBlock, static_cast<char>('a' + i % 26)); }
  static std::string blocks(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += block(i);
    return s;
  }
  off_t host_size(const std::string& rel) const {
    struct stat st;
    return ::stat(host(rel).c_str(), &st) == 0 ? st.st_size : -1;
  }
};

TEST_F(HeldWrites, ReadsOfAnotherFileLeaveThemHeldAndAFullBufferGoesOut) {
  write_host("SRC.BIN", "source");
  Call src = open("SRC.BIN", kOpenRead);
  ASSERT_TRUE(src.ok());
  const uint16_t h = held_file("DST.BIN", 3);
  std::string got;
  ASSERT_TRUE(read(src.r.ax, 6, &got).ok());
  EXPECT_EQ(got, "source");
  EXPECT_EQ(host_size("DST.BIN"), 0) << "the blocks are held";
  for (int i = 3; i < 17; ++i)
    write(h, block(i));
  EXPECT_EQ(host_size("DST.BIN"), 16 * kBlock) << "the 17th block found the buffer full";
  uint16_t error = 1;
  EXPECT_TRUE(pc::release_writes(error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(read_host("DST.BIN"), blocks(17));
}

// Whatever DOS is asked next about the file, or anything else, finds every
// byte written.
TEST_F(HeldWrites, AnyOtherCallFindsThemWritten) {
  const struct {
    const char* what;
    std::function<void(uint16_t)> look;
  } cases[] = {
      {"seek to the end", [this](uint16_t h) { EXPECT_EQ(seek(h, 0, 2).r.ax, 3 * kBlock); }},
      {"close", [this](uint16_t h) { EXPECT_TRUE(close(h).ok()); }},
      {"its date and time", [this](uint16_t h) { EXPECT_TRUE(stamp(h).ok()); }},
      {"find first",
       [this](uint16_t) {
         ASSERT_TRUE(find_first("DST.BIN", 0).ok());
         uint32_t size;
         std::memcpy(&size, data(kDta + kDtaFileSize, 4), 4);
         EXPECT_EQ(size, 3u * kBlock);
       }},
      {"a read through another handle of the file",
       [this](uint16_t) {
         Call other = open("DST.BIN", kOpenRead);
         ASSERT_TRUE(other.ok());
         EXPECT_EQ(read(other.r.ax, kBlock).r.ax, kBlock);
         close(other.r.ax);
       }},
      {"the date, which has nothing to do with files",
       [this](uint16_t) {
         pc::Regs r;
         r.ax = 0x2A00;
         int21(r);
       }},
      {"a write of no bytes, which cuts the file at the pointer",
       [this](uint16_t h) { EXPECT_TRUE(write(h, "").ok()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t h = held_file("DST.BIN", 3);
    c.look(h);
    EXPECT_EQ(read_host("DST.BIN"), blocks(3));
    close(h);
  }
}

TEST_F(HeldWrites, AFullDiskIsToldAtTheReleaseAndThePointerStandsAtWhatWentOut) {
  const uint16_t h = held_file("DST.BIN", 0);
  {
    testing_support::FileSizeLimit full(10000);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(write(h, block(i)).r.ax, kBlock);
    uint16_t error = 1;
    EXPECT_FALSE(pc::release_writes(error));
    EXPECT_EQ(error, 0) << "a full disk, as a short write tells it";
  }
  EXPECT_EQ(seek(h, 0, 1).r.ax, 10000);
  EXPECT_EQ(read_host("DST.BIN"), blocks(3).substr(0, 10000));
  close(h);
}

}  // namespace
}  // namespace dos_test
