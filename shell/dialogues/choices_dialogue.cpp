/*
 * Runs a single window through which the user's choices are shown and edited. Filling copies
 * g_choices into the icons and reading copies the icons back, applies them and calls the changed
 * hook when something visible in the database windows differs. Clicks and keys arrive at one event
 * handler and end in the same action function, where the button decides whether the window closes.
 * g_window holds the open window, and the handler ignores every event while it is 0.
 */
#include "shell/dialogues/choices_dialogue.h"

#include <cstdio>
#include <cstring>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "shell/app/choices.h"
#include "shell/menus/menu_keys.h"
#include "layouts/designer/designer_select.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSelect = 4, kAdjust = 1;
constexpr int32_t kKeyReturn = 13, kKeyEscape = 27, kKeyF2 = 0x182;

WindowHandle g_window = 0;
ChoicesChangedHook g_changed = nullptr;

// Pairs an icon with the yes/no choice it shows, so that filling and reading walk the same table
// and cannot disagree.
struct Option {
  int32_t icon;
  bool ChoicesSettings::*member;
};
const Option kOptions[] = {
    {kPrefPromptRecord, &ChoicesSettings::promptrecord}, {kPrefPromptFile, &ChoicesSettings::promptfile},
    {kPrefHeadings, &ChoicesSettings::headings},         {kPrefDial, &ChoicesSettings::dial},
    {kPrefFrameOutlines, &ChoicesSettings::showframeoutlines},
    {kPrefPrintBorders, &ChoicesSettings::showprintborders},
    {kPrefPageRulers, &ChoicesSettings::showpagerulers}, {kPrefSubstrings, &ChoicesSettings::substrings},
    {kPrefExpressions, &ChoicesSettings::expressions},
};

// The four icons of a group have consecutive numbers: with first 14 and icon 16 selected the
// result is 2. When none is selected the fallback, the present choice, is kept.
int read_radio(WindowHandle w, int32_t first, int fallback) {
  for (int i = 0; i < 4; ++i)
    if (wimp_icon_is_selected(w, first + i)) return i;
  return fallback;
}

Err caret_to_prefix(WindowHandle w) {
  const char* text = wimp_get_icon_text(w, kPrefDialPrefix);
  return wimp_set_caret_position(w, kPrefDialPrefix, -1, -1, -1, text ? int32_t(std::strlen(text)) : 0);
}

// Icon 11 shades or unshades the prefix; turning dial on puts the caret there.
Err dial_clicked(WindowHandle w) {
  const bool on = wimp_icon_is_selected(w, kPrefDial);
  QB_TRY(wimp_set_icon_shaded(w, kPrefDialPrefix, !on));
  return on ? caret_to_prefix(w) : Err();
}

// Carries out an icon's function for a click or for the key that stands for it. Icons without a
// case need nothing done here.
Err action(WindowHandle w, int32_t icon, int32_t buttons) {
  switch (icon) {
    case kPrefDial:
      return dial_clicked(w);
    case kPrefCancel:
      return choices_dialogue_close();
    case kPrefRevert:
      return choices_dialogue_revert(w);
    case kPrefSave:
      if (buttons == kSelect) {
        // Read as for Adjust even on a Select click, since Select would close the window at once.
        // It closes only after the save has succeeded, so a failed save leaves the dialogue open.
        QB_TRY(choices_dialogue_read(w, kAdjust));
        QB_TRY(choices_save());
        return choices_dialogue_close();
      }
      QB_TRY(choices_dialogue_read(w, kAdjust));
      return choices_save();
    case kPrefSet:
      // The button is passed on, and choices_dialogue_read itself closes the window for Select.
      return choices_dialogue_read(w, buttons);
    default:
      return Err();
  }
}

// A key shows its icon selected while it acts; for Adjust it is deselected after.
Err key_action(WindowHandle w, int32_t icon, int32_t buttons) {
  QB_TRY(wimp_set_icon_selected(w, icon, true));
  const Err e = action(w, icon, buttons);
  // The action may have closed the window, so the icon is touched only while the window is still
  // the open one.
  if (buttons == kAdjust && g_window == w) wimp_set_icon_selected(w, icon, false).ignore();
  return e;
}

// An event for another window, or one not handled here, is returned unclaimed. The window handle
// is in word 4 of a mouse click but in word 1 of a key press or close request.
Err handler(WimpEvent* e, void*, int* claimed) {
  const WindowHandle w = g_window;
  if (!w) return Err();
  switch (e->word[0]) {
    case wimp::kMouseClick: {
      if (e->word[4] != w) return Err();
      const int32_t buttons = e->word[3];
      if (buttons != kSelect && buttons != kAdjust) return Err();
      *claimed = 1;
      return action(w, e->word[5], buttons);
    }
    case wimp::kKeyPressed: {
      if (e->word[1] != w) return Err();
      switch (e->word[7]) {
        case kKeyReturn:
          *claimed = 1;
          return key_action(w, kPrefSet, kSelect);
        case kKeyEscape:
          *claimed = 1;
          return key_action(w, kPrefCancel, kSelect);
        case kKeyF2:
          *claimed = 1;
          return key_action(w, kPrefRevert, kAdjust);
        case kKeyF3:
          *claimed = 1;
          return key_action(w, kPrefSave, kAdjust);
        default:
          return Err();
      }
    }
    case wimp::kCloseWindow:
      if (e->word[1] != w) return Err();
      *claimed = 1;
      return choices_dialogue_close();
    default:
      return Err();
  }
}

}  // namespace

void choices_set_changed_hook(ChoicesChangedHook hook) { g_changed = hook; }
bool choices_set_changed_hook_installed() { return g_changed != nullptr; }

WindowHandle choices_dialogue_window() { return g_window; }

Err choices_dialogue_open(const char* template_name) {
  // An open dialogue is opened again at its present place and scroll offsets; -1 puts it in front
  // of the other windows. Its icons are not filled again, so edits not yet set are kept.
  if (g_window) {
    WindowState s;
    QB_TRY(wimp_get_window_state(g_window, &s));
    WindowOpen open{g_window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
    return wimp_open_window(&open);
  }
  uint8_t* definition = template_named(template_name);
  if (!definition) definition = template_find_block(template_name);
  if (!definition) return err_make(1, "NoTemp", template_name);
  WindowHandle w = 0;
  QB_TRY(wimp_create_window(definition, &w));
  Err e = wind_register_event_handler(w, nullptr, nullptr, handler, nullptr);
  if (!e) {
    // From here on the handler accepts events for the window.
    g_window = w;
    e = choices_dialogue_fill(w);
  }
  if (!e) {
    WindowState s;
    e = wimp_get_window_state(w, &s);
    WindowOpen open{w, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
    if (!e) e = wimp_open_window(&open);
  }
  // A window that could not be set up completely is removed, and the first error is the one
  // returned. With g_window back at 0 the next call starts afresh.
  if (e) {
    g_window = 0;
    wind_delete_window(w).ignore();
  }
  return e;
}

Err choices_dialogue_close() {
  const WindowHandle w = g_window;
  if (!w) return Err();
  // Cleared before the deletion, so that the dialogue counts as closed even if deleting the window
  // fails.
  g_window = 0;
  return wind_delete_window(w);
}

// Takes its values from g_choices; choices_dialogue_revert relies on this to show the profile's
// values.
Err choices_dialogue_fill(WindowHandle w) {
  const ChoicesSettings& c = g_choices;
  for (const Option& o : kOptions) QB_TRY(wimp_set_icon_selected(w, o.icon, c.*o.member));
  for (int i = 0; i < 4; ++i) {
    // Every icon of the group is set, not just the chosen one: pageunits 2 selects icon 16 and
    // deselects 14, 15 and 17.
    QB_TRY(wimp_set_icon_selected(w, kPrefPageUnits + i, c.pageunits == i));
    QB_TRY(wimp_set_icon_selected(w, kPrefRulerUnits + i, c.rulerunits == i));
  }
  QB_TRY(window_set_icon_text(w, kPrefDialPrefix, c.dialprefix));
  QB_TRY(wimp_set_icon_shaded(w, kPrefDialPrefix, !c.dial));
  return c.dial ? caret_to_prefix(w) : Err();
}

Err choices_dialogue_read(WindowHandle w, int32_t buttons) {
  // Starting from a copy keeps the value of any choice that has no icon here.
  ChoicesSettings c = g_choices;
  for (const Option& o : kOptions) c.*o.member = wimp_icon_is_selected(w, o.icon);
  c.pageunits = read_radio(w, kPrefPageUnits, c.pageunits);
  c.rulerunits = read_radio(w, kPrefRulerUnits, c.rulerunits);
  const char* prefix = wimp_get_icon_text(w, kPrefDialPrefix);
  std::snprintf(c.dialprefix, sizeof c.dialprefix, "%s", prefix ? prefix : "");
  // This is a reference, not a copy, so the comparison must be made before g_choices is assigned
  // below.
  const ChoicesSettings& old = g_choices;
  const bool changed = c.showframeoutlines != old.showframeoutlines || c.showprintborders != old.showprintborders ||
                       c.showpagerulers != old.showpagerulers || c.rulerunits != old.rulerunits;
  g_choices = c;
  choices_apply(c);
  // Called after the new choices are in force, so that a redraw started by the hook uses them.
  if (changed && g_changed) g_changed();
  return buttons == kSelect ? choices_dialogue_close() : Err();
}

Err choices_dialogue_revert(WindowHandle w) {
  // The profile is loaded into g_choices just long enough to fill the icons, then the choices in
  // force are put back. An error from the filling is held until that is done.
  const ChoicesSettings current = g_choices;
  QB_TRY(choices_load());
  const Err e = choices_dialogue_fill(w);
  g_choices = current;
  choices_apply(current);
  return e;
}

}  // namespace qb::shell
