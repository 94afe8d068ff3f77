// Layout data between the clipboard, the paste buffer and the fields it
// names.
#include <functional>

#include "dbwindows/clipboard/layout_data.h"
#include "host/clipboard/pseudo_types.h"
#include "dbwindows/views/window_modes.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "host/clipboard/clip_exchange.h"
#include "host/clipboard/pastebuf.h"
#include "layouts/model/layout_object.h"
#include "render/graphics/graphics.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// Calls visit for every object block of checked data, nested ones too.
void each_object_block(const uint8_t* data, size_t length, const std::function<void(const uint8_t*)>& visit) {
  for (size_t at = 0; at < length;) {
    const uint8_t* block = data + at;
    const uint32_t tag = get_le32(block), size = get_le32(block + 4);
    if (tag == kTagObject) visit(block);
    if (tag == kTagSubView) each_object_block(block + 24, size - 24, visit);
    at += size;
  }
}

}  // namespace

Err layout_paste_request(WindowRecord* window) {
  if (window->flags & kModeReadOnly) return err_make(0, "BadLay");
  const int32_t kinds[2] = {kLayoutDataKind, -1};
  QB_TRY(pastebuf_from_clipboard(kinds));
  int32_t kind = -1;
  pastebuf_get(&kind, nullptr, nullptr);
  if (kind != kLayoutDataKind) return bbc_beep();
  return dbwin_set_mode(window, kModePaste, kModePaste, 0);
}

Err layout_fields_set_flags(TableDesc* list, const uint8_t* data, size_t length, uint32_t bits, uint32_t mask) {
  QB_TRY(layout_data_check(data, length));
  each_object_block(data, length, [&](const uint8_t* block) {
    if (const uint32_t id = get_le32(block + 20))
      if (FieldDesc* f = fieldlist_find_by_id(list, id)) field_flags_update_pair(f, bits, mask);
  });
  return Err();
}

bool layout_data_has_relative_key(const uint8_t* data, size_t length) {
  if (layout_data_check(data, length)) return false;
  bool found = false;
  each_object_block(data, length, [&](const uint8_t* block) {
    const uint32_t at = get_le32(block + 48), size = get_le32(block + 52);
    if (get_le32s(block + 44) == kTypeIndirect && size > 0 && block[at] == '.') found = true;
  });
  return found;
}

}  // namespace qb::dbwindows
