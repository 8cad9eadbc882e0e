#include "natlib/natives.h"

#include "natlib/boxes.h"
#include "natlib/clock12.h"
#include "natlib/file_natives.h"
#include "natlib/keyboard_stuff.h"
#include "natlib/screen_output.h"
#include "natlib/screen_regions.h"
#include "natlib/strings.h"

namespace natlib {

// One line per family: a family is defined beside its natives and listed
// here once.
std::vector<rt::NativeFamily> native_families() {
  return {
      file_natives(), string_natives(), screen_output_natives(), screen_region_natives(),
      box_natives(),  clock_natives(),  keyboard_natives(),
  };
}

const rt::NativeTable& natives() {
  static const rt::NativeTable table(native_families());
  return table;
}

}  // namespace natlib
