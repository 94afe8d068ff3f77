/*
 * Keeps the tree of window records, objects, frames and sub-views: it makes and frees the nodes,
 * walks them and finds objects by point or by flags. Walks go down from a portal object to its
 * sub-view's child chain and climb back through the chain head's parent to the frame's owner.
 * Freeing runs down the same path, object, frame, sub-view, chain, and carries the first error
 * along as pending. The live ids, the focus pointers, the change counter and the installed hooks
 * are shared by the whole process.
 */
#include "layouts/model/layout_object.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "fields/field_desc.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/drawing/layout_view_click.h"
#include "layouts/dialogues/textsize_dialog.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/model/mouse_action.h"
#include "render/graphics/borders.h"
#include "layouts/layer.h"

namespace qb::layouts {

// --- Window list hooks ----------------------------------------------------------------

namespace {
// A function-local static is built on first use, so hooks can be installed even while other
// statics are still being initialised.
LayoutWindowHooks& hooks_store() {
  static LayoutWindowHooks hooks;
  return hooks;
}
ChainDeleter& chain_deleter() {
  static ChainDeleter deleter = nullptr;
  return deleter;
}
}  // namespace

void layout_set_window_hooks(const LayoutWindowHooks& hooks) { hooks_store() = hooks; }
const LayoutWindowHooks& layout_window_hooks() { return hooks_store(); }
void layout_set_chain_deleter(ChainDeleter deleter) { chain_deleter() = deleter; }
bool layout_set_chain_deleter_installed() { return chain_deleter() != nullptr; }

Err layout_delete_chain(WindowRecord* chain, Err pending) {
  if (!chain) return pending;
  // An installed deleter takes over the whole job, including what becomes of the pending error.
  if (chain_deleter()) return chain_deleter()(chain, pending);
  // Without the database windows a chain is only its records and objects.
  while (chain) {
    WindowRecord* next = chain->next;
    // Follows the drawing list alone: the input list threads the same objects, and following both
    // would free them twice. The next link is read before the object goes.
    for (LayoutObject* o = chain->objects; o;) {
      LayoutObject* n = o->next;
      Err e = layout_object_free(o, Err());
      if (!pending) pending = e;
      o = n;
    }
    delete chain;
    chain = next;
  }
  return pending;
}

// --- Ids ------------------------------------------------------------------------------

namespace {
struct IdRegistry {
  std::unordered_set<uint32_t> live;
  uint32_t next = 0x10000;
};
IdRegistry& ids() {
  static IdRegistry registry;
  return registry;
}
}  // namespace

// A wanted id that is 0 or already live falls through to the counter. The loop passes over 0 after
// a wrap and ids taken by request: once 0x10000 has been claimed by name, the first fresh id is
// 0x10001.
uint32_t layout_id_claim(uint32_t wanted) {
  IdRegistry& r = ids();
  if (wanted != 0 && r.live.insert(wanted).second) return wanted;
  for (;;) {
    uint32_t id = r.next++;
    if (id != 0 && r.live.insert(id).second) return id;
  }
}

void layout_id_release(uint32_t id) { ids().live.erase(id); }
bool layout_id_live(uint32_t id) { return ids().live.count(id) != 0; }

// --- Focus globals ----------------------------------------------------------------------

LayoutFocus& layout_focus() {
  static LayoutFocus focus;
  return focus;
}

// Ask with a non-null pointer; null matches any global that is unset.
bool layout_focus_mentions(const void* p) {
  const LayoutFocus& f = layout_focus();
  const void* all[] = {f.caret_frame,    f.caret_window,          f.edit_frame,
                       f.edit_window,    f.focus_frame,           f.drag_frame,
                       f.selected_frame, f.selection_owner,       f.pointer_window,
                       f.border_dialogue_window, f.picture_dialogue_window};
  return std::find(std::begin(all), std::end(all), p) != std::end(all);
}

// --- Records ------------------------------------------------------------------------------

WindowRecord::WindowRecord() : head(this) {}

// The record's objects are not freed here. layout_delete_chain frees them before it deletes the
// record.
WindowRecord::~WindowRecord() {
  layout_note_change();
  // The pointer tracking, the placing feedback and the text size and
  // frame style dialogues never point at a record that is gone.
  layout_pointer_forget(this);
  textsize_forget_layout(this);
  borderdlg_forget_layout(this);
  // A destructor cannot pass an error on, so the results are dropped.
  for (TextStyle& s : styles) textstyle_release(&s).ignore();
}

// --- Frames --------------------------------------------------------------------------------

static void frame_compute_inner(LayoutFrame* f) {
  // The style's words are subtracted on all four edges, so an inset needs negative values at left
  // and bottom and positive ones at right and top: a left edge of 0 with -2000 moves in to 2000.
  const int32_t* m = f->style.line_box;
  for (int i = 0; i < 4; ++i) f->inner[i] = static_cast<int32_t>(int64_t(f->box[i]) - m[i]);
  // A spacing of 0 or less counts as 1, which keeps the division defined. An inner height of 50000
  // at spacing 12000 gives 4 lines; a height too small for one line, or negative, still gives 1.
  int32_t spacing = f->style.line_spacing > 0 ? f->style.line_spacing : 1;
  int64_t lines = (int64_t(f->inner[3]) - f->inner[1]) / spacing;
  f->line_count = lines < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(lines, INT32_MAX));
}

Err frame_new(LayoutFrame** out, LayoutObject* owner, const TextStyle* style, const int32_t box[4],
              int32_t value_type, const char* value, long length) {
  *out = nullptr;
  auto* f = new (std::nothrow) LayoutFrame;
  if (!f) return err_make(0, "flex2");
  f->owner = owner;
  // The style was not copied, so the frame is deleted directly; frame_free would release a style
  // it does not hold. The later failure does go through frame_free.
  if (Err e = textstyle_copy(&f->style, style)) {
    delete f;
    return e;
  }
  for (int i = 0; i < 4; ++i) f->box[i] = box ? box[i] : 0;
  frame_compute_inner(f);
  // The boxes must be set by now, because storing the text also lays it out. The caller's pointer
  // stays null until this has succeeded.
  if (Err e = frame_set_text(f, value_type, value, length)) return frame_free(f, e);
  *out = f;
  return Err();
}

Err frame_free(LayoutFrame* frame, Err pending) {
  if (!frame) return pending;
  LayoutFocus& g = layout_focus();
  // The caret and edit frames are cleared together with their windows, so neither half of a pair
  // is left behind. The owner's frame pointer is not touched here; the caller resets it, as
  // layout_object_free does.
  if (g.caret_frame == frame) g.caret_frame = nullptr, g.caret_window = nullptr;
  if (g.edit_frame == frame) g.edit_frame = nullptr, g.edit_window = nullptr;
  if (g.focus_frame == frame) g.focus_frame = nullptr;
  if (g.drag_frame == frame) g.drag_frame = nullptr;
  if (g.selected_frame == frame) g.selected_frame = nullptr;
  // The sub-view goes while the frame still exists, since its release hook can follow the
  // sub-view's frame pointer back here.
  if (frame->subview) pending = subview_free(frame->subview, pending);
  frame->subview = nullptr;
  Err e = textstyle_release(&frame->style);
  if (!pending) pending = e;
  delete frame;
  return pending;
}

void frame_set_box(LayoutFrame* frame, const int32_t box[4]) {
  layout_note_change();
  for (int i = 0; i < 4; ++i) frame->box[i] = box[i];
  // The inner box and line count derive from the box and must follow it; the line table is left as
  // it was.
  frame_compute_inner(frame);
}

void frame_set_kind(LayoutFrame* frame, uint32_t kind) { frame->style.kind = kind; }

// --- Sub-views ---------------------------------------------------------------------------

Err subview_new(SubView** out, LayoutFrame* frame) {
  *out = nullptr;
  auto* s = new (std::nothrow) SubView;
  if (!s) return err_make(0, "flex2");
  // Only this back link is set. The frame's own subview pointer and the child chain are for the
  // caller to fill in.
  s->frame = frame;
  *out = s;
  return Err();
}

namespace {
// Returns a reference to the stored function pointer, so one accessor serves both reading and
// setting.
void (*&subview_release_hook())(const SubView*) {
  static void (*hook)(const SubView*) = nullptr;
  return hook;
}
}  // namespace

void layout_set_subview_release_hook(void (*hook)(const SubView*)) { subview_release_hook() = hook; }

Err subview_free(SubView* subview, Err pending) {
  if (!subview) return pending;
  // The hook runs first, while the child chain can still be looked at. The sub-view itself goes
  // last because the chain's head points back at it through parent.
  if (subview_release_hook()) subview_release_hook()(subview);
  pending = layout_delete_chain(subview->child, pending);
  delete subview;
  return pending;
}

// --- Objects --------------------------------------------------------------------------------

Err layout_object_alloc(LayoutObject** out, WindowRecord* owner) {
  *out = nullptr;
  auto* o = new (std::nothrow) LayoutObject;
  if (!o) return err_make(0, "flex2");
  o->owner = owner;
  // Passing 0 asks for a fresh id; a caller that restores a stored id has to claim that one
  // itself.
  o->id = layout_id_claim(0);
  layout_note_change();
  *out = o;
  return Err();
}

// Nothing here unlinks the object from its record's two lists. Either it has been taken out of
// both already, or the record is going too, as in layout_delete_chain.
Err layout_object_free(LayoutObject* object, Err pending) {
  if (!object) return pending;
  layout_note_change();
  pending = frame_free(object->frame, pending);
  object->frame = nullptr;
  pending = action_release(&object->actions, pending);
  layout_id_release(object->id);
  delete object;
  return pending;
}

void layout_object_compute_extent(LayoutObject* object) {
  // Without a frame there is no border to add, so the extent is the box.
  if (!object->frame) {
    std::copy(object->box, object->box + 4, object->extent);
    return;
  }
  border_outer_box(object->frame->style.border, object->box, object->extent);
}

int32_t layout_object_limit(const LayoutObject* object, int32_t n) {
  if (!object) return 0;
  // An object without a field keeps n, and one bound to a field of the types below gets 0: 5000
  // comes back as 5000 for a plain object and as 0 for a date field.
  if (!object->field) return n;
  switch (field_type(object->field)) {
    case kTypeText: case kTypeBoolean: case kTypeInteger: case kTypeReal: case kTypeDate: case kTypeInterval:
      return 0;
    default:
      return n;
  }
}

int32_t* layout_object_box(int32_t out[4], const WindowRecord* record) {
  for (int i = 0; i < 4; ++i) out[i] = record ? record->box[i] : 0;
  return out;
}

void layout_object_set_extent(WindowRecord* record, const int32_t box[4], int32_t columns) {
  layout_note_change();
  // Bottom and top belong to this record alone, and bit 0x8000 protects them; left and right are
  // set along the whole chain below, so its sections stay equally wide.
  if (!(record->flags & 0x8000)) {
    record->box[1] = box[1];
    record->box[3] = box[3];
  }
  // The column count is kept on the head, and 0 means leave it alone.
  if (columns != 0) record->head->model_words[0] = columns;
  for (WindowRecord* r = record->head; r; r = r->next) {
    r->box[0] = box[0];
    r->box[2] = box[2];
  }
}

namespace {
// Starts at 1, so a cache that begins by remembering 0 is stale at its first check.
uint64_t g_changes = 1;
}  // namespace

uint64_t layout_change_count() { return g_changes; }
void layout_note_change() { ++g_changes; }

Err layout_object_mark_changed(WindowRecord* record, uint32_t window) {
  layout_note_change();
  if (!record) return Err();
  WindowRecord* head = layout_object_record(record);
  // A new record's flags of 0x881 already contain 0x80, so no change is reported for it until that
  // bit has been cleared.
  if (!head || (head->flags & 0x404) || (head->flags & 0x80)) return Err();
  // The bit is set before the hook runs, so a further call from inside the hook returns at once.
  head->flags |= 0x80;
  if (layout_window_hooks().change) return layout_window_hooks().change(head, window, 1);
  return Err();
}

Err dbwin_signal_selection(WindowRecord* record, uint32_t window) {
  if (!record || (record->flags & 0x408) || !layout_window_hooks().change) return Err();
  // Unlike the change mark, this passes the record as given, not the top-level head.
  return layout_window_hooks().change(record, window, 8);
}

// --- Tree -------------------------------------------------------------------------------------

WindowRecord* record_parent_record(const WindowRecord* record) {
  // The parent is read from the head, so any record of a nested chain leads to the same portal.
  if (!record || !record->head || !record->head->parent) return nullptr;
  LayoutFrame* f = record->head->parent->frame;
  LayoutObject* o = f ? f->owner : nullptr;
  return o ? o->owner : nullptr;
}

// Ends at the top-level record that holds the path down, which can be a later section of its
// chain; layout_object_record goes on to that chain's head.
WindowRecord* view_root(WindowRecord* record) {
  while (WindowRecord* up = record_parent_record(record)) record = up;
  return record;
}

// True when second is first itself or a record above it. The match is on the exact record, so
// another section of the same parent chain does not count.
bool view_is_ancestor(const WindowRecord* first, const WindowRecord* second) {
  for (const WindowRecord* r = first; r; r = record_parent_record(r))
    if (r == second) return true;
  return false;
}

WindowRecord* layout_object_record(WindowRecord* record) {
  if (!record) return nullptr;
  return view_root(record)->head;
}

// --- Walks ------------------------------------------------------------------------------------

namespace {

using ListHead = LayoutObject* WindowRecord::*;
using ListNext = LayoutObject* LayoutObject::*;

// Passes over records whose list is empty; the member pointer chooses the drawing or the input
// list.
LayoutObject* first_in_chain(const WindowRecord* r, ListHead head) {
  for (; r; r = r->next)
    if (r->*head) return r->*head;
  return nullptr;
}

LayoutObject* walk_next(const LayoutObject* o, ListHead head, ListNext link, bool skip_selected) {
  // Skipping leaves out what is inside a selected portal; the selected object itself has already
  // been returned.
  if (!(skip_selected && (o->flags & kObjSelected))) {
    if (LayoutObject* inside = first_in_chain(object_subview_window(o), head)) return inside;
  }
  // With no sibling left, the walk tries the later records of the chain, then climbs to the portal
  // object and looks for its sibling. For a portal A holding B, followed by C, the order is A, B,
  // C. The climb does not stop at the record where the walk began, so a walk started inside a
  // portal runs on into the layout around it.
  while (!(o->*link)) {
    const WindowRecord* r = o->owner;
    if (!r) return nullptr;
    if (LayoutObject* later = first_in_chain(r->next, head)) return later;
    const SubView* parent = r->head ? r->head->parent : nullptr;
    if (!parent || !parent->frame || !parent->frame->owner) return nullptr;
    o = parent->frame->owner;
  }
  return o->*link;
}

}  // namespace

LayoutObject* objlist_first(const WindowRecord* record) { return first_in_chain(record, &WindowRecord::objects); }
LayoutObject* objlist_next(const LayoutObject* o) {
  return walk_next(o, &WindowRecord::objects, &LayoutObject::next, false);
}
LayoutObject* objlist_next_skip_selected(const LayoutObject* o) {
  return walk_next(o, &WindowRecord::objects, &LayoutObject::next, true);
}
LayoutObject* objlist_first_b(const WindowRecord* record) {
  return first_in_chain(record, &WindowRecord::input_objects);
}
LayoutObject* objlist_next_b(const LayoutObject* o) {
  return walk_next(o, &WindowRecord::input_objects, &LayoutObject::next_input, false);
}

// The next record of the tree after `record`, looking for portals among the
// objects of `record` from `after` on (all of them when after is null).
static WindowRecord* next_record_from(const WindowRecord* record, const LayoutObject* after) {
  // Each climb resumes just after the portal it came out of, and the next record is taken only
  // when no portal is left. A record R with portals P and Q and a following record S gives R, P's
  // chain, Q's chain, S.
  for (;;) {
    for (LayoutObject* o = after ? after->next : record->objects; o; o = o->next)
      if (WindowRecord* child = object_subview_window(o)) return child;
    if (record->next) return record->next;
    const SubView* parent = record->head ? record->head->parent : nullptr;
    if (!parent || !parent->frame || !parent->frame->owner) return nullptr;
    after = parent->frame->owner;
    record = after->owner;
    if (!record) return nullptr;
  }
}

WindowRecord* dbwin_next_subview_window(const WindowRecord* record) {
  return record ? next_record_from(record, nullptr) : nullptr;
}

LayoutObject* layout_order_first(WindowRecord* record, bool local, bool backwards) {
  if (!record) return nullptr;
  if (backwards) return layout_order_prev(record, nullptr, local);
  // A local walk keeps to this record's own input list. Otherwise it starts at the head of the
  // top-level chain, whichever record was passed.
  return local ? record->input_objects : objlist_first_b(view_root(record)->head);
}

LayoutObject* layout_order_next(LayoutObject* object, bool local, bool backwards) {
  if (!object) return nullptr;
  // The owner supplies the list to search, so an object without one ends a backward walk.
  if (backwards) return layout_order_prev(object->owner, object, local);
  return local ? object->next_input : objlist_next_b(object);
}

LayoutObject* layout_order_prev(WindowRecord* record, LayoutObject* target, bool local) {
  if (!record) return nullptr;
  LayoutObject* prev = nullptr;
  // The lists have no back links, so every backward step walks from the start again. A target that
  // is not met gives null, and a null target gives the last object.
  for (LayoutObject* o = layout_order_first(record, local, false); o; o = layout_order_next(o, local, false)) {
    if (o == target) return prev;
    prev = o;
  }
  return target ? nullptr : prev;
}

// --- Hit test ------------------------------------------------------------------------------------

namespace {

LayoutObject* topmost(WindowRecord* chain, int32_t x, int32_t y, bool selected_pass, uint32_t value, uint32_t mask) {
  LayoutObject* found = nullptr;
  const WindowRecord* first = chain;
  for (WindowRecord* r = chain; r; r = r->next) {
    // A record's objects stand at its origin in the chain (chain = local +
    // origin): the point, given in the first record's units, is taken into
    // this record's own.
    const int32_t px = add32(x, int64_t(first->origin[0]) - r->origin[0]);
    // With the first record's origin y at 0 and this one's at -50000, a point at y -45000 becomes
    // 5000 here.
    const int32_t py = add32(y, int64_t(first->origin[1]) - r->origin[1]);
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame || !frame_contains(o->frame, px, py)) continue;
      // Either bit of 0x18 stops a portal from matching merely for being one; it can still match
      // by its flags.
      bool portal = object_subview(o) && !(r->flags & kWinNoPortalHits);
      bool match = selected_pass ? (o->flags & (mask | 1)) == (value | 1)
                                 : ((o->flags & mask) == value || portal);
      // Objects are listed back to front, so the last match is the one on top and the loop must
      // not stop early.
      if (match) found = o;
    }
  }
  return found;
}

}  // namespace

LayoutObject* layout_hit_object(WindowRecord* chain, int32_t x, int32_t y, uint32_t value, uint32_t mask) {
  if (!chain) return nullptr;
  // With value and mask both 0x2, this pass needs both bits of 0x3 set. The second pass accepts
  // 0x2 alone, or a portal.
  LayoutObject* hit = topmost(chain, x, y, true, value, mask);
  return hit ? hit : topmost(chain, x, y, false, value, mask);
}

static void bbox_add(int32_t out[4], const int32_t box[4], int32_t dx, int32_t dy) {
  out[0] = std::min(out[0], add32(box[0], dx));
  out[1] = std::min(out[1], add32(box[1], dy));
  out[2] = std::max(out[2], add32(box[2], dx));
  out[3] = std::max(out[3], add32(box[3], dy));
}

// Objects of later records count at their record's place in the chain (the
// difference of the two records' origins), as the transfer data moves them.
static void frames_bbox_into(const WindowRecord* chain, uint32_t mask, uint32_t value, int32_t dx, int32_t dy,
                             int32_t out[4]) {
  for (const WindowRecord* r = chain; r; r = r->next) {
    const int32_t rx = add32(dx, int64_t(r->origin[0]) - chain->origin[0]);
    const int32_t ry = add32(dy, int64_t(r->origin[1]) - chain->origin[1]);
    for (const LayoutObject* o = r->objects; o; o = o->next) {
      // A portal that matches counts by its own box, and its contents are then not searched.
      if (((o->flags ^ value) & mask) == 0) {
        bbox_add(out, o->box, rx, ry);
      } else if (const WindowRecord* child = object_subview_window(o)) {
        int32_t inner[4] = {0x10000000, 0x10000000, int32_t(0xF0000000), int32_t(0xF0000000)};
        frames_bbox_into(child, mask, value, 0, 0, inner);
        // An empty inner box still holds its start values, which a negative shift would carry into
        // the result.
        if (!layout_box_empty(inner)) bbox_add(out, inner, rx, ry);
      }
    }
  }
}

void layout_frames_bbox(const WindowRecord* chain, uint32_t mask, uint32_t value, int32_t out[4]) {
  // The start box is inside out, from 268435456 down to -268435456, so the first box added
  // replaces all four edges as long as its coordinates lie within that range.
  out[0] = out[1] = 0x10000000;
  out[2] = out[3] = int32_t(0xF0000000);
  if (chain) frames_bbox_into(chain, mask, value, 0, 0, out);
}

bool layout_object_names_unbound_field(const LayoutObject* o) {
  // Either an id or a name is enough to count as naming a field; an object flagged kObjOwnField is
  // exempt.
  return o && !o->field && !(o->flags & kObjOwnField) && (o->field_id != 0 || !o->field_name.empty());
}

}  // namespace qb::layouts
