/*
 * Holds one static block of text buffers that C++ code and the emulated menus both edit in place.
 * Installing registers the block as an address region, describes each buffer in an indirect block,
 * and points the writable menu entries at those descriptions. It must run after the menus are
 * loaded, since it changes their entries.
 */
#include "shell/menus/menu_buffers.h"

#include <cstdint>
#include <cstring>

#include "desktop/core/menus.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "shell/menus/command_names.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int kBuffers = 8;
// Indexed by MenuBuffer; sizes count the closing NUL and may not exceed the 256 bytes of a row in
// Store.
constexpr size_t kSizes[kBuffers] = {12, 16, 12, 256, 65, 65, 65, 65};

// One block, registered once as an address region: the buffers, then for
// each an indirect text block of three words (buffer, validation, length).
struct Store {
  char text[kBuffers][256] = {};
  uint8_t indirect[kBuffers][12] = {};
  // 0 until the first install registers the block; later installs reuse the region.
  uint32_t region = 0;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

char* menu_buffer(MenuBuffer which, size_t* size) {
  const int i = static_cast<int>(which);
  if (size) *size = kSizes[i];
  return store().text[i];
}

// A null text empties the buffer. Longer text is cut to size - 1 bytes: kRecord, with 12, keeps 11
// and the NUL.
void menu_buffer_set(MenuBuffer which, const char* text) {
  size_t size = 0;
  char* b = menu_buffer(which, &size);
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(b, text, n);
  b[n] = '\0';
}

Err menu_buffers_install() {
  Store& s = store();
  if (!s.region) QB_TRY(addr32_region_add(&s, sizeof s, &s.region));
  const auto offset = [&s](const void* p) {
    return static_cast<size_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&s));
  };
  // Only the descriptions are rewritten, so typed texts survive a reload of the menus.
  for (int i = 0; i < kBuffers; ++i) {
    put_le32(s.indirect[i], addr32_make(s.region, offset(s.text[i])));
    put_le32(s.indirect[i] + 4, 0);
    put_le32(s.indirect[i] + 8, static_cast<uint32_t>(kSizes[i]));
  }
  const struct {
    const char* name;
    MenuBuffer buffer;
  } items[] = {{"GotoW", MenuBuffer::kRecord},        {"LineSpcW", MenuBuffer::kLineSpacing},
               {"RenumW", MenuBuffer::kRenumber},     {"FldTitW", MenuBuffer::kFieldTitle},
               {"FldNameW", MenuBuffer::kFieldName},  {"EdLayNmW", MenuBuffer::kLayoutName},
               {"EdTabNmW", MenuBuffer::kTableName},  {"TableName", MenuBuffer::kTableName},
               {"NewLayoW", MenuBuffer::kNewName},    {"NewTabW", MenuBuffer::kNewName},
               {"GRLineSpcW", MenuBuffer::kLineSpacing}};
  for (const auto& it : items) {
    const int32_t entry = command_name_find(it.name);
    if (entry < 0) continue;
    menu_set_kind5(entry, addr32_make(s.region, offset(s.indirect[static_cast<int>(it.buffer)])));
  }
  return Err();
}

}  // namespace qb::shell
