#include "host/base/addr32.h"

#include <vector>

namespace {

constexpr uint32_t kRegionCount = 4095;  // numbers 1..4094 are issued

struct Region {
  char* base = nullptr;
  size_t size = 0;
  bool live = false;
};

// Never destroyed: blocks freed by other files' exit handlers still remove
// their regions after this file's statics would have gone.
std::vector<Region>& regions() {
  static auto* const table = new std::vector<Region>(kRegionCount);
  return *table;
}

// Numbers are issued round the table, so that a number freed a moment ago
// is the last to be issued again (a stale word then finds nothing).
uint32_t g_next = 1;

}  // namespace

Err addr32_region_add(void* base, size_t size, uint32_t* region_out) {
  *region_out = 0;
  if (size > kAddr32MaxRegion) return err_make(1, "Addr32Big");
  std::vector<Region>& t = regions();
  for (uint32_t tried = 0; tried < kRegionCount - 1; ++tried) {
    const uint32_t n = g_next;
    g_next = g_next + 1 >= kRegionCount ? 1 : g_next + 1;
    if (t[n].live) continue;
    t[n] = {static_cast<char*>(base), size, true};
    *region_out = n;
    return Err();
  }
  return err_make(1, "flex2");
}

bool addr32_region_move(uint32_t region, void* base, size_t size) {
  if (region == 0 || region >= kRegionCount || size > kAddr32MaxRegion) return false;
  Region& r = regions()[region];
  if (!r.live) return false;
  r.base = static_cast<char*>(base);
  r.size = size;
  return true;
}

void addr32_region_remove(uint32_t region) {
  if (region == 0 || region >= kRegionCount) return;
  regions()[region] = Region();
}

Addr32 addr32_make(uint32_t region, size_t offset) {
  return (region << kAddr32OffsetBits) | static_cast<uint32_t>(offset & (kAddr32MaxRegion - 1));
}

char* addr32_resolve(Addr32 word, size_t* room) {
  const uint32_t n = word >> kAddr32OffsetBits;
  const size_t offset = word & (kAddr32MaxRegion - 1);
  if (n == 0 || n >= kRegionCount) return nullptr;
  const Region& r = regions()[n];
  if (!r.live || offset >= r.size) return nullptr;
  if (room) *room = r.size - offset;
  return r.base + offset;
}

Addr32 addr32_find(const void* pointer) {
  const char* p = static_cast<const char*>(pointer);
  const std::vector<Region>& t = regions();
  for (uint32_t n = 1; n < kRegionCount; ++n) {
    const Region& r = t[n];
    if (r.live && p >= r.base && p < r.base + r.size) return addr32_make(n, static_cast<size_t>(p - r.base));
  }
  return 0;
}
