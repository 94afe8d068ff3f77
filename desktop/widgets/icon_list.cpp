/*
 * Shows the entries of a menu block as icons of a window, one icon per cell, and lets them be
 * clicked, dragged over and edited. Cell n is icon first_icon + n in row n / columns, and
 * make_cell holds to that by deleting an icon and adding it again under the same number. Rows flow
 * from iconlist_set_rows through iconlist_rebuild to the cells, and events from list_handler to
 * the owner's callback. The icons point into the owner's text, which must outlive them. The single
 * edit in progress lives in edit_buffer, and its text goes to the callback, not into the rows.
 */
#include "desktop/widgets/icon_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "platform/screen.h"

namespace {

namespace mb = menublock;

constexpr uint32_t kItemThirdStyle = 1u << 8;
// The icon flag bits that come from the menu entry; make_cell strips them from the template first.
constexpr uint32_t kEntryBits = wimp::kIconSelected | wimp::kIconShaded;
constexpr int32_t kKeyEscape = 27, kKeyReturn = 13, kKeyTab = 0x18A, kKeyShiftTab = 0x19A, kKeyDown = 0x18E,
                  kKeyUp = 0x18F, kKeyCtrlDown = 0x1AE, kKeyCtrlUp = 0x1AF;

// Template icon t; a template without the third-style or editing cell
// uses the plain one.
const uint8_t* template_icon(const IconList* l, int t) {
  if (t >= 2 && t <= 3 && l->template_base + t >= wimp::icon_count(l->templ)) t = 0;
  return wimp::icon(l->templ, l->template_base + t);
}
int32_t t0_y1(const IconList* l) { return wimp::word(template_icon(l, 0), 12); }

// The menu entry of row r, or null past the one marked last.
uint8_t* entry(const IconList* l, int32_t row) {
  // Walks from the header on each call, so the cost grows with the row number. The entry marked
  // last is itself returned; only rows after it give null.
  if (!l->rows || row < 0) return nullptr;
  uint8_t* item = const_cast<uint8_t*>(l->rows) + mb::kHeaderSize;
  for (int32_t r = 0; r < row; ++r, item += mb::kItemSize)
    if (get_le32(item + mb::kItemFlags) & mb::kLast) return nullptr;
  return item;
}

// The row's text and the bytes it may span: the indirected text (its word
// resolved) or the 12 inline bytes.
const char* entry_text(const uint8_t* item, size_t* room) {
  if (get_le32(item + mb::kItemIconFlags) & mb::kIconIndirected)
    return addr32_resolve(get_le32(item + mb::kItemData), room);
  *room = 12;
  return reinterpret_cast<const char*>(item + mb::kItemData);
}

// Column c of a row text: after c tabs; the terminator when the row has
// fewer fields.  `rest`: the length of the text from there.
const char* column_text(const char* text, size_t room, int c, size_t* rest) {
  // A tab is below 32 like a terminator, so it is tested for first. In "ab<tab>cd", column 1 skips
  // to index 3 with rest 2; column 0 starts at 0 and its rest of 2 stops before the tab.
  size_t i = 0;
  for (int tabs = 0; tabs < c;) {
    if (i >= room || static_cast<unsigned char>(text[i]) < 32) {
      if (i < room && text[i] == '\t') {
        ++tabs;
        ++i;
        continue;
      }
      break;
    }
    ++i;
  }
  size_t n = i;
  while (n < room && static_cast<unsigned char>(text[n]) >= 32) ++n;
  // A row with fewer fields: the column starts at the row's own end.
  *rest = n - i;
  // Text that fills its room without a terminator can leave i equal to room; the pointer is then
  // held at the last byte, with rest 0.
  return text + std::min(i, room ? room - 1 : 0);
}

// The box is read from the icon itself, so this has to run while the icon still exists.
Err redraw_icon(const IconList* l, int32_t icon) {
  uint8_t block[wimp::kIconSize];
  QB_TRY(wimp_get_icon_state(l->window, icon, block));
  const int32_t box[4] = {wimp::word(block, 0), wimp::word(block, 4), wimp::word(block, 8), wimp::word(block, 12)};
  return wimp_force_redraw(l->window, box);
}

// Makes cell n (n = cell_count: the new entry cell).
Err make_cell(IconList* l, int32_t n, bool editing, bool writable) {
  const int32_t icon = l->first_icon + n;
  QB_TRY(wimp_delete_icon(l->window, icon));
  if (l->edit_icon == icon) l->edit_icon = -1;
  // Past the last cell there is nothing to show, so a call without editing just deletes the icon.
  if (!editing && n >= l->cell_count) return Err();
  const int32_t row = n / l->columns, column = n % l->columns;
  const uint8_t* item = n < l->cell_count ? entry(l, row) : nullptr;
  const uint32_t item_flags = item ? get_le32(item + mb::kItemFlags) : 0;
  const uint32_t entry_bits = item ? get_le32(item + mb::kItemIconFlags) & kEntryBits : 0;
  int t = 0;
  // Later columns have one template each: column 1 uses icon 4, column 2 icon 5. Only column 0
  // varies with editing and the entry's flags, where the third style wins over a tick.
  if (column > 0)
    t = 3 + column;
  else if (editing)
    t = writable ? 3 : 0;
  else
    t = (item_flags & kItemThirdStyle) ? 2 : (item_flags & mb::kTicked) ? 1 : 0;
  const uint8_t* from = template_icon(l, t);
  uint8_t cell[wimp::kIconSize];
  std::memcpy(cell, from, sizeof cell);
  uint32_t flags = (get_le32(from + wimp::kIconFlags) & ~kEntryBits) | wimp::kIconText | wimp::kIconIndirected;
  // Selection and shading show on the first cell of a row only, which is also the one
  // iconlist_set_item changes.
  if (column == 0 && !editing) flags |= entry_bits;
  if (l->flags & kListFullWidth) {
    const int32_t visible = wimp::word(l->templ, 8) - wimp::word(l->templ, 0);
    wimp::set_word(cell, 8, wimp::word(cell, 0) + visible);
  }
  if (flags & wimp::kIconShaded) flags &= 0x22FFFFFFu;
  put_le32(cell + wimp::kIconFlags, flags);
  // Only an indirected template icon has a second data word to take over; in a plain one those
  // bytes belong to its inline text.
  const bool template_indirected = get_le32(from + wimp::kIconFlags) & wimp::kIconIndirected;
  put_le32(cell + wimp::kIconData + 4, template_indirected ? get_le32(from + wimp::kIconData + 4) : 0);
  if (editing) {
    put_le32(cell + wimp::kIconData, addr32_make(l->edit_region, 0));
    // The size counts the terminator: with 3 columns it is 85, and iconlist_start_edit copies at
    // most 84 characters.
    put_le32(cell + wimp::kIconData + 8, 256 / l->columns);
  } else {
    size_t room = 0, rest = 0;
    const char* text = item ? entry_text(item, &room) : nullptr;
    const char* start = text && room ? column_text(text, room, column, &rest) : nullptr;
    put_le32(cell + wimp::kIconData, start ? addr32_find(start) : 0);
    put_le32(cell + wimp::kIconData + 8, static_cast<uint32_t>(rest + 1));
  }
  // Only the top edge follows the row, and the height stays that of the chosen template icon. With
  // the first top at -4 and a pitch of 44, row 2 has its top at -92.
  const int32_t y1 = t0_y1(l) - row * iconlist_pitch(l);
  wimp::set_word(cell, 12, y1);
  wimp::set_word(cell, 4, y1 - (wimp::word(from, 12) - wimp::word(from, 4)));
  int32_t got = -1;
  QB_TRY(wimp_add_icon_def(l->window, cell, &got));
  // Every lookup relies on icon = first_icon + n, so another number is an error and not something
  // to adapt to.
  if (got != icon) return err_make(1, "BadIcon (%d but should be %d)", got, icon);
  if (editing) l->edit_icon = got;
  return Err();
}

// Cell n again as it is (n < 0: the new entry cell), an edit kept.
Err refresh_cell(IconList* l, int32_t n) {
  if (n < 0) n = l->cell_count;
  if (l->edit_icon == l->first_icon + n) {
    // Remaking the cell sets edit_icon to -1, and the second make_cell sets it again. edit_buffer
    // is not touched in between, so what was typed survives.
    QB_TRY(make_cell(l, n, false, false));
    QB_TRY(redraw_icon(l, l->first_icon + n));
    return make_cell(l, n, true, true);
  }
  return make_cell(l, n, false, false);
}

Err report(IconList* l, int32_t cell, const int32_t* block) {
  return l->proc ? l->proc(l, l->handle, cell, nullptr, block, 0) : Err();
}

Err open_at(WindowOpen* open) { return wimp_open_window(open); }

void end_drag(IconList* l) {
  // A drag can end through a null event, the drag box event or iconlist_delete. The flag makes the
  // later calls do nothing, so null events are released once for each claim.
  if (!(l->flags & kListDragging)) return;
  l->flags &= static_cast<uint8_t>(~kListDragging);
  wind_release_null_events();
}

// While dragging: the row under the pointer, scrolling by whole rows when
// the pointer is above or below the list.
Err drag_step(IconList* l) {
  int32_t ptr[5];
  QB_TRY(wimp_get_pointer_info(ptr));
  if (ptr[2] == 0) {
    end_drag(l);
    return Err();
  }
  // The callback gets this block as if it were a click, with 0x40 as the buttons.
  ptr[2] = 0x40;
  WindowState s;
  QB_TRY(wimp_get_window_state(l->window, &s));
  WindowOpen open{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y,
                  s.behind};
  // A pointer beside the list but level with it gives d = 0: nothing scrolls and the row at that
  // height is still reported.
  if (ptr[3] != l->window) {
    const int32_t pitch = iconlist_pitch(l), top = t0_y1(l);
    const int32_t y0 = s.visible[1], y1 = s.visible[3];
    int32_t d = 0;
    if (ptr[1] > y1) {
      d = ptr[1] - y1;
      ptr[1] = y1 - 12;
    }
    if (ptr[1] < y0) {
      d = ptr[1] - y0;
      ptr[1] = y0 + 12;
    }
    if (d > 0) {
      // Rounds so that a row's top meets the upper edge. With top 0, pitch 40, scroll -100 and the
      // pointer 30 above, t is 70, rounded down to 40, and the new scroll is -40.
      const int64_t t = int64_t{top} - (int64_t{s.scroll_y} + d);
      open.scroll_y = static_cast<int32_t>(top - (t - t % pitch));
    } else if (d < 0) {
      // The same for the lower edge, rounded up to a row's bottom. With the pointer 30 below a
      // list 200 high, t is 330 + 39 = 369, rounded to 360, and the scroll becomes -160, which
      // puts the lower edge at -360.
      const int64_t t = int64_t{top} - (int64_t{s.scroll_y} + d + y0 - y1) + pitch - 1;
      open.scroll_y = static_cast<int32_t>(top - (t - t % pitch) - y0 + y1);
    }
    QB_TRY(open_at(&open));
  }
  // Uses `open` and not `s`, since the scroll may just have changed.
  return report(l, iconlist_row_at(l, ptr[1] - (open.visible[3] - open.scroll_y)), ptr);
}

Err start_drag(IconList* l, const int32_t* mouse) {
  const int32_t block[10] = {l->window,        7,  mouse[0], mouse[1], mouse[0], mouse[1], -100, -100,
                             screen_width_os() + 100, screen_height_os() + 100};
  // The bounds reach 100 units past the screen on each side. The flag and the claim follow only if
  // the drag starts, so a refused one leaves nothing to release.
  QB_TRY(wimp_drag_box(block));
  l->flags |= kListDragging;
  wind_set_drag_owner(l->window);
  wind_claim_null_events();
  return Err();
}

Err on_key(IconList* l, WimpEvent* e, int* claimed) {
  // The key counts only if the caret is in one of this list's cells and an edit is in progress.
  if (e->word[1] != l->window || e->word[2] < l->first_icon || l->edit_icon < l->first_icon) return Err();
  const int32_t cell = l->edit_icon - l->first_icon, column = cell % l->columns;
  const int32_t* caret = e->word + 1;
  switch (e->word[7]) {
    case kKeyEscape:
      *claimed = 1;
      return iconlist_end_edit(l, 0, 0);
    case kKeyReturn:
    case kKeyTab:
      *claimed = 1;
      return iconlist_move_edit(l, 1, nullptr);
    case kKeyShiftTab:
      *claimed = 1;
      return iconlist_move_edit(l, -1, nullptr);
    case kKeyDown:
      *claimed = 1;
      return iconlist_move_edit(l, l->columns, caret);
    case kKeyUp:
      *claimed = 1;
      return iconlist_move_edit(l, -l->columns, caret);
    case kKeyCtrlDown:
      *claimed = 1;
      // Lands on cell_count, the new entry cell, whatever the column.
      return iconlist_move_edit(l, l->cell_count - cell, caret);
    case kKeyCtrlUp:
      *claimed = 1;
      // Lands on the same column of the first row: with 3 columns, cell 7 is in column 1 and moves
      // by -6 to cell 1.
      return iconlist_move_edit(l, -(cell - column), caret);
    default:
      return Err();
  }
}

Err on_scroll(IconList* l, WimpEvent* e, int* claimed) {
  WindowOpen open;
  std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
  if (open.handle != l->window) return Err();
  *claimed = 1;
  const int32_t direction = e->word[10];
  if (direction == 1 || direction == -1) {
    const int32_t rows = (l->cell_count + l->columns - 1) / l->columns;
    const int32_t selected = iconlist_first_selected(l);
    // A single step moves the selection and not the view: direction 1 goes to the row above. With
    // nothing selected, down starts at the first row and up at the last. The row is only reported;
    // marking it is left to the callback.
    const int32_t row = selected >= 0 ? selected - direction : (direction < 0 ? 0 : rows - 1);
    const int32_t cell = row * l->columns;
    if (row >= 0 && cell < l->cell_count) return report(l, cell, nullptr);
    return Err();
  }
  const int32_t height = open.visible[3] - open.visible[1];
  open.scroll_y += direction >= 0 ? height : -height;
  return open_at(&open);
}

Err list_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* l = static_cast<IconList*>(handle);
  switch (e->word[0]) {
    case wimp::kNull:
      return (l->flags & kListDragging) ? drag_step(l) : Err();
    case wimp::kOpenWindow: {
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      if (open.handle != l->window) return Err();
      *claimed = 1;
      return open_at(&open);
    }
    case wimp::kMouseClick: {
      if (e->word[4] != l->window) return Err();
      *claimed = 1;
      const int32_t icon = e->word[5];
      const int32_t cell = icon < l->first_icon ? -1 : icon - l->first_icon;
      // Runs before the drag test, which reads the list record again, so the callback must not
      // free that record.
      QB_TRY(report(l, cell, e->word + 1));
      const int32_t buttons = e->word[3];
      if (!(l->flags & kListDragging) && (l->flags & kListDragSelect) && (buttons == 0x40 || buttons == 0x10))
        return start_drag(l, e->word + 1);
      return Err();
    }
    case wimp::kUserDragBox:
      // Left unclaimed when this list is not dragging, since the drag may be another window's.
      if (!(l->flags & kListDragging)) return Err();
      end_drag(l);
      *claimed = 1;
      return Err();
    case wimp::kKeyPressed:
      return on_key(l, e, claimed);
    case wimp::kScrollRequest:
      return on_scroll(l, e, claimed);
    default:
      return Err();
  }
}

}  // namespace

// The distance between the tops of the first two template icons: -4 and -48 give 44.
int32_t iconlist_pitch(const IconList* l) { return t0_y1(l) - wimp::word(template_icon(l, 1), 12); }

Err iconlist_create(IconList* l, WindowHandle parent, int32_t parent_icon, const uint8_t* templ, WindowHandle window,
                    IconListProc proc, void* handle, const uint8_t* rows, uint32_t packed) {
  l->templ = templ;
  l->parent_window = parent;
  l->window = 0;
  l->edit_icon = -1;
  l->edit_flag = 0;
  l->rows = rows;
  l->cell_count = 0;
  // Four bytes from the lowest up: flags, columns (0 counts as 1), template base, first icon.
  l->flags = static_cast<uint8_t>(packed);
  l->columns = std::max<uint8_t>(1, static_cast<uint8_t>(packed >> 8));
  l->template_base = static_cast<uint8_t>(packed >> 16);
  l->first_icon = static_cast<uint8_t>(packed >> 24);
  l->proc = proc;
  l->handle = handle;
  l->edit_buffer[0] = '\0';
  // Column c uses template icon 3 + c, so 3 columns need icons up to 5, six in all after the base.
  // A single column needs just the two that give the pitch.
  const int32_t needed = l->columns > 1 ? l->template_base + 3 + l->columns : l->template_base + 2;
  if (wimp::icon_count(templ) < needed) return err_make(1, "ListTempl");
  // iconlist_row_at and drag_step divide by the pitch, so zero must not get through.
  if (iconlist_pitch(l) <= 0) return err_make(1, "ListPitch");
  if (wimp::uword(templ, wimp::kFlags) & wimp::kWindowVScroll) l->flags |= kListVScroll;
  uint8_t icon[wimp::kIconSize];
  QB_TRY(wimp_get_icon_state(parent, parent_icon, icon));
  for (int i = 0; i < 4; ++i) l->box[i] = wimp::word(icon, static_cast<size_t>(4 * i));

  if (window) {
    l->window = window;
    for (int32_t i = wimp::icon_count(window_definition(window)) - 1; i >= l->first_icon; --i)
      QB_TRY(wimp_delete_icon(window, i));
  } else {
    // The cell templates must not become icons of the window.
    std::vector<uint8_t> block(templ, templ + wimp::window_size(std::min<int32_t>(wimp::icon_count(templ),
                                                                                   l->first_icon)));
    wimp::set_word(block.data(), wimp::kIconCount, std::min<int32_t>(wimp::icon_count(templ), l->first_icon));
    QB_TRY(wimp_create_window(block.data(), &l->window));
  }
  Err e = addr32_region_add(l->edit_buffer, sizeof l->edit_buffer, &l->edit_region);
  if (!e) e = wind_register_event_handler(l->window, nullptr, nullptr, list_handler, l);
  if (!e) e = iconlist_rebuild(l, 0);
  // Only a window made here is deleted on failure; one passed in stays with the caller, and
  // l->window still names it.
  if (e && !window) {
    wind_delete_window(l->window).ignore();
    l->window = 0;
  }
  if (e && l->edit_region) {
    addr32_region_remove(l->edit_region);
    l->edit_region = 0;
  }
  return e;
}

Err iconlist_delete(IconList* l, Err pending) {
  end_drag(l);
  if (l->window) {
    Err e = wind_delete_window(l->window);
    // An error already pending wins over one met here, but the window and the edit region are
    // given up either way.
    if (!pending) pending = e;
    l->window = 0;
  }
  if (l->edit_region) addr32_region_remove(l->edit_region);
  l->edit_region = 0;
  return pending;
}

Err iconlist_set_rows(IconList* l, const uint8_t* rows, int32_t from, int32_t shift) {
  l->rows = rows;
  // The old count lets the rebuild delete icons left over when there are fewer rows now.
  QB_TRY(iconlist_rebuild(l, l->cell_count));
  int32_t box[4];
  if (shift != 0 && from >= 0) {
    // Everything from that row down moved: draw it again.
    iconlist_row_box(l, from, l->cell_count + 2 * l->columns, box);
    // Reaches at least to the bottom of the list's box, so rows that vanished from the end are
    // painted over as well.
    box[1] = std::min(box[1], -(l->box[3] - l->box[1]));
    return wimp_force_redraw(l->window, box);
  }
  if (from < 0) return wimp_force_redraw(l->window, nullptr);
  iconlist_row_box(l, from, from + l->columns, box);
  return wimp_force_redraw(l->window, box);
}

Err iconlist_rebuild(IconList* l, int32_t old_count) {
  int32_t cell = 0;
  l->cell_count = 0;
  for (int32_t row = 0; entry(l, row); ++row) {
    for (int32_t c = 0; c < l->columns; ++c, ++cell) {
      // Must be raised before make_cell, which would take a cell at or beyond cell_count as one to
      // delete only.
      l->cell_count = cell + 1;
      QB_TRY(make_cell(l, cell, false, false));
    }
    if (get_le32(entry(l, row) + mb::kItemFlags) & mb::kLast) break;
  }
  for (int32_t n = l->cell_count; n < old_count; ++n) QB_TRY(wimp_delete_icon(l->window, l->first_icon + n));
  // make_cell has already dropped an edit in any cell it remade, so what remains is an edit beyond
  // the new cells. It is removed without a callback and its text is lost.
  if (l->edit_icon >= 0) {
    QB_TRY(wimp_delete_icon(l->window, l->edit_icon));
    l->edit_icon = -1;
  }
  return iconlist_set_extent(l, nullptr);
}

Err iconlist_set_extent(IconList* l, const int32_t* box) {
  if (box) std::copy(box, box + 4, l->box);
  const int32_t shown = l->cell_count + ((l->flags & kListNewRow) ? l->columns : 0);
  int32_t extent[4];
  iconlist_row_box(l, 0, shown, extent);
  // The work area is never shallower than the list's box: three rows of 40 in a box 200 high give
  // a bottom of -200, not -120.
  extent[1] = std::min(extent[1], -(l->box[3] - l->box[1]));
  return wimp_set_extent(l->window, extent);
}

void iconlist_row_box(const IconList* l, int32_t from, int32_t to, int32_t box[4]) {
  const int64_t pitch = iconlist_pitch(l);
  box[0] = 0;
  box[2] = l->box[2] - l->box[0];
  // from and to are cells, with to not included. With 3 columns, top -4 and pitch 44, cells 3 to 9
  // span -48 down to -136.
  box[3] = static_cast<int32_t>(t0_y1(l) - (from / l->columns) * pitch);
  box[1] = static_cast<int32_t>(t0_y1(l) - (to / l->columns) * pitch);
}

bool iconlist_get_item(const IconList* l, int32_t cell, uint32_t* item_flags, uint32_t* icon_flags) {
  const uint8_t* item = cell >= 0 && cell < l->cell_count ? entry(l, cell / l->columns) : nullptr;
  if (!item) return false;
  *item_flags = get_le32(item + mb::kItemFlags);
  *icon_flags = get_le32(item + mb::kItemIconFlags);
  return true;
}

Err iconlist_set_item(IconList* l, int32_t cell, uint32_t item_flags, uint32_t icon_flags) {
  if (cell < 0 || cell >= l->cell_count) return Err();
  uint8_t* item = entry(l, cell / l->columns);
  if (!item) return Err();
  const uint32_t old_item = get_le32(item + mb::kItemFlags), old_icon = get_le32(item + mb::kItemIconFlags);
  // The end mark is kept from the old entry whatever the caller passes, because entry() relies on
  // it to stop.
  item_flags = (item_flags & ~mb::kLast) | (old_item & mb::kLast);
  if (item_flags == old_item && icon_flags == old_icon) return Err();
  put_le32(item + mb::kItemFlags, item_flags);
  put_le32(item + mb::kItemIconFlags, icon_flags);
  const int32_t first = cell - cell % l->columns;
  // Item flags choose the template icon, so the cell has to be made again; a change of selection
  // or shading needs only the icon state below. The entry is written first because make_cell reads
  // it.
  if (item_flags != old_item) QB_TRY(refresh_cell(l, first));
  return wimp_set_icon_state(l->window, l->first_icon + first, icon_flags & kEntryBits, kEntryBits);
}

int32_t iconlist_row_at(const IconList* l, int32_t y) {
  const int64_t down = int64_t{t0_y1(l)} - y;
  if (down < 0) return -1;
  // The result is the first cell of the row, not the row number: with 3 columns, top -4 and pitch
  // 44, y = -100 is 96 down, row 2, cell 6.
  const int64_t cell = down / iconlist_pitch(l) * l->columns;
  return cell < l->cell_count ? static_cast<int32_t>(cell) : -1;
}

int32_t iconlist_first_selected(const IconList* l) {
  for (int32_t row = 0; row * l->columns < l->cell_count; ++row) {
    const uint8_t* item = entry(l, row);
    if (!item) break;
    // Returns a row, which callers multiply by the columns to get a cell.
    if (get_le32(item + mb::kItemIconFlags) & wimp::kIconSelected) return row;
  }
  return -1;
}

Err iconlist_start_edit(IconList* l, int32_t cell, const int32_t* position, int flag) {
  if (cell >= l->cell_count || cell < 0) cell = l->cell_count;
  const int32_t icon = l->first_icon + cell;
  const bool same = l->edit_icon == icon;
  if (l->edit_icon >= l->first_icon && !same) {
    QB_TRY(iconlist_end_edit(l, 1, l->edit_flag));
    // Ending the edit cleared edit_icon, so if it is set again the callback has started an edit of
    // its own, and that one is left in place.
    if (l->edit_icon >= l->first_icon) return Err();
  }
  if (!same) {
    const size_t most = 256 / l->columns - 1;
    l->edit_buffer[0] = '\0';
    uint8_t block[wimp::kIconSize];
    if (cell < l->cell_count && !wimp_get_icon_state(l->window, icon, block) &&
        !(get_le32(block + wimp::kIconFlags) & wimp::kIconDeleted)) {
      size_t room = 0;
      const char* text = addr32_resolve(get_le32(block + wimp::kIconData), &room);
      // The buffer was emptied just above, so a cell already showing it has no text left to copy.
      if (text == l->edit_buffer) return err_make(1, "BadScrollBuffer");
      size_t n = 0;
      while (text && n < most && n < room && static_cast<unsigned char>(text[n]) >= 32) ++n;
      if (text) std::memcpy(l->edit_buffer, text, n);
      l->edit_buffer[n] = '\0';
    }
    QB_TRY(make_cell(l, cell, true, true));
  }
  l->edit_flag = flag;
  if (position) {
    WindowState s;
    QB_TRY(wimp_get_window_state(l->window, &s));
    // The position is a screen point; taking off the work area's origin gives the work-area point.
    return wimp_set_caret_position(l->window, icon, position[0] - (s.visible[0] - s.scroll_x),
                                   position[1] - (s.visible[3] - s.scroll_y), -1, -1);
  }
  return wimp_set_caret_position(l->window, icon, 0x10000000, 0, -1, -1);
}

Err iconlist_end_edit(IconList* l, int commit, int flag) {
  const int32_t icon = l->edit_icon;
  // Cleared before anything else, so the callback may start a new edit and a nested call finds
  // nothing to end.
  l->edit_icon = -1;
  if (icon < l->first_icon) return Err();
  QB_TRY(wimp_set_caret_position(l->window, -1, 0, 0, 0x2000000, -1));
  const int32_t cell = icon - l->first_icon;
  const bool new_entry = cell >= l->cell_count;
  if (commit) {
    // Comes before make_cell, which for a new entry deletes the icon whose box is needed here.
    QB_TRY(redraw_icon(l, icon));
    QB_TRY(make_cell(l, cell, false, false));
    // The rows still hold the old text; the owner has to store the new one. A new entry is
    // reported as cell -1.
    return l->proc ? l->proc(l, l->handle, new_entry ? -1 : cell, l->edit_buffer, nullptr, flag != 0) : Err();
  }
  if (!new_entry) {
    QB_TRY(make_cell(l, cell, false, false));
    return redraw_icon(l, icon);
  }
  QB_TRY(redraw_icon(l, icon));
  QB_TRY(wimp_set_icon_state(l->window, icon, 0, 0xFFFFFFFFu & ~wimp::kIconDeleted));
  return wimp_delete_icon(l->window, icon);
}

Err iconlist_move_edit(IconList* l, int32_t delta, const int32_t* caret) {
  if (l->edit_icon < l->first_icon) return Err();
  int32_t target = l->edit_icon - l->first_icon + delta;
  if (target < 0) return Err();
  // The target was worked out first because this clears edit_icon. The clamp comes after, since
  // the callback may have added rows and raised cell_count.
  if (!caret) QB_TRY(iconlist_end_edit(l, 1, l->edit_flag));
  if (target > l->cell_count) target = l->cell_count;
  if (caret) {
    WindowState s;
    QB_TRY(wimp_get_window_state(l->window, &s));
    // Turns the caret's work-area offsets into a screen point, which iconlist_start_edit turns
    // back. With the left edge at 100 and no scroll, an offset of 40 becomes 140.
    const int32_t at[2] = {s.visible[0] - s.scroll_x + caret[2], s.visible[3] - s.scroll_y + caret[3]};
    return iconlist_start_edit(l, target, at, 1);
  }
  return iconlist_start_edit(l, target, nullptr, 1);
}
