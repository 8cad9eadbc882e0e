#include "tools/qelcfg/save_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

namespace qelcfg {

namespace {

std::string failed(const char* what, int error) {
  return std::string(what) + ": " + strerror(error);
}

std::string write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("cannot write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return failed("cannot flush", errno);
  return {};
}

// Flushes the directory entry of the rename as well; a file system that
// cannot sync a directory still has the file, so failure here is not fatal.
void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string save_file(const std::string& path, std::span<const uint8_t> bytes, bool replace) {
  std::filesystem::path target(path);
  std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  std::string tmp = dir + "/." + target.filename().string() + ".XXXXXX";
  // mkstemp creates the file with mode 0600: the record holds the host
  // password in clear, as its format requires.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failed("cannot create a file beside it", errno);
  std::string error = write_all(fd, bytes);
  if (::close(fd) != 0 && error.empty()) error = failed("cannot write", errno);
  if (error.empty()) {
    if (replace) {
      if (::rename(tmp.c_str(), path.c_str()) != 0) error = failed("cannot put it in place", errno);
    } else {
      // link() refuses an existing name in the same step that would create
      // it, so a file that appears meanwhile is not overwritten either.
      if (::link(tmp.c_str(), path.c_str()) != 0) {
        error = errno == EEXIST ? std::string("it exists; give --force to replace it")
                                : failed("cannot put it in place", errno);
      }
    }
  }
  if (!error.empty() || !replace) ::unlink(tmp.c_str());
  if (error.empty()) sync_directory(dir);
  return error;
}

}  // namespace qelcfg
