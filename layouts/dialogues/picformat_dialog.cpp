/*
 * Drives the single picture format dialogue. One static record holds the window, a PicFormat model
 * and two up/down fields; a non-zero window handle means it is open. framedlg_open() fills the
 * model from the selection and refresh() shows it. Steps and choices first pull the typed text
 * into the model with read(), then change the model and refresh the icons. OK, Return and "Resize
 * frame" read the text too and pass the model to picformat_apply() for the record kept in
 * layout_focus().
 */
#include "layouts/dialogues/picformat_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/updown.h"
#include "layouts/designer/designer_style.h"
#include "layouts/designer/length_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int32_t kMenuButton = 2, kKeyReturn = 13, kHelpRequest = 0x502, kMaxPercent = 10000;
// The arrows of the scale and aspect fields.
constexpr int32_t kScaleUp = 20, kScaleDown = 19, kAspectUp = 24, kAspectDown = 23;

struct PicDialogue {
  WindowHandle window = 0;
  PicFormat model;
  // Scale and aspect in per cent, up/down number fields.
  DUpDown scale, aspect;
};

PicDialogue& dlg() {
  static PicDialogue d;
  return d;
}

// Thousandths of a per cent, as the extended block holds them.
int32_t per_mille_percent(double percent) { return int32_t(std::clamp(percent, 0.0, double(kMaxPercent)) * 1000); }

// Called by the scale field with its new value; 62.5 per cent is stored as 62500. The changed bit
// marks the scale as edited by the user.
Err scale_changed(void*, double percent, int32_t) {
  dlg().model.ext_c = per_mille_percent(percent);
  dlg().model.changed |= kPicChangedScale;
  return Err();
}

Err aspect_changed(void*, double percent, int32_t) {
  dlg().model.ext_d = per_mille_percent(percent);
  dlg().model.changed |= kPicChangedAspect;
  return Err();
}

bool adjust(int32_t buttons) { return buttons == 1 || buttons == 256; }

Err show_mm(WindowHandle w, int icon, int32_t mp) {
  return wimp_set_icon_textf(w, icon, "%gmm", std::round(mp / kMillipointsPerMm * 100) / 100);
}

// Icons, their selection by ext_flags and their shading.
Err refresh() {
  PicDialogue& d = dlg();
  const WindowHandle w = d.window;
  const PicFormat& p = d.model;
  QB_TRY(show_mm(w, kPfXOffset, p.ext_a));
  QB_TRY(show_mm(w, kPfYOffset, p.ext_b));
  QB_TRY(widdupdown_set(&d.scale, p.ext_c / 1000.0, 1, -1));
  QB_TRY(widdupdown_set(&d.aspect, p.ext_d / 1000.0, 1, -1));
  // Selection comes from the model, so a click that changes a radio or option has to go through
  // choose() to last.
  for (int icon : {4, 8, 9, 10, 11, 15, 16, 17, 21, 25}) QB_TRY(wimp_set_icon_selected(w, icon, picformat_icon_selected(p, icon)));
  for (int icon = 4; icon <= 25; ++icon) QB_TRY(wimp_set_icon_shaded(w, icon, picformat_icon_shaded(p, icon)));
  return Err();
}

// The typed values back into the model (a typed scale or aspect tells its
// field's owner, which marks it changed).
Err read() {
  PicDialogue& d = dlg();
  PicFormat& p = d.model;
  int32_t v = 0;
  // Text that does not parse leaves the offset as it was. No changed bit is set here for the
  // offsets; click() and step() do that.
  if (framedlg_parse_length(wimp_get_icon_text(d.window, kPfXOffset), &v)) p.ext_a = v;
  if (framedlg_parse_length(wimp_get_icon_text(d.window, kPfYOffset), &v)) p.ext_b = v;
  double percent = 0;
  QB_TRY(widdupdown_read(&d.scale, &percent));
  QB_TRY(widdupdown_read(&d.aspect, &percent));
  return Err();
}

Err apply(bool resize) {
  QB_TRY(read());
  // Null when the dialogue has no layout to work on; the values are then read but nothing is
  // applied, and no error is given.
  WindowRecord* r = layout_focus().picture_dialogue_window;
  return r ? picformat_apply(dlg().model, r, resize) : Err();
}

// The "-" and "+" beside an offset step it by a millimetre and mark it
// changed (the scale and aspect fields step themselves).
Err step(int value_icon, int delta, uint32_t changed) {
  PicDialogue& d = dlg();
  // Needed first because refresh() rewrites the fields, which would lose whatever was typed but
  // not yet read.
  QB_TRY(read());
  PicFormat& p = d.model;
  p.changed |= changed;
  int32_t& v = value_icon == kPfXOffset ? p.ext_a : p.ext_b;
  // Steps in whole millimetres: 2.6mm rounds to 3 and goes to 4mm with "+". There is no lower
  // limit at zero, so offsets may go negative.
  const int64_t mm = std::llround(v / kMillipointsPerMm) + delta;
  v = int32_t(std::llround(double(mm) * kMillipointsPerMm));
  return refresh();
}

// Takes the bit of the radio or option clicked; picformat_choose() updates the model, and
// refresh() then shows the new selection and shading.
Err choose(uint32_t bits) {
  QB_TRY(read());
  picformat_choose(&dlg().model, bits);
  return refresh();
}

Err click(int icon, int32_t buttons) {
  const bool adj = adjust(buttons);
  switch (icon) {
    case kPfOk:
    case kPfResize:
      // An error returns here and leaves the dialogue open with what was typed.
      QB_TRY(apply(icon == kPfResize));
      return adj ? Err() : framedlg_close();
    case kPfCancel: return framedlg_close();
    case 4: return choose(1);
    case 8: return choose(2);
    case 9: return choose(4);
    case 10: return choose(8);
    case 11: return choose(16);
    case 15: return choose(32);
    case 16: return choose(64);
    case 17: return choose(128);
    case kPfFit: return choose(256);
    case kPfLock: return choose(512);
    case 6: return step(kPfXOffset, adj ? 1 : -1, kPicChangedX);
    case 7: return step(kPfXOffset, adj ? -1 : 1, kPicChangedX);
    case 13: return step(kPfYOffset, adj ? 1 : -1, kPicChangedY);
    case 14: return step(kPfYOffset, adj ? -1 : 1, kPicChangedY);
    // A click in a value marks it changed even before a key is pressed, since read() does not tell
    // typed offset text from text that was merely shown.
    case kPfXOffset:
    case kPfYOffset:
    case kPfScale:
    case kPfAspect: {
      // Typing in a value changes it.
      dlg().model.changed |= icon == kPfXOffset ? kPicChangedX
                             : icon == kPfYOffset ? kPicChangedY
                             : icon == kPfScale   ? kPicChangedScale
                                                  : kPicChangedAspect;
      return wimp_set_caret_position(dlg().window, icon, -1, -1, -1, -1);
    }
    default: return Err();
  }
}

}  // namespace

bool framedlg_parse_length(const char* text, int32_t* out) {
  double length = 0;
  // *out is left alone on failure. Unlike a grid spacing, zero and negative lengths are accepted;
  // the clamp to 2e9 either way is done on the double so that the cast fits int32.
  if (!length_text_parse(text, &length)) return false;
  *out = int32_t(std::clamp(std::floor(length + 0.5), -2e9, 2e9));
  return true;
}

const PicFormat* framedlg_model() { return dlg().window ? &dlg().model : nullptr; }

Err framedlg_close() {
  PicDialogue& d = dlg();
  if (!d.window) return Err();
  const WindowHandle w = d.window;
  // Cleared before the menu and window go, so that an event or a second close arriving meanwhile
  // finds the dialogue already closed.
  d.window = 0;
  layout_focus().picture_dialogue_window = nullptr;
  Err e = shell_services().app_close_menu();
  Err del = wind_delete_window(w);
  return e ? e : del;
}

Err framedlg_event(WimpEvent* event, void*, int* claimed) {
  PicDialogue& d = dlg();
  // Comes before the test for an open window, because framedlg_close() has zeroed the handle by
  // the time its deletion leads to this event.
  if (event->reason() == wimp::kRemoved) {
    // The window went (the menu tree closed it): the dialogue is over.
    d.window = 0;
    layout_focus().picture_dialogue_window = nullptr;
    return Err();
  }
  if (!d.window) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick:
      if (event->word[4] != int32_t(d.window) || event->word[3] == kMenuButton) return Err();
      *claimed = 1;
      return click(event->word[5], event->word[3]);
    case wimp::kKeyPressed:
      if (event->word[1] != int32_t(d.window) || event->word[7] != kKeyReturn) return Err();
      *claimed = 1;
      QB_TRY(wimp_set_icon_selected(d.window, kPfOk, true));
      QB_TRY(apply(false));
      return framedlg_close();
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // Help has no text here ("hpc_" prefix): claimed, nothing shown.
      if (event->data()[wimp::kMsgAction] == kHelpRequest) *claimed = 1;
      return Err();
    default: return Err();
  }
}

Err framedlg_open(WindowRecord* record, WindowHandle* out) {
  if (out) *out = 0;
  PicDialogue& d = dlg();
  if (!record) return Err();
  // An open dialogue keeps its window, handler and fields; just the model and the record it works
  // on are replaced below.
  if (!d.window) {
    uint8_t* definition = template_find_block("PicFormat");
    if (!definition) return err_make(1, "ErrListTempl", "PicFormat");
    QB_TRY(wimp_create_window(definition, &d.window));
    // The fields after the box's own handler, so that their arrows reach them.
    Err e = wind_register_event_handler(d.window, nullptr, nullptr, framedlg_event, nullptr);
    if (!e)
      e = widdupdown_create(&d.scale, d.window, kPfScale, kScaleUp, kScaleDown, CaretRing{}, scale_changed, nullptr,
                            100, 0, kMaxPercent, 1, -1);
    if (!e)
      e = widdupdown_create(&d.aspect, d.window, kPfAspect, kAspectUp, kAspectDown, CaretRing{}, aspect_changed,
                            nullptr, 100, 0, kMaxPercent, 1, -1);
    if (e) {
      wind_delete_window(d.window).ignore();
      // Zero again, so that the next open creates a fresh window instead of taking this one as
      // open.
      d.window = 0;
      return e;
    }
  }
  layout_focus().picture_dialogue_window = record;
  Err e = picformat_fill(&d.model, record);
  if (!e) e = refresh();
  if (e) {
    framedlg_close().ignore();
    return e;
  }
  WindowState st;
  if (wimp_get_window_state(d.window, &st).ok()) {
    // -1 puts the window in front, which also brings an already open dialogue forward.
    WindowOpen open{d.window, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, 0, 0, -1};
    QB_TRY(wimp_open_window(&open));
  }
  if (out) *out = d.window;
  return Err();
}

}  // namespace qb::layouts
