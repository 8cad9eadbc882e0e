#include "natlib/natives.h"

#include "natlib/strings.h"

namespace natlib {

// One line per family: a family is defined beside its natives and listed
// here once.
std::vector<rt::NativeFamily> native_families() {
  return {
      string_natives(),
  };
}

const rt::NativeTable& natives() {
  static const rt::NativeTable table(native_families());
  return table;
}

}  // namespace natlib
