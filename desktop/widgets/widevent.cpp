#include "desktop/widgets/widevent.h"

#include <cstring>
#include <new>

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/flex.h"

namespace {

struct IconPair {
  IconHandler handler;
  void* handle;
};

struct WideventRecord {
  WideventRecord* next = nullptr;
  WindowHandle window = 0;
  int32_t length = 0;
  FlexAnchor table;  // IconPair[length]
  IconPair* pairs() const { return table.as<IconPair>(); }
};

WideventRecord* g_records = nullptr;  // newest first
WindowRegistrar g_registrar = nullptr;
FocusHook g_focus_hook = nullptr;
WindowHandle g_focus_window = 0;
int32_t g_focus_icon = 0;

WideventRecord* find(WindowHandle window) {
  for (WideventRecord* r = g_records; r; r = r->next)
    if (r->window == window) return r;
  return nullptr;
}

Err grow(WideventRecord* r, int32_t length) {
  QB_TRY(flex_extend(&r->table, static_cast<long>(length) * static_cast<long>(sizeof(IconPair))));
  std::memset(r->pairs() + r->length, 0, sizeof(IconPair) * static_cast<size_t>(length - r->length));
  r->length = length;
  return Err();
}

// Calls the icon's handler when the event's window is the record's and
// the icon has one.
Err call_icon(WideventRecord* r, WindowHandle window, int32_t icon, WimpEvent* e, int* claimed) {
  if (window != r->window || icon < 0 || icon >= r->length) return Err();
  const IconPair pair = r->pairs()[icon];
  return pair.handler ? pair.handler(e, pair.handle, claimed) : Err();
}

// A gadget's icon in a redraw rectangle: the icon first (its fill and
// border lie under the gadget, as the end of the pass leaves it out), then
// the gadget.  A sprite missing from its area draws nothing, as at the end
// of a pass; an icon the host shows as a control of its own is not plotted.
Err draw_gadget(WideventRecord* r, int32_t icon, WimpEvent* e) {
  if (!r->pairs()[icon].handler) return Err();
  const HostWindow* host = window_host(r->window);
  uint8_t block[wimp::kIconSize];
  if ((!host || !host->has_control(icon)) && !wimp_get_icon_state(r->window, icon, block))
    wimp_plot_icon(block).ignore();
  int ignored = 0;
  return call_icon(r, r->window, icon, e, &ignored);
}

void unlink(WideventRecord* r) {
  for (WideventRecord** link = &g_records; *link; link = &(*link)->next)
    if (*link == r) {
      *link = r->next;
      return;
    }
}

// Each icon handler hears that the window's handlers go; then the record
// goes, whatever they answered (the first error is returned).
Err remove_window(WideventRecord* r) {
  Err first;
  for (int32_t i = 0; i < r->length; ++i) {
    const IconPair pair = r->pairs()[i];
    if (!pair.handler) continue;
    WimpEvent farewell;
    farewell.word[0] = wimp::kRemoved;
    farewell.word[1] = r->window;
    int claimed = 0;
    if (Err e = pair.handler(&farewell, pair.handle, &claimed); e && !first) first = e;
  }
  for (int32_t i = 0; i < r->length; ++i) r->pairs()[i].handler = widevent_dummy_handler;
  if (g_focus_window == r->window) g_focus_window = 0;
  unlink(r);
  flex_free(&r->table).ignore();
  delete r;
  return first;
}

// The redraw loop, every registered icon for each rectangle.  An error
// ends the pass at once and is returned.
Err redraw_icons(WideventRecord* r, WimpEvent* e, int* claimed) {
  RedrawBlock block;
  block.handle = r->window;
  int more = 0;
  Err error = wimp_redraw_window(&block, &more);
  while (!error && more) {
    // The icons read the rectangle from the event, as from the poll block.
    std::memcpy(e->data(), &block, sizeof block);
    for (int32_t i = 0; i < r->length && !error; ++i) error = draw_gadget(r, i, e);
    if (!error) error = wimp_get_rectangle(&block, &more);
  }
  while (error && more) wimp_get_rectangle(&block, &more).ignore();  // the pass still ends
  if (!error) *claimed = 1;
  return error;
}

// The manager's own pass over a window with the auto-redraw flag: every
// registered icon draws into the rectangle, as in a redraw pass.
Err paint_auto_redraw(const RedrawBlock& block) {
  WideventRecord* r = find(block.handle);
  if (!r) return Err();
  WimpEvent e;
  e.word[0] = wimp::kRedrawWindow;
  std::memcpy(e.data(), &block, sizeof block);
  Err error;
  for (int32_t i = 0; i < r->length && !error; ++i) error = draw_gadget(r, i, &e);
  return error;
}

bool owns_icon(WindowHandle window, int32_t icon) {
  const WideventRecord* r = find(window);
  if (!r || icon < 0 || icon >= r->length) return false;
  const IconHandler h = r->pairs()[icon].handler;
  return h && h != widevent_dummy_handler;
}

Err widevent_dispatch(WimpEvent* e, void* handle, int* claimed) {
  auto* r = static_cast<WideventRecord*>(handle);
  switch (e->word[0]) {
    case wimp::kRemoved:
      return remove_window(r);
    case wimp::kNull:
    case wimp::kUserDragBox:
      if (g_focus_window != r->window) return Err();
      return call_icon(r, g_focus_window, g_focus_icon, e, claimed);
    case wimp::kRedrawWindow:
      if (e->word[1] != r->window) return Err();
      return redraw_icons(r, e, claimed);
    case wimp::kMouseClick:
      return call_icon(r, e->word[4], e->word[5], e, claimed);
    case wimp::kKeyPressed:
      return call_icon(r, e->word[1], e->word[2], e, claimed);
    default:
      for (int32_t i = 0; i < r->length && !*claimed; ++i) QB_TRY(call_icon(r, r->window, i, e, claimed));
      return Err();
  }
}

}  // namespace

Err widevent_init(WindowRegistrar registrar, FocusHook focus) {
  if (registrar) g_registrar = registrar;
  if (focus) g_focus_hook = focus;
  // The gadgets' painting too, before the first widget registers.
  redraw_set_gadget_hooks(paint_auto_redraw, owns_icon);
  return Err();
}
bool widevent_init_installed() { return g_registrar != nullptr && g_focus_hook != nullptr; }

Err widevent_register(WindowHandle window, int32_t icon, IconHandler handler, void* handle) {
  if (icon < 0) return err_make(1, "WidIcon");
  WideventRecord* r = find(window);
  if (!r) {
    r = new (std::nothrow) WideventRecord;
    if (!r) return err_make(1, "flex2");
    r->window = window;
    const WindowRegistrar registrar = g_registrar ? g_registrar : wind_register_event_handler;
    if (Err e = registrar(window, nullptr, nullptr, widevent_dispatch, r)) {
      delete r;
      return e;
    }
    r->next = g_records;
    g_records = r;
    redraw_set_gadget_hooks(paint_auto_redraw, owns_icon);
  }
  if (icon >= r->length) QB_TRY(grow(r, icon + 16));
  r->pairs()[icon] = {handler, handle};
  return Err();
}

void widevent_set_focus(WindowHandle window, int32_t icon, int on) {
  if (on) {
    g_focus_window = window;
    g_focus_icon = icon;
  } else {
    g_focus_window = 0;
  }
  if (g_focus_hook) g_focus_hook(window, icon, on);
}

Err widevent_dummy_handler(WimpEvent* event, void*, int*) { return err_make(1, "WidDummy", event->word[0]); }

Err pane_open_at_parent(PaneDescriptor* pane, const WindowOpen* parent, const WindowOpen* previous) {
  if (previous && previous->visible[0] <= parent->visible[0]) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(pane->pane, &s));
  const int32_t width = s.visible[2] - s.visible[0];
  WindowOpen open{pane->pane,
                  {parent->visible[0], parent->visible[1], parent->visible[0] + width, parent->visible[3]},
                  s.scroll_x,
                  s.scroll_y,
                  parent->behind};
  QB_TRY(wimp_open_window(&open));
  pane->last_placed = pane->pane;
  return Err();
}

int32_t widevent_table_length(WindowHandle window) {
  const WideventRecord* r = find(window);
  return r ? r->length : -1;
}
