/*
 * Checks that an 8-byte local buffer takes a write at index 7, while one at index 8 stops the
 * program.
 */
#include "natlib/far_locals.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

TEST(FarLocalsDeathTest, AWritePastALocalBufferStopsTheProgram) {
  auto m = testing_support::make_machine();
  natlib::FarLocal fits(8);
  fits.host()[7] = 1;
  EXPECT_DEATH(
      {
        natlib::FarLocal local(8);
        local.host()[8] = 1;
      },
      "wrote past a 8-byte local buffer");
}

}  // namespace
