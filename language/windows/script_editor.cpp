// The editor's window: the record, its own window with the browser and
// tool panes (or its place in an owner's window), the owner protocol, the
// close request, the panes' layout and the pointer over them.
#include "language/windows/script_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/core/window_place.h"
#include "desktop/widgets/message_box.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/services/message_box.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "language/keywords/keywords.h"
#include "language/windows/editor_internal.h"
#include "platform/clock.h"

using namespace editor_detail;

namespace {

// Once the first own window has opened, later ones open where their
// definition says.
bool g_first_opened = false;

// The length in the message is the refused text's own, not the limit. The 24 characters hold the
// 20 digits of the largest 64-bit size and its terminator.
Err too_long(size_t length) {
  char number[24];
  std::snprintf(number, sizeof number, "%zu", length);
  return err_make(1, "EdTooLong", number);
}

// Does the layout that changed() put off. The due time is moved far ahead before the work starts,
// and the claim is released afterwards, so one claim gives one layout. An error from the layout is
// what the idle call returns; a failing release is dropped.
Err layout_idle(void* handle, uint32_t* due) {
  auto* e = static_cast<TextEditor*>(handle);
  *due = clock_tick_ms() + 1000000;
  Err r = texteditor_layout_now(e);
  wind_idle_release(layout_idle, e).ignore();
  return r;
}

// The Wimp's redraw loop: it hands out the damaged area one rectangle at a time, and the lines are
// drawn again for each until none is left.
Err redraw(TextEditor* e) {
  RedrawBlock b;
  b.handle = e->window;
  int more = 0;
  QB_TRY(wimp_redraw_window(&b, &more));
  while (more) {
    draw_lines(e, b);
    QB_TRY(wimp_get_rectangle(&b, &more));
  }
  return Err();
}

// While the pointer is over the text or the browser, null events keep its
// shape: the sizing pointer within 20 units of the bar, the text beam over
// the text, the arrow elsewhere.
constexpr int32_t kShapeSizeNorthSouth = 2, kShapeTextBeam = 16;

// The bar is tested first, so the sizing shape wins where its band reaches into the text. With the
// window's bottom at 200 and a split of 300 the bar is at 500, and the band runs from 480 to 520.
// The shape is set only when it differs from the current one, since this runs on null events.
Err keep_pointer_shape(TextEditor* e) {
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  WindowState s;
  QB_TRY(wimp_get_window_state(e->window, &s));
  const int32_t bar = s.visible[1] + texteditor_split(e);
  int32_t shape = kPointerDefault;
  if (pointer[1] >= bar - 20 && pointer[1] <= bar + 20)
    shape = kShapeSizeNorthSouth;
  else if (pointer[1] > bar && e->pointer_in_text)
    shape = kShapeTextBeam;
  return shape == pointer_current_shape() ? Err() : pointer_set(shape);
}

// Each of the two flags stands for one claim on null events, so claims and releases stay paired as
// long as the flags change through here. A repeated enter or leave returns early and cannot claim
// or release twice.
void pointer_over(TextEditor* e, bool* flag, bool entering) {
  if (*flag == entering) return;
  *flag = entering;
  if (entering) {
    wind_claim_null_events();
    return;
  }
  wind_release_null_events();
  // Between text and browser the entering event may come before the leaving one, so the default
  // shape returns only when the pointer is over neither.
  if (!e->pointer_in_text && !e->pointer_in_pane) pointer_set_default().ignore();
}

// Buttons 4 and 1 are select and adjust; 1024 and 256 are the same two times 256, as some icon
// button types report them. Drags and other button states do nothing.
Err tool_click(TextEditor* e, int32_t icon, int32_t buttons) {
  if (buttons != 4 && buttons != 1 && buttons != 1024 && buttons != 256) return Err();
  const bool select = buttons == 4 || buttons == 1024;
  switch (icon) {
    case 1:
      // The mode is cleared before the close request, which therefore finds nothing modified and
      // does not ask. Adjust saves and leaves the editor open.
      QB_TRY(texteditor_set_mode(e, 0));
      QB_TRY(call_owner(e, kEdSave));
      return select ? texteditor_close_request(e) : Err();
    case 2:
      return texteditor_close_request(e);
    case 3:
      return call_owner(e, kEdToolButton);
    default:
      // These icons type their own label: the text shown in the tool pane is what goes into the
      // editor, so changing a label in the template changes what is inserted.
      if (icon >= 5 && icon <= 20) {
        const char* t = wimp_get_icon_text(e->tools, icon);
        if (t) return texteditor_insert_text(e, t);
      }
      return Err();
  }
}

// One handler serves all events of the editor's own window. It is also passed events meant for
// others, so the window handle is compared before anything is claimed; it stands in word 4 for a
// mouse click and in word 1 for the other window events tested here.
Err main_handler(WimpEvent* ev, void* handle, int* claimed) {
  auto* e = static_cast<TextEditor*>(handle);
  switch (ev->word[0]) {
    case wimp::kRedrawWindow:
      if (ev->word[1] != e->window) return Err();
      *claimed = 1;
      return redraw(e);
    case wimp::kOpenWindow: {
      if (ev->word[1] != e->window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), ev->data(), sizeof open);
      // A window made wider than its work area (the person drags its edge)
      // takes the width: the text and the panes run across all of it
      // rather than leave the rest of the frame empty.
      if (const uint8_t* d = window_definition(e->window)) {
        const int32_t x0 = wimp::word(d, wimp::kExtent), x1 = wimp::word(d, wimp::kExtent + 8);
        // The Wimp does not open a window wider than its work area, so the extent must grow before
        // the open call. With a work area from 0 to 1000 and a frame 1200 wide, the box becomes 0
        // to 1200; its height is kept.
        if (open.visible[2] - open.visible[0] > x1 - x0) {
          const int32_t box[4] = {x0, wimp::word(d, wimp::kExtent + 4), x0 + (open.visible[2] - open.visible[0]),
                                  wimp::word(d, wimp::kExtent + 12)};
          QB_TRY(wimp_set_extent(e->window, box));
        }
      }
      QB_TRY(wimp_open_window(&open));
      // The layout reads the visible height back from the window's state, so it has to follow the
      // open.
      QB_TRY(texteditor_layout_now(e));
      return place_panes(e);
    }
    case wimp::kCloseWindow:
      if (ev->word[1] != e->window) return Err();
      *claimed = 1;
      return texteditor_close_request(e);
    case wimp::kPointerEntering:
    case wimp::kPointerLeaving:
      if (ev->word[1] != e->window) return Err();
      pointer_over(e, &e->pointer_in_text, ev->word[0] == wimp::kPointerEntering);
      return Err();
    case wimp::kNull:
      // The drag is followed before the pointer flags are looked at, because a selection drag may
      // run outside the window, where both flags are false.
      if (e->select_drag) QB_TRY(follow_drag(e));
      if (!e->pointer_in_text && !e->pointer_in_pane) return Err();
      *claimed = 1;
      return keep_pointer_shape(e);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      return drop_message(e, *ev, claimed);
    case wimp::kMouseClick:
      if (ev->word[4] != e->window) return Err();
      *claimed = 1;
      return click_text(e, *ev);
    case wimp::kKeyPressed: {
      if (ev->word[1] != e->window) return Err();
      bool used = false;
      Err r = texteditor_key(e, ev->word[7], &used);
      // A key the editor has no use for stays unclaimed, for other handlers to take. A used key is
      // claimed even when acting on it failed.
      if (used) *claimed = 1;
      return r;
    }
    default:
      return Err();
  }
}

Err tools_handler(WimpEvent* ev, void* handle, int* claimed) {
  auto* e = static_cast<TextEditor*>(handle);
  if (ev->word[0] != wimp::kMouseClick || ev->word[4] != e->tools) return Err();
  *claimed = 1;
  return tool_click(e, ev->word[5], ev->word[3]);
}

// The bar between text and browser: a drag along it moves the split.
Err browser_handler(WimpEvent* ev, void* handle, int* claimed) {
  auto* e = static_cast<TextEditor*>(handle);
  if ((ev->word[0] == wimp::kPointerEntering || ev->word[0] == wimp::kPointerLeaving) && ev->word[1] == e->browser) {
    pointer_over(e, &e->pointer_in_pane, ev->word[0] == wimp::kPointerEntering);
    return Err();
  }
  if (ev->word[0] == wimp::kMouseClick && ev->word[4] == e->browser) {
    *claimed = 1;
    // Icon 4 is the bar, and 16 and 64 are the adjust and select drags. Other clicks on the pane
    // end here, claimed but without effect.
    if (ev->word[5] != 4 || !(ev->word[3] & (16 | 64))) return Err();
    WindowState s;
    QB_TRY(wimp_get_window_state(e->window, &s));
    WindowState p;
    QB_TRY(wimp_get_window_state(e->browser, &p));
    // The dragged box is the top 12 units of the pane across the window's width. Its limits keep
    // the browser at its minimum height above the tools below, and a line of text free at the
    // window's top.
    const int32_t drag[10] = {e->window, 6, s.visible[0], p.visible[3] - 12, s.visible[2], p.visible[3],
                              s.visible[0], s.visible[1] + tool_height(e) + kBrowserMinimum, s.visible[2],
                              s.visible[3] - kLineHeight};
    e->split_drag = true;
    wind_set_drag_owner(e->browser);
    return wimp_drag_box(drag);
  }
  // The drag's end carries no window handle, so split_drag tells this drag from others. Word 4 is
  // the top of the final box: at 700 over a window bottom of 400 it gives a split of 300.
  if (ev->word[0] == wimp::kUserDragBox && e->split_drag) {
    *claimed = 1;
    e->split_drag = false;
    WindowState s;
    QB_TRY(wimp_get_window_state(e->window, &s));
    return texteditor_set_split(e, ev->word[4] - s.visible[1]);
  }
  return Err();
}

Err create_window_from(const uint8_t* stored, std::vector<uint8_t>* block, WindowHandle* out) {
  if (!stored) return err_make(1, "ErrListTempl", "Editor");
  // The copy belongs to the editor and is read again later: tool_height() and fit_pane_width()
  // take the panes' original measures from it.
  block->assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(block->data(), block->size(), stored));
  return wimp_create_window(block->data(), out);
}

Err make_pane(const char* name, std::vector<uint8_t>* block, WindowHandle* out) {
  const uint8_t* stored = template_find_block(name);
  if (!stored) return err_make(1, "ErrListTempl", name);
  return create_window_from(stored, block, out);
}

Err build_own_window(TextEditor* e, const uint8_t* definition) {
  const uint8_t* stored = definition ? definition : template_find_block("Editor");
  if (!stored) return err_make(1, "ErrListTempl", "Editor");
  // The stored definition is kept writable because texteditor_close() writes the window's last
  // position back into it.
  e->definition = const_cast<uint8_t*>(stored);
  e->window_block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(e->window_block.data(), e->window_block.size(), stored));
  // The title is the record's own buffer, whatever other windows of the
  // same definition show.
  QB_TRY(addr32_region_add(e->title, sizeof e->title, &e->title_region));
  uint8_t* d = e->window_block.data();
  // The title becomes indirected text: its three data words are the buffer, the validation string
  // (none here) and the buffer's size. The words are 32 bits wide, so the buffer is named through
  // its addr32 region rather than by a host pointer.
  put_le32(d + wimp::kTitleFlags, get_le32(d + wimp::kTitleFlags) | wimp::kIconText | wimp::kIconIndirected);
  put_le32(d + wimp::kTitleData, addr32_make(e->title_region, 0));
  put_le32(d + wimp::kTitleData + 4, 0);
  put_le32(d + wimp::kTitleData + 8, sizeof e->title);
  QB_TRY(wimp_create_window(d, &e->window));
  QB_TRY(wind_register_event_handler(e->window, nullptr, nullptr, main_handler, e));
  QB_TRY(make_pane("EditPane", &e->browser_block, &e->browser));
  QB_TRY(make_pane("EditPane2", &e->tools_block, &e->tools));
  QB_TRY(wind_register_event_handler(e->browser, nullptr, nullptr, browser_handler, e));
  QB_TRY(wind_register_event_handler(e->tools, nullptr, nullptr, tools_handler, e));
  QB_TRY(browser_create(e));
  if (!e->title[0]) std::snprintf(e->title, sizeof e->title, "Editor");
  // The work area is fitted to the text before the window first opens; place_panes() does nothing
  // until it is open, hence the separate call further down.
  QB_TRY(texteditor_layout_now(e));
  if (!g_first_opened) {
    g_first_opened = true;
    QB_TRY(wimp_open_window_at(e->window, kPlaceScreenCentre));
  } else {
    const uint8_t* d = e->window_block.data();
    // The window opens at the box in its definition, scrolled to the top of the work area and, by
    // the -1, in front of the others.
    WindowOpen o{e->window, {wimp::word(d, 0), wimp::word(d, 4), wimp::word(d, 8), wimp::word(d, 12)}, 0,
                 wimp::word(d, wimp::kExtent + 12), -1};
    QB_TRY(wimp_open_window(&o));
  }
  QB_TRY(place_panes(e));
  // Keys come to the text at once; the editor draws its own caret.  The
  // window becomes the active one, as the window with the caret must be:
  // opened from a menu, the keyboard otherwise stayed with the window the
  // menu belongs to, and what was typed was lost until the text was clicked.
  QB_TRY(wimp_set_caret_position(e->window, -1, 0, 0, static_cast<int32_t>(kCaretInvisible) | kLineHeight, -1));
  if (HostWindow* host = window_host(e->window); host && host->exists()) host->activate();
  return Err();
}

Err start(TextEditor* e, const char* text, size_t length) {
  // The length is tested before anything is stored. A null text gives an empty editor whatever the
  // length says, and the caret starts behind the last character, unlike texteditor_set_text(),
  // which puts it at the start.
  if (length > kEditorMaxText) return too_long(length);
  e->text.assign(text ? text : "", text ? length : 0);
  set_selection(e, e->text.size(), e->text.size());
  return Err();
}

// An editor inside an owner's window takes just the keys typed with the caret in its own icon, so
// the owner's other icons keep theirs.
Err owner_handler(WimpEvent* ev, void* handle, int* claimed) {
  auto* e = static_cast<TextEditor*>(handle);
  if (ev->word[0] == wimp::kKeyPressed && ev->word[1] == e->owner_window && ev->word[2] == e->owner_icon) {
    bool used = false;
    Err r = texteditor_key(e, ev->word[7], &used);
    if (used) *claimed = 1;
    return r;
  }
  return Err();
}

// The panes' templates are laid out for the window's width less the room
// of a scroll bar at its right, where the rules along their top edges end.
// Across a window of another width (the bar shows only while the text is
// taller than the window, and the window can be made wider) what reaches
// into the right quarter follows the pane's right edge: a box or rule that
// starts in the left half stretches, one wholly in the right half (the
// buttons) moves along.  The pane's work area takes the width too, so that
// it is not held to its template's.
Err fit_pane_width(WindowHandle pane, const std::vector<uint8_t>& block, int32_t width) {
  if (!pane || block.empty() || width <= 0) return Err();
  // All measures come from the stored template block, not from the live icons, so repeated calls
  // start from the same layout and the changes do not add up.
  const uint8_t* d = block.data();
  const int32_t count = wimp::icon_count(d);
  int32_t laid_out = 0;
  for (int32_t i = 0; i < count; ++i) laid_out = std::max(laid_out, wimp::word(wimp::icon(d, i), 8));
  const int32_t extent[4] = {wimp::word(d, wimp::kExtent), wimp::word(d, wimp::kExtent + 4),
                             wimp::word(d, wimp::kExtent) + width, wimp::word(d, wimp::kExtent + 12)};
  QB_TRY(wimp_set_extent(pane, extent));
  // With icons laid out to 800 and a width of 1000 the change is 200: a rule from 0 to 800 ends at
  // 1000, a button from 700 to 780 moves to 900 to 980, and an icon ending at 500 stays.
  const int32_t change = width - laid_out;
  for (int32_t i = 0; i < count && laid_out > 0; ++i) {
    const uint8_t* icon = wimp::icon(d, i);
    int32_t box[4] = {wimp::word(icon, 0), wimp::word(icon, 4), wimp::word(icon, 8), wimp::word(icon, 12)};
    if (box[2] <= box[0] || 4 * int64_t{box[2]} < 3 * int64_t{laid_out}) continue;
    if (2 * int64_t{box[0]} < laid_out) {
      box[2] = std::max(box[0] + 8, box[2] + change);
    } else {
      // Icons in the right half move only to the right. In a pane narrower than its template they
      // keep their places, while the stretching ones shrink to no less than 8 units.
      box[0] += std::max(change, 0);
      box[2] += std::max(change, 0);
    }
    QB_TRY(wimp_resize_icon(pane, i, box));
  }
  return Err();
}

}  // namespace

namespace editor_detail {

Err call_owner(TextEditor* e, int code, int value, char* token, size_t size) {
  // An editor without an owner procedure counts as answered without error. The create functions
  // rely on this when they clear proc before closing a failed editor.
  return e->proc ? e->proc(e, e->context, code, value, token, size) : Err();
}

int32_t browser_height(const TextEditor* e, int32_t window_height) {
  // Rounded to the nearest whole pixel.
  const int32_t h = static_cast<int32_t>((int64_t{window_height} * e->browser_share + 32768) >> 16) & ~1;
  return std::max(h, kBrowserMinimum);
}

// The height comes from the tool pane's template. The constant stands in while there is no
// template copy, or when its work area has no height.
int32_t tool_height(const TextEditor* e) {
  if (e->tools_block.empty()) return kToolHeight;
  const uint8_t* d = e->tools_block.data();
  const int32_t h = (wimp::word(d, wimp::kExtent + 12) - wimp::word(d, wimp::kExtent + 4)) & ~1;
  return h > 0 ? h : kToolHeight;
}

Err place_panes(TextEditor* e) {
  if (!e->own_window || !e->window) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(e->window, &s));
  if (!(s.flags & wimp::kWindowOpen)) return Err();
  const int32_t h = s.visible[3] - s.visible[1];
  const int32_t tools_h = tool_height(e);
  // In a low window the browser gives way first: it shrinks below its minimum, down to nothing, so
  // that the tools and a line of text keep their room.
  const int32_t browser = std::min(browser_height(e, h), std::max(h - tools_h - kLineHeight, 0));
  // The panes leave the scroll bar free.
  int32_t right = s.visible[2];
  if (HostWindow* host = window_host(e->window); host && host->exists()) {
    const PixelRect r = host->client_rect();
    // The client area leaves out the scroll bar and is measured in pixels, two units each, hence
    // the doubling.
    if (r.right > r.left) right = std::min(right, s.visible[0] + 2 * (r.right - r.left));
  }
  s.visible[2] = right;
  QB_TRY(fit_pane_width(e->tools, e->tools_block, right - s.visible[0]));
  QB_TRY(fit_pane_width(e->browser, e->browser_block, right - s.visible[0]));
  // The tools stand at the window's bottom and the browser directly on them. With the bottom at
  // 200, tools of 80 and a browser of 250, they cover 200 to 280 and 280 to 530.
  WindowOpen tools{e->tools, {s.visible[0], s.visible[1], s.visible[2], s.visible[1] + tools_h}, 0, 0, -1};
  QB_TRY(wimp_open_window_nested(&tools, e->window));
  const int32_t box[4] = {s.visible[0], s.visible[1] + tools_h, s.visible[2], s.visible[1] + tools_h + browser};
  WindowOpen pane{e->browser, {box[0], box[1], box[2], box[3]}, 0, 0, -1};
  QB_TRY(wimp_open_window_nested(&pane, e->window));
  return browser_place(e, box);
}

void show_caret(TextEditor* e) {
  if (!e->own_window || !e->window) return;
  WindowState s;
  if (wimp_get_window_state(e->window, &s) || !(s.flags & wimp::kWindowOpen)) return;
  // The caret's line is the number of newlines before it; the caret is held to the text's length
  // first. Work area heights run down from 0, so further lines have lower, negative values.
  const size_t line = static_cast<size_t>(std::count(e->text.begin(),
                                                     e->text.begin() + static_cast<std::ptrdiff_t>(std::min(e->caret, e->text.size())), '\n'));
  const int32_t top = -static_cast<int32_t>(line) * kLineHeight, bottom = top - kTextTop - kLineHeight - 8;
  const int32_t text_height = (s.visible[3] - s.visible[1]) - texteditor_split(e);
  int32_t scroll = s.scroll_y;
  // Scrolls just far enough. With 400 units of text showing above the panes and a scroll of 0, a
  // line whose bottom is at -500 lies below -400, so the scroll becomes -100 and the line stands
  // just above the panes.
  if (top > scroll)
    scroll = top;
  else if (bottom < scroll - text_height)
    scroll = bottom + text_height;
  if (scroll == s.scroll_y) return;
  WindowOpen o{e->window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, scroll & ~1, s.behind};
  if (!wimp_open_window(&o)) place_panes(e).ignore();
}

// The owner hears of the first change only, until the mode is cleared again. The layout waits for
// the next idle call, so several quick changes share one layout.
Err changed(TextEditor* e) {
  if (!e->modified) QB_TRY(texteditor_set_mode(e, 1));
  if (!e->layout_pending && e->window) {
    e->layout_pending = true;
    return wind_idle_claim(layout_idle, e, clock_tick_ms());
  }
  return Err();
}

}  // namespace editor_detail

Err texteditor_create(const char* text, size_t length, const char* title, const uint8_t* definition,
                      EditorOwnerProc proc, void* context, TextEditor** out) {
  *out = nullptr;
  auto* e = new (std::nothrow) TextEditor;
  if (!e) return err_make(1, "flex2");
  e->own_window = true;
  e->proc = proc;
  e->context = context;
  Err r = start(e, text, length);
  if (!r && title) std::snprintf(e->title, sizeof e->title, "%s", title);
  if (!r) r = build_own_window(e, definition);
  if (r) {
    // The owner is not to be called about an editor it never received, so proc is cleared before
    // the half-built record is taken down. The close copes with whatever parts exist, and *out
    // stays null.
    e->proc = nullptr;
    texteditor_close(e).ignore();
    return r;
  }
  live_add(e);
  *out = e;
  return Err();
}

Err texteditor_create_in(WindowHandle owner, int32_t icon, const char* text, size_t length, EditorOwnerProc proc,
                         void* context, TextEditor** out) {
  *out = nullptr;
  auto* e = new (std::nothrow) TextEditor;
  if (!e) return err_make(1, "flex2");
  e->owner_window = owner;
  e->owner_icon = icon;
  e->proc = proc;
  e->context = context;
  Err r = start(e, text, length);
  if (!r) r = wind_register_event_handler(owner, nullptr, nullptr, owner_handler, e);
  if (r) {
    e->proc = nullptr;
    texteditor_close(e).ignore();
    return r;
  }
  // The frame goes over the owner's icon; an icon the owner's window does
  // not hold is told, and the editor goes on over the window itself.
  const WindowObject* o = window_lookup(owner);
  // An icon number out of range is ruled out before its state is asked for; a failed query or a
  // deleted icon also counts as not held.
  bool held = o && icon >= 0 && icon < o->icon_count();
  if (held) {
    uint8_t block[wimp::kIconSize] = {};
    held = !wimp_get_icon_state(owner, icon, block) && !(uint32_t(wimp::word(block, wimp::kIconFlags)) & wimp::kIconDeleted);
  }
  if (!held) report_error_box(err_make(1, "EdIcon")).ignore();
  live_add(e);
  *out = e;
  return Err();
}

// Takes down an editor in any state of completion. It goes on after an error so that nothing is
// left claimed, and returns the first one. The owner is not asked or told here; asking is the work
// of texteditor_close_request().
Err texteditor_close(TextEditor* e) {
  if (!e) return Err();
  live_remove(e);
  if (e->select_drag) {
    e->select_drag = false;
    wind_release_null_events();
  }
  Err first;
  auto keep = [&](Err r) {
    if (r && !first) first = std::move(r);
  };
  // The idle claim, like the event handlers, holds the record's address, so it must be gone before
  // the record is deleted.
  if (e->layout_pending) wind_idle_release(layout_idle, e).ignore();
  if (e->pointer_in_text) pointer_over(e, &e->pointer_in_text, false);
  if (e->pointer_in_pane) pointer_over(e, &e->pointer_in_pane, false);
  if (e->own_window) {
    if (e->window && e->definition) {
      WindowState s;
      // The last visible box goes into the stored definition, so a later window built from the
      // same definition opens there. This needs the window still to exist.
      if (!wimp_get_window_state(e->window, &s))
        for (int k = 0; k < 4; ++k) wimp::set_word(e->definition, wimp::kVisible + 4 * static_cast<size_t>(k), s.visible[k]);
    }
    keep(browser_delete(e, Err()));
    if (e->tools) keep(wind_delete_window(e->tools));
    if (e->browser) keep(wind_delete_window(e->browser));
    if (e->window) keep(wind_delete_window(e->window));
    // The title region goes after the window, whose title data refers to it.
    if (e->title_region) addr32_region_remove(e->title_region);
  } else if (e->owner_window) {
    keep(wind_deregister_event_handler(e->owner_window, owner_handler, e));
  }
  if (e->category_menu) keep(menu_delete(e->category_menu, Err()));
  if (e->keyword_menu) keep(menu_delete(e->keyword_menu, Err()));
  delete e;
  return first;
}

Err texteditor_set_title(TextEditor* e, const char* title) {
  if (!title) title = "";
  // As many characters are compared as the buffer can hold, so a long title that was cut when
  // stored still counts as unchanged and causes no refresh.
  if (std::strncmp(e->title, title, sizeof e->title - 1) == 0 && e->title[0]) return Err();
  std::snprintf(e->title, sizeof e->title, "%s", title);
  return e->window ? wimp_refresh_title(e->window) : Err();
}

// A text that is too long is refused with the old one left in place. The modified state is not
// touched here, so the owner gets no kEdModified call from this function.
Err texteditor_set_text(TextEditor* e, const char* text, size_t length) {
  if (length > kEditorMaxText) return too_long(length);
  e->text.assign(text ? text : "", text ? length : 0);
  set_selection(e, 0, 0);
  return texteditor_layout_now(e);
}

const std::string& texteditor_text(const TextEditor* e) { return e->text; }

Err texteditor_set_mode(TextEditor* e, int modified) {
  // Any nonzero value becomes 1, so the comparison works and the owner is called only on a real
  // change. The flag is stored first, so an owner that reads it during the call sees the new
  // value.
  modified = modified ? 1 : 0;
  if (modified == e->modified) return Err();
  e->modified = modified;
  return call_owner(e, kEdModified, modified);
}

int texteditor_modified(const TextEditor* e) { return e->modified; }
WindowHandle texteditor_window(const TextEditor* e) { return e->own_window ? e->window : e->owner_window; }
WindowHandle texteditor_browser_pane(const TextEditor* e) { return e->browser; }
WindowHandle texteditor_tool_pane(const TextEditor* e) { return e->tools; }
const char* texteditor_title(const TextEditor* e) { return e->title; }

// Asks the owner to close rather than closing. The owner may delete the editor during kEdClose, so
// that call is the last act on each path and the record is not used after it.
Err texteditor_close_request(TextEditor* e) {
  if (!e->modified) return call_owner(e, kEdClose);
  char token[32] = "";
  QB_TRY(call_owner(e, kEdAskToken, 0, token, sizeof token));
  // An owner that gives no name for the question has the editor closed without one, modified or
  // not.
  if (token[0] == '\0') return call_owner(e, kEdClose);
  // The answer starts as 3, which keeps the editor open, in case the box sets none.
  int answer = 3;
  QB_TRY(dbox_ask(kDboxCentred, 0, template_find_block("query_dcs"), token, &answer));
  switch (answer) {
    case 1:
      QB_TRY(texteditor_set_mode(e, 0));
      // A failing save returns its error here, before the close, so the editor and its text
      // remain.
      QB_TRY(call_owner(e, kEdSave));
      return call_owner(e, kEdClose);
    case 2:
      return call_owner(e, kEdClose);
    default:
      return Err();
  }
}

int32_t texteditor_split(const TextEditor* e) {
  if (!e->window) return 0;
  WindowState s;
  if (wimp_get_window_state(e->window, &s)) return 0;
  return tool_height(e) + browser_height(e, s.visible[3] - s.visible[1]);
}

Err texteditor_set_split(TextEditor* e, int32_t height) {
  if (!e->window) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(e->window, &s));
  const int32_t h = std::max(s.visible[3] - s.visible[1], 1);
  // The upper limit is raised to the minimum where the window is too low, because std::clamp needs
  // its bounds in order.
  const int32_t browser = std::clamp(height - tool_height(e), kBrowserMinimum, std::max(h - tool_height(e) - kLineHeight, kBrowserMinimum));
  // Stored as a share, the split keeps its proportion when the window is resized. Half of h is
  // added to round to nearest: 250 of 1000 gives 16384, which browser_height() turns back into
  // 250.
  e->browser_share = static_cast<int32_t>((int64_t{browser} * 65536 + h / 2) / h);
  QB_TRY(texteditor_layout_now(e));
  return place_panes(e);
}

Err texteditor_layout_now(TextEditor* e) {
  // A direct call does the work of a waiting idle layout, so that one is cancelled. The flag is
  // cleared first, which lets a later change claim a new one.
  if (e->layout_pending) {
    e->layout_pending = false;
    wind_idle_release(layout_idle, e).ignore();
  }
  if (!e->own_window || !e->window) return Err();
  const uint8_t* d = window_definition(e->window);
  if (!d) return Err();
  // The panes as they stand over an open window, else as they will.
  WindowState s;
  QB_TRY(wimp_get_window_state(e->window, &s));
  const int32_t visible_height = s.visible[3] - s.visible[1];
  const int32_t panes = tool_height(e) + browser_height(e, visible_height);
  const int32_t text_height = kTextTop + static_cast<int32_t>(line_count(e->text)) * kLineHeight + 8;
  e->laid_out_height = text_height;
  // The panes cover the window's lower part, so their height is added to the text's. With 600
  // visible and panes of 200, a text of 500 makes the work area 700 high and scrollable, while one
  // of 300 leaves it at 600.
  const int32_t box[4] = {wimp::word(d, wimp::kExtent), -std::max(visible_height, text_height + panes),
                          wimp::word(d, wimp::kExtent + 8), 0};
  QB_TRY(wimp_set_extent(e->window, box));
  // The scroll bar comes once the text outgrows the window and goes when it
  // fits again; the panes follow the width it leaves.
  QB_TRY(place_panes(e));
  show_caret(e);
  redraw_text(e);
  return Err();
}

Err texteditor_show_test(TextEditor* editor, const Err& outcome, size_t fault_at) {
  // A status outcome is no compile error; it goes back to the caller without a box.
  if (outcome.is_status()) return outcome;
  if (!outcome) {
    message_box(msgs_lookup("EdTestOK"));
    return Err();
  }
  const std::string& text = texteditor_text(editor);
  // Held to the text's length, a fault position beyond the end points at the end.
  fault_at = std::min(fault_at, text.size());
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < fault_at; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  // The word the compile stopped at is selected, to be mended in place.
  size_t end = fault_at;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  editor_select_between(editor, fault_at, end).ignore();
  const std::string at_line = std::to_string(line), at_column = std::to_string(fault_at - line_start + 1);
  const Err told = err_make(outcome.number(), "EdTestAt", outcome.text(), at_line.c_str(), at_column.c_str());
  message_box(told.text());
  return Err();
}
