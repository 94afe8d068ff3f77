/*
 * Decides which frame takes the input next, whether an object may be typed into, and which types
 * and display kinds a frame accepts. The modes are read from the flags of the chain's head record,
 * so a record further down answers as its head does. Caret setting, portals, access checks and
 * window changes are reached through function pointers, each tested for null before use, so the
 * rules still give an answer when none is installed.
 */
#include "layouts/frames/field_focus.h"

#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr uint32_t kWinEntry = 0x4, kWinMarking = 0x400, kWinSearch = 0x800000, kWinReadOnly = 0x10000000;
constexpr uint32_t kObjNoTyping = 0x40, kObjEdited = 0x80000;

// A record without a head is its own head. The cast lets the const queries and the code that
// changes the record share this lookup.
WindowRecord* head_of(const WindowRecord* r) {
  return r ? (r->head ? r->head : const_cast<WindowRecord*>(r)) : nullptr;
}
// An object without an owner gives 0, which reads as no mode being set.
uint32_t head_flags(const LayoutObject* o) {
  const WindowRecord* h = head_of(o ? o->owner : nullptr);
  return h ? h->flags : 0;
}

bool text_like(FieldType t) {
  return t == kTypeText || t == kTypeBoolean || t == kTypeInteger || t == kTypeReal || t == kTypeDate ||
         t == kTypeInterval;
}

// Whether the walk passes over the object: portals, frames that do not
// show text, Formula fields and frames of fields the list shown lacks in
// record mode.
bool passed_over(const LayoutObject* o, bool record_mode) {
  // layout_field_move handles sub-views before it asks here, so in that walk this line only turns
  // away objects without a frame.
  if (!o->frame || o->frame->subview) return true;
  if (o->frame->style.kind != kKindText) return true;
  if (record_mode && layout_object_names_unbound_field(o)) return true;  // no value to edit in this record
  return record_mode && o->field && field_type(o->field) == kTypeFormula;
}

}  // namespace

FieldFocusCalls& field_focus_calls() {
  static FieldFocusCalls calls;
  return calls;
}

// Flags 0x4 alone are record mode; 0x404 is not, since marking switches it off although the entry
// flag is set.
bool layout_record_mode(const WindowRecord* r) {
  const WindowRecord* h = head_of(r);
  return h && (h->flags & kWinEntry) && !(h->flags & (kWinMarking | kWinSearch));
}

bool layout_window_read_only(const WindowRecord* r) {
  const WindowRecord* h = head_of(r);
  return h && (h->flags & kWinReadOnly);
}

// The order of the tests matters: a read-only window refuses everything, and searching is settled
// before the object's no-typing flag, so that flag does not block search input. A null object
// counts as enabled.
bool layout_field_is_enabled(const LayoutObject* o, bool check_edit) {
  if (!o) return true;
  const uint32_t flags = head_flags(o);
  const FieldFocusCalls& c = field_focus_calls();
  if (layout_window_read_only(o->owner)) return false;
  if (flags & kWinSearch) return c.search_enabled ? c.search_enabled(o) : true;
  if (o->flags & kObjNoTyping) return false;
  // A field the list shown lacks has no value in the record to type into.
  if ((flags & kWinEntry) && layout_object_names_unbound_field(o)) return false;
  // An edited object, or one without a field, needs no record behind it and so is enabled outside
  // entry mode as well.
  if ((o->flags & kObjEdited) || !o->field) return true;
  if (!(flags & kWinEntry)) return false;
  // Write access is asked for only when the caller wants the check and no edit window is open;
  // without an installed check it is taken as given.
  if (!check_edit || (c.edit_window_open && c.edit_window_open())) return true;
  return c.write_access ? c.write_access(o) : true;
}

Err layout_field_move(WindowRecord* record, LayoutFrame* current, uint32_t window, int32_t key, bool backwards,
                      LayoutFrame** to, bool* moved) {
  *to = current;
  *moved = false;
  if (!record) return Err();
  const bool record_mode = layout_record_mode(record);
  const uint32_t flags = head_of(record)->flags;
  // 1. The object that stands for the current frame.
  LayoutObject* start = current ? current->owner : nullptr;
  // Outside record mode step 7 gives the input to a partner, so the current frame belongs to the
  // partner and not to an object in the input order. The object pointing to it is looked up; if
  // there is none, the walk starts from the beginning.
  if (start && !record_mode) {
    LayoutObject* standing = nullptr;
    for (LayoutObject* o = layout_order_first(record, false, false); o && !standing;
         o = layout_order_next(o, false, false))
      if (o->partner == start) standing = o;
    start = standing;
  }
  // 2 to 6: the walk through the input order; every object is visited at
  // most twice (one wrap), so a layout without a target ends it.
  int budget = 2;
  // Five objects give (2 + 5) * 2 = 14 steps, enough for two rounds with the turns at the end of
  // the list.
  for (LayoutObject* o = layout_order_first(record, record_mode, backwards); o; o = layout_order_next(o, record_mode, backwards)) ++budget;
  budget *= 2;
  LayoutObject* o = start ? layout_order_next(start, record_mode, backwards) : layout_order_first(record, record_mode, backwards);
  LayoutObject* chosen = nullptr;
  while (budget-- > 0) {
    if (!o) {
      // 5. The end of the list.
      if ((flags & kWinEntry) && (key == kFocusKeyReturn || key == kFocusKeyTab)) {
        *moved = true;
        return layout_window_hooks().change ? layout_window_hooks().change(head_of(record), window, 4) : Err();
      }
      o = layout_order_first(record, record_mode, backwards);
      if (!o) break;
    }
    if (start && o == start) break;  // round to where the walk began
    if (o->frame && o->frame->subview) {
      // 4. A portal's sub-view takes the step first.
      if (field_focus_calls().portal_step && field_focus_calls().portal_step(o, backwards, window)) {
        *moved = true;
        return Err();
      }
    } else if (!passed_over(o, record_mode)) {
      chosen = o;
      break;
    }
    o = layout_order_next(o, record_mode, backwards);
  }
  if (!chosen) return Err();
  // 7. Outside record mode the partner takes the input.
  if (!(flags & kWinEntry)) {
    // A partner is made on demand and kept in the object for next time. If there is still none,
    // the object's own frame is used.
    if (!chosen->partner && field_focus_calls().add_partner) QB_TRY(field_focus_calls().add_partner(chosen, &chosen->partner));
    if (chosen->partner) chosen = chosen->partner;
  }
  LayoutFrame* frame = chosen->frame;
  // When the only target is the frame that already has the input, nothing is reported as moved.
  if (!frame || frame == current) return Err();
  // 8.
  *to = frame;
  *moved = true;
  // The target and the moved flag are set by now, so they stand even if placing the caret fails.
  if (field_focus_calls().set_caret) return field_focus_calls().set_caret(frame, !(flags & kWinEntry), window);
  return Err();
}

std::vector<uint32_t> layout_accepted_types(const LayoutFrame* frame, const LayoutObject* object, uint32_t wanted) {
  static const uint32_t kPictures[] = {0xD94, 0xAE7, 0xAFF, 0xFF9, 0xC85, 0x695, 0x69C,
                                       0xC2A, 0xD6A, 0x1666D65, 0x3666D77, 0x1666D77};
  std::vector<uint32_t> out;
  if (wanted == kTypeReference) out.push_back(kTypeReference);
  const FieldDesc* field = object ? object->field : nullptr;
  const uint32_t kind = frame ? frame->style.kind : kKindText;
  auto pictures = [&] { out.insert(out.end(), std::begin(kPictures), std::end(kPictures)); };
  // Without a field the frame's kind decides: a picture frame lists the picture types before
  // 0xFFF, a text or boolean frame the other way round. With a field only its type counts, and a
  // type that is neither text-like nor graphic adds nothing.
  if (!field) {
    if (kind == kKindPicture) {
      pictures();
      out.push_back(0xFFF);
    } else if (kind == kKindText || kind == kKindBoolean) {
      out.push_back(0xFFF);
      pictures();
    }
  } else if (text_like(field_type(field))) {
    out.push_back(0xFFF);
  } else if (field_type(field) == kTypeGraphic) {
    pictures();
  }
  return out;
}

const char* layout_display_type_name(uint32_t kind) {
  static const char* const tokens[5] = {"dText", "dGraphic", "dBoolean", "dFile", "dNone"};
  // The tokens are indexed by the kind's number, so their order must follow the kinds; a kind of 5
  // or more gives an empty name.
  return kind < 5 ? msgs_lookup(tokens[kind]) : "";
}

Err layout_record_mark_dirty(WindowRecord* record, uint32_t window) {
  WindowRecord* head = record ? layout_object_record(record) : nullptr;
  if (!head || (head->flags & 0x100)) return Err();
  if (layout_window_hooks().change) QB_TRY(layout_window_hooks().change(head, window, 2));
  // Set only after the hook has succeeded, so a failed change is tried again on the next call,
  // while a record already marked returns early.
  head->flags |= 0x100;
  return Err();
}

// Works out the kind the frame needs for the value, refuses a mismatch, and only then changes the
// frame, so a refused value leaves both frame and record as they were.
Err layout_check_display_type(LayoutFrame* frame, LayoutObject* object, int32_t value_type, long length,
                              uint32_t window) {
  if (!frame) return Err();
  const FieldDesc* field = object ? object->field : nullptr;
  const bool formula = field && field_type(field) == kTypeFormula;
  const uint32_t kind = frame->style.kind;
  uint32_t needed = 0;
  // 0x404 is the entry and marking flags together; either one is enough. This case comes first, so
  // the value's type is not looked at.
  if ((head_flags(object) & 0x404) && field && !(field_flags(field) & 0x1000000)) {
    needed = kKindInvisible;
  } else if (formula && length == 0 && kind != kKindInvisible) {
    // An empty formula result says nothing about the kind, so the frame keeps the one it has.
    needed = kind;
  } else {
    needed = frame_value_kind(frame, value_type);
    // Only a field's frame keeps its kind; a frame of no field shows what
    // it is given.
    if (field && needed != kind && needed != kKindInvisible && kind != kKindInvisible && !formula)
      return err_make(0, "ErDispType", field ? field_name(field) : "", layout_display_type_name(kind),
                      layout_display_type_name(needed));
  }
  if (needed != kind) frame_set_kind(frame, needed);
  // The record is marked even when the kind stayed the same.
  return object ? layout_record_mark_dirty(object->owner, window) : Err();
}

bool layout_drop_as_reference(const LayoutObject* object, int32_t file_type, bool ctrl) {
  // A text-like field refuses references before Ctrl is considered, so holding the key cannot
  // force one.
  if (object && object->field && text_like(field_type(object->field))) return false;
  // RISC OS file types have twelve bits, so values from 0x1000 up are not ordinary file types.
  return file_type >= 0x1000 || file_type == 0xAE7 || ctrl;
}

}  // namespace qb::layouts
