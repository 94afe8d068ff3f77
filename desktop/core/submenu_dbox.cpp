/*
 * Hands out address words for menu items and turns a warning about such a word into an open
 * dialogue window. A word packs a chunk's region number and a byte offset, so looking it up means
 * finding the region in the chunk list and checking the offset. The warning handler, creation and
 * closing all go through that look-up. File-wide state holds the one current handler registration
 * and the record opened last, so a new warning first closes the previous dialogue.
 */
#include "desktop/core/submenu_dbox.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"

namespace {

constexpr size_t kChunkBytes = 96;
// With 8-byte pointers a record takes 24 bytes, so a chunk holds 96 / 24 = 4; the fallback of 1
// keeps the array from having no elements.
constexpr size_t kPerChunk = kChunkBytes / sizeof(SubmenuRecord) > 0 ? kChunkBytes / sizeof(SubmenuRecord) : 1;

// Records in chunks that never move, each chunk an address region.
struct Chunk {
  SubmenuRecord records[kPerChunk];
  size_t used = 0;
  uint32_t region = 0;
};
// Growing this vector moves only the pointers, so the registered addresses of the records stay
// good.
std::vector<std::unique_ptr<Chunk>> g_chunks;

const int32_t kReasons[] = {wimp::kUserMessage, wimp::kUserMessageRecorded, -1};
const int32_t kActions[] = {kMessageMenuWarning, -1};

WindowHandle g_registered_window = 0;
void* g_registered_handle = nullptr;
uint32_t g_last_opened = 0;  // the record the warning handler opened last

void free_chunks() {
  for (auto& c : g_chunks) addr32_region_remove(c->region);
  g_chunks.clear();
}

}  // namespace

Err submenu_new_record(void* argument, SubmenuCreator creator, uint32_t* out) {
  // The static's initialiser runs once, so the exit handler is registered with the first record
  // only; running it after a reset finds an empty list.
  static const bool registered = (std::atexit(free_chunks), true);
  (void)registered;
  if (g_chunks.empty() || g_chunks.back()->used == kPerChunk) {
    auto chunk = std::unique_ptr<Chunk>(new (std::nothrow) Chunk);
    if (!chunk) return err_make(1, "flex2");
    QB_TRY(addr32_region_add(chunk->records, sizeof chunk->records, &chunk->region));
    try {
      g_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return err_make(1, "flex2");
    }
  }
  Chunk& c = *g_chunks.back();
  SubmenuRecord& r = c.records[c.used];
  r = SubmenuRecord{0, argument, creator};
  *out = addr32_make(c.region, sizeof(SubmenuRecord) * c.used);
  ++c.used;
  return Err();
}

SubmenuRecord* submenu_record(uint32_t word) {
  if (word == 0 || (word & 3u) != 0) return nullptr;
  const uint32_t region = word >> kAddr32OffsetBits;
  for (auto& c : g_chunks) {
    if (c->region != region) continue;
    const size_t offset = word & (kAddr32MaxRegion - 1);
    // Slots not yet handed out are refused too: with 24-byte records and `used` 1, offset 24 gives
    // null.
    if (offset % sizeof(SubmenuRecord) != 0 || offset / sizeof(SubmenuRecord) >= c->used) return nullptr;
    return &c->records[offset / sizeof(SubmenuRecord)];
  }
  return nullptr;
}

Err submenu_register_dbox(WindowHandle menu_window, void* handle) {
  wind_set_menu_owner(menu_window);
  if (g_registered_window != 0 || g_registered_handle != nullptr)
    wind_deregister_event_handler(g_registered_window, submenu_warning_handler, g_registered_handle).ignore();
  // Stored before registering, so the next call or a reset tries to remove this pair even if the
  // registration below fails.
  g_registered_window = menu_window;
  g_registered_handle = handle;
  return wind_register_event_handler(menu_window, kReasons, kActions, submenu_warning_handler, handle);
}

Err submenu_close_dbox(uint32_t word) {
  SubmenuRecord* r = submenu_record(word);
  if (!r || r->window == 0) return Err();
  const WindowHandle w = r->window;
  // Cleared before the deletion, so the record counts as closed even when deleting fails.
  r->window = 0;
  // A box that closed itself (Set, Cancel) has deleted its window already.
  return window_lookup(w) ? wind_delete_window(w) : Err();
}

Err submenu_open_dbox(uint32_t word, void* handle, const int32_t* path, WindowHandle* window) {
  *window = 0;
  SubmenuRecord* r = submenu_record(word);
  if (!r) return err_make(1, "MenuHnd", static_cast<int>(word));
  QB_TRY(submenu_close_dbox(word));
  if (r->creator) QB_TRY(r->creator(r->argument, path, handle, r));
  *window = r->window;
  return Err();
}

Err submenu_warning_handler(WimpEvent* e, void* handle, int* claimed) {
  const int32_t reason = e->word[0];
  if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) ||
      e->word[1 + wimp::kMsgAction] != kMessageMenuWarning)
    return Err();
  const int32_t* data = e->word + 1 + wimp::kMsgData;
  const uint32_t record = static_cast<uint32_t>(data[0]);
  if (!submenu_record(record)) return Err();  // a warning for a submenu of another kind
  // If the open below fails, this word stays remembered; closing it again does nothing, since its
  // window is already 0.
  if (g_last_opened) QB_TRY(submenu_close_dbox(g_last_opened));
  WindowHandle window = 0;
  QB_TRY(submenu_open_dbox(record, handle, data + 3, &window));
  g_last_opened = record;
  wimp_set_pending_menu(static_cast<uint32_t>(window), data[1], data[2]);
  *claimed = 1;
  return Err();
}

void submenu_reset() {
  // Windows are closed while the chunks still exist, because closing looks each word up in them.
  for (auto& c : g_chunks)
    for (size_t i = 0; i < c->used; ++i) submenu_close_dbox(addr32_make(c->region, sizeof(SubmenuRecord) * i)).ignore();
  if (g_registered_window != 0 || g_registered_handle != nullptr)
    wind_deregister_event_handler(g_registered_window, submenu_warning_handler, g_registered_handle).ignore();
  g_registered_window = 0;
  g_registered_handle = nullptr;
  g_last_opened = 0;
  free_chunks();
}
