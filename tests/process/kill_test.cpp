// Calls killed at random moments, as a power cut stops the station: every
// file the station writes is left whole or as it was, the host keeps what
// the station has not taken whole, no killed call keeps the next one from
// running, and a last call that runs to its end brings every decision and
// every application across and leaves no work file. The kills are printed
// as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/process/call.h"

namespace process_test {
namespace {

// The work files beside the decisions file and the return file.
constexpr const char* kDecisionsWork = "QELIN.$$$";
constexpr const char* kReturnWork = "QELCOMM.$$$";

// About the size of a day's decisions.
constexpr size_t kDecisionBytes = 39 * 1024 + 77;

std::vector<std::string> waiting(const fs::path& box) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(box, ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool stored(const Call& call, const std::string& bytes) {
  for (const fs::path& f : call.inbox())
    if (f.extension() != ".part" && read_file(f) == bytes) return true;
  return false;
}

long size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<long>(n);
}

TEST(KilledCalls, LeaveEveryFileWholeOrAsItWasAndLoseNothing) {
  // The wall time of one whole call of this size, so that kills by time
  // spread over all of it.
  double call_seconds;
  {
    Call probe;
    probe.applications(pattern(2000));
    probe.decisions("D.ASC", pattern(kDecisionBytes));
    ASSERT_EQ(probe.run(), 0) << probe.stderr_text;
    call_seconds = probe.wall_seconds;
  }

  Call call;
  const fs::path box = call.host / "mailbox" / "TESTQ001";
  const fs::path qelin = call.work / "QELIN.ASC";
  const fs::path qelout = call.work / "QELOUT.ASC";
  const fs::path ret = call.program / "QELCOMM.RET";
  write_file(qelin, "the decisions of the call before");
  std::map<std::string, std::string> decisions;  // every decision file the host was given
  std::set<std::string> taken;                   // those that reached the station whole
  std::vector<std::string> apps;                 // every applications file the station had

  std::mt19937 rng(20261221);
  std::printf("\none call: %.3f s of wall time\n%-4s %-10s %9s %-7s %-9s %-5s %s\n", call_seconds,
              "kill", "aimed at", "at", "killed", "QELIN", "RET", "host");
  int during_download = 0;
  auto next_call = [&](int n) {
    if (!call.has(qelout)) {
      apps.push_back(pattern(1500 + static_cast<size_t>(n) * 37, 100 + n));
      call.applications(apps.back());
    }
    if (waiting(box).empty()) {
      char name[16];
      std::snprintf(name, sizeof name, "D%04d.ASC", n);
      decisions[name] = pattern(kDecisionBytes + static_cast<size_t>(n), n);
      call.decisions(name, decisions[name]);
    }
  };

  for (int n = 0; n < 25; ++n) {
    SCOPED_TRACE(testing::Message() << "kill " << n);
    next_call(n);
    write_file(ret, "2\r\n");  // the call before this one could not log on
    const std::string out_before = read_file(qelout);
    const std::string in_before = read_file(qelin);
    const std::vector<std::string> sent = waiting(box);
    std::string download;
    for (const std::string& name : sent)
      download += decisions[name];
    download = padded(download);

    // Two kills in five by time over the whole call; the others by the
    // download's progress (a given size of its work file, or the moment the
    // work file has gone into place, about when the end is acknowledged) and
    // by the end of the call (its shutdown line, just before the return file
    // is written). A work file that a killed run left counts only once the
    // download has begun anew (it is created empty).
    const fs::path work = call.work / kDecisionsWork;
    const long stale = size_of(work);
    bool fresh = false;
    auto downloading = [&] {
      const long size = size_of(work);
      if (size >= 0 && (stale <= 0 || size < stale)) fresh = true;
      return size;
    };
    const char* aim;
    std::function<bool(double)> when;
    double at = std::uniform_real_distribution<double>(0, call_seconds)(rng);
    // Short of the last piece, which is renamed the moment it is written.
    long bytes =
        std::uniform_int_distribution<long>(0, static_cast<long>(download.size()) - 1024)(rng);
    double wall_at = 0;
    bool work_there = false;
    auto note = [&](double t) {
      wall_at = t;
      work_there = call.has(work);
      return true;
    };
    switch (n % 5) {
      case 0:
      case 2:
        aim = "time";
        when = [&](double t) { return t >= at && note(t); };
        break;
      case 1:
        aim = "download";
        when = [&](double t) { return downloading() >= bytes && fresh && note(t); };
        break;
      case 3:
        aim = "in place";
        when = [&](double t) { return downloading() < 0 && fresh && note(t); };
        break;
      default:
        aim = "the end";
        fs::remove(call.program / "QELCOMM.LOG");  // the log of the call before
        when = [&](double t) {
          const std::vector<std::string> numbers = call.log_numbers();
          return !numbers.empty() && numbers.back() == "0009" && note(t);
        };
        break;
    }
    const bool killed = call.run_killed(when);
    if (killed && work_there) ++during_download;
    // The call killed before let go of the station with its process: this
    // one was not refused.
    EXPECT_EQ(call.stderr_text.find("already in progress"), std::string::npos) << call.stderr_text;

    // The return file: the one before, or this run's own. DOS renames only
    // onto a free name, so a kill between the removal of the old one and the
    // rename leaves the new one whole under its work name.
    const std::string r = call.has(ret) ? read_file(ret) : "";
    EXPECT_TRUE(r == "2\r\n" || r == "9\r\n" ||
                (!call.has(ret) && read_file(call.program / kReturnWork) == "9\r\n"))
        << "\"" << r << "\"";
    // The decisions file: as it was, or the whole download (none only when
    // the kill came between the removal of the old one and the rename).
    const std::string in_after = read_file(qelin);
    if (call.has(qelin)) {
      EXPECT_TRUE(in_after == in_before || in_after == download) << in_after.size() << " bytes";
    }
    if (in_after == download) taken.insert(sent.begin(), sent.end());
    // The host lets a decision go only once the station has it in place.
    int delivered = 0;
    for (const std::string& name : sent) {
      if (call.has(box / name)) continue;
      ++delivered;
      EXPECT_TRUE(call.has(box / "delivered" / name)) << name;
      EXPECT_EQ(taken.count(name), 1u) << name << " delivered but not in QELIN.ASC";
    }
    // The applications go only once the host has them whole.
    if (call.has(qelout))
      EXPECT_EQ(read_file(qelout), out_before);
    else
      EXPECT_TRUE(stored(call, padded(out_before)));

    std::printf("%-4d %-10s %7.1fms %-7s %-9s %-5s %d of %zu delivered\n", n, aim, wall_at * 1e3,
                killed ? "yes" : "no",
                !call.has(qelin)        ? "none"
                : in_after == in_before ? "as was"
                : in_after == download  ? "new"
                                        : "PARTIAL",
                r.empty() ? "none" : r.substr(0, 1).c_str(), delivered, sent.size());
  }
  EXPECT_GE(during_download, 6);

  // A last call, to its end: everything comes across, and no work file of a
  // killed run stays behind.
  next_call(25);
  const std::vector<std::string> sent = waiting(box);
  std::string download;
  for (const std::string& name : sent)
    download += decisions[name];
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(read_file(ret), "9\r\n");
  EXPECT_EQ(read_file(qelin), padded(download));
  if (read_file(qelin) == padded(download)) taken.insert(sent.begin(), sent.end());
  EXPECT_TRUE(waiting(box).empty());
  for (const auto& [name, bytes] : decisions) {
    EXPECT_TRUE(call.has(box / "delivered" / name)) << name;
    EXPECT_EQ(taken.count(name), 1u) << name << " never reached the station";
  }
  EXPECT_FALSE(call.has(qelout));
  for (const std::string& a : apps)
    EXPECT_TRUE(stored(call, padded(a))) << a.size() << " bytes of applications lost";
  EXPECT_FALSE(call.has(call.work / kDecisionsWork));
  EXPECT_FALSE(call.has(call.program / kReturnWork));
}

}  // namespace
}  // namespace process_test
