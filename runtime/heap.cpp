// The run time's allocator over conventional memory. Blocks are whole runs
// of paragraphs between segments kHeapFirstSeg and kHeapEndSeg, so a block's
// far address is segment:0000 and all of it is reachable through that one
// segment. Behind each block's bytes lie guard bytes that host_free checks,
// so a native that writes past a block is caught rather than left to damage
// its neighbour silently.
#include <cstring>
#include <map>

#include "platform/pc.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

constexpr uint32_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xA5;
// A block from host_alloc is not cleared; this pattern makes a reliance on
// zeros show.
constexpr uint8_t kUnclearedByte = 0xCC;

struct Block {
  uint16_t size;
  uint32_t paras;
};

struct Heap {
  bool ready = false;
  std::map<uint16_t, uint32_t> free_runs;  // first segment -> paragraphs
  std::map<uint16_t, Block> blocks;        // first segment -> block
};

Heap& heap() {
  Heap& h = program_static<Heap>();
  if (!h.ready) {
    h.free_runs[kHeapFirstSeg] = kHeapEndSeg - kHeapFirstSeg;
    h.ready = true;
  }
  return h;
}

uint8_t* block_bytes(uint16_t seg, uint32_t len) {
  return pc::machine().memory().linear_ptr(uint32_t{seg} * 16, len);
}

pc::FarPtr allocate(uint16_t size, uint8_t fill) {
  Heap& h = heap();
  uint32_t paras = (uint32_t{size} + kGuardBytes + 15) / 16;
  for (auto it = h.free_runs.begin(); it != h.free_runs.end(); ++it) {
    if (it->second < paras) continue;
    uint16_t seg = it->first;
    uint32_t left = it->second - paras;
    h.free_runs.erase(it);
    if (left) h.free_runs[static_cast<uint16_t>(seg + paras)] = left;
    h.blocks[seg] = Block{size, paras};
    uint8_t* p = block_bytes(seg, paras * 16);
    std::memset(p, fill, size);
    std::memset(p + size, kGuardByte, paras * 16 - size);
    return pc::make_far(seg, 0);
  }
  unrecoverable_error(5304, "Conventional memory exhausted");
}

bool guard_intact(uint16_t seg, const Block& b) {
  const uint8_t* p = block_bytes(seg, b.paras * 16);
  for (uint32_t i = b.size; i < b.paras * 16; ++i)
    if (p[i] != kGuardByte) return false;
  return true;
}

}  // namespace

pc::FarPtr host_alloc(uint16_t size) {
  return allocate(size, kUnclearedByte);
}

pc::FarPtr host_alloc_zeroed(uint16_t size) {
  return allocate(size, 0);
}

void host_free(pc::FarPtr p) {
  if (p == 0) return;
  Heap& h = heap();
  auto it = pc::far_off(p) == 0 ? h.blocks.find(pc::far_seg(p)) : h.blocks.end();
  if (it == h.blocks.end())
    throw ContractViolation("host_free of an address that is no block of the heap");
  uint16_t seg = it->first;
  Block b = it->second;
  h.blocks.erase(it);
  if (!guard_intact(seg, b)) throw ContractViolation("a heap block was written past its end");
  // Give the run back and join it with its free neighbours.
  uint16_t start = seg;
  uint32_t paras = b.paras;
  auto next = h.free_runs.lower_bound(start);
  if (next != h.free_runs.end() && next->first == start + paras) {
    paras += next->second;
    next = h.free_runs.erase(next);
  }
  if (next != h.free_runs.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      paras += prev->second;
      h.free_runs.erase(prev);
    }
  }
  h.free_runs[start] = paras;
}

HeapStats heap_stats() {
  Heap& h = heap();
  HeapStats s;
  for (const auto& [seg, b] : h.blocks) {
    ++s.blocks;
    s.bytes += b.size;
  }
  for (const auto& [seg, paras] : h.free_runs)
    s.free_paras += paras;
  return s;
}

void check_heap_guards() {
  Heap& h = heap();
  for (const auto& [seg, b] : h.blocks)
    if (!guard_intact(seg, b)) throw ContractViolation("a heap block was written past its end");
}

}  // namespace rt
