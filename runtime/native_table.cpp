/*
 * Finds a native by scanning the families in the order they were given, and each family from its
 * first entry. The first match wins, so an earlier entry hides a later one of the same name.
 */
#include <cctype>

#include "runtime/runtime.h"

namespace rt {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

NativeTable::NativeTable(std::initializer_list<NativeFamily> families) : families_(families) {}

NativeTable::NativeTable(std::vector<NativeFamily> families) : families_(std::move(families)) {}

NativeProc NativeTable::find(std::string_view name) const {
  for (NativeFamily family : families_)
    for (const NativeEntry& e : family)
      if (same_name(e.name, name)) return e.proc;
  return nullptr;
}

}  // namespace rt
