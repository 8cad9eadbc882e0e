/*
 * Opens each directory, skips one whose device and inode are already on the process-wide list, and
 * keeps the descriptor of each lock it gains.
 */
#include "platform/program/held_directories.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

struct Held {
  dev_t dev;
  ino_t ino;
  int fd;
};

// Never closed: the locks last until the process ends.
std::vector<Held>& held() {
  static std::vector<Held> h;
  return h;
}

bool holding(const struct stat& st) {
  for (const Held& h : held())
    if (h.dev == st.st_dev && h.ino == st.st_ino) return true;
  return false;
}

}  // namespace

std::string hold_directories(const std::vector<std::string>& dirs) {
  const size_t before = held().size();
  for (const std::string& dir : dirs) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // An flock belongs to one open of the directory, so a second open of one already held here
    // would be refused as if another process had it.
    if (::fstat(fd, &st) != 0 || holding(st)) {
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held().push_back({st.st_dev, st.st_ino, fd});
      continue;
    }
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    if (!taken) continue;
    // Entries below `before` come from earlier calls and keep their locks.
    while (held().size() > before) {
      ::close(held().back().fd);
      held().pop_back();
    }
    return dir;
  }
  return "";
}

}  // namespace pc
