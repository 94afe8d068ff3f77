#include "layouts/dialogues/border_dialogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/classes/colour_dialogue.h"
#include "desktop/classes/modal_idle.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "desktop/widgets/pane_window.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/updown.h"
#include "layouts/dialogues/border_dialogue_model.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "host/text/messages.h"
#include "platform/common_dialogs.h"
#include "platform/screen.h"
#include "platform/tab_strip.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int kSet = 1, kCancel = 2, kApply = 3, kLiveOnly = 4, kArea = 5, kTabs = 6;
constexpr int kPreview = 0, kSample = 1;
constexpr int kBorderName = 3, kScale = 6, kScaleDown = 8, kScaleUp = 9;
constexpr int kLink = 2, kUnitCaption = 19;
// The margin fields in the model's order (left, bottom, right, top) with
// their down and up arrows.
constexpr int kMarginIcons[4][3] = {{6, 7, 8}, {12, 13, 14}, {9, 10, 11}, {3, 4, 5}};
constexpr int kBorderColour = 6, kTransparent = 12, kFillColour = 15;
constexpr int kPage3Deleted[] = {4, 7, 8, 9, 13, 16, 17, 18};

struct Dialogue {
  PaneWindow* panes = nullptr;
  WindowRecord* record = nullptr;
  BorderDialogue model;
  // The scale in per cent, an up/down number field on page 1.
  UpDown scale;
  // The margins' texts as last shown: a field still showing them was not typed.
  char margins_shown[4][16] = {};
  // The border menu and the count of menus opened when it opened: a
  // selection after another menu opened is that menu's.
  DynamicMenu* menu = nullptr;
  uint32_t menu_identity = 0;
};

std::unique_ptr<Dialogue>& current() {
  static std::unique_ptr<Dialogue> d;
  return d;
}
int& unit_in_use() {
  static int unit = 0;
  return unit;
}

WindowHandle page(const Dialogue& d, int i) { return d.panes && i < d.panes->page_count ? d.panes->pages[i] : 0; }

bool icon_box(WindowHandle w, int icon, int32_t box[4]) {
  uint8_t block[32] = {};
  if (wimp_get_icon_state(w, icon, block)) return false;
  for (int i = 0; i < 4; ++i) box[i] = wimp::word(block, 4 * i);
  return true;
}

Err redraw_icon(WindowHandle w, int icon) {
  int32_t box[4];
  if (!icon_box(w, icon, box)) return Err();
  return wimp_force_redraw(w, box);
}

// Puts the model into the icons.
Err show(Dialogue& d) {
  BorderDialogue& m = d.model;
  const WindowHandle p1 = page(d, 0), p2 = page(d, 1), p3 = page(d, 2);
  QB_TRY(window_set_icon_text(p1, kBorderName, border_name(m.border.border)));
  // Shown afresh, as by a new field, even when it last held the same value:
  // its text may have been typed over since.
  d.scale.current = UpDown{}.current;
  QB_TRY(widupdown_set(&d.scale, m.scale_field, -1));
  for (int i = 0; i < 4; ++i) {
    borderdlg_format_margin(m.margin_fields[i], unit_in_use(), d.margins_shown[i], sizeof d.margins_shown[i]);
    QB_TRY(window_set_icon_text(p2, kMarginIcons[i][0], d.margins_shown[i]));
  }
  char caption[16];
  std::snprintf(caption, sizeof caption, "In %s", kBorderUnits[unit_in_use()].token);
  QB_TRY(window_set_icon_text(p2, kUnitCaption, caption));
  QB_TRY(wimp_set_icon_selected(p2, kLink, m.link));
  QB_TRY(wimp_set_icon_selected(p3, kTransparent, m.transparent == 255));
  // The sample frame is outlined while there is no border to show.
  const uint32_t outline = m.border.border == kBorderNone ? wimp::kIconBorder : 0;
  for (WindowHandle w : {p1, p2, p3}) {
    QB_TRY(wimp_set_icon_flags_if_changed(w, kSample, outline, wimp::kIconBorder));
    QB_TRY(redraw_icon(w, kPreview));
  }
  QB_TRY(redraw_icon(p3, kBorderColour));
  QB_TRY(redraw_icon(p3, kFillColour));
  // The switch means something only for a layout with fields.
  const bool fields = layout_tree_top(d.record) && layout_tree_top(d.record)->fields;
  QB_TRY(wimp_set_icon_state(d.panes->window, kLiveOnly, fields ? 0 : wimp::kIconDeleted, wimp::kIconDeleted));
  return fields ? wimp_set_icon_selected(d.panes->window, kLiveOnly, m.selection_mode) : Err();
}

// The scale typed or stepped: a change.
Err scale_changed(void* handle, int32_t percent, int32_t) {
  borderdlg_type_scale(&static_cast<Dialogue*>(handle)->model, percent);
  return Err();
}

// The typed fields into the model: the scale when it was typed (its field
// tells), a margin whose text is not what was shown.
Err take_fields(Dialogue& d) {
  BorderDialogue& m = d.model;
  const WindowHandle p2 = page(d, 1);
  uint8_t block[32] = {};
  if (!wimp_get_icon_state(d.panes->window, kLiveOnly, block) && !(wimp::uword(block, 16) & wimp::kIconDeleted))
    m.selection_mode = wimp_icon_is_selected(d.panes->window, kLiveOnly);
  m.link = wimp_icon_is_selected(p2, kLink);
  int32_t percent = 0;
  QB_TRY(widupdown_read(&d.scale, &percent));
  for (int i = 0; i < 4; ++i) {
    const char* text = wimp_get_icon_text(p2, kMarginIcons[i][0]);
    int32_t mp = 0;
    if (text && std::strcmp(text, d.margins_shown[i]) != 0 && borderdlg_parse_margin(text, unit_in_use(), &mp))
      borderdlg_type_margin(&m, i, mp);
  }
  return Err();
}

Err step_margin(Dialogue& d, int index, int32_t by) {
  QB_TRY(take_fields(d));
  const int32_t unit = static_cast<int32_t>(kBorderUnits[unit_in_use()].millipoints / 10);  // a tenth of the unit
  borderdlg_type_margin(&d.model, index, d.model.margin_fields[index] + by * (unit > 0 ? unit : 1));
  for (int i = 0; i < 4; ++i) {
    borderdlg_format_margin(d.model.margin_fields[i], unit_in_use(), d.margins_shown[i], sizeof d.margins_shown[i]);
    QB_TRY(window_set_icon_text(page(d, 1), kMarginIcons[i][0], d.margins_shown[i]));
  }
  return Err();
}

// The border menu at a point (the current border ticked); its selections
// come to page 1.
Err open_border_menu(Dialogue& d, int32_t x, int32_t y) {
  QB_TRY(border_menu(&d.menu, d.model.border.border, 0));
  wind_set_menu_owner(page(d, 0));
  QB_TRY(wimp_create_menu(menu_block_word(d.menu), x, y));
  d.menu_identity = wimp_menus_opened();
  return Err();
}

Err border_chosen(Dialogue& d, const WimpEvent* e, int* claimed) {
  if (!d.menu || wimp_menus_opened() != d.menu_identity) return Err();
  *claimed = 1;
  if (e->word[1] < 0) return Err();
  borderdlg_choose_border(&d.model, border_menu_decode(&e->word[1]));
  QB_TRY(window_set_icon_text(page(d, 0), kBorderName, border_name(d.model.border.border)));
  const uint32_t outline = d.model.border.border == kBorderNone ? wimp::kIconBorder : 0;
  for (int i = 0; i < 3; ++i) {
    QB_TRY(wimp_set_icon_flags_if_changed(page(d, i), kSample, outline, wimp::kIconBorder));
    QB_TRY(redraw_icon(page(d, i), kPreview));
  }
  return Err();
}

// The window system's colour dialogue for the border (kind 2) or the fill
// (kind 4); a colour chosen goes into the model and its patch, and a new
// border colour into the previews.  Cancelled: nothing changes.
Err pick_colour(Dialogue& d, uint32_t kind) {
  const bool border = kind == kBorderDlgPickBorder;
  const uint32_t initial = border ? d.model.border_colour : d.model.fill_colour;
  uint32_t custom[16];
  std::copy(colour_picker_custom_colours(), colour_picker_custom_colours() + 16, custom);
  uint32_t chosen = 0;
  if (!colour_dialogue_run(msgs_lookup(border ? "ColB2" : "ColB1"), palette_to_host_colour(initial), custom, &chosen,
                           desktop_modal_idle()))
    return Err();
  // The dialogue may have closed while the user chose.
  if (current().get() != &d) return Err();
  const bool preview = borderdlg_choose_colour(&d.model, kind, host_colour_to_palette(chosen));
  QB_TRY(redraw_icon(page(d, 2), border ? kBorderColour : kFillColour));
  if (preview)
    for (int i = 0; i < 3; ++i) QB_TRY(redraw_icon(page(d, i), kPreview));
  return Err();
}

// The preview: the border round the sample frame, clipped to the preview
// box (less 5 and 10 OS units), in the border colour; page 3 also paints
// its colour patches.
Err redraw_page(Dialogue& d, WindowHandle w, const RedrawBlock& b) {
  const int32_t ox = b.box[0] - b.scroll_x, oy = b.box[3] - b.scroll_y;
  int32_t preview[4], sample[4];
  if (!icon_box(w, kPreview, preview) || !icon_box(w, kSample, sample)) return Err();
  // The preview's paper, painted here so that the border goes over it.
  colour_set_gcol(0xFFFFFF00u, 0, 0);
  bbc_fill_rect(ox + preview[0], oy + preview[1], ox + preview[2], oy + preview[3]);
  colour_set_gcol(0x80808000u, 0, 0);
  bbc_rect_outline(ox + preview[0], oy + preview[1], ox + preview[2], oy + preview[3]);
  RedrawBlock clip = b;
  clip.clip[0] = std::max(b.clip[0], ox + preview[0] + 5);
  clip.clip[1] = std::max(b.clip[1], oy + preview[1] + 5);
  clip.clip[2] = std::min(b.clip[2], ox + preview[2] - 10);
  clip.clip[3] = std::min(b.clip[3], oy + preview[3] - 10);
  if (clip.clip[0] < clip.clip[2] && clip.clip[1] < clip.clip[3] && d.model.border.border != kBorderNone) {
    const int32_t box[4] = {sample[0] * 400, sample[1] * 400, sample[2] * 400, sample[3] * 400};
    const uint32_t colour = d.model.border_colour == 0xFFFFFFFFu ? 0 : d.model.border_colour;
    Err e = border_draw_round_box(box, d.model.border, colour, 0.0025, clip);
    if (Err f = fontbatch_flush(); !e) e = std::move(f);
    QB_TRY(e);
  }
  if (w == page(d, 2)) {
    const struct {
      int icon;
      uint32_t colour;
    } patches[] = {{kBorderColour, d.model.border_colour}, {kFillColour, d.model.fill_colour}};
    for (const auto& p : patches) {
      int32_t box[4];
      if (!icon_box(w, p.icon, box)) continue;
      colour_set_gcol(p.colour == 0xFFFFFFFFu ? 0xFFFFFF00u : p.colour, 0, 0);
      bbc_fill_rect(ox + box[0] + 4, oy + box[1] + 4, ox + box[2] - 5, oy + box[3] - 5);
    }
  }
  return Err();
}

Err page_event(WimpEvent* e, void* handle, int* claimed) {
  Dialogue* d = current().get();
  if (!d || !d->panes) return Err();
  const WindowHandle w = static_cast<WindowHandle>(reinterpret_cast<intptr_t>(handle));
  switch (e->reason()) {
    case wimp::kRedrawWindow: {
      if (e->word[1] != w) return Err();
      *claimed = 1;
      RedrawBlock b;
      b.handle = w;
      int more = 0;
      QB_TRY(wimp_redraw_window(&b, &more));
      Err first;
      while (more) {
        if (!first) first = redraw_page(*d, w, b);
        Err next = wimp_get_rectangle(&b, &more);
        if (!first) first = std::move(next);
      }
      return first;
    }
    case wimp::kMenuSelection:
      return w == page(*d, 0) ? border_chosen(*d, e, claimed) : Err();
    case wimp::kMouseClick: {
      if (e->word[4] != w) return Err();
      const int icon = e->word[5];
      // Menu on pages 1 and 3, or a click on the border's name or its
      // button: the border menu.
      if ((e->word[3] == 2 && (w == page(*d, 0) || w == page(*d, 2))) ||
          (w == page(*d, 0) && (icon == kBorderName || icon == 4))) {
        *claimed = 1;
        return open_border_menu(*d, e->word[1] - 64, e->word[2] + 12);
      }
      if (e->word[3] == 2) return Err();
      const bool adjust = e->word[3] == 1 || e->word[3] == 256;
      if (w == page(*d, 1)) {
        for (int i = 0; i < 4; ++i)
          if (icon == kMarginIcons[i][1] || icon == kMarginIcons[i][2]) {
            *claimed = 1;
            return step_margin(*d, i, (icon == kMarginIcons[i][2]) != adjust ? 1 : -1);
          }
      }
      if (w == page(*d, 2) && (icon == 5 || icon == kBorderColour || icon == 14 || icon == kFillColour)) {
        *claimed = 1;
        return pick_colour(*d, icon == 5 || icon == kBorderColour ? kBorderDlgPickBorder : kBorderDlgPickFill);
      }
      if (w == page(*d, 2) && icon == kTransparent) {
        *claimed = 1;
        borderdlg_toggle_transparency(&d->model);
        return wimp_set_icon_selected(w, kTransparent, d->model.transparent == 255);
      }
      return Err();
    }
    default:
      return Err();
  }
}

Err parent_event(WimpEvent* e, void*, int* claimed) {
  Dialogue* d = current().get();
  if (!d || !d->panes) return Err();
  const WindowHandle w = d->panes->window;
  if (e->reason() == wimp::kMouseClick && e->word[4] == w) {
    const int icon = e->word[5];
    const bool adjust = e->word[3] == 1 || e->word[3] == 256;
    if (icon == kSet) {
      *claimed = 1;
      QB_TRY(borderdlg_apply());
      return adjust ? Err() : borderdlg_close();
    }
    if (icon == kCancel) {
      *claimed = 1;
      return borderdlg_close();
    }
    if (icon == kApply) {
      *claimed = 1;
      return borderdlg_apply();
    }
    return Err();
  }
  if (e->reason() == wimp::kKeyPressed && e->word[7] == 13) {
    *claimed = 1;
    QB_TRY(borderdlg_apply());
    return borderdlg_close();
  }
  return Err();
}

Err build(Dialogue& d) {
  const uint8_t* parent = template_find_block("Borders");
  if (!parent) return err_make(1, "ErrListTempl", "Borders");
  QB_TRY(panewin_create(parent, kArea, kTabs, &d.panes));
  for (const char* name : {"Border_1", "Border_2", "Border_3"}) {
    const uint8_t* t = template_find_block(name);
    if (!t) return err_make(1, "ErrListTempl", name);
    WindowHandle p = 0;
    QB_TRY(panewin_create_page(t, &p));
    QB_TRY(panewin_add_page(d.panes, p));
  }
  // Page 3 keeps only the border and fill colours.
  for (int icon : kPage3Deleted)
    QB_TRY(wimp_set_icon_state(page(d, 2), icon, wimp::kIconDeleted, wimp::kIconDeleted));
  QB_TRY(wind_register_event_handler(d.panes->window, nullptr, nullptr, parent_event, nullptr));
  for (int i = 0; i < 3; ++i) {
    const WindowHandle p = page(d, i);
    QB_TRY(wind_register_event_handler(p, nullptr, nullptr, page_event,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(p))));
  }
  // After page 1's own handler, so that the arrows reach the field.
  return widupdown_create(&d.scale, page(d, 0), kScale, kScaleUp, kScaleDown, CaretRing{}, scale_changed, &d,
                          d.model.scale_field, kBorderDlgScaleMin, kBorderDlgScaleMax, -1);
}

Err open_centred(Dialogue& d) {
  const uint8_t* def = window_definition(d.panes->window);
  // The box's own size is its work area's (its visible box may be larger:
  // opening cuts it down to the work area).
  const int32_t w = wimp::word(def, wimp::kExtent + 8) - wimp::word(def, wimp::kExtent);
  const int32_t h = wimp::word(def, wimp::kExtent + 12) - wimp::word(def, wimp::kExtent + 4);
  // In the middle of the screen, clear of the design window's tool column,
  // and never with its title bar off the screen.
  const int32_t x = std::max(0, (screen_width_os() - w) / 2) & ~1;
  const int32_t y = std::max(0, (screen_height_os() - h) / 2) & ~1;
  WindowOpen o{d.panes->window, {x, y, x + w, y + h}, 0, 0, -1};
  QB_TRY(panewin_open(d.panes, &o));
  return Err();
}

}  // namespace

Err borderdlg_open(WindowRecord* record) {
  std::unique_ptr<Dialogue>& d = current();
  if (d) {
    if (record) d->record = record;
    QB_TRY(borderdlg_refresh(nullptr));
    WindowState s;
    if (!wimp_get_window_state(d->panes->window, &s)) {
      WindowOpen o{d->panes->window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x,
                   s.scroll_y, -1};
      return panewin_open(d->panes, &o);
    }
    return Err();
  }
  if (!record) return Err();
  d = std::make_unique<Dialogue>();
  d->record = record;
  Err e = build(*d);
  if (!e) e = borderdlg_refresh(nullptr);
  if (!e) e = open_centred(*d);
  if (e) {
    borderdlg_close().ignore();
    return e;
  }
  return Err();
}

Err borderdlg_refresh(WindowRecord* record) {
  Dialogue* d = current().get();
  if (!d) return Err();
  if (record) d->record = record;
  if (!d->record) return Err();
  QB_TRY(borderdlg_load(&d->model, d->record, nullptr));
  return show(*d);
}

Err borderdlg_close() {
  std::unique_ptr<Dialogue> d = std::move(current());
  if (!d) return Err();
  Err e;
  if (d->menu) {
    if (wimp_current_menu() == menu_block_word(d->menu)) e = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
    if (Err f = border_menu(&d->menu, 0, 2); !e) e = std::move(f);
  }
  if (d->panes)
    if (Err f = panewin_delete(d->panes); !e) e = std::move(f);
  return e;
}

void borderdlg_forget_layout(const WindowRecord* record) {
  const std::unique_ptr<Dialogue>& d = current();
  if (!d || !record || d->record != record) return;
  // Nothing may apply to the record from here on, whatever closing says.
  d->record = nullptr;
  borderdlg_close().ignore();
}

Err borderdlg_apply() {
  Dialogue* d = current().get();
  if (!d || !d->record) return Err();
  QB_TRY(take_fields(*d));
  QB_TRY(borderdlg_apply(&d->model, d->record));
  // What was applied is what the dialogue shows now.
  return borderdlg_refresh(nullptr);
}

WindowHandle borderdlg_window() { return current() && current()->panes ? current()->panes->window : 0; }
WindowHandle borderdlg_page(int index) { return current() ? page(*current(), index) : 0; }
BorderDialogue* borderdlg_model() { return current() ? &current()->model : nullptr; }
WindowRecord* borderdlg_record() { return current() ? current()->record : nullptr; }

Err borderdlg_show_page(int index) {
  Dialogue* d = current().get();
  if (!d || !d->panes || !d->panes->tabs || index < 0 || index >= d->panes->page_count) return Err();
  tabstrip_control(d->panes->tabs)->choose(index);
  return Err();
}

void borderdlg_set_unit(int unit) { unit_in_use() = unit < 0 ? 0 : unit > 3 ? 3 : unit; }

}  // namespace qb::layouts
