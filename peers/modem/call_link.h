// The modem's side of a connected call as the dialled party holds it
// (private to the modem).
#pragma once

#include "peers/modem/hayes_modem.h"

namespace peers {

class HayesModem::CallLink : public Call {
 public:
  explicit CallLink(HayesModem& modem) : modem_(modem) {}

  pc::Machine& machine() override { return modem_.m_; }
  const std::string& number() const override { return modem_.number_; }
  int speed_bps() const override { return modem_.settings_.connect_speed; }
  void send(const uint8_t* data, size_t n) override;
  size_t send_queued() const override { return active_ ? modem_.to_computer_.size() : 0; }
  void hang_up() override;
  bool active() const override { return active_; }

  void set_active(bool on) { active_ = on; }

 private:
  HayesModem& modem_;
  bool active_ = false;
};

}  // namespace peers
