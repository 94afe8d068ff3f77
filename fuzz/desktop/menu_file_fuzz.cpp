// Any bytes as a menu description file: they give menus or the loader's
// error, and building, walking and choosing from the menus they give reads
// nothing outside the file, the menus and the name table.
//
// The file is copied into a block of exactly its size, so that a read past
// its end is caught.  The names are a few short ones (which the fuzzer finds
// quickly) and some of the program's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/core/menus.h"
#include "host/base/bytes.h"

namespace {

const char* const kNames[] = {"A", "B", "C", "D", "M", "-", "IconMenu", "Info", "Quit", "FileD", "Save", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> file(data, data + size);
  if (menus_load_text(file.data(), file.size(), kNames)) return 0;
  for (int32_t entry = 0; kNames[entry]; ++entry) {
    if (menu_kind(entry) != kMenuOfFile) continue;
    uint32_t word = 0;
    if (menu_prepare(nullptr, entry, &word)) continue;
    size_t room = 0;
    const uint8_t* block = menublock::at(word, &room);
    if (!block) continue;
    const size_t n = menublock::item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* item = block + menublock::kHeaderSize + menublock::kItemSize * i;
      (void)menublock::item_text(item);
      (void)get_le32(item + menublock::kItemSubmenu);
    }
    // Every item, and every path two deep, through the entry table.
    for (int32_t a = 0; a <= static_cast<int32_t>(n); ++a) {
      for (int32_t b = -1; b < 3; ++b) {
        int32_t list[] = {a, b, -1};
        int32_t* p = list;
        (void)menu_select_path(entry, &p);
      }
    }
    int32_t path[64];
    for (int32_t choice = 0; choice < 8; ++choice) (void)menu_choice_path(word, choice, path, 64);
  }
  menus_free_all();
  return 0;
}
