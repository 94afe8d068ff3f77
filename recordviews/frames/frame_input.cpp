/*
 * Runs a single dialogue window that shows and changes how the frames selected in a database
 * window's layout take input. Opening builds the window from a template, registers its event
 * handler and sets the icons from the selection; a click then either moves the source radios,
 * applies or closes. The choice itself is held nowhere but in the icons, and applying reads it
 * back from them. The selection is looked up afresh at each step, so Apply works on what is
 * selected then, not on what was described at opening.
 */
#include "recordviews/frames/frame_input.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "layouts/model/layout_object.h"
#include "catalogue/layouts/layout_entry.h"
#include "recordviews/frames/frame_columns.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/values/value_choices.h"
#include "recordviews/values/value_menu.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// Icon numbers in the template. Icons 7 to kLastEditing are shaded as one block, so the numbering
// has to match the template.
constexpr int32_t kApply = 1, kCancel = 2, kNone = 3, kList = 4, kListText = 5, kLookup = 6, kNever = 12,
                  kAsField = 13, kAlways = 14, kAtOnce = 15, kLastEditing = 16;
constexpr int32_t kSelect = 4, kAdjust = 1;
constexpr uint32_t kAlwaysEditable = 0x800000;
// The two bits form one three-way choice: never, always, or neither, which leaves it to the field.
constexpr uint32_t kEditingFlags = kObjNeverEditable | kAlwaysEditable;

struct Dialogue {
  WindowHandle handle = 0;
  DocumentWindow* window = nullptr;
  std::vector<uint8_t> block;  // stays put while the window lives
};

// The handler gets no context pointer, so all the functions here reach the dialogue through this
// one object.
Dialogue& dlg() {
  static Dialogue d;  // one frame input dialogue at a time
  return d;
}

Err dialogue_event(WimpEvent* event, void*, int* claimed);

// The layout window the dialogue works on: the view's current layout.
WindowRecord* chain_of(DocumentWindow* w) {
  // The window pointer is kept between events, so it is checked against the known windows before
  // its view is read.
  if (!w || !dbwin_is_window(w) || !w->view) return nullptr;
  if (const LayoutEntry* e = view_current_layout(w->view); e && e->chain) return static_cast<WindowRecord*>(e->chain);
  return w->view->first_chain;
}

// The selected frames whose fields may be edited, in tab order (portals'
// rows included): the frames Apply changes, so the ones described.
std::vector<LayoutObject*> selected(DocumentWindow* w) {
  std::vector<LayoutObject*> out;
  for (LayoutObject* o = objlist_first_b(chain_of(w)); o; o = objlist_next_b(o))
    if (layout_object_is_selected(o) && o->field && o->frame && (o->field->flags & kFieldEditable)) out.push_back(o);
  return out;
}

// Anything but a selected look-up or list radio counts as "none"; the state of the kNone icon
// itself is not read.
int32_t source_radio(WindowHandle h) {
  if (wimp_icon_is_selected(h, kLookup)) return kLookup;
  if (wimp_icon_is_selected(h, kList)) return kList;
  return kNone;
}

// Reads the source radios from the icons, so they must be set before this is called. `any` false
// shades the source and Apply icons as well.
Err shade(WindowHandle h, bool any) {
  const bool none = !any || source_radio(h) == kNone;
  for (int32_t icon : {kNone, kList, kLookup}) QB_TRY(wimp_set_icon_shaded(h, icon, !any));
  QB_TRY(wimp_set_icon_shaded(h, kApply, !any));
  QB_TRY(wimp_set_icon_shaded(h, kListText, !any || source_radio(h) != kList));
  for (int32_t icon = 7; icon <= kLastEditing; ++icon) QB_TRY(wimp_set_icon_shaded(h, icon, none));
  return Err();
}

// The dialogue's controls from the selected frames.
Err describe(Dialogue& d) {
  const std::vector<LayoutObject*> objects = selected(d.window);
  std::string list;
  // Starts from the first frame's two bits; a frame that differs sets it to 0, and it stays 0 from
  // then on. Frames with 0x400000 and 0x800000 therefore give 0, shown as "as field", just as
  // frames with neither bit do.
  uint32_t agreed = objects.empty() ? 0 : objects.front()->flags & kEditingFlags;
  bool lookup = false, at_once = !objects.empty();
  for (const LayoutObject* o : objects) {
    if (!(o->flags & kObjChoiceOnEdit)) at_once = false;
    const std::string own = frame_value_list(o);
    if (!own.empty()) list = own;
    if ((o->flags & kEditingFlags) != agreed) agreed = 0;
    if (o->flags & kObjLookupList) lookup = true;
  }
  const WindowHandle h = d.handle;
  QB_TRY(window_set_icon_text(h, kListText, list.c_str()));
  QB_TRY(wimp_set_icon_selected(h, kLookup, lookup));
  // The look-up flag wins over a value list, so exactly one of the three source radios ends up
  // selected even when frames have both.
  QB_TRY(wimp_set_icon_selected(h, kList, !lookup && !list.empty()));
  QB_TRY(wimp_set_icon_selected(h, kNone, !lookup && list.empty()));
  QB_TRY(wimp_set_icon_selected(h, kNever, agreed == kObjNeverEditable));
  QB_TRY(wimp_set_icon_selected(h, kAlways, agreed == kAlwaysEditable));
  QB_TRY(wimp_set_icon_selected(h, kAsField, agreed != kObjNeverEditable && agreed != kAlwaysEditable));
  QB_TRY(wimp_set_icon_selected(h, kAtOnce, at_once));
  return shade(h, !objects.empty());
}

Err dialogue_event(WimpEvent* event, void*, int* claimed) {
  Dialogue& d = dlg();
  // Returns without touching *claimed, so an event that is no click on this window remains open to
  // other handlers.
  if (event->reason() != wimp::kMouseClick || event->word[4] != d.handle) return Err();
  *claimed = 1;
  const int32_t buttons = event->word[3], icon = event->word[5];
  switch (icon) {
    case kApply:
      if (buttons != kSelect && buttons != kAdjust) return Err();
      // A failed apply returns here and leaves the dialogue open with its settings intact.
      QB_TRY(fielddlg_apply());
      return buttons == kSelect ? fielddlg_close() : Err();
    case kCancel: return fielddlg_close();
    case kNone:
    case kList:
    case kLookup:
      // The radios of a group: the one clicked is the one chosen.
      QB_TRY(wimp_set_icon_selected(d.handle, kNone, icon == kNone));
      QB_TRY(wimp_set_icon_selected(d.handle, kList, icon == kList));
      QB_TRY(wimp_set_icon_selected(d.handle, kLookup, icon == kLookup));
      // Comes after the radios are set, since the shading is worked out from them.
      return shade(d.handle, !selected(d.window).empty());
    default: return Err();
  }
}

}  // namespace

WindowHandle fielddlg_window() { return dlg().handle; }

Err fielddlg_close() {
  Dialogue& d = dlg();
  if (!d.handle) return Err();
  // Both calls are made whatever the first returns, and the state is reset even when one fails, so
  // a later open starts clean. The first error is the one reported.
  Err e = wind_deregister_event_handler(d.handle, dialogue_event, nullptr);
  Err deleted = wimp_delete_window(d.handle);
  // Frees the window's block too, hence only after the window has been deleted.
  d = Dialogue();
  return e ? e : deleted;
}

Err fielddlg_open(DocumentWindow* w) {
  // Done before the checks below, so a null window or one without a view still closes an open
  // dialogue.
  QB_TRY(fielddlg_close());
  if (!w || !w->view) return Err();
  const uint8_t* stored = template_named("fieldinput");
  if (!stored) stored = template_find_block("fieldinput");
  if (!stored) return err_make(0x81A07, "NoTemp", "fieldinput");
  Dialogue& d = dlg();
  d.window = w;
  // The size depends on the template's icon count, and the buffer must not be resized once the
  // window has been created from it.
  d.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  Err e = template_copy(d.block.data(), d.block.size(), stored);
  if (!e) {
    // A sprite area of 1 means the Wimp's own sprite pool.
    put_le32(d.block.data() + wimp::kSpriteArea, 1);
    e = wimp_create_window(d.block.data(), &d.handle);
  }
  // No window exists yet, and fielddlg_close does nothing without a handle, so the half-filled
  // state is dropped here directly.
  if (e) {
    d = Dialogue();
    return e;
  }
  e = wind_register_event_handler(d.handle, nullptr, nullptr, dialogue_event, nullptr);
  if (!e) e = describe(d);
  if (!e) e = wimp_open_window_at(d.handle, kPlaceScreenCentre);
  // From here on there is a window, so the ordinary close undoes everything; the error that led
  // here is the one returned.
  if (e) fielddlg_close().ignore();
  return e;
}

// With no dialogue open the stored window is null, and fielddlg_close has nothing to do.
Err fielddlg_close_for(DocumentWindow* w) { return dlg().window == w ? fielddlg_close() : Err(); }

Err fielddlg_apply() {
  Dialogue& d = dlg();
  if (!d.handle) return Err();
  WindowRecord* chain = chain_of(d.window);
  // The selection may have been cleared since opening; then nothing is applied or marked changed.
  if (selected(d.window).empty()) return Err();
  const int32_t source = source_radio(d.handle);
  const bool list = source == kList, lookup = source == kLookup;
  // The list text and the frames' value-choice flags, through the column
  // binder: it passes over fields that may not be edited and leaves the
  // layout changed, its captions remade and the selection signalled.
  ColumnDescription column;
  // The list text is applied for source "none" too, where it stays empty and so takes the fields'
  // lists away.
  uint32_t apply = uint32_t(kApplyObjectFlags) | uint32_t(kEditText3);
  // The mask names all the flags this dialogue governs, and those not put into object_flags below
  // are meant to be cleared. With source "none" that is all of them.
  column.object_mask = kObjLookupList | kEditingFlags | kObjChoiceOnEdit;
  if (list) {
    const char* text = wimp_get_icon_text(d.handle, kListText);
    // A list longer than the buffer is cut to fit it.
    std::snprintf(column.edit.text3, sizeof column.edit.text3, "%s", text ? text : "");
  }
  // The look-up list reads other records: the fields keep their lists.
  if (lookup) {
    apply &= ~uint32_t(kEditText3);
    column.object_flags |= kObjLookupList;
  }
  // With source "none" the editing icons are shaded but may still be selected, so their state is
  // not read.
  if (list || lookup) {
    // "As field" has no branch: both bits stay clear under the mask.
    if (wimp_icon_is_selected(d.handle, kNever)) column.object_flags |= kObjNeverEditable;
    else if (wimp_icon_is_selected(d.handle, kAlways)) column.object_flags |= kAlwaysEditable;
    if (wimp_icon_is_selected(d.handle, kAtOnce)) column.object_flags |= kObjChoiceOnEdit;
  }
  Err e = frames_apply_column(chain, uint32_t(d.window->handle), column, apply);
  // The lists are part of the database's definition, the flags the layout's.
  if (DatabaseCatalogue* c = d.window->view->database) cat_mark_changed(c);
  // The error is returned only after the catalogue is marked, because some fields may have changed
  // before the failure.
  return e;
}

}  // namespace qb::recordviews
