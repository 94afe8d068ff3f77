#include "desktop/core/dialog_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "desktop/core/icon_data.h"
#include "desktop/core/icon_filter.h"
#include "desktop/core/wimp_blocks.h"
#include "platform/window_system.h"

namespace {

struct DialogResource {
  const uint8_t* block;
  int32_t scroll_x, scroll_y;  // pixels
  bool scaled;
  char name[20];  // "IDD_" + up to 12 characters + terminator
};

std::vector<DialogResource>& registry() {
  static std::vector<DialogResource> r;
  return r;
}

// Windows drawn to their own measure, never scaled.  A name that is part of
// one of these counts too, as a search of this list finds it.
const char kUnscaled[] =
    "IDD_LEFTRULER IDD_SLIDERS IDD_TOOLBAR IDD_TOOLBOX IDD_TOOLBOXGR IDD_TOOLBOXGRJ IDD_TOOLDATA "
    "IDD_TOOLFIND IDD_TOOLSORT IDD_TOOLSQL IDD_TOOLTABLES IDD_TOOLUPDATE IDD_TOPRULER IDD_VIEWBASE "
    "IDD_VIEWER";

struct Scale {
  bool fixed = false;     // set by a test
  bool measured = false;  // measured from the host
  bool known = false;
  int32_t x = 1024, y = 1024;
};

Scale& scale() {
  static Scale s;
  return s;
}

int32_t scale_coordinate(int32_t c, int32_t s) {
  const int64_t half = c / 2;  // truncates towards zero
  return static_cast<int32_t>(half * s / 1024);
}

void scale_box(uint8_t* at, int32_t sx, int32_t sy) {
  for (int k = 0; k < 4; ++k)
    wimp::set_word(at, 4 * static_cast<size_t>(k), scale_coordinate(wimp::word(at, 4 * static_cast<size_t>(k)), k % 2 ? sy : sx));
}

// A radio or tick box is shown as a control that needs its fixed-size
// mark besides its label; the boxes, scaled by the font's average letter,
// can be too narrow for both and cut the label.  Each is widened to what
// its label needs as far as the room allows: up to the nearest icon to
// its right in its row, inside a group frame around it, and inside the
// work area.
void fit_option_labels(uint8_t* block) {
  const int32_t count = wimp::icon_count(block);
  const int32_t extent_right = wimp::word(block, wimp::kExtent + 8);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* icon = wimp::icon(block, i);
    if (!icon_is_option(icon)) continue;
    const int32_t x0 = wimp::word(icon, 0), y0 = wimp::word(icon, 4), x1 = wimp::word(icon, 8), y1 = wimp::word(icon, 12);
    const char* label = icon_text_or_copy(wimp::uword(icon, wimp::kIconFlags), icon + wimp::kIconData);
    int32_t right = x0 + 2 * window_system_radio_width(label);  // two units a pixel
    if (right <= x1) continue;
    right = std::min(right, extent_right);
    for (int32_t j = 0; j < count; ++j) {
      if (j == i) continue;
      const uint8_t* other = wimp::icon(block, j);
      const int32_t ox0 = wimp::word(other, 0), oy0 = wimp::word(other, 4), ox1 = wimp::word(other, 8),
                    oy1 = wimp::word(other, 12);
      if (ox1 <= ox0 || oy1 <= oy0 || oy1 <= y0 || oy0 >= y1) continue;  // deleted, or not in the row
      if (ox0 >= x1) right = std::min(right, ox0);                     // the next icon along
      else if (ox0 <= x0 && ox1 >= x1 && oy0 <= y0 && oy1 >= y1) right = std::min(right, ox1);  // a frame around
    }
    if (right > x1) wimp::set_word(icon, 8, right);
  }
}

DialogResource* find(const uint8_t* block) {
  for (DialogResource& r : registry())
    if (r.block == block) return &r;
  return nullptr;
}

}  // namespace

bool dialog_registry_scale(int32_t* x, int32_t* y) {
  Scale& s = scale();
  if (!s.fixed && !s.measured) {
    int32_t mx, my;
    if (window_system_dialog_units(&mx, &my)) {
      s.measured = s.known = true;
      s.x = mx;
      s.y = my;
    }
  }
  *x = s.x;
  *y = s.y;
  return s.known;
}

void dialog_registry_set_scale(int32_t x, int32_t y) {
  Scale& s = scale();
  s = Scale();
  if (x > 0 && y > 0) {
    s.fixed = s.known = true;
    s.x = x;
    s.y = y;
  }
}

namespace {

Err register_block(uint8_t* block, const char* name, bool scale_now) {
  DialogResource entry{};
  entry.block = block;
  std::memcpy(entry.name, "IDD_", 4);
  size_t n = 0;
  while (n < 12 && static_cast<unsigned char>(name[n]) >= 32) {
    entry.name[4 + n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
    ++n;
  }
  entry.name[4 + n] = '\0';
  entry.scaled = std::strstr(kUnscaled, entry.name) == nullptr;

  int32_t sx, sy;
  if (scale_now && entry.scaled && dialog_registry_scale(&sx, &sy)) {
    scale_box(block + wimp::kVisible, sx, sy);
    wimp::set_word(block, wimp::kScrollX, scale_coordinate(wimp::word(block, wimp::kScrollX), sx));
    wimp::set_word(block, wimp::kScrollY, scale_coordinate(wimp::word(block, wimp::kScrollY), sy));
    scale_box(block + wimp::kExtent, sx, sy);
    for (int32_t i = 0; i < wimp::icon_count(block); ++i) scale_box(wimp::icon(block, i), sx, sy);
    fit_option_labels(block);
  }
  // Computed in 64 bits: a damaged block can hold any coordinates.
  entry.scroll_x = static_cast<int32_t>(
      (static_cast<int64_t>(wimp::word(block, wimp::kScrollX)) - wimp::word(block, wimp::kExtent)) >> 1);
  entry.scroll_y = static_cast<int32_t>(
      (static_cast<int64_t>(wimp::word(block, wimp::kExtent + 12)) - wimp::word(block, wimp::kScrollY)) >> 1);

  if (DialogResource* old = find(block)) {
    *old = entry;
    return Err();
  }
  try {
    registry().push_back(entry);
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  return Err();
}

}  // namespace

Err dialog_registry_add(uint8_t* block, const char* name) { return register_block(block, name, true); }

int32_t dialog_registry_length(const uint8_t* block, int32_t units, bool down) {
  const DialogResource* r = find(block);
  int32_t sx, sy;
  if (!r || !r->scaled || !dialog_registry_scale(&sx, &sy)) return units;
  return scale_coordinate(units, down ? sy : sx);
}

Err dialog_registry_add_scaled(uint8_t* block, const char* name) { return register_block(block, name, false); }

const char* dialog_registry_find(const uint8_t* block, int32_t* scroll_x, int32_t* scroll_y, bool* scaled) {
  const DialogResource* r = find(block);
  if (r == nullptr) return nullptr;
  if (scroll_x) *scroll_x = r->scroll_x;
  if (scroll_y) *scroll_y = r->scroll_y;
  if (scaled) *scaled = r->scaled;
  return r->name;
}

void dialog_registry_move(const uint8_t* from, uint8_t* to) {
  if (from == to) return;
  dialog_registry_remove(to);
  if (DialogResource* r = find(from)) r->block = to;
}

void dialog_registry_copy(const uint8_t* from, uint8_t* to) {
  if (from == to) return;
  dialog_registry_remove(to);
  const DialogResource* r = find(from);
  if (!r) return;
  DialogResource entry = *r;
  entry.block = to;
  try {
    registry().push_back(entry);
  } catch (const std::bad_alloc&) {
    // Without memory the copy is made as an unnamed window.
  }
}

void dialog_registry_remove(const uint8_t* block) {
  std::vector<DialogResource>& r = registry();
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].block == block) {
      r.erase(r.begin() + static_cast<long>(i));
      return;
    }
  }
}
