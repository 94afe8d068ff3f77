/*
 * Builds, copies, changes and frees the chains of window records that carry a layout's objects,
 * and installs the calls through which other parts reach this layer. A record keeps its objects in
 * a drawing list and threads those that belong in the input order on a second list; a portal's
 * frame can own a whole nested chain. New objects pass through dbwin_object_create, get their
 * field, and are then linked in. Removal runs the other way: mark the layout changed, unlink,
 * clear partner links, free. The focus state holds plain pointers to records, so deleting a record
 * must clear them first.
 */
#include "dbwindows/design/section_column.h"
#include "dbwindows/views/view_release.h"
#include "dbwindows/views/window_chain.h"

#include <strings.h>

#include "dbwindows/clipboard/clip_metafile.h"
#include "dbwindows/views/document_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <unordered_map>

#include "dbwindows/views/action_hooks.h"
#include "dbwindows/views/catalogue_windows.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/design/designer_hooks.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/selection_owner.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "fields/field_desc.h"
#include "fields/field_remove.h"
#include "fields/summary_describe.h"
#include "host/services/keys.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/model/mouse_action.h"
#include "sql/symbols/sqlcol_fields.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

using CopyMap = std::unordered_map<const LayoutObject*, LayoutObject*>;

bool ctrl_held() { return os_key_down(-2) != 0; }

// A field object copied within the same window, or a summary field, gets a
// field of its own made from the model's description; with Ctrl held it is
// bound to the existing field of that display name.  A copy into another
// window (another section of a report, such as its footer, or another
// layout) is bound by the model field's name there.
FieldDesc* find_field_by_name(TableDesc* list, const char* name) {
  if (!name || !*name) return nullptr;
  char buffer[256];
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      // Each field is tried by qualified name and then by its own name before the next one is
      // looked at, so the first field in list order that fits either way wins.
      field_qualified_name(f, buffer, sizeof buffer);
      if (::strcasecmp(buffer, name) == 0) return f;
      const char* own = field_name(f);
      if (own && ::strcasecmp(own, name) == 0) return f;
    }
  return nullptr;
}

Err give_copy_a_field(WindowRecord* record, LayoutObject* copy, const LayoutObject* model) {
  if (!model || !model->field) return Err();
  TableDesc* list = record->head->fields;
  char name[256];
  field_qualified_name(model->field, name, sizeof name);
  // The same layout means the same top record, so a portal's rows and the records around it count
  // as one layout though they are different windows.
  const bool same_layout = model->owner && layout_object_record(model->owner) == layout_object_record(record);
  const bool same_window = model->owner == record;
  const bool summary = (model->flags & kObjSummary) != 0;
  FieldDesc* field = nullptr;
  // A plain copy within one window takes this branch and gets a new field. The same copy with Ctrl
  // held, or one without a field list, goes to the search by name below.
  if ((same_window || summary) && !ctrl_held() && list) {
    FieldDescription d;
    QB_TRY(summary_describe(model->field, &d));
    QB_TRY(sqlcol_create_field(list, d, field_name(model->field), 0, &field));
    // A copy in the same layout shows a field of its own: the status line
    // says so, and how to have another frame of the same field instead.
    if (::shell().statusbar_set_text && field_name(field) && field_name(model->field)) {
      char said[256];
      std::snprintf(said, sizeof said, msgs_lookup("CopyField"), field_name(field), field_name(model->field));
      ::shell().statusbar_set_text(said);
    }
  } else {
    field = find_field_by_name(list, name);
    // The model's own field is an acceptable fallback only inside its layout. Elsewhere a name
    // without a match leaves the copy with no field, which also removes the pointer that
    // copy_object took over from the model.
    if (!field && same_layout) field = model->field;
  }
  copy->field = field;
  copy->field_id = field_id(field);
  if (field) {
    field_qualified_name(field, name, sizeof name);
    copy->field_name = name;
  }
  return Err();
}

// Decides what stays out of the input order: a visible object that is neither live nor always open
// to input and has no field and no subview. It reads the frame's style, so the object must have a
// frame.
bool plain_label(const LayoutObject* o) {
  return !(o->flags & kObjLive) && o->frame->style.kind != kKindInvisible && !o->field && !object_subview(o) &&
         !(o->flags & kObjInputAlways);
}

void append_drawing(WindowRecord* r, LayoutObject* o) {
  LayoutObject** tail = &r->objects;
  while (*tail) tail = &(*tail)->next;
  *tail = o;
  o->next = nullptr;
}

void append_input(WindowRecord* r, LayoutObject* o) {
  LayoutObject** tail = &r->input_objects;
  while (*tail) tail = &(*tail)->next_input;
  *tail = o;
  o->next_input = nullptr;
}

// The member pointer picks the link to follow, so one walk serves both lists. An object that is
// not in the list, such as a plain label in the input order, changes nothing.
void unlink_from(LayoutObject** head, LayoutObject* o, LayoutObject* LayoutObject::*link) {
  for (LayoutObject** p = head; *p; p = &((*p)->*link))
    if (*p == o) {
      *p = o->*link;
      return;
    }
}

void set_hidden_down(WindowRecord* chain, uint32_t bits, uint32_t mask) {
  // Bits under the mask are cleared and then take the value given; a bit outside the mask would be
  // flipped instead. Flags 5 with mask 1 and bits 0 become 4.
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) o->flags = (o->flags & ~mask) ^ bits;
}

// Copies one model chain (records and objects); the map gets model -> copy
// for every object, nested chains included.
Err copy_chain(WindowRecord** out, const WindowRecord* model, const TextStyle* model_styles, CopyMap* map);

Err copy_object(LayoutObject** out, WindowRecord* owner, const LayoutObject* model, const int32_t* box,
                CopyMap* map) {
  *out = nullptr;
  LayoutObject* o = nullptr;
  QB_TRY(layout_object_alloc(&o, owner));
  o->flags = model->flags & ~kObjSelected;
  const int32_t* b = box ? box : model->box;
  for (int i = 0; i < 4; ++i) o->box[i] = b[i];
  o->style_number = model->style_number;
  // Taken over as it stands for now; add_object_to_record decides afterwards whether the copy may
  // keep it.
  o->field = model->field;
  o->field_id = model->field_id;
  o->has_text = model->has_text;
  Err e;
  // Copying the strings can throw. The exception becomes an ordinary error so that the half-built
  // object is freed at the one exit below.
  try {
    o->field_name = model->field_name;
    o->text = model->text;
  } catch (const std::bad_alloc&) {
    e = err_make(0, "flex2");
  }
  if (!e && model->actions) e = action_new(&o->actions, model->actions);
  const LayoutFrame* mf = model->frame;
  if (!e && mf) e = frame_new(&o->frame, o, &mf->style, o->box, mf->value_type, mf->text.data(), long(mf->text.size()));
  if (!e && mf && mf->subview) {
    e = subview_new(&o->frame->subview, o->frame);
    if (!e) {
      for (int i = 0; i < 4; ++i) o->frame->subview->words[i] = mf->subview->words[i];
      if (mf->subview->child) {
        // The nested chain shares the map, so its objects can be found as link targets too. Null
        // styles make nested records copy their own, even when the outer chain was given others.
        e = copy_chain(&o->frame->subview->child, mf->subview->child, nullptr, map);
        if (!e) o->frame->subview->child->parent = o->frame->subview;
      }
    }
  }
  if (e) return layout_object_free(o, e);
  layout_object_compute_extent(o);
  *out = o;
  return Err();
}

Err copy_chain(WindowRecord** out, const WindowRecord* model, const TextStyle* model_styles, CopyMap* map) {
  *out = nullptr;
  WindowRecord* chain = nullptr;
  WindowRecord* tail = nullptr;
  for (const WindowRecord* m = model; m; m = m->next) {
    auto* r = new (std::nothrow) WindowRecord;
    // The chain is still null when the very first record fails; dbwin_delete_chain then simply
    // returns the error.
    if (!r) return dbwin_delete_chain(chain, err_make(0, "flex2"));
    if (!chain) chain = r;
    else tail->next = r;
    r->head = chain;
    tail = r;
    r->flags = m->flags;
    r->background = m->background;
    for (int i = 0; i < 4; ++i) {
      r->box[i] = m->box[i];
      r->box_b[i] = m->box_b[i];
      r->box_c[i] = m->box_c[i];
      r->origin[i] = m->origin[i];
    }
    r->model_words[0] = m->model_words[0];
    r->model_words[1] = m->model_words[1];
    r->record_buffer = m->record_buffer;
    r->database = m->database;
    // Only the pointer is copied: model and copy read the same field list, which belongs to
    // neither chain.
    r->fields = m->fields;
    r->style_block = m->style_block;
    Err e = m->action ? action_new(&r->action, m->action) : Err();
    if (!e) e = dbwin_set_styles(r, model_styles ? model_styles : m->styles);
    for (const LayoutObject* mo = m->objects; mo && !e; mo = mo->next) {
      LayoutObject* copy = nullptr;
      e = copy_object(&copy, r, mo, nullptr, map);
      if (!e) {
        append_drawing(r, copy);
        (*map)[mo] = copy;
      }
    }
    // Frees every record copied so far. The map still names the freed copies, so an error has to
    // go straight up without another look at the map.
    if (e) return dbwin_delete_chain(chain, e);
  }
  // Re-point the links at the copies, record by record.
  const WindowRecord* m = model;
  // Links need this second pass because an object may point to one further on that had no copy
  // yet. Both chains have the same length and are walked side by side.
  for (WindowRecord* r = chain; r; r = r->next, m = m->next) {
    auto copy_of = [&](const LayoutObject* target) -> LayoutObject* {
      if (!target) return nullptr;
      auto it = map->find(target);
      // A target that was not copied keeps its original address, since there is no copy to point
      // at.
      return it == map->end() ? const_cast<LayoutObject*>(target) : it->second;
    };
    r->input_objects = copy_of(m->input_objects);
    for (const LayoutObject* mo = m->objects; mo; mo = mo->next) {
      LayoutObject* c = (*map)[mo];
      c->next_input = copy_of(mo->next_input);
      c->partner = copy_of(mo->partner);
    }
  }
  *out = chain;
  return Err();
}

Err delete_record(WindowRecord* r, Err pending) {
  // The focus state would otherwise go on pointing at a deleted record. The caret and edit frames
  // go with their windows, as they belong to objects freed below.
  LayoutFocus& g = layout_focus();
  if (g.selection_owner == r) g.selection_owner = nullptr;
  if (g.pointer_window == r) g.pointer_window = nullptr;
  if (g.border_dialogue_window == r) g.border_dialogue_window = nullptr;
  if (g.picture_dialogue_window == r) g.picture_dialogue_window = nullptr;
  if (g.caret_window == r) g.caret_window = nullptr, g.caret_frame = nullptr;
  if (g.edit_window == r) g.edit_window = nullptr, g.edit_frame = nullptr;
  for (LayoutObject* o = r->objects; o;) {
    LayoutObject* next = o->next;
    pending = layout_object_free(o, pending);
    o = next;
  }
  // The input list threads through the same objects, so it is only cleared; freeing along it as
  // well would free them twice.
  r->objects = r->input_objects = nullptr;
  pending = action_release(&r->action, pending);
  for (TextStyle& s : r->styles) {
    Err e = textstyle_release(&s);
    if (!pending) pending = e;
  }
  delete r;
  return pending;
}

Err chain_deleter(WindowRecord* chain, Err pending) { return dbwin_delete_chain(chain, pending); }

}  // namespace

// Must run before windows are used: from here on the layout code can have record chains deleted
// through chain_deleter, and the window lists, sections, selection and suspension have their calls
// in place.
void dbwin_install_hooks() {
  layout_set_chain_deleter(chain_deleter);
  dbwin_install_window_list_hooks();
  dbwin_install_catalogue_hooks();
  dbwin_install_join_list();
  dbwin_install_designer_hooks();
  sections_install();
  dbwin_section_hooks_install();  // design windows' section bands follow the sections
  dbwin_install_action_hooks();
  selection_install();
  clip_metafile_install();
  dbwin_install_suspend_calls();
  window_services().strip_events = dbwin_strip_layout_events;
}

Err dbwin_set_styles(WindowRecord* record, const TextStyle* models) {
  for (int i = 0; i < kStyleSlots; ++i) {
    // The new style is complete before the old one is released, so a failed copy leaves the slot
    // as it was.
    TextStyle fresh;
    QB_TRY(textstyle_copy(&fresh, models ? &models[i] : nullptr));
    if (!models) {
      // Without models, slot 1 holds the picture style and slot 4 the portal style;
      // dbwin_add_placed picks its slots by these numbers.
      if (i == 1) fresh.kind = kKindPicture;
      if (i == 4) fresh.kind = kKindPortal;
    }
    if (models && &models[i] == &record->styles[i]) {  // copying a record's styles onto itself
      textstyle_release(&fresh).ignore();
      continue;
    }
    Err e = textstyle_release(&record->styles[i]);
    Err c = textstyle_copy(&record->styles[i], &fresh);
    textstyle_release(&fresh).ignore();
    // Both errors wait until the temporary style is released, so that it is not left behind on an
    // early return.
    QB_TRY(e);
    QB_TRY(c);
  }
  return Err();
}

TextStyle* dbwin_style_slot(WindowRecord* record, int i) {
  return record && i >= 0 && i < kStyleSlots ? &record->styles[i] : nullptr;
}

Err dbwin_chain_new(WindowRecord** out, const WindowRecord* model, const TextStyle* model_styles,
                    const int32_t* box) {
  *out = nullptr;
  if (model) {
    CopyMap map;
    // With a model the box argument is not used: each record takes the boxes of its own model.
    return copy_chain(out, model, model_styles, &map);
  }
  auto* r = new (std::nothrow) WindowRecord;
  if (!r) return err_make(0, "flex2");
  for (int i = 0; i < 4; ++i) r->box[i] = r->box_b[i] = r->box_c[i] = box ? box[i] : 0;
  if (Err e = dbwin_set_styles(r, model_styles)) return dbwin_delete_chain(r, e);
  *out = r;
  return Err();
}

Err dbwin_give_portal_subview(LayoutObject* o) {
  LayoutFrame* f = o ? o->frame : nullptr;
  // An object that already has a subview is left alone, so a repeated call does no harm to the
  // rows it holds.
  if (!f || f->subview || !o->owner) return Err();
  if (f->style.kind != kKindPortal) QB_TRY(frame_set_kind(f, kKindPortal, 0));
  SubView* sv = nullptr;
  QB_TRY(subview_new(&sv, f));
  Err e = dbwin_chain_new(&sv->child, nullptr, nullptr, nullptr);
  // The subview is not on the frame until its child chain exists, so a failure here leaves the
  // frame without one instead of with an empty one.
  if (e) return subview_free(sv, e);
  f->subview = sv;
  sv->child->parent = sv;
  sv->child->flags = o->owner->flags | 0x1000;
  const int32_t w = std::max<int32_t>(add32(f->box[2], -int64_t(f->box[0])), 1);
  const int32_t h = std::max<int32_t>(add32(f->box[3], -int64_t(f->box[1])), 1);
  // The child's box hangs down from 0. A frame from 100, 200 to 500, 260 gives w 400 and h 60,
  // hence the box 0, -60, 400, 0 and a first subview word of 60. The minimum of 1 keeps an empty
  // frame from giving an empty box.
  const int32_t child_box[4] = {0, -h, w, 0};
  layout_record_set_box(sv->child, child_box);
  sv->words[0] = h;
  sv->words[1] = 0;
  sv->words[2] = -1;
  sv->words[3] = -1;
  o->flags &= ~uint32_t(kObjPortalPending);
  return Err();
}

Err dbwin_chain_append_record(WindowRecord* chain, WindowRecord** out) {
  *out = nullptr;
  WindowRecord* r = nullptr;
  QB_TRY(dbwin_chain_new(&r, nullptr, nullptr, chain->box));
  WindowRecord* tail = chain;
  while (tail->next) tail = tail->next;
  tail->next = r;
  // The record was made as a chain of its own and now takes the head of the chain it joins. Styles
  // and the field list are looked up through the head.
  r->head = chain->head;
  *out = r;
  return Err();
}

Err dbwin_object_create(LayoutObject** out, WindowRecord* owner, int slot, const LayoutObject* model,
                        const int32_t* box) {
  *out = nullptr;
  if (model) {
    CopyMap map;
    // With a model the slot is not used; style number, frame and text come from the model, and
    // only the box may differ.
    QB_TRY(copy_object(out, owner, model, box, &map));
    // Links among a single copy's nested objects already point at copies;
    // the copy's own links are the caller's to set.
    return Err();
  }
  LayoutObject* o = nullptr;
  QB_TRY(layout_object_alloc(&o, owner));
  // Styles are read from the head's slots even when the object goes into a later record. A slot
  // out of range gives a null style.
  const TextStyle* style = dbwin_style_slot(owner->head, slot);
  for (int i = 0; i < 4; ++i) o->box[i] = box ? box[i] : 0;
  o->style_number = slot;
  const int32_t type = style && style->kind == kKindPicture ? 0xAFF : 0xFFF;
  if (Err e = frame_new(&o->frame, o, style, o->box, type, nullptr, 0)) return layout_object_free(o, e);
  layout_object_compute_extent(o);
  *out = o;
  return Err();
}

namespace {

Err add_object_to_record(WindowRecord* record, int slot, const LayoutObject* model, const int32_t* box, uint32_t window,
               LayoutObject** out, uint32_t bits, uint32_t mask, bool same_field) {
  if (out) *out = nullptr;
  LayoutObject* o = nullptr;
  QB_TRY(dbwin_object_create(&o, record, slot, model, box));
  // A moved frame keeps its field while it stays over the same field list
  // (another section); into a portal's rows it is bound by name there.
  const bool keep = same_field && model && model->owner && model->owner->head && record->head &&
                    model->owner->head->fields == record->head->fields;
  if (!keep) {
    // The object is not in any list yet, so freeing it is all the undoing needed.
    if (Err e = give_copy_a_field(record, o, model)) return layout_object_free(o, e);
  }
  o->flags = (o->flags & ~mask) ^ bits;
  // Hiding an object that has a nested chain must reach the objects inside it as well; showing one
  // does not come this way.
  if ((bits & kObjHidden) && object_subview_window(o)) set_hidden_down(object_subview_window(o), bits, mask);
  append_drawing(record, o);
  if (!plain_label(o)) append_input(record, o);
  if (out) *out = o;
  // A window of 0 skips the redraw, which is how dbwin_add_moved leaves that to its caller.
  if (window) {
    dbwin_clear_object_marks(record);
    if (!(o->flags & kObjHidden)) dbwin_redraw_object_area(record, o->extent);
  }
  // If this fails the object is already linked in and *out is set, so the caller must not free it
  // as though it had never been added.
  return layout_object_mark_changed(record, window);
}

}  // namespace

Err dbwin_add_object(WindowRecord* record, int slot, const LayoutObject* model, const int32_t* box,
                     uint32_t window, LayoutObject** out, uint32_t bits, uint32_t mask) {
  return add_object_to_record(record, slot, model, box, window, out, bits, mask, false);
}

Err dbwin_add_moved(WindowRecord* record, int slot, const LayoutObject* model, const int32_t* box,
                    LayoutObject** out) {
  return add_object_to_record(record, slot, model, box, 0, out, 0x10001, 0x10001, true);
}

Err dbwin_add_placed(WindowRecord* record, const int32_t* box, uint32_t window, LayoutObject** out) {
  WindowRecord* head = record->head;
  const uint32_t wf = record->flags;
  head->styles[1].kind = kKindPicture;
  int slot = 1;
  uint32_t bits = 0x3000D;
  if (wf & 0x20000000) {
    int32_t line[4];
    textstyle_line_box(line, &head->styles[2], 0, 0);
    // Slot 4 takes its line spacing from the height of one line in slot 2's style.
    head->styles[4].line_spacing = line[3] - line[1];
    for (int i = 0; i < 4; ++i) head->styles[4].line_box[i] = 0;
    slot = 4;
    bits = 0x13000D;
  }
  // Bits 24 to 27 give the type. Record flags 0x02000000 give type 2: slot 2, the live bit added,
  // and 0x8 taken away again. A type other than 0 overrides the slot chosen above but keeps the
  // bits set there.
  const uint32_t type = (wf >> 24) & 0xF;
  if (type != 0) {
    slot = 2;
    bits |= kObjLive;
    if (type == 2 || type == 6 || type == 11) bits &= ~0x8u;
  }
  // Record flags of just 0x2000 turn 0x3000D into 0x30009.
  if (wf & 0x2000) bits &= ~0x4u;
  return dbwin_add_object(record, slot, nullptr, box, window, out, bits, 0x3000D);
}

Err dbwin_remove_child(LayoutObject* object) {
  WindowRecord* r = object->owner;
  // Comes first so that an error returns with the object still in both lists.
  QB_TRY(layout_object_mark_changed(r));
  unlink_from(&r->objects, object, &LayoutObject::next);
  unlink_from(&r->input_objects, object, &LayoutObject::next_input);
  // A partner link may sit in another record of the layout, so the search starts at the top
  // record. One left behind would point at freed memory.
  WindowRecord* top = layout_object_record(r);
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o))
    if (o->partner == object) o->partner = nullptr;
  return layout_object_free(object, Err());
}

Err dbwin_remove_selection(WindowRecord* chain, bool forget_fields) {
  // 1. Mark what goes (selected objects of every record of the tree).
  bool any = false;
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next_skip_selected(o)) {
    if (!layout_object_is_selected(o)) continue;
    // Called once, at the first selected object and before anything is unlinked, so an error here
    // leaves the layout complete.
    if (!any) QB_TRY(layout_object_mark_changed(chain));
    any = true;
  }
  if (!any) return Err();
  // 2, 3. Out of the input order; partner links to them cleared.
  for (WindowRecord* r = chain; r; r = dbwin_next_subview_window(r))
    for (LayoutObject** p = &r->input_objects; *p;)
      if (layout_object_is_selected(*p)) *p = (*p)->next_input;
      else p = &(*p)->next_input;
  // Has to be finished before step 4, because the test reads the flags of the partner itself.
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next_skip_selected(o))
    if (o->partner && layout_object_is_selected(o->partner)) o->partner = nullptr;
  // 4. Unlink and free, record by record; a portal object takes its child
  // chain with it.
  Err first;
  bool fields_removed = false;
  for (WindowRecord* r = chain; r; r = r->next) {
    // Starts inside out, with the minimum above the maximum, so the first extent replaces all four
    // edges. If the record loses nothing it stays that way and the test after the loop skips the
    // redraw.
    int32_t bbox[4] = {0x20000000, 0x20000000, int32_t(0xE0000000), int32_t(0xE0000000)};
    for (LayoutObject** p = &r->objects; *p;) {
      LayoutObject* o = *p;
      if (!layout_object_is_selected(o)) {
        p = &o->next;
        continue;
      }
      *p = o->next;
      bbox[0] = std::min(bbox[0], o->extent[0]);
      bbox[1] = std::min(bbox[1], o->extent[1]);
      bbox[2] = std::max(bbox[2], o->extent[2]);
      bbox[3] = std::max(bbox[3], o->extent[3]);
      // Read before the object is freed, since it is needed afterwards.
      FieldDesc* field = o->field;
      first = layout_object_free(o, first);
      if (field) {
        fields_removed = true;
        if (forget_fields) {
          // Every remaining object on this field loses it before the field is removed. When two
          // selected frames show the same field, the second therefore finds null and the field is
          // not removed twice.
          for (LayoutObject* k = objlist_first(chain); k; k = objlist_next(k))
            if (k->field == field) k->field = nullptr, k->field_id = 0;
          // A failed field removal is reported on the spot and not returned, so the remaining
          // selected objects still go.
          if (Err e = field_remove(field)) field_raise_error(e);
        }
      }
    }
    if (bbox[0] <= bbox[2]) dbwin_redraw_object_area(r, bbox);
  }
  (void)fields_removed;  // the frame captions belong to the record views
  Err signalled = dbwin_signal_selection(chain);
  if (!first) first = signalled;
  dbwin_clear_object_marks(chain);
  return first;
}

// Goes on through the whole chain after an error, so nothing is left allocated. The next pointer
// is read first because the record is gone after the call.
Err dbwin_delete_chain(WindowRecord* chain, Err pending) {
  while (chain) {
    WindowRecord* next = chain->next;
    pending = delete_record(chain, pending);
    chain = next;
  }
  return pending;
}

void dbwin_clear_object_marks(WindowRecord* record) {
  if (!record) return;
  // Starts at the head, so the marks go from the whole chain and not just from the record given.
  for (LayoutObject* o = objlist_first(record->head); o; o = objlist_next(o)) o->flags &= ~kObjBackgroundKnown;
}

void dbwin_redraw_object_area(WindowRecord* record, const int32_t* box) {
  const auto& hooks = layout_window_hooks();
  if (!record || !hooks.enumerate) return;
  struct Context {
    WindowRecord* record;
    const int32_t* box;
  } context{record, box};
  // The callback captures nothing, so the record and box travel through the context pointer, which
  // is valid only during this call.
  hooks.enumerate(
      layout_object_record(record),
      [](WindowRecord*, uint32_t window, double zoom, void* c) {
        auto* ctx = static_cast<Context*>(c);
        // Without a box this area stands, reaching 0x10000000 units either way, so that the whole
        // window is redrawn.
        int32_t area[4] = {int32_t(0xF0000000), int32_t(0xF0000000), 0x10000000, 0x10000000};
        if (ctx->box) layout_box_to_window_grown(ctx->record, ctx->box, zoom, area, 22);
        wimp_force_redraw(static_cast<WindowHandle>(window), area).ignore();
      },
      &context);
}

uint32_t field_type_display_class(const LayoutObject* object) {
  // This flag is tested before the field, so an object can be of class 6 with no field at all.
  // Field types not listed below share class 0 with objects that have no field.
  if (object->flags & 0x100) return 6;
  if (!object->field) return 0;
  switch (field_type(object->field)) {
    case kTypeBoolean: case 11: return 2;
    case kTypeGraphic: return 1;
    case kTypeFile: return 3;
    default: return 0;
  }
}

bool dbwin_selection_owner(LayoutFrame** frame_out) {
  LayoutFocus& g = layout_focus();
  // A frame being edited comes before a selected one; the selected objects are searched only when
  // there is neither, and only a single one counts.
  LayoutFrame* frame = g.edit_frame ? g.edit_frame : g.selected_frame;
  if (!frame && g.selection_owner) {
    for (LayoutObject* o = objlist_first(g.selection_owner->head); o; o = objlist_next(o)) {
      if (!layout_object_is_selected(o)) continue;
      if (frame) {
        frame = nullptr;  // two or more: none
        break;
      }
      frame = o->frame;
    }
  }
  *frame_out = frame;
  // The frame is handed out even when the answer is false; the result only says whether its object
  // is live and accepts input.
  const LayoutObject* o = frame ? frame->owner : nullptr;
  return o && (o->flags & kObjLive) && !(o->flags & kObjNoInput);
}

}  // namespace qb::dbwindows
