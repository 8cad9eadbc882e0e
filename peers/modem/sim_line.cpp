// The `sim` line: a simulated Hayes-compatible modem behind the port,
// built from the machine file's [modem] section, with the parties its
// numbers reach. Registered from a static initialiser, which is why
// executables link this library through the `peers` target.
#include <map>
#include <memory>

#include "peers/modem/hayes_modem.h"
#include "peers/modem/remote.h"
#include "peers/modem/tcp_party.h"
#include "platform/core/machine_file.h"
#include "platform/serial/line.h"

namespace peers {

namespace {

std::unique_ptr<pc::LineBackend> make_sim_line(pc::Machine& m, int port,
                                               const pc::MachineFile& file,
                                               const std::string& argument) {
  if (!argument.empty())
    file.fail("com" + std::to_string(port), "line", "sim takes nothing after it");
  ModemSettings settings = read_modem_settings(file);

  std::map<std::string, std::unique_ptr<RemoteParty>> parties;
  auto add = [&](const Destination& d) {
    if (d.kind == Destination::Kind::kHost) {
      if (parties.count("host")) return;
      const RemotePartyFactory* factory = default_party();
      parties["host"] = factory ? (*factory)(m, port, file) : nullptr;
    } else if (d.kind == Destination::Kind::kTcp) {
      std::string key = "tcp:" + d.host + ":" + d.port;
      if (!parties.count(key)) parties[key] = std::make_unique<TcpParty>(m, d.host, d.port);
    }
  };
  add(settings.destination);
  for (const auto& [number, d] : settings.numbers)
    add(d);

  auto modem = std::make_unique<HayesModem>(m, std::move(settings), std::move(parties));
  if (!modem->apply_profile(modem->settings().profile))
    file.fail("modem", "profile", "expected AT commands among E L M Q V X &C &D S");
  return modem;
}

// A machine whose ports have no sim line still has the [modem] and [host]
// sections read: the line is built as COM1's would be, which reaches nothing
// outside the process, and dropped.
void read_sim_sections(pc::Machine& m, const pc::MachineFile& file) {
  make_sim_line(m, 1, file, "");
}

[[maybe_unused]] const bool registered = [] {
  pc::register_line_backend("sim", make_sim_line, read_sim_sections);
  return true;
}();

}  // namespace

}  // namespace peers
