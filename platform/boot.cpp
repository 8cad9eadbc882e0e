/*
 * Builds a machine in two stages: all the installers run first, then the devices are started
 * together, so no device starts before the rest are installed.
 */
#include "platform/core/bios_timer.h"
#include "platform/core/machine.h"
#include "platform/dos/dos.h"
#include "platform/ems/ems.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/serial.h"
#include "platform/video/video.h"

namespace pc {

std::unique_ptr<Machine> boot(const MachineFile& file) {
  auto m = build_machine(file);
  m->start_devices();
  return m;
}

std::unique_ptr<Machine> build_machine(const MachineFile& file) {
  auto m = std::make_unique<Machine>(file);
  install_timer(*m);
  install_dos(*m);
  install_video(*m);
  install_keyboard(*m);
  install_ems(*m);
  install_serial(*m);
  // Comes last because a key counts as taken only once something has read it.
  m->file().check_all_taken();
  return m;
}

}  // namespace pc
