/*
 * Turns a RISC OS font string and its sizes into a host font and keeps it in a table until it is
 * deleted. The font map gives the face, weight and height, the host makes the font from them, and
 * the finished block goes into a slot whose number and generation form the handle. Later lookups
 * and deletions go through that handle, and one that no longer fits its slot finds nothing. The
 * table and the current font are shared by the whole program.
 */
#include "render/fonts/fonts.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/font_names.h"
#include "host/base/hook_missing.h"
#include "platform/window_system_calls.h"

namespace {

// Slots of the font table; a handle is the slot number + 1 in its low 16
// bits and the slot's generation above, so a deleted font's handle stays
// wrong even when its slot is used again.
struct Slot {
  // Null marks a free slot, which font_create may fill again.
  std::unique_ptr<FontBlock> block;
  uint16_t generation = 1;
};
std::vector<Slot> g_slots;
FontHandle g_current = 0;

// Beyond this a glyph is of no use on any page and costly to draw.
constexpr int32_t kMaxPixelHeight = 8192;

Slot* slot_of(FontHandle h) {
  const uint32_t index = (h & 0xFFFF) - 1;
  if ((h & 0xFFFF) == 0 || index >= g_slots.size()) return nullptr;
  Slot& s = g_slots[index];
  return s.block && s.generation == (h >> 16) ? &s : nullptr;
}

// Latin-1, or no encoding field at all.
bool encoding_known(const char* font_string) {
  // A missing or empty field counts as known, as does "Latin1" in either case.
  const char* e = font_field(font_string, 'E');
  const size_t n = font_field_length(e);
  return n == 0 || (n == 6 && strncasecmp(e, "Latin1", 6) == 0);
}

bool is_symbol_family(const char* font_string) {
  return strcasecmp(font_name_part(font_string, 1).c_str(), "Sidney") == 0;
}

}  // namespace

std::unique_ptr<HostFont> font_make_host(const LogFont& lf, int32_t stretch, bool symbol) {
  HostFontRequest r;
  r.face = lf.face;
  // The height may have either sign; a height of 0 still asks for one pixel.
  r.pixel_height = std::clamp<int32_t>(lf.height < 0 ? -lf.height : lf.height, 1, kMaxPixelHeight);
  r.stretch = std::clamp<int32_t>(stretch, 1, 4000);
  r.weight = lf.weight > 0 ? lf.weight : 400;
  r.italic = lf.italic != 0;
  r.symbol = symbol;
  return host_font_create(r);
}

Err font_create(const char* font_string, int32_t x_size, int32_t y_size, int32_t, int32_t, FontHandle* handle_out) {
  *handle_out = 0;
  auto block = std::make_unique<FontBlock>();
  fontmap_logfont(font_string, false, y_size, &block->logfont, nullptr);
  // Rounded per cent of x over y: x 240 and y 192 give (24000 + 96) / 192 = 125. Equal sizes, or
  // one that is not positive, keep the default of 100.
  if (x_size != y_size && y_size > 0 && x_size > 0)
    block->stretch = static_cast<int32_t>(std::clamp<int64_t>((int64_t{x_size} * 100 + y_size / 2) / y_size, 1, 4000));
  block->symbol = is_symbol_family(font_string);
  if (encoding_known(font_string)) block->host = font_make_host(block->logfont, block->stretch, block->symbol);
  // Without a window system no face could be made, so that is reported before the face is blamed.
  if (!block->host && !window_system_present()) return window_system_missing("Drawing text");
  if (!block->host) return err_make(1, "FontMake:Font '%s' could not be created as '%s'", font_string, block->logfont.face);
  const OutputState& o = output_state();
  block->printer = o.printer && o.device && o.device->is_printer() ? 1 : 0;
  block->x_size = static_cast<uint16_t>(std::clamp<int32_t>(x_size, 0, 0xFFFF));
  block->y_size = static_cast<uint16_t>(std::clamp<int32_t>(y_size, 0, 0xFFFF));
  size_t index = 0;
  while (index < g_slots.size() && g_slots[index].block) ++index;
  if (index == g_slots.size()) {
    // The slot number + 1 has to fit the handle's low 16 bits, so 0xFFFF slots are the limit.
    if (index >= 0xFFFF) return err_make(1, "flex2");
    g_slots.emplace_back();
  }
  // The first slot in its first generation gives the handle 0x10001.
  Slot& s = g_slots[index];
  s.block = std::move(block);
  *handle_out = (static_cast<uint32_t>(s.generation) << 16) | static_cast<uint32_t>(index + 1);
  return Err();
}

Err font_delete(FontHandle h) {
  Slot* s = slot_of(h);
  if (!s) return err_make(1, "FontDel:Error deleting font &%x", h);
  if (g_current == h) g_current = 0;
  s->block.reset();
  // Generation 0 is skipped on wrapping, so the upper half of a handle is never 0.
  if (++s->generation == 0) s->generation = 1;
  return Err();
}

void font_setcurrent(FontHandle h) { g_current = h; }
FontHandle font_current() { return g_current; }

// The slot owns the block on the heap: the pointer survives growth of the table but not
// font_delete.
const FontBlock* font_block(FontHandle h) {
  Slot* s = slot_of(h);
  return s ? s->block.get() : nullptr;
}
