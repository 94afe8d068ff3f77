/*
 * Keeps a report layout's sections stacked while they are opened, closed, resized or dragged,
 * works out their boxes for page view, and takes their chain apart and rebuilds it. A record's
 * place comes from its box plus origin[1], with y growing upward, not from its position in the
 * chain, so a change of height goes together with a shift of the records below. A drag runs from
 * section_drag_start to section_drag_end, which hands the new height to section_set_height. Pane
 * work goes through one shared set of hooks, and panes_relink_by_kind expects the set
 * panes_unlink_by_kind filled.
 */
#include "dbwindows/design/report_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "dbwindows/design/section_outline.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/menu_changes.h"
#include "host/text/messages.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The one hook set starts with null members, so each caller tests the member it needs before
// calling it; section_hooks_set replaces all of them together.
SectionHooks& hooks() {
  static SectionHooks h;
  return h;
}

// The lowest edge of the record's objects (its top without objects).
int32_t objects_bottom(const WindowRecord* r) {
  int32_t out[4];
  section_outline(r, out);
  return out[1];
}

int kind_of(const WindowRecord* r) { return section_kind_index(r->flags); }

// With at_or_below -100000 and by 72000, a section whose top is -100000 goes to -172000, while one
// whose top is -99999 stays.
void move_down_from(WindowRecord* head, const WindowRecord* except, int32_t at_or_below, int32_t by) {
  for (WindowRecord* r = head; r; r = r->next)
    if (r != except && section_top(r) <= at_or_below) r->origin[1] -= by;
}

// A section opened, closed or of another height changes the layout: the
// windows show it again, and the layout is marked changed (its title says
// so, Save stores it, closing asks).
Err show_change(WindowRecord* head) {
  dbwin_redraw_object_area(head, nullptr);
  return layout_object_mark_changed(head, 0xFFFFFFFFu);
}

// These bits include kSectionWindow, so whether a record shows as a section window is swapped
// along with the rest when the chain is taken apart or rebuilt.
constexpr uint32_t kRestoredBits = 0xD003;
constexpr uint32_t kDragBits = 0x20000870;

}  // namespace

int section_kind_index(uint32_t flags) {
  switch (flags & kSectionBits) {
    case kSectionHeader: return kKindHeader;
    case kSectionPageHeader: return kKindPageHeader;
    case 0: return kKindBody;
    case kSectionPageFooter: return kKindPageFooter;
    case kSectionFooter: return kKindFooter;
    default: return -1;
  }
}

const char* section_title(int index) {
  static const char* const tokens[] = {"MHdr", "PHdr", "Body", "PFtr", "MFtr"};
  return index >= 0 && index < 5 ? tokens[index] : "";
}

// A result of 0 is ambiguous: it stands for the body and also for an index out of range.
uint32_t section_kind_bits(int index) {
  static const uint32_t bits[] = {kSectionHeader, kSectionPageHeader, 0, kSectionPageFooter, kSectionFooter};
  return index >= 0 && index < 5 ? bits[index] : 0;
}

void section_hooks_set(const SectionHooks& h) { hooks() = h; }
const SectionHooks& section_hooks() { return hooks(); }

// A record with no head counts as its own head, so callers may pass any record of a chain.
WindowRecord* section_head(WindowRecord* r) { return r->head ? r->head : r; }
int32_t section_top(const WindowRecord* r) { return r->box[3] + r->origin[1]; }
int32_t section_bottom(const WindowRecord* r) { return r->box[1] + r->origin[1]; }

// The new section takes the top edge of the nearest later kind or, without one, the lowest bottom
// in the chain. Asking for the body, or for several section bits at once, returns without an error
// and without a change.
Err section_open(WindowRecord* window, uint32_t kind_bits, uint32_t handle) {
  WindowRecord* head = section_head(window);
  const int index = section_kind_index(kind_bits);
  if (index < 0 || index == kKindBody) return Err();
  // 1. An existing kind changes nothing; note the nearest later kind.
  WindowRecord* later = nullptr;
  for (WindowRecord* r = head; r; r = r->next) {
    const int k = kind_of(r);
    if (k == index) return Err();
    if (k > index && (!later || k < kind_of(later))) later = r;
  }
  // 2.
  int32_t top = 0;
  if (later) {
    top = section_top(later);
  } else {
    // With nothing later to sit above, the body must have a definite bottom first: objects ending
    // at -50000 give it -86000. The old bottom is kept so that a failing hook leaves the body as
    // it was.
    if (!(head->flags & kSectionWindow)) {
      const int32_t old_bottom = head->box[1];
      head->box[1] = objects_bottom(head) - kSectionBodyMargin;
      head->flags |= kSectionWindow;
      if (handle && hooks().create)
        if (Err e = hooks().create(head, nullptr, head, msgs_lookup(section_title(kKindBody)))) {
          head->box[1] = old_bottom;
          head->flags &= ~kSectionWindow;
          return e;
        }
    }
    top = section_bottom(head);
    // Every record is measured because chain order says nothing about height on the page: new
    // sections are linked in right behind the head, whatever their kind.
    for (WindowRecord* r = head; r; r = r->next) top = std::min(top, section_bottom(r));
  }
  // 3.
  const int32_t box[4] = {head->box[0], -kSectionOpenHeight, head->box[2], 0};
  WindowRecord* section = nullptr;
  QB_TRY(dbwin_chain_new(&section, nullptr, head->styles, box));
  // The new box has its top at 0, so the offset alone puts the section's top edge at `top`.
  section->origin[1] = top;
  section->flags = (section->flags & ~kSectionBits) | kind_bits | kSectionWindow;
  section->fields = head->fields;
  section->style_block = head->style_block;
  section->database = head->database;
  // 4. and 5.
  move_down_from(head, nullptr, top, kSectionOpenHeight);
  // Linked in only after the others have moved down; already in the chain, the new section would
  // match the test on `top` and be moved too.
  section->next = head->next;
  section->head = head;
  head->next = section;
  // 6.
  if (handle && hooks().create) {
    WindowRecord* after = nullptr;
    for (WindowRecord* r = head; r && !after; r = r->next)
      if (r != section && section_top(r) == top + 0 && (r->objects || index <= kKindPageHeader)) after = r;
    if (Err e = hooks().create(head, after, section, msgs_lookup(section_title(index)))) {
      // Undoes the opening when the pane could not be made. The records moved down now lie at or
      // below top minus kSectionOpenHeight and those left alone are still above `top`, so the test
      // below finds just the moved ones.
      head->next = section->next;
      section->next = nullptr;
      section->head = section;
      for (WindowRecord* r = head; r; r = r->next)
        if (section_top(r) <= top - kSectionOpenHeight) r->origin[1] += kSectionOpenHeight;
      return dbwin_delete_chain(section, e);
    }
  }
  return show_change(head);
}

Err section_close(WindowRecord* section, uint32_t handle) {
  WindowRecord* head = section_head(section);
  if (section == head) return Err();
  menu_changed();
  // Both are measured before anything moves. Closing a section from -72000 to -144000 lifts a
  // record whose top is -144000 back to -72000.
  const int32_t bottom = section_bottom(section);
  const int32_t height = section_top(section) - bottom;
  for (WindowRecord* r = head; r; r = r->next)
    if (r != section && section_top(r) <= bottom) r->origin[1] += height;
  WindowRecord** link = &head->next;
  while (*link && *link != section) link = &(*link)->next;
  if (*link) *link = section->next;
  // Cut loose from the chain before deletion, so that nothing walking on from this record reaches
  // the sections that stay.
  section->next = nullptr;
  section->head = section;
  Err e;
  if (handle && hooks().remove) e = hooks().remove(head, section);
  e = dbwin_delete_chain(section, e);
  // The layout is redrawn and marked changed even after an error, since the section has already
  // left the chain; the earlier error takes precedence in the result.
  const Err shown = show_change(head);
  return e ? e : shown;
}

Err section_set_height(WindowRecord* section, int32_t height, int store) {
  WindowRecord* head = section_head(section);
  // 1.
  if (store && height == kSectionClearMinimum) {
    section->model_words[1] = 0;
    return show_change(head);
  }
  // 4. (a requested 0 closes the section)
  if (height == 0 && section != head) return section_close(section, 1);
  // 2.
  int32_t needed = section->box[3] - objects_bottom(section);
  // A stored height replaces the old minimum, which then no longer counts. With objects needing
  // 40000, a minimum of 60000 and a request for 50000, the result is 50000 with `store` and 60000
  // without.
  if (store) section->model_words[1] = std::max(height, 0);
  else needed = std::max(needed, section->model_words[1]);
  const int32_t used = std::max(needed, height);
  // 5.
  if (!(section->flags & kSectionWindow)) {
    const int32_t old_bottom = section->box[1];
    section->box[1] = section->box[3] - used;
    section->flags |= kSectionWindow;
    if (hooks().create)
      if (Err e = hooks().create(head, nullptr, section, msgs_lookup(section_title(kind_of(section))))) {
        section->box[1] = old_bottom;
        section->flags &= ~kSectionWindow;
        return e;
      }
    return show_change(head);
  }
  // 6.
  const int32_t change = section_height(section) - used;
  if (change == 0) return Err();
  // Taken before the box changes, because the loop must compare the other sections with where this
  // one used to end.
  const int32_t old_bottom = section_bottom(section);
  section->box[1] += change;
  for (WindowRecord* r = head; r; r = r->next)
    if (r != section && section_top(r) <= old_bottom) r->origin[1] += change;
  if (hooks().move) QB_TRY(hooks().move(head, section, section->box[0], used, 0));
  return show_change(head);
}

int32_t section_height(const WindowRecord* r) {
  if (r->flags & kSectionWindow) return r->box[3] - r->box[1];
  return r->box[3] - objects_bottom(r);
}

int32_t window_pane_of_kind(WindowRecord* window, int kind) {
  for (WindowRecord* r = section_head(window); r; r = r->next)
    if (kind_of(r) == kind) return section_height(r);
  return 0;
}

// A header competes only with the page footer for the page, and the page footer reserves the
// larger of header and page header, not their sum. The result can be negative when the other
// sections overfill the page.
int32_t section_free_height(WindowRecord* section, int32_t total) {
  auto h = [section](int kind) { return window_pane_of_kind(section, kind); };
  switch (kind_of(section)) {
    case kKindHeader: return total - h(kKindPageFooter);
    case kKindPageHeader: return total - h(kKindBody) - h(kKindPageFooter);
    case kKindBody:
    case kKindFooter: return total - h(kKindPageHeader) - h(kKindPageFooter);
    case kKindPageFooter: return total - h(kKindBody) - std::max(h(kKindHeader), h(kKindPageHeader));
    default: return -1;
  }
}

bool section_divider_at(WindowRecord* window, double zoom, int32_t y, WindowRecord** out) {
  *out = nullptr;
  if (window->flags & kSectionNoDividers) return false;
  constexpr int32_t kUnitsPerOs = 400;
  // Reach shrinks as zoom grows: at zoom 2 it is 8 OS units, so a divider is found at less than
  // 3200 layout units. A zoom of 0 or less counts as 1.
  const int64_t reach = int64_t(16.0 / (zoom > 0 ? zoom : 1.0));
  const int64_t at = int64_t(y) + window->origin[1];
  int64_t best = -1;
  for (WindowRecord* r = section_head(window); r; r = r->next) {
    if (!(r->flags & kSectionWindow)) continue;
    const int64_t d = std::llabs(at - section_bottom(r)) / kUnitsPerOs;
    // The strict comparison lets the first record in the chain win when two dividers are equally
    // near.
    if (best < 0 || d < best) {
      best = d;
      *out = r;
    }
  }
  if (best >= 0 && best < reach) return true;
  *out = nullptr;
  return false;
}

void section_drag_limits(WindowRecord* section, int32_t offset, int32_t page_height, int32_t limits[2]) {
  int32_t highest = objects_bottom(section);
  const int32_t minimum = section->model_words[1];
  // A stored minimum can only push this limit further down: with the box top at 0, objects ending
  // at -40000 and a minimum of 60000, it becomes -60000.
  if (minimum > 0 && section->box[3] - highest < minimum) highest = section->box[3] - minimum;
  highest += section->origin[1];
  const int32_t free = section_free_height(section, page_height);
  int32_t lowest = section_top(section) - std::max(free, 0);
  highest -= offset;
  lowest -= offset;
  // When the objects already need more than the page leaves free, the range shrinks to one
  // position; this also keeps the low bound from passing the high one, which std::clamp requires.
  if (lowest > highest) lowest = highest;
  limits[0] = highest;
  limits[1] = lowest;
}

Err section_drag_start(SectionDrag* drag, WindowRecord* section, int32_t pointer_y, int32_t page_height,
                       uint32_t handle) {
  WindowRecord* head = section_head(section);
  drag->section = section;
  // Keeps the distance between divider and pointer, so the divider does not jump to the pointer
  // when it is grabbed off centre.
  drag->offset = section_bottom(section) - pointer_y;
  section_drag_limits(section, drag->offset, page_height, drag->limits);
  drag->saved_bits = head->flags & kDragBits;
  return dbwin_set_mode(head, kModeDividerDrag, kDragBits, handle);
}

int32_t section_grid_snap_y(const int32_t* grid, int32_t y) {
  grid_snap(grid, nullptr, &y);
  return y;
}

Err section_drag_end(SectionDrag* drag, int32_t pointer_y, const int32_t* grid, bool cancelled, uint32_t handle) {
  WindowRecord* section = drag->section;
  if (!section) return Err();
  WindowRecord* head = section_head(section);
  // Cleared at once, so a second call for the same drag does nothing, and the drag keeps no
  // pointer to a section that the height change below may close and delete.
  drag->section = nullptr;
  // The mode bits go back before the outcome is looked at, so a cancelled drag restores them as
  // well.
  QB_TRY(dbwin_set_mode(head, drag->saved_bits, kDragBits, handle));
  if (cancelled) return Err();
  // Snapped to the grid, but never past a limit (the objects' lowest edge).
  const int32_t at = std::clamp(pointer_y + drag->offset, drag->limits[1], drag->limits[0]);
  const int32_t snapped = std::clamp(section_grid_snap_y(grid, at), drag->limits[1], drag->limits[0]);
  // Passing 0 for `store` leaves the stored minimum as it is. A top of -72000 and a divider at
  // -180000 give a height of 108000.
  return section_set_height(section, section_top(section) - snapped, 0);
}

// Outside page view both boxes are simply the section's own. In page view the outline and work
// boxes are shifted from page to section coordinates, then clipped to the section's box.
void section_set_outline(WindowRecord* s, bool paged, const int32_t page[4], const int32_t outline[4],
                         const int32_t work[4]) {
  int32_t a[4], b[4];
  for (int i = 0; i < 4; ++i) a[i] = b[i] = s->box[i];
  if (paged) {
    for (int i = 0; i < 4; ++i) {
      a[i] = outline[i];
      b[i] = work[i];
    }
    const int kind = kind_of(s);
    const int32_t header = window_pane_of_kind(s, kKindHeader);
    const int32_t page_header = window_pane_of_kind(s, kKindPageHeader);
    bool has_header = false;
    // window_pane_of_kind also gives 0 for a missing header, so presence is tested separately;
    // otherwise the minimum below would drop the lead to 0 in layouts without one.
    for (WindowRecord* r = section_head(s); r; r = r->next) has_header = has_header || kind_of(r) == kKindHeader;
    const int32_t lead = has_header ? std::min(header, page_header) : page_header;
    int32_t dy = 0;
    // The page footer is anchored by the page's bottom edge, headers by its top edge, and the body
    // and footer by the top edge less the lead taken by the header above them.
    if (kind == kKindPageFooter) dy = s->box[1] - page[1];
    else if (kind == kKindHeader || kind == kKindPageHeader) dy = -page[3];
    else dy = lead - page[3];
    for (int32_t* box : {a, b}) {
      box[0] -= page[0];
      box[2] -= page[0];
      box[1] += dy;
      box[3] += dy;
    }
    if (kind == kKindBody || kind == kKindFooter) {
      const int64_t H = int64_t(page[3]) - page[1];
      const int64_t P = window_pane_of_kind(s, kKindPageFooter);
      const int64_t U = window_pane_of_kind(s, kKindBody);
      const int64_t h = section_height(s);
      const int64_t space = H - page_header - P;
      // What is left of the page after as many further bodies as fit: with space 656000 and both
      // heights 100000, 556000 % 100000 leaves 56000. The test on U also keeps the modulo from
      // dividing by zero.
      const int64_t rest = (h >= space || U < 1) ? space - h : (space - h) % U;
      const int64_t adjust = H - lead - rest - P + s->box[1];
      a[1] = int32_t(std::clamp<int64_t>(a[1] + adjust, INT32_MIN, INT32_MAX));
      b[1] = int32_t(std::clamp<int64_t>(b[1] + adjust, INT32_MIN, INT32_MAX));
    }
    for (int32_t* box : {a, b}) {
      box[0] = std::max(box[0], s->box[0]);
      box[1] = std::max(box[1], s->box[1]);
      box[2] = std::min(box[2], s->box[2]);
      box[3] = std::min(box[3], s->box[3]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    s->box_b[i] = a[i];
    s->box_c[i] = b[i];
  }
}

void sections_fit_page(WindowRecord* head, bool paged, const int32_t page[4], const int32_t outline[4],
                       const int32_t work[4], int32_t result[4]) {
  const int32_t page_height = page[3] - page[1];
  int64_t sum = 0, room = 0;
  for (WindowRecord* r = head; r; r = r->next) {
    section_set_outline(r, paged, page, outline, work);
    sum += section_height(r);
    // Room is the largest gap between what a section may take and what it has. On a page of 800000
    // with page header 72000, body 100000 and page footer 72000, the sum is 244000 and the room
    // 556000, so the bottom comes to -800000.
    if (paged) room = std::max<int64_t>(room, int64_t(section_free_height(r, page_height)) - section_height(r));
    else if (!(r->flags & kSectionWindow)) room = std::max<int64_t>(room, int64_t(objects_bottom(r)) - r->box[1]);
  }
  result[0] = head->box[0];
  result[2] = head->box[2];
  result[3] = 0;
  result[1] = int32_t(std::clamp<int64_t>(-(sum + room), INT32_MIN, 0));
}

namespace {

void take_back_flags(WindowRecord* r) {
  // The current flags are saved before the stored bits overwrite them; panes_relink_by_kind does
  // the reverse with the two words swapped. A stored -1 means there is nothing to restore.
  r->paste_words[1] = int32_t(r->flags);
  if (r->paste_words[0] != -1)
    r->flags = (r->flags & ~kRestoredBits) | (uint32_t(r->paste_words[0]) & kRestoredBits);
  for (int32_t& w : r->origin) w = 0;
}

// Slot numbers differ from kind indexes: the footer is kind 4 but slot 2, and slot 4 gathers
// bodies and records of no valid kind.
int pane_slot(int kind) {
  switch (kind) {
    case kKindHeader: return 0;
    case kKindPageHeader: return 1;
    case kKindFooter: return 2;
    case kKindPageFooter: return 3;
    default: return 4;
  }
}

}  // namespace

// The head itself is not put in the set, so the caller must keep it for the relink. Offsets are
// zeroed here and worked out anew there.
void panes_unlink_by_kind(WindowRecord* head, WindowRecord* set[5]) {
  for (int i = 0; i < 5; ++i) set[i] = nullptr;
  WindowRecord* rest = head->next;
  head->next = nullptr;
  take_back_flags(head);
  WindowRecord** others = &set[4];
  while (rest) {
    WindowRecord* r = rest;
    rest = r->next;
    r->next = nullptr;
    r->head = r;
    take_back_flags(r);
    r->fields = head->fields;
    int slot = pane_slot(kind_of(r));
    // A slot holds one record, so a second one of the same kind joins the others in slot 4 instead
    // of replacing the first.
    if (slot < 4 && set[slot]) slot = 4;
    if (slot < 4) {
      set[slot] = r;
    } else {
      *others = r;
      others = &r->next;
    }
  }
  // Without a header, slot 0 points at the page header too, so one record may stand in two slots.
  if (!set[0]) set[0] = set[1];
}

void panes_relink_by_kind(WindowRecord* head, WindowRecord* set[5]) {
  // Drops that double entry; linking the same record twice would corrupt the chain.
  if (set[0] && set[0] == set[1]) set[0] = nullptr;
  // Collected first, because the linking below overwrites the next pointers that hold slot 4's
  // chain together.
  std::vector<WindowRecord*> all;
  for (int i = 0; i < 4; ++i)
    if (set[i]) all.push_back(set[i]);
  for (WindowRecord* r = set[4]; r;) {
    WindowRecord* next = r->next;
    all.push_back(r);
    r = next;
  }
  // The chain: the head, then the header, page header, footer, page
  // footer and the others.
  WindowRecord* tail = head;
  for (WindowRecord* r : all) {
    tail->next = r;
    tail = r;
  }
  tail->next = nullptr;
  // Offsets stack downwards from 0 in the order the sections stand on a
  // page (header, page header, body, page footer, footer, others), which is
  // where opening them put them, so a relink gives back the chain as it
  // was unlinked.
  int32_t y = 0;
  // Each section's top lands on y, which then drops by its height: after a header of 72000, a body
  // with its box top at 0 gets the offset -72000.
  auto place = [&y](WindowRecord* r) {
    r->origin[1] = y - r->box[3];
    y -= section_height(r);
  };
  for (int kind : {kKindHeader, kKindPageHeader})
    for (WindowRecord* r : all)
      if (kind_of(r) == kind) place(r);
  place(head);
  for (int kind : {kKindPageFooter, kKindFooter})
    for (WindowRecord* r : all)
      if (kind_of(r) == kind) place(r);
  for (WindowRecord* r : all)
    if (kind_of(r) < 0 || kind_of(r) == kKindBody) place(r);
  for (WindowRecord* r = head; r; r = r->next) {
    r->head = head;
    r->paste_words[0] = int32_t(r->flags);
    if (r->paste_words[1] != -1)
      r->flags = (r->flags & ~kRestoredBits) | (uint32_t(r->paste_words[1]) & kRestoredBits);
  }
  head->origin[0] = head->origin[2] = head->origin[3] = 0;
  // The records belong to the chain again, so the set is emptied and keeps no second way to reach
  // them.
  for (int i = 0; i < 5; ++i) set[i] = nullptr;
}

// Both calls pass a handle of 0, so sections opened or closed through the window modes skip the
// create and remove hooks.
void sections_install() {
  window_mode_calls().section_open = [](WindowRecord* w, uint32_t bit) { return section_open(w, bit, 0); };
  window_mode_calls().section_close = [](WindowRecord* s) { return section_close(s, 0); };
}

}  // namespace qb::dbwindows
