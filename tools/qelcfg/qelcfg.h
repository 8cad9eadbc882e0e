// qelcfg: writes and shows QELCOMM.CFG, the configuration record that the
// installation puts beside QELCOMM.
//
//   qelcfg write FILE [--force] [--psw P|-] [--phone S] [--id S] [--orig-id S]
//                [--mailslot M] [--port N] [--baud N] [--retries N]
//                [--redial-delay S] [--processing-time S] [--debug 0|1]
//                [--tmo-logon MS] [--tmo-ready MS] [--tmo-logoff MS]
//   qelcfg show FILE
//
// run() is the whole tool, with its streams given, so that tests can run it
// in the process: 0 on success, 1 when a file could not be read or written,
// 2 for a refused command line (nothing written).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qelcfg {

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

int write_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);
int show_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qelcfg
