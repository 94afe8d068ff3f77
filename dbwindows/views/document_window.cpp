/*
 * Keeps the program-wide linked list of database windows, and makes, places, finds and closes its
 * entries. Creation counts the window as a user of its view data, optionally builds a Wimp window
 * at the next cascade corner, and links the entry at the head once that has worked. Closing takes
 * the same things apart in a fixed order and frees the view data with its last user. Services of
 * the layers above are reached through a table of function pointers, each tested before its call,
 * so an entry may stay unset. The list has no lock of its own.
 */
#include "dbwindows/views/document_window.h"

#include "dbwindows/queries/base_query.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/design/ruler_marks.h"

#include <strings.h>

#include <vector>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "catalogue/database/db_error.h"
#include "desktop/core/handlers.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_blocks.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/views/view_frames.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "host/base/addr32.h"
#include "storage/handles/database_handle.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The one document window list of the program and its globals.
struct DocumentList {
  DocumentWindow* head = nullptr;
  DocumentWindow* current = nullptr;
  // Set by dbwin_create before the window is built, and cleared when it is taken or when that
  // window closes.
  DocumentWindow* last_created = nullptr;
  // The cascade: next corner, step, and the wrap limits.
  int32_t x = 100, y = 900, step_x = 0, step_y = -80, least_x = 100, greatest_x = 100, least_y = 120,
          greatest_y = 900;
};

DocumentList& list() {
  static DocumentList l;
  return l;
}

// Casting a double outside the int32_t range is undefined, so the limits are tested before the
// cast; NaN fails both comparisons and needs its own test. Halves round away from zero: 2.5 gives
// 3.
int32_t clamp32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// A plain titled document window: visible area w x h at (x, y) top-left.
std::vector<uint8_t> plain_definition(const int32_t extent[4], const char* title) {
  std::vector<uint8_t> block(wimp::window_size(0), 0);
  using namespace wimp;
  // The visible box is 800 by 600 with its top left at (0, 0). make_main_window reads just the
  // width and height from it and then moves it to the cascade corner.
  set_word(block.data(), kVisible + 0, 0);
  set_word(block.data(), kVisible + 4, -600);
  set_word(block.data(), kVisible + 8, 800);
  set_word(block.data(), kVisible + 12, 0);
  set_word(block.data(), kBehind, -1);
  set_word(block.data(), kFlags, int32_t(0xFF000002u));
  block[kColours + 0] = 7;
  block[kColours + 1] = 2;
  block[kColours + 2] = 7;
  block[kColours + 3] = 0;
  for (int i = 0; i < 4; ++i) set_word(block.data(), kExtent + 4 * i, extent[i]);
  set_word(block.data(), kTitleFlags, int32_t(kIconText | kIconHCentred | kIconVCentred));
  set_word(block.data(), kSpriteArea, 1);
  // The title field holds 11 characters and the terminator the zeroed block gives.
  std::memcpy(block.data() + kTitleData, title, strnlen(title, 11));
  set_word(block.data(), kIconCount, 0);
  return block;
}

Err make_main_window(DocumentWindow* w, int32_t kind) {
  int32_t extent[4];
  dbwin_extent(w, extent);
  std::vector<uint8_t> block;
  if (document_window_calls().window_template) QB_TRY(document_window_calls().window_template(kind, &block));
  // With no template installed the block is still empty, and one shorter than a window header
  // could not take the words written below, so both cases use the plain definition.
  if (block.size() < wimp::kHeaderSize) block = plain_definition(extent, w->title);
  // A page or list larger than the window is reached by its scroll bars.
  wimp::set_word(block.data(), wimp::kFlags,
                 int32_t(wimp::uword(block.data(), wimp::kFlags) | wimp::kWindowVScroll | wimp::kWindowHScroll));
  // Words 0 to 3 of the block are the visible box: left, bottom, right, top. The size comes from
  // the definition, not from the extent.
  const int32_t width = wimp::word(block.data(), 8) - wimp::word(block.data(), 0);
  const int32_t height = wimp::word(block.data(), 12) - wimp::word(block.data(), 4);
  int32_t x = 0, y = 0;
  dbwin_cascade_next(width, height, &x, &y);
  wimp::set_word(block.data(), 0, x);
  wimp::set_word(block.data(), 4, y - height);
  wimp::set_word(block.data(), 8, x + width);
  wimp::set_word(block.data(), 12, y);
  w->min_size[0] = width;
  w->min_size[1] = height;
  // The handle is stored in the window at once, so if a later step fails, dbwin_close finds it and
  // deletes the Wimp window.
  QB_TRY(wimp_create_window(block.data(), &w->handle));
  // The program's frame for the window, asked for before the window first
  // opens so that it never shows outside it.  A window made before its view
  // kind is known (-1) asks as the tool box's template.
  void* frame = nullptr;
  QB_TRY(dbview_create_hook(dbwin_template_name(std::max(dbwin_template_kind(kind), 0)), &frame));
  QB_TRY(dbwin_register_layout_redraw(w));
  WindowOpen open{w->handle, {x, y - height, x + width, y}, 0, 0, -1};
  QB_TRY(wimp_open_window(&open));
  // The place and scroll offsets are read back from the block after the call, so the window
  // records what the open left there.
  std::copy(open.visible, open.visible + 4, w->visible);
  w->scroll[0] = open.scroll_x;
  w->scroll[1] = open.scroll_y;
  return Err();
}

// Walks the links themselves rather than the nodes, so removing the head needs no special case. A
// window that was not linked yet, as after a failed creation, leaves the list unchanged.
void unlink(DocumentWindow* window) {
  for (DocumentWindow** p = &list().head; *p; p = &(*p)->next)
    if (*p == window) {
      *p = window->next;
      return;
    }
}

template <class Pred>
DocumentWindow* find(Pred&& pred, bool current_first) {
  DocumentWindow* c = list().current;
  if (current_first && c && pred(c)) return c;
  for (DocumentWindow* w = list().head; w; w = w->next)
    if (pred(w)) return w;
  return nullptr;
}

}  // namespace

DocumentWindowCalls& document_window_calls() {
  static DocumentWindowCalls calls;
  return calls;
}

DocumentWindow* dbwin_first() { return list().head; }
DocumentWindow* dbwin_current() { return list().current; }
void dbwin_set_current(DocumentWindow* window) { list().current = window; }
DocumentWindow* dbwin_take_last_created() {
  DocumentWindow* w = list().last_created;
  list().last_created = nullptr;
  return w;
}

// Hands out the stored corner, then advances it for the next window, wrapping with this window's
// size. With the starting values and windows of 800 by 600, y runs 900, 820, 740; the next step
// gives 660, whose bottom edge 60 is under 120, so it returns to 900.
void dbwin_cascade_next(int32_t w, int32_t h, int32_t* x, int32_t* y) {
  DocumentList& l = list();
  *x = l.x;
  *y = l.y;
  l.x += l.step_x;
  l.y += l.step_y;
  if (l.x < l.least_x) l.x = l.greatest_x - w;
  else if (l.x + w > l.greatest_x) l.x = l.least_x;
  if (l.y - h < l.least_y) l.y = l.greatest_y;
  else if (l.y > l.greatest_y) l.y = l.least_y + h;
}

void dbwin_cascade_reset() {
  DocumentList& l = list();
  l.x = 100, l.y = 900;
}

// The result is left, bottom, right, top. The sums are done in double, so large margins cannot
// overflow before the clamp. With the default page box and scale and no margins, left extent or
// overlap, 720000 * 0.0025 gives {0, -1800, 1800, 0}.
void dbwin_extent(const DocumentWindow* w, int32_t out[4]) {
  // Strips drawn over their sections' own place take no room beyond it.
  int32_t over_top = 0, over_bottom = 0;
  dbwin_strip_overlap(w, &over_top, &over_bottom);
  out[0] = clamp32(-double(w->left_extent) - w->margins[0]);
  out[3] = clamp32(double(w->margins[2]) + w->margins[3] + w->margins[4] + w->margins[5] - over_top);
  out[2] = clamp32(double(w->page_box[2]) * w->scale);
  out[1] = clamp32(double(w->page_box[1]) * w->scale - w->margins[1] + over_bottom);
}

Err dbwin_create(int32_t kind, const int32_t* page_box, bool make_window, DocumentViewData* view,
                 const char* file_name, DocumentWindow** out) {
  *out = nullptr;
  // 255 characters and the terminator just fill the view's name field. The length is checked even
  // when a view is passed in, although the name is copied only into a new view.
  if (file_name && std::strlen(file_name) >= 256) return db_make_error(kDbErrBufferOverflow);
  auto* w = new (std::nothrow) DocumentWindow;
  if (!w) return err_make(0, "flex2");
  if (!view) {
    view = new (std::nothrow) DocumentViewData;
    if (!view) {
      delete w;
      return err_make(0, "flex2");
    }
    if (file_name) std::strcpy(view->file_name, file_name);
  }
  // Counted before the window is built, so that the decrement in dbwin_close balances it on the
  // failure path too.
  ++view->users;
  w->view = view;
  w->view_kind = kind;
  if (page_box) std::copy(page_box, page_box + 4, w->page_box);
  redraw_slots_clear(w->panes, kPaneSlots);
  list().last_created = w;
  if (make_window) {
    if (Err e = make_main_window(w, kind)) {
      w->next = nullptr;
      // Closing frees the window, and the view as well if this was its only user; a shared view
      // passed in stays with its other users. The caller gets the error and a null window.
      return dbwin_close(w, e);
    }
  }
  w->next = list().head;
  list().head = w;
  *out = w;
  return Err();
}

Err dbwin_close(DocumentWindow* window, Err pending) {
  if (!window) return pending;
  const DocumentWindowCalls& calls = document_window_calls();
  // Remembers the first error and lets the later steps run; an error passed in as pending takes
  // precedence over them all.
  auto keep = [&](Err e) {
    if (!pending) pending = e;
  };
  // 1.
  keep(passwd_window_forget(window));
  if (list().current == window) list().current = nullptr;
  if (list().last_created == window) list().last_created = nullptr;
  // 2.
  if (calls.release_focus) calls.release_focus(window);
  // A menu block of -1 tells the Wimp to close the open menu.
  keep(wimp_create_menu(int32_t(-1), 0, 0));
  window->zoom_active = 0;
  // The pointer's marks must not outlive the window: a later window given
  // the same address would otherwise report and paint them.
  ruler_marks_forget(window);
  // 3.
  if (window->editor && calls.texteditor_close) keep(calls.texteditor_close(window));
  window->editor = nullptr;
  // 4.
  if (calls.join_detach) keep(calls.join_detach(window));
  window->key = nullptr;
  // 5.
  // Handlers go with their windows; slot 0 may name the main window.
  if (window->handle) keep(wind_delete_window(window->handle));
  for (RedrawSlot& slot : window->panes)
    if (slot.pane) {
      if (slot.pane != window->handle) keep(wind_delete_window(slot.pane));
      slot.pane = slot.opened = 0;
    }
  // Zeroed only after the pane loop, which compares each pane with it to avoid deleting the main
  // window twice.
  window->handle = 0;
  if (window->text_region) addr32_region_remove(window->text_region);
  window->text_region = 0;
  // 6.
  unlink(window);
  // 7.
  keep(dbwin_list_release(window, Err()));
  keep(dbwin_strips_release(window, Err()));
  if (DocumentViewData* view = window->view) {
    window->view = nullptr;
    // With two windows on one view, the first close takes the count from 2 to 1 and leaves the
    // view open; the second releases it. The database file is closed after the cursor, base query
    // and layout, and the view's memory goes last.
    if (--view->users < 1) {
      if (calls.view_release) keep(calls.view_release(view));
      keep(dbwin_view_cursor_close(view, Err()));
      keep(view_base_query_release(view, Err()));
      keep(view_close_layout(view, Err()));
      if (view->handle) keep(dbfile_close(view->handle, Err()));
      view->handle = nullptr;
      delete view;
    }
    if (calls.rebuild_titles) calls.rebuild_titles();
  }
  // 8: no view block is kept beside the view here.
  // 9.
  // The document must not keep a pointer that a later window may reuse.
  if (window->document && calls.document_gone) calls.document_gone(window, window->document);
  window->document = nullptr;
  delete window;
  // 10.
  if (!list().head && calls.close_dialogues) calls.close_dialogues();
  return pending;
}

int dbwin_unsaved_count() {
  std::vector<const char*> files;
  for (DocumentWindow* w = list().head; w; w = w->next) {
    const DocumentViewData* v = w->view;
    if (!v || !v->modified) continue;
    bool counted = false;
    // Compares with the names already collected, ignoring case, so modified views on "Sales" and
    // "SALES" count as one file. The pointers borrow the views' own storage, which this loop
    // leaves unchanged.
    for (const char* f : files) counted = counted || ::strcasecmp(f, v->file_name) == 0;
    if (!counted) files.push_back(v->file_name);
  }
  return static_cast<int>(files.size());
}

// Compares addresses without reading through the pointer, so it can be asked about a window that
// may already have been freed.
bool dbwin_is_window(const void* pointer) {
  for (DocumentWindow* w = list().head; w; w = w->next)
    if (w == pointer) return true;
  return false;
}

DocumentWindow* dbwin_find_by_handle(WindowHandle handle) {
  // Zero marks an absent window or pane, so searching for it would match unused slots.
  if (!handle) return nullptr;
  return find(
      [&](DocumentWindow* w) {
        if (w->handle == handle) return true;
        for (const RedrawSlot& s : w->panes)
          if (s.pane == handle) return true;
        return false;
      },
      false);
}

DocumentWindow* dbwin_find_showing_table(const WindowRecord* record) {
  if (!record) return nullptr;
  return find(
      [&](DocumentWindow* w) {
        // View kinds 7 and above are passed over, except 10. The record is matched against the
        // head of the main chain and the first four pane sections, not the chain of other
        // sections.
        if (!w->view || (w->view_kind >= 7 && w->view_kind != 10)) return false;
        const DocumentViewData* v = w->view;
        if (v->first_chain == record) return true;
        for (int i = 0; i < 4; ++i)
          if (v->pane_set[i] == record) return true;
        return false;
      },
      false);
}

DocumentWindow* dbwin_find_by_object(const void* object) {
  // Windows sharing a view share its current object, so the current window is tried before list
  // order decides.
  return find([&](DocumentWindow* w) { return w->view && w->view->current_object == object; }, true);
}

DocumentWindow* dbwin_find_by_action(const MouseAction* action) {
  return find([&](DocumentWindow* w) { return w->view && w->view->action == action; }, true);
}

void dbwin_normalise_name(const char* text, char* out, size_t n) {
  size_t k = 0;
  // The limit counts characters read, not kept: with n = 4, "A b c" is read as far as "A b" and
  // gives "ab".
  for (size_t i = 0; n > 0 && i < n - 1 && text[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // isalnum is asked about ASCII bytes only; higher bytes are kept or dropped by the fixed
    // ranges and are not changed in case.
    const bool keep = (c < 0x80 && std::isalnum(c)) || c == 0x81 || c == 0x82 || c == 0x85 || c == 0x86 || c >= 0xA1;
    if (keep) out[k++] = static_cast<char>(c < 0x80 ? std::tolower(c) : c);
  }
  if (n > 0) out[k] = '\0';
}

}  // namespace qb::dbwindows
