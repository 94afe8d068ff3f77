#include "dbwindows/design/place_new_field.h"

#include <algorithm>
#include <cstring>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/redraw.h"
#include "fields/field_desc.h"
#include "fields/summary_describe.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object_box.h"
#include "sql/symbols/sqlcol_fields.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kInch = 72000, kWideCaption = 1000000;
constexpr uint32_t kUnplacedSelected = 0x20001;

WindowRecord* head_of(WindowRecord* r) { return r->head ? r->head : r; }

int32_t clamp_int32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The name after the last ".".
const char* short_name(const FieldDesc* field) {
  const char* name = field_name(field);
  if (!name) return nullptr;
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// The caption's gap: the grid's caption gap when it has one.
int32_t caption_gap(WindowRecord* record) {
  const int32_t gap = grid_caption_gap(layout_grid_of(record));
  return gap > 0 ? gap : kCaptionGap;
}

// A caption label reading `text` in the field object's row, its right edge
// the gap left of the object, right-aligned, fitted to its text; above the
// object when there is no room for it on the left.
Err add_caption(WindowRecord* record, LayoutObject* object, const char* text, LayoutObject** out, int32_t align = 2) {
  *out = nullptr;
  const int32_t right = add32(object->box[0], -int64_t(caption_gap(record)));
  // Wide enough for any caption on one line; fitting (right-aligned) then
  // brings its left edge in to the text.
  const int32_t box[4] = {add32(right, -kWideCaption), object->box[1], right, object->box[3]};
  LayoutObject* label = nullptr;
  constexpr uint32_t kBits = uint32_t(kObjHidden) | uint32_t(kObjOutlined) | uint32_t(kObjResizable);
  QB_TRY(dbwin_add_object(object->owner, 3, nullptr, box, 0, &label, kBits, kBits | uint32_t(kObjSelected)));
  LayoutFrame* f = label->frame;
  f->style.flags |= kStyleFitWidth;
  f->style.align = align;
  const long length = long(std::strlen(text));
  Err e = frame_set_text(f, kValueText, text, length);
  if (!e && f->line_total <= 1) {
    // Fitted to its text: moved so that it ends at the gap, its middle on
    // the frame's.  Beside a frame taller than a line (a picture, a frame
    // of many lines) it is one line high, level with the frame's top,
    // where the eye starts reading the frame.
    const int32_t w = f->box[2] - f->box[0];
    int32_t h = f->box[3] - f->box[1];
    const int64_t line = int64_t(std::max(f->style.line_spacing, 1)) + f->style.line_box[3] - f->style.line_box[1];
    const int64_t mid = (int64_t(object->box[1]) + object->box[3]) / 2;
    int64_t bottom = mid - h / 2;
    if (line > 0 && 2 * int64_t(h) > 3 * line) {
      h = int32_t(line);
      bottom = int64_t(object->box[3]) - h;
    }
    const int32_t laid[4] = {add32(right, -int64_t(w)), int32_t(bottom), right, add32(bottom, h)};
    e = layout_object_store_box(label, laid, false);
  } else if (!e) {
    // No room left of the frame in its section (the caption would wrap):
    // it stands above the frame, left-aligned with it.
    const int32_t h = f->box[3] - f->box[1];
    const int32_t y0 = add32(object->box[3], caption_gap(record));
    const int32_t above[4] = {object->box[0], y0, add32(object->box[0], kWideCaption), add32(y0, h)};
    f->style.align = 0;
    e = layout_object_store_box(label, above, false);
    if (!e) e = frame_set_text(f, kValueText, text, length);
  }
  if (e) {
    dbwin_remove_child(label).ignore();
    return e;
  }
  object->partner = label;
  label->partner = object;
  *out = label;
  return Err();
}

}  // namespace

Err layout_add_partner_frame(LayoutObject* object, LayoutObject** out) {
  *out = nullptr;
  if (!object || !object->owner) return Err();
  // Right-aligned, as captions of fields stand.
  return add_caption(object->owner, object, "", out, 2);
}

Err layout_add_caption(LayoutObject* object, const char* text, LayoutObject** out) {
  *out = nullptr;
  if (!object || !object->owner) return Err();
  QB_TRY(add_caption(object->owner, object, text ? text : "", out));
  LayoutObject* label = *out;
  label->flags &= ~uint32_t(kObjHidden);
  // A label style whose line height was never worked out fits the label
  // to no height at all: it takes the frame's row instead.
  if (label->box[3] <= label->box[1]) {
    const int32_t row[4] = {label->box[0], object->box[1], label->box[2], object->box[3]};
    QB_TRY(layout_object_store_box(label, row, false));
  }
  return Err();
}

Err layout_make_frame_field(WindowRecord* record, LayoutObject* object, LayoutObject** caption_out) {
  *caption_out = nullptr;
  object->flags &= ~kUnplacedSelected;
  const uint32_t type = (record->flags >> 24) & 0xF;
  if (!(record->flags & kPlaceField) || type == 0) return Err();
  WindowRecord* head = head_of(record);
  FieldDescription d;
  d.kind = type;
  // A new field of a table is one of its own: stored with its records (a
  // Formula is worked out instead), and open to renaming and retyping, as
  // the fields a table is made with are.
  d.flags = kFieldEditable | (1u << kFieldTerritoryShift) | (type == kTypeFormula ? 0u : kFieldStored);
  FieldDesc* field = nullptr;
  // Over a query's view the field goes into the view's base table.
  TableDesc* list = head->fields;
  QB_TRY(sqlcol_create_field(list, list && list->query ? list : nullptr, d, nullptr, 0, &field));
  // The table's new field goes into the file at the next save.
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->database && dbwin_shown_chain(w) == head) cat_mark_changed(w->view->database);
  object->field = field;
  object->field_id = field->id;
  object->field_name = field_name(field) ? field_name(field) : "";
  const uint32_t kind = field_type_display_class(object);
  if (object->frame->style.kind != kind) QB_TRY(frame_set_kind(object->frame, kind, 0));
  const char* caption = short_name(field);
  if (!caption || !*caption) return Err();
  QB_TRY(add_caption(record, object, caption, caption_out));
  // Typing replaces the caption: its whole text is selected.
  LayoutFrame* f = (*caption_out)->frame;
  // The frame editor takes it in the window that designs the layout, so
  // that the keys typed next go to the caption.
  if (field_focus_calls().set_caret)
    for (DocumentWindow* w = dbwin_first(); w; w = w->next)
      if (dbwin_shown_chain(w) == head) return field_focus_calls().set_caret(f, true, uint32_t(w->handle));
  // Without the frame editor: the caret moves here, the frame it leaves
  // shows no selection any more.
  LayoutFocus& focus = layout_focus();
  if (focus.caret_frame && focus.caret_frame != f) {
    LayoutFrame* old = focus.caret_frame;
    const int32_t none[4] = {-1, 0, -1, 0};
    std::copy(none, none + 4, old->selection);
    if (LayoutObject* owner = frame_owner(old)) dbwin_redraw_object_area(owner->owner, owner->extent);
  }
  focus.caret_frame = f;
  focus.caret_window = (*caption_out)->owner;
  f->selection[0] = 0;
  f->selection[1] = 0;
  f->selection[2] = int32_t(f->text.size());
  f->selection[3] = 0;
  return Err();
}

Err layout_add_placed_in(WindowRecord* window, WindowRecord* target, const int32_t box[4], LayoutObject** out) {
  const uint32_t saved = target->flags;
  target->flags = (target->flags & ~0x2F002010u) | (window->flags & 0x2F002010u);
  Err e = dbwin_add_placed(target, box, 0, out);
  target->flags = saved;
  return e;
}

// A form's box is its area (files of earlier versions hold it cut down to
// the frames, so such a form ends at its lowest frame).  A field placed
// below or right of it makes the form that much bigger, rather than being
// pushed up into the frames: the form grows to hold the point placed at
// and the room of a line under it.  Reports keep their sections'
// heights (their sections have handles of their own).
void dbwin_grow_form_to(WindowRecord* record, int32_t x, int32_t y) {
  WindowRecord* head = head_of(record);
  if (record != head || head->next || (head->flags & 0x8000u)) return;
  if (head->box[0] >= head->box[2] || head->box[1] >= head->box[3]) return;  // no extent: holds anything
  constexpr int32_t kRoom = 14173;  // half a centimetre
  bool grew = false;
  if (int64_t(y) - kRoom < head->box[1]) {
    head->box[1] = clamp_int32(int64_t(y) - kRoom);
    grew = true;
  }
  if (int64_t(x) + kRoom > head->box[2]) {
    head->box[2] = clamp_int32(int64_t(x) + kRoom);
    grew = true;
  }
  if (!grew) return;
  dbwin_relayout_lists(head);
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (dbwin_shown_chain(w) == head) wimp_force_redraw(w->handle, nullptr).ignore();
}

void dbwin_relayout_lists(WindowRecord* record) {
  WindowRecord* head = head_of(record);
  if (!head) return;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (dbwin_shown_chain(w) == head && dbwin_shows_list(w))
      dbwin_list_update(w, w->list.highlighted, w->list.rows).ignore();
}

Err layout_add_new_field(WindowRecord* record, int32_t x, int32_t y) {
  if (!record) return Err();
  if (record->flags & kWinLocked) return err_make(0, "BadLay");
  dbwin_grow_form_to(record, x, y);
  // 1. A new object starts a new selection.
  QB_TRY(layout_select_frame(record, nullptr));
  // 2. The feedback box at the snapped pointer, in the section under it.
  int32_t rel[4];
  QB_TRY(layout_placing_feedback_box(record, record->flags, rel));
  int32_t w = rel[2] - rel[0], h = rel[3] - rel[1];
  if (w <= 0 && h <= 0) {
    rel[0] = 0;
    rel[3] = 0;
    w = h = kInch;
  }
  int32_t box[4];
  WindowRecord* section = nullptr;
  layout_place_box(record, layout_scale(record), x, y, rel[0], rel[3], w, h, box, &section);
  WindowRecord* target = section ? section : record;
  LayoutObject* o = nullptr;
  QB_TRY(layout_add_placed_in(record, target, box, &o));
  // 3. Its field and caption, with the window's placing flags; a portal
  // gets its sub-view instead.  4. An error undoes it all.
  LayoutObject* caption = nullptr;
  bool portal = false;
  QB_TRY(layout_finish_placed(record, o, &caption, &portal));
  // 5. Shown.
  o->flags &= ~kObjHidden;
  if (caption) caption->flags &= ~kObjHidden;
  dbwin_clear_object_marks(target);
  dbwin_redraw_object_area(target, o->extent);
  if (caption) dbwin_redraw_object_area(target, caption->extent);
  QB_TRY(layout_object_mark_changed(target, 0xFFFFFFFFu));
  // A new field shows its caption in the design (its place in the tab
  // order and its type) at once, as it does once the file is opened again.
  if (o->field && layout_data_calls().make_captions)
    QB_TRY(layout_data_calls().make_captions(layout_tree_top(record)));
  // The file's other windows that list records lay their rows out at the
  // form's new height.
  dbwin_relayout_lists(record);
  // 6. A new portal ends the tool and its settings open.
  return portal ? layout_portal_placed(record, o) : Err();
}

Err layout_finish_placed(WindowRecord* record, LayoutObject* o, LayoutObject** caption_out, bool* portal_out) {
  *caption_out = nullptr;
  *portal_out = false;
  if (!record || !o || !o->owner || !(o->flags & (kObjUnplaced | kObjPortalPending))) return Err();
  WindowRecord* target = o->owner;
  const bool portal = (o->flags & kObjPortalPending) != 0;
  const uint32_t saved = target->flags;
  target->flags = (target->flags & ~0x2F002010u) | (record->flags & 0x2F002010u);
  Err e = portal ? dbwin_give_portal_subview(o) : layout_make_frame_field(target, o, caption_out);
  target->flags = saved;
  if (e) {
    if (o->partner) dbwin_remove_child(o->partner).ignore();
    if (o->field) field_delete(o->field);
    o->field = nullptr;
    *caption_out = nullptr;
    dbwin_remove_child(o).ignore();
    return e;
  }
  // A portal waits for nothing more; a field frame's flag went with its
  // field.
  if (portal) o->flags &= ~uint32_t(kObjUnplaced);
  *portal_out = portal;
  return Err();
}

Err layout_portal_placed(WindowRecord* record, LayoutObject* o) {
  o->flags &= ~uint32_t(kUnplacedSelected);
  WindowRecord* head = head_of(record);
  QB_TRY(dbwin_set_mode(head, 0, kModePlacePortal, 0));
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (dbwin_shown_chain(w) == head) QB_TRY(dbwin_design_tool_icons(w));
  QB_TRY(layout_select_frame(record, o));
  if (pointer_calls().portal_dialogue) pointer_calls().portal_dialogue(o);
  return Err();
}

}  // namespace qb::dbwindows
