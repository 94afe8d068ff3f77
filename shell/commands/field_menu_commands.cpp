#include "shell/commands/field_menu_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/design/place_new_field.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_columns.h"
#include "shell/commands/design_commands.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/summary_create.h"
#include "sql/compiler/summary_expr.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kInch = 72000, kGap = 10000, kEmptyLeft = 216000;
// A picture field's new frame: two inches by one and a half.
constexpr int32_t kPictureWidth = 2 * kInch, kPictureHeight = 3 * kInch / 2;

// The selected objects bound to a field, every record of the layout.
std::vector<LayoutObject*> selected_fields(WindowRecord* head) {
  std::vector<LayoutObject*> out;
  for (LayoutObject* o = objlist_first_b(head); o; o = objlist_next_b(o))
    if (layout_object_is_selected(o) && o->field && !object_subview(o)) out.push_back(o);
  return out;
}

// The window shows what changed: captions remade, the layout redrawn.
Err show_change(DocumentWindow* w, WindowRecord* head) {
  QB_TRY(layout_object_mark_changed(head));
  QB_TRY(frames_make_captions(head, 0));
  QB_TRY(dbwin_signal_selection(head));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

// The name after the last ".".
const char* short_name(const FieldDesc* field) {
  const char* name = field_name(field);
  if (!name) return nullptr;
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// Sets the text of an object's caption label, making the label when it has
// none.
Err set_caption(LayoutObject* o, const char* text) {
  LayoutObject* label = o->partner;
  if (!label || !label->frame || label->frame->style.kind != kKindText) return layout_add_caption(o, text, &label);
  return frame_set_text(label->frame, kValueText, text, long(std::strlen(text)));
}

// Where a new frame goes, after the reference frame (see the header).
void place_after(const LayoutObject* reference, const LayoutObject* before, int32_t width, int32_t height,
                 int32_t box[4]) {
  if (!reference) {
    box[0] = kEmptyLeft;
    box[3] = -kGap;
  } else if (before && before->box[3] == reference->box[3]) {
    const int32_t gap = reference->box[0] - before->box[2];
    box[0] = reference->box[2] + (gap > 0 ? gap : kGap);
    box[3] = reference->box[3];
  } else {
    const int32_t gap = before ? before->box[1] - reference->box[3] : kGap;
    box[0] = reference->box[0];
    box[3] = reference->box[1] - (gap > 0 ? gap : kGap);
  }
  box[2] = box[0] + width;
  box[1] = box[3] - height;
}

// Every other loaded chain of the database showing one of the fields lets
// go of it (keeping its name), so that none points at a field removed.
void unbind_elsewhere(DocumentWindow* w, WindowRecord* head, const std::vector<LayoutObject*>& frames) {
  DatabaseCatalogue* c = w->view ? w->view->database : nullptr;
  if (!c) return;
  std::vector<WindowRecord*> chains;
  for (LayoutEntry* e = cat_first_layout(c); e; e = cat_next_layout(e))
    if (e->chain) chains.push_back(static_cast<WindowRecord*>(e->chain));
  for (DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o->view && o->view->database == c && o->view->first_chain) chains.push_back(o->view->first_chain);
  for (WindowRecord* chain : chains) {
    if (layout_object_record(chain) == head) continue;
    for (LayoutObject* k = objlist_first(chain); k; k = objlist_next(k))
      for (const LayoutObject* f : frames)
        if (k->field && k->field == f->field) {
          k->field = nullptr;
          k->field_id = 0;
        }
  }
}

// Binds a footer's frame to the summary of kind `kind` over its field; a
// frame that shows that summary already goes back to the field summarised.
Err footer_summary(TableDesc* list, LayoutObject* o, int32_t kind) {
  FieldDesc* summarised = o->field;
  int shown = 0;
  size_t position = 0;
  std::string argument;
  if (summarised->type == kTypeFormula && !summarised->expression.empty() &&
      aggregate_in_formula(summarised->expression.bytes(), &position, &shown, &argument) && position == 0) {
    FieldDesc* source = nullptr;
    view_find_field_any(list, argument.c_str(), &source);
    if (!source) return Err();
    summarised = source;
  } else if (summarised->flags & kFieldKindMask) {
    return Err();  // a query's aggregate column takes its kind as a column
  }
  FieldDesc* field = summarised;
  if (shown != kind) {
    // A summary made before (by another frame, or chosen, cleared and
    // chosen again) serves again.
    const uint32_t bits = uint32_t(kind) << kFieldKindShift;
    std::string expression;
    QB_TRY(summary_expression(nullptr, summarised, bits, &expression));
    field = nullptr;
    for (FieldDesc* f = list ? list->fields : nullptr; f && !field; f = f->next)
      if (f->type == kTypeFormula && !f->expression.empty() && expression == f->expression.bytes()) field = f;
    if (!field) QB_TRY(summary_create_field(list, summarised, bits, nullptr, &field));
  }
  char name[256];
  field_qualified_name(field, name, sizeof name);
  o->field = field;
  o->field_id = field_id(field);
  o->field_name = name;
  return Err();
}

}  // namespace

Err design_set_titles(DocumentWindow* w, const char* text) {
  WindowRecord* head = design_window_head(w);
  if (!head) return Err();
  const std::vector<LayoutObject*> frames = selected_fields(head);
  if (frames.empty()) return Err();
  const bool remove = !text || !*text;
  for (LayoutObject* o : frames) {
    if (remove) {
      LayoutObject* label = o->partner;
      if (label && label->frame && label->frame->style.kind == kKindText) QB_TRY(dbwin_remove_child(label));
      continue;
    }
    QB_TRY(set_caption(o, text));
  }
  return show_change(w, head);
}

Err design_set_summary(DocumentWindow* w, int32_t kind) {
  WindowRecord* head = design_window_head(w);
  if (!head || kind < 1 || kind > 5) return Err();
  std::vector<LayoutObject*> frames = selected_fields(head);
  if (frames.empty()) return Err();
  const uint32_t bits = uint32_t(kind) << kFieldKindShift;
  // In a report's footer a field's frame shows the summary over the
  // report's records: the frame is given a summary field of its own.
  bool footer = false;
  for (auto o = frames.begin(); o != frames.end();) {
    if (!(*o)->owner || section_kind_index((*o)->owner->flags) != kKindFooter) {
      ++o;
      continue;
    }
    QB_TRY(footer_summary(head->fields, *o, kind));
    footer = true;
    o = frames.erase(o);
  }
  // A summary field made is the table's: it goes into the file at the
  // next save.
  if (footer && w->view && w->view->database) cat_mark_changed(w->view->database);
  if (frames.empty()) return footer ? show_change(w, head) : Err();
  ColumnDescription d;
  d.edit.flag_mask = kFieldKindMask;
  d.edit.flag_value = (frames.front()->field->flags & kFieldKindMask) == bits ? 0 : bits;
  QB_TRY(frames_apply_column(head, static_cast<uint32_t>(w->handle), d, kEditFlags));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

Err design_remove_fields(DocumentWindow* w) {
  WindowRecord* head = design_window_head(w);
  if (!head) return Err();
  const std::vector<LayoutObject*> frames = selected_fields(head);
  if (frames.empty()) return Err();
  const char* name = short_name(frames.front()->field);
  const std::string question = err_make(0, "FldDelQ", name ? name : "").text();
  if (ask_question_box(question, {msgs_lookup("Yes"), msgs_lookup("No")}) != 0) return Err::status(1);
  // Only the field frames and their captions go.
  // (Every object of the layout: labels stand outside the input order.)
  for (LayoutObject* o = objlist_first(head); o; o = objlist_next(o))
    if (layout_object_is_selected(o) && (!o->field || object_subview(o))) o->flags &= ~uint32_t(kObjSelected);
  for (LayoutObject* o : frames)
    if (o->partner && !o->partner->field) o->partner->flags |= kObjSelected;
  unbind_elsewhere(w, head, frames);
  QB_TRY(dbwin_remove_selection(head, true));
  QB_TRY(frames_make_captions(head, 0));
  QB_TRY(dbwin_signal_selection(head));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

Err design_add_field(DocumentWindow* w, FieldDesc* field) {
  WindowRecord* head = design_window_head(w);
  if (!head || !field) return Err();
  // The reference: the last selected frame of the input order, with the
  // frame before it.
  LayoutObject *reference = nullptr, *before = nullptr;
  for (LayoutObject *o = head->input_objects, *previous = nullptr; o; previous = o, o = o->next_input)
    if (layout_object_is_selected(o)) reference = o, before = previous;
  // With nothing selected: below the lowest object (a label or caption
  // too), in line with the lowest frame of a field (leaving its caption's
  // room at the left), else where an empty layout's first frame goes.
  bool below_all = false;
  int32_t lowest = 0, left = kEmptyLeft;
  const LayoutObject* lowest_field = nullptr;
  if (!reference) {
    for (LayoutObject* o = objlist_first(head); o; o = objlist_next(o)) {
      if (!o->frame) continue;
      if (!below_all || o->box[1] < lowest) lowest = o->box[1];
      below_all = true;
      if (o->field && (!lowest_field || o->box[1] < lowest_field->box[1])) lowest_field = o;
    }
    if (lowest_field) left = lowest_field->box[0];
  }
  // The size suits the field's kind: a picture gets room to be seen; the
  // others take the reference's size when it shows the same kind.
  LayoutObject probe;
  probe.field = field;
  const uint32_t kind = field_type_display_class(&probe);
  probe.field = nullptr;
  int32_t width = 3 * kInch, height = kInch / 4;
  if (kind == kKindPicture) {
    width = kPictureWidth;
    height = kPictureHeight;
  } else if (const LayoutObject* r = reference ? reference : lowest_field;
             r && r->frame && r->frame->style.kind == kind) {
    width = r->box[2] - r->box[0];
    height = r->box[3] - r->box[1];
  } else if (kind == kKindBoolean || kind == kKindFileIcon) {
    width = height = kInch / 4;
  }
  if (width <= 0) width = kInch;
  if (height <= 0) height = kInch;
  int32_t box[4];
  place_after(reference, before, width, height, box);
  if (below_all) {
    box[0] = left;
    box[2] = left + width;
    box[3] = lowest - kGap;
    box[1] = box[3] - height;
  }
  // Below a form's last line: the form grows to hold it.
  if (!reference || reference->owner == head) dbwin_grow_form_to(head, box[2], box[1]);
  WindowRecord* owner = reference ? reference->owner : head;
  LayoutObject* o = nullptr;
  // Made as a frame that takes input (a frame without a field yet would be
  // taken for a plain label, outside the input order); the flag goes once
  // it is in.
  constexpr uint32_t kInput = uint32_t(kObjInputAlways);
  // As a placing tool makes a field's frame: in the field frames' style,
  // a live value, outlined while empty (unless the window hides outlines)
  // and resizable, but for the fixed-size pictures of a Boolean or a file.
  uint32_t bits = kInput | uint32_t(kObjLive) | uint32_t(kObjOutlined) | uint32_t(kObjResizable);
  if (kind == kKindBoolean || kind == kKindFileIcon) bits &= ~uint32_t(kObjResizable);
  if (owner->flags & 0x2000) bits &= ~uint32_t(kObjOutlined);
  const uint32_t mask = 0x10000 | kInput | uint32_t(kObjSelected) | uint32_t(kObjLive) | uint32_t(kObjOutlined) |
                        uint32_t(kObjResizable);
  QB_TRY(dbwin_add_object(owner, 2, nullptr, box, 0, &o, bits, mask));
  o->flags &= ~kInput;
  o->field = field;
  o->field_id = field->id;
  const char* stored = field_name(field);
  o->field_name = stored ? stored : "";
  Err e;
  const uint32_t shown = field_type_display_class(o);
  if (o->frame->style.kind != shown) e = frame_set_kind(o->frame, shown, 0);
  if (const char* caption = short_name(field); !e && caption && *caption) e = set_caption(o, caption);
  if (e) {
    if (o->partner) dbwin_remove_child(o->partner).ignore();
    dbwin_remove_child(o).ignore();
    return e;
  }
  // A report's section keeps the height it was given: one the new frame
  // reaches below grows to hold it with a gap under it (the sections under
  // it move down), rather than leave it cut off and showing over the next.
  if ((owner->flags & kSectionWindow) && int64_t(box[1]) - kGap < owner->box[1])
    QB_TRY(section_set_height(owner, owner->box[3] - (box[1] - kGap), 0));
  // The new frame is the selection.
  QB_TRY(layout_set_selection(head, 0, kObjSelected, 0));
  o->flags |= kObjSelected;
  return show_change(w, head);
}

}  // namespace qb::shell
