/*
 * Edits the width, height and spacing of a text style, with a separate record for each open
 * dialogue. textsize_dialog_open() loads a style, fills the window and registers textsize_event();
 * the record then belongs to the handler and is listed so that a layout going away can be
 * forgotten. Clicks on OK or a spacing mode, and the keys it handles, call read() first.
 * set_mode() then recomputes the spacing and its equivalents, and apply() gives the style to the
 * layout's selection.
 */
#include "layouts/dialogues/textsize_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "render/fonts/textstyle.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int32_t kKeyReturn = 13, kKeyTab = 394, kKeyDown = 398, kKeyUp = 399, kKeyShiftTab = 410,
                  kKeyShiftDown = 414, kKeyShiftUp = 415, kMenuButton = 2, kHelpRequest = 0x502;

struct TextSizeDialog {
  // Null when opened without a layout or after textsize_forget_layout(); OK then closes the
  // dialogue without applying the style to frames.
  WindowRecord* layout = nullptr;
  WindowHandle window = 0;
  bool own_window = false;
  TextStyle style;
  uint32_t mode = 3;
  // The same spacing expressed for modes 0, 1 and 2. exact and extra are held in thousandths of
  // the number shown: 14 in the icon is 14000 here.
  int32_t percent = 120, exact = 0, extra = 0;
};

// Pointers to the open records, without owning them; an entry must leave the list before its
// record is deleted, or textsize_forget_layout() would follow a dead pointer.
std::vector<TextSizeDialog*>& open_dialogues() {
  static std::vector<TextSizeDialog*> list;
  return list;
}

bool adjust(int32_t buttons) { return buttons == 1 || buttons == 256; }

Err show_number(WindowHandle w, int icon, int32_t value) { return wimp_set_icon_textf(w, icon, "%d", value); }

// A size in sixteenths of a point, "%g" points; nothing for 0 or below.
Err show_size(WindowHandle w, int icon, int32_t sixteenths) {
  if (sixteenths <= 0) return window_set_icon_text(w, icon, "");
  return wimp_set_icon_textf(w, icon, "%g", sixteenths / 16.0);
}

Err show_sizes(TextSizeDialog* d) {
  QB_TRY(show_size(d->window, kTsWidth, d->style.x_size));
  return show_size(d->window, kTsHeight, d->style.y_size);
}

int value_icon(uint32_t mode) { return mode == 0 ? kTsPercent : mode == 1 ? kTsExact : kTsExtra; }

// Sets the spacing mode: its radio, the caret in its value icon (when
// asked), the spacing from the mode's equivalent, the equivalents again.
Err set_mode(TextSizeDialog* d, uint32_t mode, bool caret) {
  // Radios are touched only on a change of mode; opening sets d->mode to 3 to get past this test.
  if (mode != d->mode) {
    QB_TRY(wimp_set_icon_selected(d->window, kTsPercentRadio, mode == 0));
    QB_TRY(wimp_set_icon_selected(d->window, kTsExactRadio, mode == 1));
    QB_TRY(wimp_set_icon_selected(d->window, kTsExtraRadio, mode == 2));
    d->mode = mode;
  }
  d->style.spacing_mode = mode;
  d->style.spacing_value = mode == 0 ? d->percent : mode == 1 ? d->exact : d->extra;
  // Both calls work from the style, so mode and value have to be stored in it beforehand, and the
  // leading is set before the equivalents are asked for.
  textstyle_set_leading(&d->style);
  textstyle_spacing_equivalents(&d->style, &d->percent, &d->exact, &d->extra);
  QB_TRY(show_number(d->window, kTsPercent, d->percent));
  QB_TRY(show_number(d->window, kTsExact, d->exact / 1000));
  QB_TRY(show_number(d->window, kTsExtra, d->extra / 1000));
  if (caret) {
    const int icon = value_icon(mode);
    const char* text = wimp_get_icon_text(d->window, icon);
    QB_TRY(wimp_set_caret_position(d->window, icon, -1, -1, -1, text ? int32_t(std::strlen(text)) : 0));
  }
  return Err();
}

// Reads the icons into the record.
void read(TextSizeDialog* d) {
  d->style.x_size = textsize_parse(wimp_get_icon_text(d->window, kTsWidth));
  d->style.y_size = textsize_parse(wimp_get_icon_text(d->window, kTsHeight));
  int32_t v = 0;
  const char* text = wimp_get_icon_text(d->window, value_icon(d->mode));
  // Reads the active mode's icon alone. Text without a number keeps the old value, and %d stops at
  // the first other character, so "14.5" in exact mode gives 14000.
  if (text && std::sscanf(text, "%d", &v) == 1) {
    if (d->mode == 0) d->percent = v;
    if (d->mode == 1) d->exact = v * 1000;
    if (d->mode == 2) d->extra = v * 1000;
  }
}

Err close(TextSizeDialog* d) {
  Err e = shell_services().app_close_menu();
  if (d->own_window) {
    const WindowHandle w = d->window;
    Err del = wind_delete_window(w);  // frees the record through the handler's removal
    return e ? e : del;
  }
  return e;
}

// The width and height, then the selected frames take them with the spacing.
Err apply(TextSizeDialog* d, bool* applied) {
  *applied = false;
  // Less than a sixteenth of a point counts as no width: nothing is applied and *applied stays
  // false, so the callers keep the window open without an error.
  if (d->style.x_size < 1) return Err();
  // A missing height follows the width: 192 by 0 becomes 192 by 192.
  if (d->style.y_size < 1) d->style.y_size = d->style.x_size;
  // Runs again because the sizes may have changed since the spacing was last worked out.
  QB_TRY(set_mode(d, d->mode, false));
  *applied = true;
  if (!d->layout) return Err();
  return layout_set_selection_style(d->layout, 3, kAttrSize, &d->style);
}

void free_dialogue(TextSizeDialog* d) {
  auto& list = open_dialogues();
  list.erase(std::remove(list.begin(), list.end(), d), list.end());
  textstyle_release(&d->style).ignore();
  delete d;
}

Err click(TextSizeDialog* d, int icon, int32_t buttons) {
  bool applied = false;
  switch (icon) {
    case kTsCancel: return close(d);
    case kTsOk:
      read(d);
      QB_TRY(apply(d, &applied));
      return applied && !adjust(buttons) ? close(d) : Err();
    case kTsPercentRadio:
    // The value icon selects its mode just as its radio does; read() comes first so that the typed
    // sizes are in the style when set_mode() computes with it.
    case kTsPercent: read(d); return set_mode(d, 0, true);
    case kTsExactRadio:
    case kTsExact: read(d); return set_mode(d, 1, true);
    case kTsExtraRadio:
    case kTsExtra: read(d); return set_mode(d, 2, true);
    default: return Err();
  }
}

Err key(TextSizeDialog* d, int32_t code, int* claimed) {
  if (code != kKeyReturn && code != kKeyTab && code != kKeyDown && code != kKeyUp && code != kKeyShiftTab &&
      code != kKeyShiftDown && code != kKeyShiftUp)
    return Err();
  *claimed = 1;
  read(d);
  int32_t caret[6];
  QB_TRY(wimp_get_caret_position(caret));
  const int icon = caret[0] == int32_t(d->window) ? caret[1] : -1;
  bool applied = false;
  if (icon == kTsWidth) {
    // Leaving the width with one of these keys, Return included, makes the height equal to it: 12
    // typed over the 10 of 10 by 14 gives 12 by 12.
    d->style.y_size = d->style.x_size;
    QB_TRY(show_sizes(d));
    QB_TRY(set_mode(d, d->mode, false));
  } else if (icon == kTsHeight) {
    QB_TRY(show_sizes(d));
    QB_TRY(set_mode(d, d->mode, false));
    if (code == kKeyReturn) {
      QB_TRY(apply(d, &applied));
      return applied ? close(d) : Err();
    }
  } else if (icon == kTsPercent || icon == kTsExact || icon == kTsExtra) {
    // The movement keys are claimed here but leave the caret where it is.
    if (code != kKeyReturn) return Err();
    QB_TRY(apply(d, &applied));
    return applied ? close(d) : Err();
  } else {
    return Err();
  }
  // The caret goes to the other size icon.
  const int to = icon == kTsWidth ? kTsHeight : kTsWidth;
  const char* text = wimp_get_icon_text(d->window, to);
  return wimp_set_caret_position(d->window, to, -1, -1, -1, text ? int32_t(std::strlen(text)) : 0);
}

}  // namespace

Err textsize_event(WimpEvent* event, void* handle, int* claimed) {
  auto* d = static_cast<TextSizeDialog*>(handle);
  if (!d) return Err();
  switch (event->reason()) {
    case wimp::kRemoved:
      free_dialogue(d);
      return Err();
    case wimp::kMouseClick:
      if (event->word[4] != int32_t(d->window) || event->word[3] == kMenuButton) return Err();
      *claimed = 1;
      return click(d, event->word[5], event->word[3]);
    case wimp::kKeyPressed:
      if (event->word[1] != int32_t(d->window)) return Err();
      return key(d, event->word[7], claimed);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // Help has no text here ("htxtsz" prefix): claimed, nothing shown.
      if (event->data()[wimp::kMsgAction] == kHelpRequest) *claimed = 1;
      return Err();
    default: return Err();
  }
}

Err textsize_dialog_open(WindowHandle window, const TextStyle* style, WindowRecord* layout, WindowHandle* out) {
  if (out) *out = 0;
  auto* d = new (std::nothrow) TextSizeDialog;
  if (!d) return err_make(0, "flex2");
  d->layout = layout;
  // A given style comes before the layout's selection; with neither, the copy is made from a null
  // style.
  Err e = style ? textstyle_copy(&d->style, style)
                : (layout ? layout_get_selection_style(layout, 3, &d->style) : textstyle_copy(&d->style, nullptr));
  if (!e && !window) {
    uint8_t* definition = template_find_block("textsize");
    if (!definition) e = err_make(1, "ErrListTempl", "textsize");
    if (!e) e = wimp_create_window(definition, &window);
    d->own_window = !e;
  }
  d->window = window;
  if (!e) e = show_sizes(d);
  if (!e) {
    // A mode above 2 is treated as 2. The equivalents are worked out before set_mode(), which
    // takes the value for the mode from them.
    const uint32_t mode = std::min<uint32_t>(d->style.spacing_mode, 2);
    textstyle_spacing_equivalents(&d->style, &d->percent, &d->exact, &d->extra);
    d->mode = 3;  // no radio is selected yet: all three are set
    e = set_mode(d, mode, false);
  }
  if (!e) e = wind_register_event_handler(window, nullptr, nullptr, textsize_event, d);
  if (e) {
    if (d->own_window) wind_delete_window(window).ignore();
    textstyle_release(&d->style).ignore();
    delete d;
    return e;
  }
  // Listed once the handler is registered, since free_dialogue(), run at the removal event, is
  // what takes it off again.
  open_dialogues().push_back(d);
  if (d->own_window) {
    WindowState st;
    if (wimp_get_window_state(window, &st).ok()) {
      WindowOpen open{window, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, 0, 0, -1};
      wimp_open_window(&open).ignore();
    }
  }
  if (out) *out = window;
  return Err();
}

void textsize_forget_layout(const WindowRecord* record) {
  // Several dialogues may share a layout, so the whole list is searched; they stay open with no
  // layout to apply to.
  for (TextSizeDialog* d : open_dialogues())
    if (d->layout == record) d->layout = nullptr;
}

}  // namespace qb::layouts
