/*
 * Joins natlib's families, placed first and so winning any name clash, with this module's own into
 * one table, built on the first call of natives.
 */
#include "setupnat/natives.h"

#include "natlib/natives.h"
#include "setupnat/char_count.h"
#include "setupnat/coded_text.h"

namespace setupnat {

std::vector<rt::NativeFamily> native_families() {
  std::vector<rt::NativeFamily> families = natlib::native_families();
  families.push_back(coded_text_natives());
  families.push_back(char_count_natives());
  return families;
}

const rt::NativeTable& natives() {
  static const rt::NativeTable table(native_families());
  return table;
}

}  // namespace setupnat
