/*
 * Keeps a parent window, its tab strip and a set of page windows working as one. Pages are made
 * and added one by one; a tab's index is also its page's index, so tab_changed can pass it
 * straight to show_page. That puts the page in the record's single slot, and panewin_open opens
 * parent and slot together, both for a page change and for the parent's open events. The record
 * owns the added pages, and a close event frees it, so pointers to it end there.
 */
#include "desktop/widgets/pane_window.h"

#include <cstring>
#include <new>
#include <string>

#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/tab_strip.h"

namespace {

constexpr uint32_t kTitleBar = 1u << 26;

// Shows page `index` over the area: the slot takes it, the parent is
// opened again as it stands (which places the page), the old page closes.
Err show_page(PaneWindow* p, int index) {
  // Stopping at the page already shown matters: going on would open it and then close it again as
  // the old page.
  if (index < 0 || index >= p->page_count || index == p->shown) return Err();
  const int before = p->shown;
  render().redraw_slot_set(&p->slot, 0, p->pages[index], shell_services().pane_place_at_box, p->area);
  p->shown = index;
  WindowState s;
  QB_TRY(wimp_get_window_state(p->window, &s));
  // While the parent is closed just the slot and `shown` change; the page appears when the parent
  // is next opened.
  if (s.flags & wimp::kWindowOpen) {
    WindowOpen open{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y,
                    s.behind};
    QB_TRY(panewin_open(p, &open));
  }
  // Closed after the new page is open, so the area is not left bare in between; for the first page
  // `before` is -1 and nothing is closed.
  if (before >= 0) QB_TRY(wimp_close_window(p->pages[before]));
  return Err();
}

Err tab_changed(void* handle, int phase, int index) {
  return phase == 1 ? show_page(static_cast<PaneWindow*>(handle), index) : Err();
}

Err parent_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* p = static_cast<PaneWindow*>(handle);
  if (e->word[1] != p->window) return Err();
  if (e->word[0] == wimp::kOpenWindow) {
    *claimed = 1;
    WindowOpen open;
    std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
    return panewin_open(p, &open);
  }
  if (e->word[0] == wimp::kCloseWindow) {
    *claimed = 1;
    // Frees the record, so nothing may use `p` after this call.
    return panewin_delete(p);
  }
  return Err();
}

}  // namespace

Err panewin_create(const uint8_t* templ, int32_t area_icon, int32_t tab_icon, PaneWindow** out) {
  *out = nullptr;
  const int32_t icons = wimp::icon_count(templ);
  if (area_icon < 0 || area_icon >= icons) return err_make(1, "PaneIcon", area_icon);
  if (tab_icon < 0 || tab_icon >= icons) return err_make(1, "PaneIcon", tab_icon);
  auto* p = new (std::nothrow) PaneWindow;
  if (!p) return err_make(1, "flex2");
  p->area_icon = area_icon;
  p->tab_icon = tab_icon;
  for (int i = 0; i < 4; ++i) p->area[i] = wimp::word(wimp::icon(templ, area_icon), static_cast<size_t>(4 * i));
  std::vector<uint8_t> block(templ, templ + wimp::window_size(icons));
  uint8_t* area = wimp::icon(block.data(), area_icon);
  uint8_t* tab = wimp::icon(block.data(), tab_icon);
  put_le32(area + wimp::kIconFlags, get_le32(area + wimp::kIconFlags) & ~wimp::kIconBorder);
  put_le32(tab + wimp::kIconFlags, get_le32(tab + wimp::kIconFlags) & ~wimp::kIconBorder);
  // Word 4 is the icon's lower edge: a tab icon at -60..-10 over an area at -400..-60 becomes
  // -400..-10.
  wimp::set_word(tab, 4, p->area[1]);
  Err e = wimp_create_window(block.data(), &p->window);
  if (!e) e = wind_register_event_handler(p->window, nullptr, nullptr, parent_handler, p);
  if (!e) e = tabstrip_create(&p->tabs, p->window, tab_icon, tab_changed, p);
  // The strip is made last, so a failure leaves at most the window to delete. That comes before
  // the record is freed, because the handler was registered with it.
  if (e) {
    if (p->window) wind_delete_window(p->window).ignore();
    delete p;
    return e;
  }
  *out = p;
  return Err();
}

// The new window belongs to the caller until panewin_add_page succeeds; from then on
// panewin_delete deletes it.
Err panewin_create_page(const uint8_t* templ, WindowHandle* out) {
  std::vector<uint8_t> block(templ, templ + wimp::window_size(wimp::icon_count(templ)));
  put_le32(block.data() + wimp::kFlags, wimp::uword(block.data(), wimp::kFlags) & ~kTitleBar);
  block[wimp::kColours] = 255;  // no frame
  return wimp_create_window(block.data(), out);
}

Err panewin_add_page(PaneWindow* p, WindowHandle page) {
  if (p->page_count >= kPaneMaxPages) return err_make(1, "PaneFull");
  // The tab reads the page's title up to its terminator.
  const char* title = wimp_window_title_text(page);
  const std::string label(title ? title : "", title ? icon_text_length(title, 255) : 0);
  // The tab goes in before the page is recorded, so if this fails the count is unchanged and the
  // page is still the caller's.
  QB_TRY(tabstrip_insert(p->tabs, p->page_count, label.c_str()));
  p->pages[p->page_count++] = page;
  if (p->page_count == 1) return show_page(p, 0);
  return Err();
}

Err panewin_open(PaneWindow* p, WindowOpen* open) {
  QB_TRY(render().redraw_window_slots(open, &p->slot, 1, 0, 0, nullptr));
  return tabstrip_place(p->tabs);
}

WindowHandle panewin_window(const PaneWindow* p) { return p->window; }

Err pane_place_along_bottom(RedrawSlot* slot, WindowOpen* parent, void* previous, int, int, void*) {
  const auto* before = static_cast<const WindowOpen*>(previous);
  // With an earlier y0 of 300, a parent now at 200 goes on and a pane 80 high opens at 200..280; a
  // parent at 300 or above leaves the pane alone.
  if (!slot->pane || (before && parent->visible[1] >= before->visible[1])) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(slot->pane, &s));
  const int32_t height = s.visible[3] - s.visible[1];
  WindowOpen open{slot->pane,
                  {parent->visible[0], parent->visible[1], parent->visible[2], parent->visible[1] + height},
                  parent->scroll_x,
                  s.scroll_y,
                  parent->behind};
  QB_TRY(wimp_open_window(&open));
  slot->opened = slot->pane;
  return Err();
}

Err panewin_delete(PaneWindow* p) {
  // Everything goes even after a failure, so that no handler is left
  // holding the freed record; the first error is returned.
  Err first;
  for (int i = 0; i < p->page_count; ++i)
    if (Err e = wind_delete_window(p->pages[i]); e && !first) first = e;
  // Takes the error so far and hands back the one to keep, so an earlier page failure is passed
  // through it.
  first = tabstrip_destroy(p->tabs, first);
  p->tabs = nullptr;
  if (Err e = wind_delete_window(p->window); e && !first) first = e;
  delete p;
  return first;
}
