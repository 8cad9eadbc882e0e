// Library data lives in a device of the current machine, so that it is born
// with the program's machine and dies with it.
#include <map>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

class ProgramData : public pc::Device {
 public:
  ~ProgramData() override {
    for (auto& [type, slot] : slots_)
      slot.destroy(slot.object);
  }
  struct Slot {
    void* object;
    void (*destroy)(void*);
  };
  std::map<std::type_index, Slot> slots_;
};

}  // namespace

namespace detail {

void* program_static_slot(std::type_index type, void* (*make)(), void (*destroy)(void*)) {
  pc::Machine& m = pc::machine();
  auto* data = m.find_device<ProgramData>();
  if (!data) data = &m.add_device(std::make_unique<ProgramData>());
  auto it = data->slots_.find(type);
  if (it == data->slots_.end())
    it = data->slots_.emplace(type, ProgramData::Slot{make(), destroy}).first;
  return it->second.object;
}

}  // namespace detail
}  // namespace rt
