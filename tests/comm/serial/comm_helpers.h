// What the tests of the serial port and of the modem control both read
// back: the bytes a port has received, and a file the program wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "comm/comm.h"

namespace comm_test {

// Everything CommRecv has now on `port`, up to 4,096 bytes.
inline std::string received_now(int port) {
  char buf[4096];
  int n = CommRecv(port, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n));
}

// The whole of a host file, empty when there is none.
inline std::string host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace comm_test
