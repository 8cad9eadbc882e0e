/*
 * Keeps one factory in a function-local static, built on first use, so registration from any
 * static initialiser finds it constructed.
 */
#include "peers/modem/remote.h"

namespace peers {

namespace {
RemotePartyFactory& registered() {
  static RemotePartyFactory factory;
  return factory;
}
}  // namespace

void register_default_party(RemotePartyFactory factory) {
  registered() = std::move(factory);
}

const RemotePartyFactory* default_party() {
  return registered() ? &registered() : nullptr;
}

}  // namespace peers
