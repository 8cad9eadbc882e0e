/*
 * Picks the subcommand from the first argument and hands on the remaining arguments and the
 * streams, returning the subcommand's exit code unchanged; no argument or an unknown one prints
 * the usage on err and returns 2.
 */
#include "tools/qelcfg/qelcfg.h"

#include <ostream>

namespace qelcfg {

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  // An empty list must not be stepped past its end.
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (!args.empty() && args[0] == "write") return write_command(rest, in, out, err);
  if (!args.empty() && args[0] == "show") return show_command(rest, out, err);
  err << "usage: qelcfg write FILE [--force] [--psw P|-] [--phone S] [--id S] [--orig-id S]\n"
         "                   [--mailslot M] [--port N] [--baud N] [--retries N]\n"
         "                   [--redial-delay S] [--processing-time S] [--debug 0|1]\n"
         "                   [--tmo-logon MS] [--tmo-ready MS] [--tmo-logoff MS]\n"
         "       qelcfg show FILE\n";
  return 2;
}

}  // namespace qelcfg
