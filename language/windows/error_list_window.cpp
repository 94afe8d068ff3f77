/*
 * Keeps one list of failed compilations, grouped into a section for each kind of source, and shows
 * it in a scrolling window with a pane along its top. Outcomes arrive through errlist_report: a
 * failure adds or updates an entry, a success removes the entry of the same item. Row positions
 * are not stored; drawing, clicks and partial redraws work them out afresh by walking the sections
 * in order. The windows exist only while the list needs them: a failure opens them, and losing the
 * last entry, or closing the window, frees both entries and windows. A double click passes a copy
 * of the entry's record to the opener.
 */
#include "language/windows/error_list_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/core/handlers.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "fields/field_desc.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "language/compiler/error_list.h"
#include "language/windows/script_editor.h"

namespace {

struct Entry {
  ErrorListRecord record;
  const FieldDesc* base = nullptr;  // kind 0: the base field at report time
};

// One section of the list. It owns its entries, which remove_entry and errlist_clear delete. A
// section is added only when there is a failure to put in it and is erased with its last entry, so
// no header stands without rows.
struct Source {
  int kind = 0;
  std::vector<Entry*> entries;
};

// The one list of the program.  Entries are heap records so that the
// selection can point at one while others come and go.
struct ErrorList {
  std::vector<Source> sources;
  // Null, or an entry still in the list: remove_entry and errlist_clear reset it whenever the
  // entry it points at is deleted.
  const Entry* selected = nullptr;
  WindowHandle window = 0, pane = 0;
  // The template copies the windows were made from. They are kept because the extent, the pane's
  // height and the inverting colours are read from them later.
  std::vector<uint8_t> window_block, pane_block;
  char text[256] = {};  // the text of the row icon being plotted
  uint32_t text_region = 0;
  ErrorSourceOpener opener = nullptr;
};

// Built on first use. errlist_report calls this before it registers errlist_clear with atexit, so
// at exit the clear runs before the list's own destructor.
ErrorList& list() {
  static ErrorList l;
  return l;
}

// The editor of a faulty formula (language/windows/script_editor.h).
Err open_source(const ErrorListRecord& record) { return texteditor_open_error(record); }

const uint8_t* row_template() { return template_find_block("Throwback"); }

int32_t icon_top(const uint8_t* templ, int i) { return wimp::word(wimp::icon(templ, i), 12); }

// Height of all the rows plus the gap above the first. With a top of -8, headers of 44 and entries
// of 88, one section of two entries needs 8 + 44 + 176 = 228.
int32_t content_height() {
  int32_t header = 0, entry = 0, top = 0;
  errlist_row_layout(&header, &entry, &top);
  int32_t h = -top;
  for (const Source& s : list().sources) h += header + entry * static_cast<int32_t>(s.entries.size());
  return h;
}

// A row of the list: the source, and the entry (-1 for its header row),
// with the row's top edge (work area).
struct Row {
  const Source* source = nullptr;
  int entry = -1;
  int32_t top = 0, bottom = 0;
};

// Visits the rows from top to bottom until `visit` returns false. Work area y runs downwards from
// 0 into negative numbers, so each row's bottom is below its top and is also the top of the next
// row.
template <typename Visit>
void for_each_row(Visit visit) {
  int32_t header = 0, entry = 0, y = 0;
  errlist_row_layout(&header, &entry, &y);
  for (const Source& s : list().sources) {
    if (!visit(Row{&s, -1, y, y - header})) return;
    y -= header;
    for (size_t i = 0; i < s.entries.size(); ++i) {
      if (!visit(Row{&s, static_cast<int>(i), y, y - entry})) return;
      y -= entry;
    }
  }
}

// Finds an entry's present place by comparing pointers. The answer holds only until the list
// changes, and `out` is left alone when the entry is not listed.
bool row_of(const Entry* e, Row* out) {
  bool found = false;
  for_each_row([&](const Row& r) {
    if (r.entry >= 0 && r.source->entries[static_cast<size_t>(r.entry)] == e) {
      *out = r;
      found = true;
    }
    return !found;
  });
  return found;
}

void force_redraw_rows(int32_t top, int32_t bottom) {
  if (!list().window) return;
  const int32_t box[4] = {0, bottom, 1 << 20, top};
  wimp_force_redraw(list().window, box).ignore();
}

// Accepts null, so that click can pass an old or new selection that does not exist.
void redraw_entry(const Entry* e) {
  Row r;
  if (e && row_of(e, &r)) force_redraw_rows(r.top, r.bottom);
}

// Rows from `top` down have moved: redraw them all.
void redraw_from(int32_t top) { force_redraw_rows(top, -(1 << 24)); }

// Fits the scrollable height to the rows, but never below the template's visible height, so that a
// short list does not shrink the window. With 228 of content and 400 visible, the extent goes down
// to -400.
void set_extent() {
  if (!list().window) return;
  const uint8_t* t = list().window_block.data();
  const int32_t visible_height = wimp::word(t, 12) - wimp::word(t, 4);
  const int32_t box[4] = {wimp::word(t, wimp::kExtent), -std::max(content_height(), visible_height),
                          wimp::word(t, wimp::kExtent + 8), 0};
  wimp_set_extent(list().window, box).ignore();
}

// Plots a copy of template icon `i` moved down to `top`, showing `text`.
void plot_row_icon(int i, int32_t top, const char* text) {
  const uint8_t* templ = row_template();
  if (!templ) return;
  uint8_t icon[wimp::kIconSize];
  std::memcpy(icon, wimp::icon(templ, i), sizeof icon);
  // Icon 0 is the header pattern; icons 1 and up belong to the entry pattern and move by icon 1's
  // shift, which keeps their places relative to each other. With icon tops at -52 and -96 and a
  // row top of -140, both move by -88, putting icon 2 at -184.
  const int32_t dy = top - icon_top(templ, 0 == i ? 0 : 1);
  wimp::set_word(icon, 4, wimp::word(icon, 4) + dy);
  wimp::set_word(icon, 12, wimp::word(icon, 12) + dy);
  // One buffer serves all rows, so each icon must be plotted before the next text overwrites it.
  // Longer text is cut to 255 characters.
  std::snprintf(list().text, sizeof list().text, "%s", text);
  put_le32(icon + wimp::kIconFlags,
           (get_le32(icon + wimp::kIconFlags) & ~wimp::kIconDeleted) | wimp::kIconText | wimp::kIconIndirected);
  // The icon's data word has room for a 32-bit address only, so it refers to the buffer through
  // the region that open_windows registered.
  put_le32(icon + wimp::kIconData, addr32_make(list().text_region, 0));
  put_le32(icon + wimp::kIconData + 4, 0);
  put_le32(icon + wimp::kIconData + 8, sizeof list().text);
  wimp_plot_icon(icon).ignore();
}

void draw_row(const Row& r) {
  const Source& s = *r.source;
  if (r.entry < 0) {
    char token[8];
    // The message token carries the kind and a singular or plural letter: kind 0 gives "sec0a"
    // with one entry and "sec0b" with two.
    std::snprintf(token, sizeof token, "sec%d%c", s.kind, s.entries.size() < 2 ? 'a' : 'b');
    plot_row_icon(0, r.top, msgs_lookup(token));
    return;
  }
  const Entry* e = s.entries[static_cast<size_t>(r.entry)];
  char name[160] = "";
  if (s.kind == kErrListFieldFormula && e->record.object)
    field_qualified_name(static_cast<const FieldDesc*>(e->record.object), name, sizeof name);
  plot_row_icon(1, r.top, name);
  plot_row_icon(2, r.top, e->record.error.errmess);
}

// The selected row, inverted: a filled rectangle plotted with the
// exclusive-or action in the work area's colours.
void invert_row(const Row& r, const int32_t origin[2]) {
  const uint8_t* t = list().window_block.data();
  // Exclusive-or with the two colours' difference swaps them: for 7 and 1 the difference is 6, and
  // 7 ^ 6 = 1 while 1 ^ 6 = 7. The row must therefore be drawn first and inverted once per
  // rectangle.
  const int colours = (t[wimp::kColours + 2] ^ t[wimp::kColours + 3]) & 15;
  wimp_set_colour(t[wimp::kColours + 2] & 15);
  render().colour_set_gcol_action(3, colours);
  render().bbc_fill_rect(origin[0] + wimp::word(t, wimp::kExtent), origin[1] + r.bottom,
                         origin[0] + wimp::word(t, wimp::kExtent + 8), origin[1] + r.top);
  wimp_set_colour(t[wimp::kColours + 2] & 15);
}

Err redraw(WindowHandle w) {
  RedrawBlock b;
  b.handle = w;
  int more = 0;
  QB_TRY(wimp_redraw_window(&b, &more));
  while (more) {
    const int32_t origin[2] = {b.box[0] - b.scroll_x, b.box[3] - b.scroll_y};
    // The clip is turned into work area coordinates to compare with the rows. With the visible top
    // at 1000 and a scroll of -200 the origin is 1200, so a clip top of 900 becomes -300.
    const int32_t clip_top = b.clip[3] - origin[1], clip_bottom = b.clip[1] - origin[1];
    for_each_row([&](const Row& r) {
      // Rows wholly above the rectangle are passed over; the first one wholly below it ends the
      // walk, as the rest lie lower still.
      if (r.bottom >= clip_top) return true;
      if (r.top <= clip_bottom) return false;
      draw_row(r);
      if (r.entry >= 0 && r.source->entries[static_cast<size_t>(r.entry)] == list().selected) invert_row(r, origin);
      return true;
    });
    QB_TRY(wimp_get_rectangle(&b, &more));
  }
  return Err();
}

// Lays the pane over the top edge of the main window, at the main window's width and its own
// template height. It has to be called again after each move or resize, which is why reopen does
// both.
Err open_pane(const WindowOpen& main) {
  ErrorList& l = list();
  if (!l.pane) return Err();
  const int32_t height = wimp::word(l.pane_block.data(), 12) - wimp::word(l.pane_block.data(), 4);
  WindowOpen o{l.pane, {main.visible[0], main.visible[3] - height, main.visible[2], main.visible[3]}, 0, 0, -1};
  return wimp_open_window_nested(&o, l.window);
}

Err reopen(WindowOpen* open) {
  QB_TRY(wimp_open_window(open));
  return open_pane(*open);
}

// Selects or opens the entry under a click.
Err click(const WimpEvent& e) {
  ErrorList& l = list();
  WindowState s;
  QB_TRY(wimp_get_window_state(l.window, &s));
  const int32_t y = e.word[2] - (s.visible[3] - s.scroll_y);
  const Entry* hit = nullptr;
  for_each_row([&](const Row& r) {
    // A row includes its bottom edge but not its top, so a click exactly on a boundary belongs to
    // the upper row and never to two.
    if (y >= r.top || y < r.bottom) return true;
    if (r.entry >= 0) hit = r.source->entries[static_cast<size_t>(r.entry)];
    return false;
  });
  const int32_t buttons = e.word[3];
  // Single clicks select. A header or the space below the rows leaves `hit` null, which clears the
  // selection.
  if (buttons == 256 || buttons == 1024) {
    if (hit == l.selected) return Err();
    const Entry* old = l.selected;
    l.selected = hit;
    redraw_entry(old);
    redraw_entry(hit);
    return Err();
  }
  if ((buttons == 4 || buttons == 1) && hit) {
    const ErrorListRecord record = hit->record;  // the opener may change the list
    return l.opener(record);
  }
  return Err();
}

Err main_handler(WimpEvent* e, void*, int* claimed) {
  ErrorList& l = list();
  switch (e->word[0]) {
    case wimp::kRedrawWindow:
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      return redraw(l.window);
    case wimp::kOpenWindow: {
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      return reopen(&open);
    }
    case wimp::kCloseWindow:
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      // Closing does not just hide the window: the entries are dropped too, and a formula is
      // listed again only when it next reports a failure.
      errlist_clear();
      return Err();
    case wimp::kMouseClick:
      if (e->word[4] != l.window) return Err();
      *claimed = 1;
      return click(*e);
    default:
      return Err();
  }
}

Err pane_handler(WimpEvent* e, void*, int* claimed) {
  if (e->word[0] != wimp::kMouseClick || e->word[4] != list().pane) return Err();
  *claimed = 1;
  // Icon 1 of the pane clears the list, just as closing the window does. Other clicks on the pane
  // are claimed and do nothing.
  if (e->word[5] == 1 && (e->word[3] == 4 || e->word[3] == 1)) errlist_clear();
  return Err();
}

Err create_from(const char* name, std::vector<uint8_t>* block, WindowHandle* out) {
  const uint8_t* stored = template_find_block(name);
  if (!stored) return err_make(1, "ErrListTempl", name);
  block->assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(block->data(), block->size(), stored));
  return wimp_create_window(block->data(), out);
}

// Zeroing the handles makes the next open_windows build everything again, and the other functions
// skip window work meanwhile. The blocks are cleared only after the windows are gone.
void delete_windows() {
  ErrorList& l = list();
  if (l.pane) wind_delete_window(l.pane).ignore();
  if (l.window) wind_delete_window(l.window).ignore();
  if (l.text_region) addr32_region_remove(l.text_region);
  l.pane = l.window = 0;
  l.text_region = 0;
  l.window_block.clear();
  l.pane_block.clear();
}

// Creates the windows the first time; brings them to the front.
Err open_windows() {
  ErrorList& l = list();
  if (!l.window) {
    // The row icons are patterns the redraw plots; the window itself holds none.
    QB_TRY(create_from("Throwback", &l.window_block, &l.window));
    Err e = create_from("Throwpane", &l.pane_block, &l.pane);
    if (!e) e = wind_register_event_handler(l.window, nullptr, nullptr, main_handler, nullptr);
    if (!e) e = wind_register_event_handler(l.pane, nullptr, nullptr, pane_handler, nullptr);
    if (!e) e = addr32_region_add(l.text, sizeof l.text, &l.text_region);
    if (e) {
      delete_windows();  // the entries stay: a later report tries again
      return e;
    }
    // The count comes from the block, since the window's own icons are disappearing as the loop
    // runs.
    for (int i = 0; i < wimp::icon_count(l.window_block.data()); ++i) wimp_delete_icon(l.window, i).ignore();
    set_extent();
    QB_TRY(wimp_open_window_at(l.window, kPlaceScreenCentre));
  } else {
    QB_TRY(wimp_open_window_at(l.window, kPlaceWhereItIs));
  }
  WindowState s;
  QB_TRY(wimp_get_window_state(l.window, &s));
  // Carries the main window's present position to open_pane, which reads only the visible box.
  WindowOpen o{l.window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
  return open_pane(o);
}

// Formulas match on the variant and either the same object or the same base field, so a failure
// reported through another description of one field updates the existing row. Other kinds match on
// the key alone.
bool same_item(int kind, const Entry& e, const void* object, const FieldDesc* base, int variant) {
  if (kind == kErrListFieldFormula)
    return e.record.variant == variant && (e.record.object == object || (base && e.base == base));
  return e.record.key == object;
}

// Takes out one entry, then its section if that is now empty, then the windows if no section is
// left. `s` may no longer be valid on return. The selection is reset before the delete so that it
// cannot dangle.
void remove_entry(Source* s, size_t i) {
  ErrorList& l = list();
  Entry* e = s->entries[i];
  Row r;
  const bool shown = row_of(e, &r);
  if (l.selected == e) l.selected = nullptr;
  s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(i));
  delete e;
  if (!s->entries.empty()) {
    // The header may turn singular and the rows below move up.
    if (shown) redraw_from(0);
    set_extent();
    return;
  }
  l.sources.erase(l.sources.begin() + (s - l.sources.data()));
  if (l.sources.empty()) {
    errlist_clear();
    return;
  }
  redraw_from(0);
  set_extent();
}

bool report(int kind, const Err& outcome, const void* object, int variant, size_t start, size_t end) {
  return errlist_report(kind, outcome, object, variant, start, end);
}

}  // namespace

// Null puts back the built-in opener. The result is never null, so a caller can hand it back later
// to restore what was there.
ErrorSourceOpener errlist_set_opener(ErrorSourceOpener opener) {
  ErrorSourceOpener old = list().opener ? list().opener : open_source;
  list().opener = opener ? opener : open_source;
  return old;
}

void errlist_window_install() {
  if (!list().opener) list().opener = open_source;
  errlist_set_reporter(report);
}

// Records the outcome of one compilation; the result is false on every path. Entries get their own
// copy of the error block, so `outcome` need not outlive the call.
bool errlist_report(int kind, const Err& outcome, const void* object, int variant, size_t start, size_t end) {
  ErrorList& l = list();
  if (!l.opener) l.opener = open_source;
  // An error without text counts as a success here, and so removes an entry already listed for the
  // item.
  const bool failed = outcome.is_error() && outcome.text()[0] != '\0';
  auto source = std::find_if(l.sources.begin(), l.sources.end(), [&](const Source& s) { return s.kind == kind; });
  if (source == l.sources.end()) {
    if (!failed) return false;
    // The list is cleared once more at the end of the run, before the
    // window list goes.
    static const bool cleared_at_exit = (std::atexit(errlist_clear), true);
    (void)cleared_at_exit;
    l.sources.push_back(Source{kind, {}});
    // push_back may have moved the vector, so the iterator is taken again.
    source = l.sources.end() - 1;
  }
  const FieldDesc* base = nullptr;
  if (kind == kErrListFieldFormula && object)
    base = field_base_field(static_cast<const FieldDesc*>(object));
  for (size_t i = 0; i < source->entries.size(); ++i) {
    Entry* e = source->entries[i];
    if (!same_item(kind, *e, object, base, variant)) continue;
    if (!failed) {
      // Returns at once, because the removal may have erased the section that `source` and the
      // loop still refer to.
      remove_entry(&*source, i);
      return false;
    }
    // The object is replaced as well, since the match may have been by base field; the opener then
    // gets the field that failed last.
    e->record.object = object;
    e->record.start = start;
    e->record.end = end;
    e->record.error = *outcome.error_block();
    e->base = base;
    redraw_entry(e);
    open_windows().ignore();
    return false;
  }
  if (!failed) return false;
  auto* e = new Entry;
  e->record.kind = kind;
  e->record.object = object;
  e->record.variant = variant;
  e->record.key = object;
  e->record.start = start;
  e->record.end = end;
  e->record.error = *outcome.error_block();
  e->base = base;
  source->entries.push_back(e);
  // Without a window these two calls do nothing, and open_windows sets the extent itself when it
  // creates one.
  set_extent();
  redraw_from(0);
  open_windows().ignore();
  // A report returns its error: the faulty formula both fails and is listed.
  return false;
}

void errlist_clear() {
  ErrorList& l = list();
  for (Source& s : l.sources)
    for (Entry* e : s.entries) delete e;
  l.sources.clear();
  l.selected = nullptr;
  delete_windows();
}

int errlist_source_count() { return static_cast<int>(list().sources.size()); }

int errlist_source_kind(int index) {
  return index >= 0 && index < errlist_source_count() ? list().sources[static_cast<size_t>(index)].kind : -1;
}

int errlist_entry_count(int kind) {
  for (const Source& s : list().sources)
    if (s.kind == kind) return static_cast<int>(s.entries.size());
  return 0;
}

// The record lives in a heap entry, so the pointer survives other entries coming and going, but
// not the removal of its own entry or a clear. Null when the kind or index is not listed.
const ErrorListRecord* errlist_entry(int kind, int index) {
  for (const Source& s : list().sources)
    if (s.kind == kind && index >= 0 && static_cast<size_t>(index) < s.entries.size())
      return &s.entries[static_cast<size_t>(index)]->record;
  return nullptr;
}

const ErrorListRecord* errlist_selected() { return list().selected ? &list().selected->record : nullptr; }
WindowHandle errlist_window() { return list().window; }
WindowHandle errlist_pane() { return list().pane; }

// Reads the row heights off the template's icon tops: icon 0 is the header, icon 1 starts an entry
// and icon 3 marks where the next would start. Tops of -8, -52 and -140 give a header of 44 and an
// entry of 88. Without a template of at least four icons, both are 44.
void errlist_row_layout(int32_t* header, int32_t* entry, int32_t* top) {
  const uint8_t* t = row_template();
  if (!t || wimp::icon_count(t) < 4) {
    *header = *entry = 44;
    *top = 0;
    return;
  }
  *top = icon_top(t, 0);
  *header = icon_top(t, 0) - icon_top(t, 1);
  *entry = icon_top(t, 1) - icon_top(t, 3);
}
