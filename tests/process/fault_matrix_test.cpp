// The fault matrix: whole calls against a host that drops the line or stays
// silent at each step of the dialogue, and the other faults it can show,
// among them line noise at two bit-error rates. Every run must end within
// the dialogue's time-outs with result 2 or 9, keep an applications file
// that was not uploaded whole, and leave a decisions file only whole and
// byte-exact. The matrix is printed as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/process/call.h"

namespace process_test {
namespace {

struct Case {
  const char* name;
  const char* host_keys;
  std::vector<std::string> results;  // the results allowed
  bool with_apps = true;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"none", "", {"9"}},
      {"drop at logon", "drop = logon\n", {"2"}},
      {"drop at send", "drop = send\n", {"9"}},
      {"drop at upload", "drop = upload\n", {"9"}},
      {"drop at eof", "drop = eof\n", {"9"}},
      {"drop at select", "drop = select\n", {"9"}},
      {"drop at download", "drop = download\n", {"9"}},
      {"drop at logoff", "drop = logoff\n", {"9"}},
      {"silent at logon", "silent = logon\n", {"2"}},
      {"silent at send", "silent = send\n", {"9"}},
      {"silent at upload", "silent = upload\n", {"9"}},
      {"silent at eof", "silent = eof\n", {"9"}},
      {"silent at select", "silent = select\n", {"9"}},
      {"silent at download", "silent = download\n", {"9"}},
      {"silent at logoff", "silent = logoff\n", {"9"}},
      {"late at every step", "late = logon,send,upload,eof,select,download,logoff\n", {"9"}},
      {"drop after 700 upload bytes", "drop_after_bytes = 700\n", {"9"}},
      {"drop after 700 download bytes", "drop_after_bytes = 700\n", {"9"}, false},
      {"CAN after 3 blocks", "cancel_after_blocks = 3\n", {"9"}},
      {"checksum only", "checksum_only = true\n", {"9"}},
      {"block 2 sent twice", "repeat_block = 2\n", {"9"}},
      {"block 3 skipped", "skip_block = 3\n", {"9"}},
      {"noise 1e-5", "bit_error_rate = 0.00001\nnoise_seed = 7\n", {"2", "9"}},
      {"noise 1e-4", "bit_error_rate = 0.0001\nnoise_seed = 7\n", {"2", "9"}},
  };
  return c;
}

std::string last_lines(const std::vector<std::string>& numbers, size_t n) {
  std::string s;
  for (size_t i = numbers.size() > n ? numbers.size() - n : 0; i < numbers.size(); ++i)
    s += numbers[i] + " ";
  return s;
}

TEST(FaultMatrix, EveryCaseEndsInTimeWithItsFilesWholeOrKept) {
  const std::string apps = pattern(2000, 1);
  const std::string decisions = pattern(1000, 2);
  std::printf("\n%-32s %-4s %6s %-10s %-8s %-6s %s\n", "case", "ret", "secs", "QELOUT", "QELIN",
              "inbox", "log (last lines)");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Call call;
    if (c.with_apps) call.applications(apps);
    call.decisions("D0001.ASC", decisions);
    call.host_keys = c.host_keys;
    ASSERT_EQ(call.run(), 0) << call.stderr_text;

    std::string ret = call.ret();
    ASSERT_GE(ret.size(), 1u);
    ret = ret.substr(0, ret.size() - 2);
    const int secs = call.log_seconds();
    const bool out_kept = call.has(call.work / "QELOUT.ASC");
    const bool in_there = call.has(call.work / "QELIN.ASC");
    const std::vector<fs::path> inbox = call.inbox();

    EXPECT_NE(std::find(c.results.begin(), c.results.end(), ret), c.results.end()) << ret;
    // The longest a call can take: three dial attempts, each logon wait
    // 45 s, the transfers' time-outs (a minute each way and more for
    // retries), the processing time and the logoff wait.
    EXPECT_LT(secs, 900);
    if (c.with_apps) {
      if (out_kept) {
        EXPECT_EQ(read_file(call.work / "QELOUT.ASC"), apps);
      } else {
        ASSERT_EQ(inbox.size(), 1u);  // removed only once the host has it whole
        EXPECT_EQ(read_file(inbox[0]), padded(apps));
      }
    }
    for (const fs::path& f : inbox) {
      EXPECT_EQ(read_file(f), padded(apps));
    }
    if (in_there) {
      EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded(decisions));
    }

    std::printf("%-32s %-4s %6d %-10s %-8s %-6zu %s\n", c.name, ret.c_str(), secs,
                !c.with_apps ? "-"
                : out_kept   ? "kept"
                             : "removed",
                in_there ? "whole" : "absent", inbox.size(),
                last_lines(call.log_numbers(), 6).c_str());
  }
}

}  // namespace
}  // namespace process_test
