#include <gtest/gtest.h>

#include <memory>

#include "platform/core/machine.h"
#include "tests/support/test_machine.h"

namespace {

struct Probe : pc::Device {};
struct OtherProbe : pc::Device {};

// Lookups are remembered, so the one that found nothing must not hide a
// device added after it, and each type keeps its own answer.
TEST(Devices, ADeviceAddedAfterALookupThatFoundNoneIsFoundAndEachTypeIsItsOwn) {
  auto m = testing_support::make_machine();
  EXPECT_EQ(m->find_device<Probe>(), nullptr);
  Probe& probe = m->add_device(std::make_unique<Probe>());
  EXPECT_EQ(m->find_device<Probe>(), &probe);
  EXPECT_EQ(m->find_device<OtherProbe>(), nullptr);
  OtherProbe& other = m->add_device(std::make_unique<OtherProbe>());
  EXPECT_EQ(m->find_device<OtherProbe>(), &other);
  EXPECT_EQ(m->find_device<Probe>(), &probe);
}

}  // namespace
