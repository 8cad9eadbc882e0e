// A host directory in which no entry may be made or removed while its files
// may still be written, as a store that keeps its station directory locked
// down has it: without write permission, or, for a test that runs as root
// (whom permissions do not stop), with the immutable flag. Put back when the
// object goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class LockedDirectory {
 public:
  explicit LockedDirectory(const std::string& dir) : dir_(dir) {
    struct stat st;
    if (::stat(dir_.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    if (::geteuid() != 0) {
      locked_ = ::chmod(dir_.c_str(), mode_ & ~mode_t{0222}) == 0;
      return;
    }
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = locked_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  ~LockedDirectory() {
    if (!locked_) return;
    if (!immutable_) {
      ::chmod(dir_.c_str(), mode_);
      return;
    }
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;

  // False where the host would not lock it (a file system without the
  // flag): the test then has nothing to show.
  bool locked() const { return locked_; }

 private:
  std::string dir_;
  mode_t mode_ = 0;
  bool locked_ = false;
  bool immutable_ = false;
};

}  // namespace testing_support
