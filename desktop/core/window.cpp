/*
 * Keeps the table of window objects behind the handles and carries each window through creation,
 * opening, closing and deletion. A window is backed by a view, an editor window or a dialogue,
 * chosen at creation; a dialogue's host window can wait until the first open. Opening rounds and
 * limits the requested area and scroll, stores them in the definition, moves the host to match and
 * hands back what was reached. Definitions count in OS units with y upwards, host windows in
 * pixels with y downwards, so most paths convert by 2 and flip y. Deletion closes first, then
 * detaches panes and retires the handle.
 */
#include "desktop/core/window.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "desktop/classes/editor_window.h"
#include "desktop/classes/template_dialogue.h"
#include "desktop/classes/view.h"
#include "desktop/core/caret.h"
#include "desktop/core/coords.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "host/base/addr32.h"
#include "host/base/hook_missing.h"
#include "platform/window_system_calls.h"
#include "platform/screen.h"

WindowObject::WindowObject() = default;
WindowObject::~WindowObject() {
  // The window system must not reach a receiver that is going.
  if (dialogue) dialogue->set_receiver(nullptr);
}

// The window whose client area shows the work area. It differs from outer() only for an editor
// window, where this is the inner client and outer() the frame around it.
HostWindow* WindowObject::host() const {
  if (view) return view->host();
  if (dialogue) return dialogue.get();
  return editor ? editor->client() : nullptr;
}

HostWindow* WindowObject::outer() const {
  if (view) return view->host();
  if (dialogue) return dialogue.get();
  return editor ? editor->outer() : nullptr;
}

namespace {

constexpr uint32_t kSlotCount = 32767;  // slots 1 to 32766

// The generation goes up each time the slot's window is deleted, so a handle kept from an earlier
// window in the slot no longer matches.
struct Slot {
  std::unique_ptr<WindowObject> object;
  uint16_t generation = 0;
};

// Namespace-scope, so that it outlives the exit handler that deletes the
// windows still listed.  It grows as windows are made: a program that
// opens none (a command-line tool) pays nothing for it at start-up.
std::vector<Slot> g_slots;
std::vector<Slot>& slots() { return g_slots; }

std::vector<WindowHandle> g_list;  // newest first
ViewChooser g_view_chooser = nullptr;
HostWindowFactory g_factory = nullptr;
std::vector<WindowHook> g_close_hooks, g_delete_hooks;
// Read by each open of a window without a view while it is non-zero; wimp_open_window_nested sets
// and clears it around one open.
WindowHandle g_pending_pane_parent = 0;
// A counter, so that holds can nest; while it is above 0, window_post_open_request does nothing.
int g_suppress_open_requests = 0;

// Bit 0 is always set, bits 1 to 15 hold the slot and bits 16 to 31 the generation: slot 3 in
// generation 2 gives 0x20007. Slot 0 is never given out, so no window gets the task handle 1, and
// the even icon bar handle can't be a window either.
WindowHandle make_handle(uint32_t slot, uint16_t generation) {
  return static_cast<WindowHandle>((static_cast<uint32_t>(generation) << 16) | (slot << 1) | 1u);
}

Err bad_handle() { return err_make(1, "BadHandle"); }

HostWindowFactory factory() { return g_factory ? g_factory : host_window_create; }

// Does the validation string hold an "S" command whose value begins with
// "menu_here"?  Commands are separated by ';'.
bool has_menu_here(const char* v, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && v[end] != ';') ++end;
    // Ten characters are the S and the nine of "menu_here", so a shorter command is rejected
    // before the comparison. In "R5;Smenu_here" the first command is too short and the second,
    // starting at index 3, matches.
    if (end - i >= 10 && std::tolower(static_cast<unsigned char>(v[i])) == 's' &&
        strncasecmp(v + i + 1, "menu_here", 9) == 0)
      return true;
    i = end + 1;
  }
  return false;
}

// A pop-up menu button drawn as its own icon after a field is folded into
// the field: the field grows over it and the button goes.
void merge_menu_buttons(uint8_t* block) {
  const int32_t count = wimp::icon_count(block);
  for (int32_t i = 0; i + 1 < count; ++i) {
    uint8_t* button = wimp::icon(block, i + 1);
    const uint32_t flags = wimp::uword(button, wimp::kIconFlags);
    if (!(flags & wimp::kIconIndirected)) continue;
    size_t room;
    const char* v = addr32_resolve(wimp::uword(button, wimp::kIconData + 4), &room);
    if (v == nullptr) continue;
    // The validation string ends at the first control character or where its memory ends, so it
    // needs no zero byte.
    size_t n = 0;
    while (n < room && static_cast<unsigned char>(v[n]) >= 32) ++n;
    if (!has_menu_here(v, n)) continue;
    uint8_t* field = wimp::icon(block, i);
    // The field takes over the button's right edge, and the top four flag bits, the background
    // colour, become 2. The button is only marked deleted, because removing its block would
    // renumber the icons after it.
    wimp::set_word(field, 8, wimp::word(button, 8));
    put_le32(field + wimp::kIconFlags, (wimp::uword(field, wimp::kIconFlags) & 0x0FFFFFFFu) | (2u << 28));
    put_le32(button + wimp::kIconFlags, flags | wimp::kIconDeleted);
  }
}

void set_extent_steps(WindowObject* o, const int32_t* box, bool redraw);

// A pane goes inside its parent's window-system window before it is shown,
// so that the window manager never sees it as a window of its own.
void hold_in_parent(WindowObject* o) {
  // The parent's host window must exist before anything can be put inside it, so it is realised
  // first. If that fails, or the parent is gone, the pane is held by nobody.
  WindowObject* parent = o->pane_parent ? window_lookup(o->pane_parent) : nullptr;
  if (parent && window_realise(parent->handle)) parent = nullptr;
  HostWindow* holder = parent ? parent->host() : nullptr;
  // held_by remembers the last holder, so the host is told only when the holder changes, including
  // a change back to none.
  if (holder == o->held_by || !o->outer()) return;
  o->outer()->set_pane_parent(holder);
  o->held_by = holder;
}

PixelRect visible_pixels(const WindowObject* o) {
  return os_box_to_screen(o->w(wimp::kVisible), o->w(wimp::kVisible + 4), o->w(wimp::kVisible + 8),
                          o->w(wimp::kVisible + 12));
}

// More than a read: the host's real position, and a view's scroll, are first written back into the
// definition. Code that copies the definition afterwards relies on this to get current values.
void fill_state(WindowObject* o, WindowState* s) {
  HostWindow* outer = o->outer();
  if (outer && outer->exists()) {
    int32_t box[4];
    screen_box_to_os(outer->client_rect(), box);
    for (int k = 0; k < 4; ++k) o->set(wimp::kVisible + 4 * static_cast<size_t>(k), box[k]);
  }
  if (o->view) {
    int32_t px, py;
    o->view->scroll_position(&px, &py);
    // One pixel is 2 OS units, and y falls as the page scrolls down: with the extent's top at 0, a
    // view 50 pixels down has scroll y -100.
    o->set(wimp::kScrollX, o->w(wimp::kExtent) + 2 * px);
    o->set(wimp::kScrollY, o->w(wimp::kExtent + 12) - 2 * py);
  }
  s->handle = o->handle;
  for (int k = 0; k < 4; ++k) s->visible[k] = o->w(wimp::kVisible + 4 * static_cast<size_t>(k));
  s->scroll_x = o->w(wimp::kScrollX);
  s->scroll_y = o->w(wimp::kScrollY);
  // While its fixed column is painted the window is seen unscrolled.
  if (o->painting_column) {
    s->scroll_x = o->w(wimp::kExtent);
    s->scroll_y = o->w(wimp::kExtent + 12);
  }
  s->behind = -1;
  s->flags = o->flags();
}

// A null box keeps the extent and only brings the scroll ranges and the shown part back in line
// with it. The old right and bottom edges are saved before the box is stored, since the strips to
// redraw are measured from them.
void set_extent_steps(WindowObject* o, const int32_t* box, bool redraw) {
  bool origin_moved = false;
  const int32_t old_right = o->w(wimp::kExtent + 8), old_bottom = o->w(wimp::kExtent + 4);
  if (box) {
    // Compared after rounding to even units, so a box that differs by less than a pixel doesn't
    // count as a moved origin.
    origin_moved = (box[0] & ~1) != o->w(wimp::kExtent) || (box[3] & ~1) != o->w(wimp::kExtent + 12);
    for (int k = 0; k < 4; ++k) o->set(wimp::kExtent + 4 * static_cast<size_t>(k), box[k] & ~1);
  }
  if (o->view) {
    const int32_t total[2] = {(o->w(wimp::kExtent + 8) - o->w(wimp::kExtent)) >> 1,
                              (o->w(wimp::kExtent + 12) - o->w(wimp::kExtent + 4)) >> 1};
    const int32_t page[2] = {(o->w(wimp::kVisible + 8) - o->w(wimp::kVisible)) / 2,
                             (o->w(wimp::kVisible + 12) - o->w(wimp::kVisible + 4)) / 2};
    // Only a changed total or page size reaches the view. Open requests are held back meanwhile,
    // so those raised by the view resizing its scroll bars are not dispatched.
    if (total[0] != o->total[0] || total[1] != o->total[1] || page[0] != o->page[0] || page[1] != o->page[1]) {
      ++g_suppress_open_requests;
      o->view->set_scroll_sizes(total, page, o->line);
      --g_suppress_open_requests;
      std::memcpy(o->total, total, sizeof total);
      std::memcpy(o->page, page, sizeof page);
    }
    if (origin_moved && redraw) {
      o->whole_window = true;
      o->view->host()->refresh();
    }
  } else {
    if (o->flags() & wimp::kWindowOpen) {
      WindowState s;
      fill_state(o, &s);
      // Opening the window again where it stands makes wimp_open_window limit its size and scroll
      // to the new extent. That call comes back to this function only for views, so the two don't
      // recurse.
      WindowOpen reopen{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
      wimp_open_window(&reopen).ignore();
    }
    // Client pixels count from the extent's top left: when that corner
    // moves, whatever the window shows moves with it, so its controls go
    // back over their icons and the whole window is drawn again (else the
    // old picture stays where the new origin leaves it uncovered).
    if (origin_moved) {
      templdlg_place_controls(o);
      if (o->flags() & wimp::kWindowOpen) wimp_force_redraw(o->handle, nullptr).ignore();
    } else if (o->flags() & wimp::kWindowOpen) {
      // What lay beyond the old extent was painted as the desktop's grey:
      // the strips the extent now takes in are drawn again.
      const int32_t x0 = o->w(wimp::kExtent), y0 = o->w(wimp::kExtent + 4), x1 = o->w(wimp::kExtent + 8),
                    y1 = o->w(wimp::kExtent + 12);
      // Only growth to the right or downwards needs strips, since a moved left or top edge was
      // dealt with above. A right edge going from 800 to 1000 redraws x 800 to 1000 over the full
      // height.
      if (x1 > old_right) {
        const int32_t strip[4] = {old_right, y0, x1, y1};
        wimp_force_redraw(o->handle, strip).ignore();
      }
      if (y0 < old_bottom) {
        const int32_t strip[4] = {x0, y0, x1, old_bottom};
        wimp_force_redraw(o->handle, strip).ignore();
      }
    }
  }
}

void unlink(WindowHandle h) {
  for (size_t i = 0; i < g_list.size(); ++i) {
    if (g_list[i] == h) {
      g_list.erase(g_list.begin() + static_cast<long>(i));
      return;
    }
  }
}

void delete_all_at_exit() { window_delete_all(); }

}  // namespace

// An even handle, slot 0, an empty slot or an old generation gives null. The object stays at its
// address while the table grows, because the slots own it by pointer, but the pointer dies with
// wimp_delete_window.
WindowObject* window_lookup(WindowHandle handle) {
  const uint32_t h = static_cast<uint32_t>(handle);
  if ((h & 1u) == 0) return nullptr;
  const uint32_t slot = (h >> 1) & 0x7FFFu;
  if (slot == 0 || slot >= slots().size()) return nullptr;
  Slot& s = slots()[slot];
  if (!s.object || s.generation != (h >> 16)) return nullptr;
  return s.object.get();
}

uint8_t* window_definition(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  return o ? o->def() : nullptr;
}

HostWindow* window_host(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  return o ? o->host() : nullptr;
}

Err window_realise(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  HostWindow* host = o->host();
  // Only a dialogue whose host window isn't made yet has work to do here. Views, editors and
  // dialogues already made return success, so callers may ask as often as they like.
  if (o->view || !o->dialogue || !host || host->exists()) return Err();
  if (!host->create()) return err_make(1, "Couldn't create window");
  templdlg_init(o);  // the dialogue box is made: its controls with it
  return Err();
}

// Matches the client host, so an editor window's outer frame is not found by this; 0 means no
// window.
WindowHandle window_find_by_host(const HostWindow* host) {
  for (WindowHandle h : g_list)
    if (WindowObject* o = window_lookup(h); o && o->host() == host) return h;
  return 0;
}

size_t window_list(WindowHandle* handles, size_t max) {
  size_t n = 0;
  for (WindowHandle h : g_list) {
    if (n == max) break;
    handles[n++] = h;
  }
  return n;
}

void set_view_chooser(ViewChooser chooser) { g_view_chooser = chooser; }
bool set_view_chooser_installed() { return g_view_chooser != nullptr; }
void set_host_window_factory(HostWindowFactory f) { g_factory = f; }
bool set_host_window_factory_installed() { return g_factory != nullptr; }
// Hooks run in the order they were added, on each close or delete, while the handle can still be
// looked up.
void window_on_close(WindowHook hook) { g_close_hooks.push_back(hook); }
void window_on_delete(WindowHook hook) { g_delete_hooks.push_back(hook); }
void wimp_set_pending_pane_parent(WindowHandle parent) { g_pending_pane_parent = parent; }

Err wimp_set_pane_parent(WindowHandle pane, WindowHandle parent) {
  WindowObject* o = window_lookup(pane);
  // Parent 0 sets the pane free, and a window can't be its own parent. An open pane moves at once,
  // a closed one when it is next opened.
  if (!o || (parent != 0 && (parent == pane || !window_lookup(parent)))) return bad_handle();
  o->pane_parent = parent;
  if (o->flags() & wimp::kWindowOpen) hold_in_parent(o);
  return Err();
}

// The caller's block is changed in place, by the rounding and the folded menu buttons, before the
// window takes its own copy. The handle stays 0 until everything has succeeded.
Err wimp_create_window(uint8_t* block, WindowHandle* handle_out) {
  *handle_out = 0;
  const int32_t icons = wimp::icon_count(block);
  if (icons < 0 || icons > 4096) return err_make(1, "flex2");
  // The static initialiser runs once, so the exit handler is registered a single time however many
  // windows are made.
  static const bool exit_registered = (std::atexit(delete_all_at_exit), true);
  (void)exit_registered;

  // Whole pixels (2 OS units each way).
  for (size_t off : {wimp::kVisible, wimp::kVisible + 8, wimp::kScrollX, wimp::kExtent, wimp::kExtent + 8})
    wimp::set_word(block, off, wimp::word(block, off) & ~(kPixelSizeX - 1));
  for (size_t off : {wimp::kVisible + 4, wimp::kVisible + 12, wimp::kScrollY, wimp::kExtent + 4, wimp::kExtent + 12})
    wimp::set_word(block, off, wimp::word(block, off) & ~(kPixelSizeY - 1));
  merge_menu_buttons(block);

  ViewChoice choice;
  if (g_view_chooser) choice = g_view_chooser(block);
  // A refusal by the chooser comes back as a plain status of 1, unlike the named errors used for
  // running out of room.
  if (choice.kind == ViewChoice::kRefuse) return Err::status(1);

  // A free slot.
  uint32_t slot = 1;
  std::vector<Slot>& table = slots();
  while (slot < table.size() && table[slot].object) ++slot;
  if (slot >= kSlotCount - 1) return err_make(1, "flex2");
  if (slot >= table.size()) {
    try {
      table.resize(slot + 1);
    } catch (const std::bad_alloc&) {
      return err_make(1, "flex2");
    }
  }

  // Until the end this local pointer owns the object, so each early return frees it and leaves the
  // slot empty for the next window.
  auto o = std::unique_ptr<WindowObject>(new (std::nothrow) WindowObject);
  if (!o) return err_make(1, "flex2");
  try {
    o->definition.assign(block, block + wimp::window_size(icons));
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  // Keeps the address of the caller's block, while the definition is a copy that can change on its
  // own.
  o->source = block;
  // A template may carry state bits, but a new window starts closed, neither fully visible nor
  // focused. wimp_open_window relies on the open bit being clear to recognise the first open.
  o->set_flags(o->flags() & ~(wimp::kWindowOpen | wimp::kWindowFullyVisible | wimp::kWindowHasFocus));

  if (choice.kind == ViewChoice::kView && choice.view) {
    o->view = choice.view;
    o->view->set_window_object(o.get());
    // The scroll range is set before the position, so that the view has its sizes when it is told
    // where to scroll.
    set_extent_steps(o.get(), nullptr, false);
    o->view->scroll_to((o->w(wimp::kScrollX) - o->w(wimp::kExtent)) >> 1,
                       (o->w(wimp::kExtent + 12) - o->w(wimp::kScrollY)) >> 1);
  } else {
    int32_t sx = 0, sy = 0;
    bool scaled = false;
    const char* name = dialog_registry_find(block, &sx, &sy, &scaled);
    o->scroll_pos[0] = sx;
    o->scroll_pos[1] = sy;
    // The host window is given its handle while it is being made, although window_lookup can't
    // find the window until the object goes into the table below. The slot's generation doesn't
    // change in between, so the handle worked out there is the same.
    const WindowHandle handle = make_handle(slot, table[slot].generation);
    o->handle = handle;
    // A command-line tool has no window system to make the window in.
    if (!g_factory && !window_system_present()) return window_system_missing("Opening a window");
    // Both conditions are needed: a definition with icons becomes a dialogue even under one of
    // these names, because its icons need controls.
    if (icons == 0 && name && (std::strcmp(name, "IDD_EDITOR") == 0 || std::strcmp(name, "IDD_FOOTER") == 0)) {
      o->editor = std::make_unique<EditorWindow>();
      o->editor->set_window_object(o.get());
      if (!o->editor->create(o->def(), std::strcmp(name, "IDD_EDITOR") == 0, factory(), handle))
        return err_make(1, "flex2");
      o->editor->set_margins(o->margins);
      // The frame shows the window's own title ("SQL", a script's name)
      // from the start, as a dialogue box's does.
      window_set_title(o.get());
    } else {
      o->dialogue = factory()(HostWindow::Kind::kDialogue, name ? name : "", scaled, handle);
      if (!o->dialogue) return err_make(1, "flex2");
      o->dialogue->set_margins(o->margins);
      window_attach_dialogue(o.get(), scaled);
    }
  }

  o->handle = make_handle(slot, table[slot].generation);
  *handle_out = o->handle;
  table[slot].object = std::move(o);
  g_list.insert(g_list.begin(), *handle_out);
  return Err();
}

// The block is both request and answer: it comes back with the area and scroll the window really
// got, which can differ from what was asked. The window is stored as open from the start, and the
// old flags tell whether this is a first showing.
Err wimp_open_window(WindowOpen* open) {
  WindowObject* o = window_lookup(open->handle);
  if (!o) return bad_handle();
  const uint32_t old_flags = o->flags();
  o->set_flags(old_flags | wimp::kWindowOpen);
  for (int32_t& v : open->visible) v &= ~1;
  open->scroll_x &= ~1;
  open->scroll_y &= ~1;

  const int32_t ex0 = o->w(wimp::kExtent), ey0 = o->w(wimp::kExtent + 4), ex1 = o->w(wimp::kExtent + 8),
                ey1 = o->w(wimp::kExtent + 12);
  const int32_t ml = o->margins[0], mb = o->margins[1], mr = o->margins[2], mt = o->margins[3];
  // The visible area may not exceed the extent plus the margins. The top left corner stays and the
  // right and bottom edges give way: for an extent 1000 wide without margins, x 100 to 1300
  // becomes 100 to 1100. The sums are 64-bit because two far apart 32-bit edges could overflow.
  const int64_t mw = int64_t{ex1} - ex0 + ml + mr, mh = int64_t{ey1} - ey0 + mb + mt;
  int32_t* v = open->visible;
  if (int64_t{v[2]} - v[0] > mw) v[2] = static_cast<int32_t>(v[0] + mw);
  if (int64_t{v[3]} - v[1] > mh) v[1] = static_cast<int32_t>(v[3] - mh);
  const int32_t vw = v[2] - v[0], vh = v[3] - v[1];

  int32_t sx = open->scroll_x, sy = open->scroll_y;
  // The far limit is applied before the near one, so the extent's left and top win if both apply.
  // For an extent 0 to 1000 and a view 400 wide, scroll x 800 becomes 600; for y from -2000 to 0
  // and a height of 500, scroll y -1900 becomes -1500.
  if (sx > ex1 - (vw - ml - mr)) sx = ex1 - (vw - ml - mr);
  if (sx < ex0) sx = ex0;
  if (sy < ey0 + (vh - mb - mt)) sy = ey0 + (vh - mb - mt);
  if (sy > ey1) sy = ey1;
  o->set(wimp::kScrollX, sx);
  o->set(wimp::kScrollY, sy);
  for (int k = 0; k < 4; ++k) o->set(wimp::kVisible + 4 * static_cast<size_t>(k), v[k]);

  const PixelRect client = os_box_to_screen(v[0], v[1], v[2], v[3]);
  // Pixels scrolled from the extent's top left: scroll x 600 gives 300, and scroll y -1500 under a
  // top of 0 gives 750.
  const int32_t offset[2] = {(sx - ex0) >> 1, (ey1 - sy) >> 1};
  const bool was_closed = !(old_flags & wimp::kWindowOpen);
  // Both -1 and a handle that names no window give null here.
  HostWindow* behind = open->behind == -1 ? nullptr : window_host(open->behind);

  if (o->view) {
    // A view's frame decides its own size, so the open doesn't move it; only the scroll ranges and
    // position follow the request.
    set_extent_steps(o, nullptr, true);
    o->view->window_opened();
    // Shown where its frame put it, neither moved nor activated.
    if (HostWindow* h = o->view->host(); h && h->exists() && !h->visible()) h->place(h->client_rect(), nullptr, was_closed);
    o->view->scroll_to(offset[0], offset[1]);
  } else {
    HostWindow* host = o->host();
    QB_TRY(window_realise(o->handle));
    // The pending parent counts only if it still exists and isn't this window. It is kept in
    // pane_parent, so later ordinary opens stay inside the same parent.
    if (g_pending_pane_parent != 0 && g_pending_pane_parent != o->handle && window_lookup(g_pending_pane_parent))
      o->pane_parent = g_pending_pane_parent;
    hold_in_parent(o);
    // A dialogue box's scroll bars follow the area it now shows, before it
    // is placed around that area.
    if (o->dialogue) templdlg_fit_decorations(o);
    if (o->editor)
      o->editor->place(client, was_closed);
    else if (was_closed || host->client_rect() != client || !host->visible())
      host->place(client, behind, was_closed);
    // The picture moves by old minus new: scrolling from 0 to 50 pixels down moves it by -50.
    // scroll_pos must therefore keep the old offset until the move is done.
    if (offset[0] != o->scroll_pos[0] || offset[1] != o->scroll_pos[1]) {
      // A fixed column stays; the rest moves.
      if (const int32_t column = window_fixed_column_pixels(o); column > 0)
        host->scroll_beside(column, o->scroll_pos[0] - offset[0], o->scroll_pos[1] - offset[1]);
      else
        host->scroll_by(o->scroll_pos[0] - offset[0], o->scroll_pos[1] - offset[1]);
    }
  }
  const bool scrolled = offset[0] != o->scroll_pos[0] || offset[1] != o->scroll_pos[1];
  o->scroll_pos[0] = offset[0];
  o->scroll_pos[1] = offset[1];
  // The controls of a fixed column stay where they are, the others move
  // with the page: each is placed again by the part it belongs to.
  if (scrolled && o->dialogue && window_fixed_column_pixels(o) > 0) templdlg_place_controls(o);
  WindowState s;
  // Reads the position back from the host after placing, since the host may not have taken the
  // requested rectangle exactly.
  fill_state(o, &s);
  open->handle = s.handle;
  std::memcpy(open->visible, s.visible, sizeof s.visible);
  open->scroll_x = s.scroll_x;
  open->scroll_y = s.scroll_y;
  open->behind = s.behind;
  if (o->editor) o->editor->update_vbar();
  // The bars show where the window now stands in its work area.
  if (o->dialogue) templdlg_update_vbar(o);
  // The host is painted at once instead of waiting for a later paint; views are left to their own
  // painting.
  if (!o->view)
    if (HostWindow* host = o->host()) host->repaint_now();
  return Err();
}

// The window object, its definition and its handle all stay, so the window can be opened again.
// The hooks run first, while the window still counts as open.
Err wimp_close_window(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  for (WindowHook hook : g_close_hooks) hook(handle);
  pointer_forget_window(o, false);
  caret_forget_window(o, false);
  o->set_flags(o->flags() & ~wimp::kWindowOpen);
  // A view stays: its frame is the document's.
  if (o->dialogue && o->dialogue->exists()) o->dialogue->hide();
  if (o->editor) o->editor->hide();
  return Err();
}

Err window_set_fixed_column(WindowHandle handle, int32_t width) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  // Negative widths mean no column and odd ones lose a unit, so 161 is stored as 160 and shows as
  // 80 pixels.
  const int32_t now = std::max(width, 0) & ~1;
  if (now == o->fixed_column) return Err();
  o->fixed_column = now;
  if (o->dialogue) templdlg_place_controls(o);
  if (HostWindow* host = o->host()) host->refresh();
  return Err();
}

int32_t window_fixed_column_pixels(const WindowObject* o) { return o ? o->fixed_column / 2 : 0; }

// Sets the shift that undoes the scroll for pointer positions in the fixed column, which is
// painted unscrolled.
void window_column_pointer(WindowObject* o, HostWindowReceiver::Mouse m, uint32_t keys, int32_t x) {
  if (!o) return;
  using M = HostWindowReceiver::Mouse;
  const int32_t column = window_fixed_column_pixels(o);
  const bool in_column = column > 0 && x >= 0 && x < column;
  if (m == M::kLeftDown || m == M::kRightDown || m == M::kLeftDouble || m == M::kRightDouble)
    o->pressed_in_column = in_column;
  // While a button is held, the place of the press decides, so a drag begun in the column keeps
  // its shift when it leaves. A release counts as held, because the key state may no longer show
  // the button.
  const bool held = (keys & (HostWindowReceiver::kKeyLeft | HostWindowReceiver::kKeyRight)) != 0 ||
                    m == M::kLeftUp || m == M::kRightUp;
  o->pointer_shift[0] = o->pointer_shift[1] = 0;
  if (!(held ? o->pressed_in_column : in_column)) return;
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  // This is minus the scroll offset in pixels: scrolled 200 units right and 300 down, the shift is
  // -100 and -150.
  o->pointer_shift[0] = (o->w(wimp::kExtent) - s.scroll_x) / 2;
  o->pointer_shift[1] = (s.scroll_y - o->w(wimp::kExtent + 12)) / 2;
}

void window_scroll_at(const WindowObject* o, int32_t work_x, int32_t out[2]) {
  const bool fixed = window_in_fixed_column(o, work_x);
  out[0] = fixed ? 0 : o->scroll_pos[0];
  out[1] = fixed ? 0 : o->scroll_pos[1];
}

bool window_in_fixed_column(const WindowObject* o, int32_t work_x) {
  // Only the right edge is tested, so a position left of the extent counts as in the column too.
  // The 64-bit sum keeps a large extent from overflowing.
  return window_fixed_column_pixels(o) > 0 && int64_t{work_x} < int64_t{o->w(wimp::kExtent)} + o->fixed_column;
}

bool window_work_to_client(WindowHandle handle, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
  WindowObject* o = window_lookup(handle);
  WindowState s;
  if (!o || wimp_get_window_state(handle, &s)) return false;
  // The column shows as the window unscrolled would show it.
  const bool fixed = window_in_fixed_column(o, x);
  // With scroll 100, -200 the work point 300, -500 lands at client pixel 100, 150. The differences
  // are taken in 64 bits and clamped, so distant points stick at the limit instead of wrapping
  // round.
  const int64_t sx = fixed ? o->w(wimp::kExtent) : s.scroll_x, sy = fixed ? o->w(wimp::kExtent + 12) : s.scroll_y;
  *cx = static_cast<int32_t>(std::clamp<int64_t>((x - sx) >> 1, INT32_MIN, INT32_MAX));
  *cy = static_cast<int32_t>(std::clamp<int64_t>((sy - y) >> 1, INT32_MIN, INT32_MAX));
  return true;
}

Err wimp_delete_window(WindowHandle handle) {
  // Closing comes first, so close hooks, pointer and caret let go while the window is whole; an
  // unknown handle ends the call here.
  QB_TRY(wimp_close_window(handle));
  if (handle != wimp::kTaskHandle) {
    // The delete hooks still find the window by its handle, which stops working further down.
    for (WindowHook hook : g_delete_hooks) hook(handle);
    WindowObject* o = window_lookup(handle);
    pointer_forget_window(o, true);
    caret_forget_window(o, true);
    if (o->view) o->view->set_window_object(nullptr);
    unlink(handle);
    // Its panes close with it and stand alone again until they are opened
    // in a parent once more.
    for (WindowHandle h : g_list)
      if (WindowObject* pane = window_lookup(h); pane && pane->pane_parent == handle) {
        wimp_close_window(h).ignore();
        pane->pane_parent = 0;
        // Panes must leave this window before its object, and the host it owns, are destroyed.
        if (pane->held_by && pane->outer()) pane->outer()->set_pane_parent(nullptr);
        pane->held_by = nullptr;
      }
    if (g_pending_pane_parent == handle) g_pending_pane_parent = 0;
    Slot& s = slots()[(static_cast<uint32_t>(handle) >> 1) & 0x7FFFu];
    s.object.reset();
    // From here the old handle finds nothing, even once the slot is used again. The generation has
    // 16 bits, so a slot's handles repeat after 65536 deletions.
    ++s.generation;
  }
  // Events still queued for the handle are dropped, so none is delivered for a window that is
  // gone.
  wimp_purge_window_events(handle);
  return Err();
}

Err wimp_get_window_state(WindowHandle handle, WindowState* state) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  fill_state(o, state);
  return Err();
}

Err wimp_get_window_outline(WindowHandle handle, int32_t box[4]) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  HostWindow* outer = o->outer();
  if (outer && outer->exists()) {
    // Gives the whole frame with its decorations; without a host window the stored visible area
    // stands in for it.
    screen_box_to_os(outer->outer_rect(), box);
  } else {
    for (int k = 0; k < 4; ++k) box[k] = o->w(wimp::kVisible + 4 * static_cast<size_t>(k));
  }
  return Err();
}

Err wimp_get_window_info(WindowHandle handle, uint8_t* out, size_t out_size) {
  WindowState s;
  // Asking for the state first brings the visible area and scroll in the definition up to date
  // before they are copied.
  QB_TRY(wimp_get_window_state(handle, &s));
  WindowObject* o = window_lookup(handle);
  // The output is the handle word followed by the definition, so a window made with 3 icons needs
  // 4 + 88 + 96 = 188 bytes.
  if (out_size < 4 + o->definition.size()) return err_make(1, "flex2");
  put_le32(out, static_cast<uint32_t>(handle));
  std::memcpy(out + 4, o->definition.data(), o->definition.size());
  return Err();
}

Err wimp_set_extent(WindowHandle handle, const int32_t box[4]) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  set_extent_steps(o, box, true);
  return Err();
}

Err wimp_get_visible_area(WindowHandle handle, int32_t box[4]) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  HostWindow* host = o->host();
  PixelRect area = host && host->exists() ? host->client_rect() : visible_pixels(o);
  // Panes docked against three or four edges take their side off the area.
  bool again = true;
  while (again) {
    again = false;
    bool skipped = false, changed = false;
    for (WindowHandle h : g_list) {
      WindowObject* pane = window_lookup(h);
      if (!pane || pane->pane_parent != handle || !(pane->flags() & wimp::kWindowOpen) || !pane->host()) continue;
      const PixelRect r = pane->host()->outer_rect();
      const bool left = r.left <= area.left, top = r.top <= area.top, right = r.right >= area.right,
                 bottom = r.bottom >= area.bottom;
      const int edges = left + top + right + bottom;
      if (edges == 4) {
        area.right = area.left;
        area.bottom = area.top;
        changed = true;
      } else if (edges == 3) {
        // The one edge the pane doesn't reach tells where it is docked. For an area of 800 by 600,
        // a bar across the top from y 0 to 40 misses only the bottom, so the area's top becomes
        // 40.
        if (!left) area.right = r.left;
        else if (!top) area.bottom = r.top;
        else if (!right) area.left = r.right;
        else area.top = r.bottom;
        changed = true;
      } else {
        skipped = true;
      }
    }
    again = skipped && changed;
  }
  screen_box_to_os(area, box);
  return Err();
}

Err wimp_block_copy(WindowHandle handle, const int32_t src[4], int32_t x0, int32_t y0) {
  WindowState s;
  QB_TRY(wimp_get_window_state(handle, &s));
  const int32_t dx = x0 - src[0], dy = y0 - src[1];
  // The source box becomes client pixels, with its top from y1 because y is flipped. The move
  // flips as well: a copy 40 units right and 20 up is 20 pixels across and -10 down.
  const PixelRect clip{(src[0] - s.scroll_x) / 2, (s.scroll_y - src[3]) / 2, (src[2] - s.scroll_x) / 2,
                       (s.scroll_y - src[1]) / 2};
  if (HostWindow* host = window_host(handle)) host->scroll_rect(clip, dx / 2, -dy / 2);
  return Err();
}

Err wimp_set_window_margins(WindowHandle handle, const int32_t margins[4]) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  // The order is left, bottom, right, top, as wimp_open_window reads them. The visible size and
  // scroll limits take the new margins into account at the next open.
  std::memcpy(o->margins, margins, sizeof o->margins);
  if (o->dialogue) o->dialogue->set_margins(o->margins);
  if (o->editor) o->editor->set_margins(o->margins);
  return Err();
}

bool window_scroll_request(WindowHandle handle, uint32_t codes) {
  WindowObject* o = window_lookup(handle);
  if (!o) return false;
  WindowState s;
  fill_state(o, &s);
  WimpEvent e;
  e.word[0] = wimp::kScrollRequest;
  // Copies the handle, visible area, scroll and behind words, which both structures begin with.
  // The two scroll changes follow at words 8 and 9 and start as 0.
  std::memcpy(e.data(), &s, sizeof(WindowOpen));
  int32_t& scroll_x = e.data()[5];
  int32_t& scroll_y = e.data()[6];
  int32_t& change_x = e.data()[8];
  int32_t& change_y = e.data()[9];
  // The low byte is the horizontal code and the next byte the vertical one. Since 0 is a real
  // code, an axis that shouldn't move needs an unlisted value such as 0xFF.
  const uint32_t hcode = codes & 0xFF, vcode = (codes >> 8) & 0xFF;
  bool any = false;
  switch (hcode) {
    case 0: change_x = -1; any = true; break;
    case 1: change_x = 1; any = true; break;
    case 2: change_x = -2; any = true; break;
    case 3: change_x = 2; any = true; break;
    case 6: scroll_x = o->w(wimp::kExtent); any = true; break;
    // Codes 6 and 7 name an end of the extent, so they set the scroll itself and leave the change
    // at 0. For an extent 0 to 1000 seen 400 wide, the far end is 600.
    case 7: scroll_x = o->w(wimp::kExtent + 8) - (s.visible[2] - s.visible[0]); any = true; break;
    default: break;
  }
  switch (vcode) {
    // The signs are the reverse of the horizontal ones because y grows upwards.
    case 0: change_y = 1; any = true; break;
    case 1: change_y = -1; any = true; break;
    case 2: change_y = 2; any = true; break;
    case 3: change_y = -2; any = true; break;
    case 6: scroll_y = o->w(wimp::kExtent + 12); any = true; break;
    case 7: scroll_y = o->w(wimp::kExtent + 4) + (s.visible[3] - s.visible[1]); any = true; break;
    default: break;
  }
  // Nothing is sent unless a code was recognised and the window's flags ask for scroll events.
  // False tells the caller that no handler claimed the request.
  if (!any || !(o->flags() & (wimp::kWindowScrollRepeat | wimp::kWindowScrollEvents))) return false;
  int claimed = 0;
  return wimp_dispatch_event(&e, &claimed) && claimed;
}

void window_post_open_request(WindowHandle handle) {
  // Stops the requests that set_extent_steps would otherwise cause by setting a view's scroll
  // sizes.
  if (g_suppress_open_requests) return;
  WindowObject* o = window_lookup(handle);
  if (!o) return;
  WindowState s;
  fill_state(o, &s);
  WimpEvent e;
  e.word[0] = wimp::kOpenWindow;
  std::memcpy(e.data(), &s, sizeof(WindowOpen));
  wimp_dispatch_event(&e);
}

// The vector is a copy of the list, newest window first, so it doesn't follow later changes; a
// pointer in it is dead once its window is deleted.
std::vector<WindowObject*> window_objects() {
  std::vector<WindowObject*> out;
  for (WindowHandle h : g_list)
    if (WindowObject* o = window_lookup(h)) out.push_back(o);
  return out;
}

// Takes the front afresh each time, since a deletion changes the list and would spoil an iterator.
// Windows go newest first.
void window_delete_all() {
  while (!g_list.empty()) wimp_delete_window(g_list.front()).ignore();
}
