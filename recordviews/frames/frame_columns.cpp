#include "recordviews/frames/frame_columns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordsets/cursors/view_names.h"
#include "recordviews/frames/frame_captions.h"
#include "sql/symbols/sqlcol_fields.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// A field name and its NUL fill the edit's name buffer.
constexpr size_t kNameLimit = sizeof(FieldEdit::name) - 1;

// The field a name given to the object's field lands on (field_apply_changes
// walks down the derived chain the same way).
FieldDesc* named_field(FieldDesc* f) {
  while (f && field_is_derived(f)) f = f->source;
  return f;
}

// The list the object's stored name is relative to: its window chain's.
const TableDesc* list_of(const LayoutObject* o) {
  const WindowRecord* r = o->owner;
  if (!r) return nullptr;
  return r->head && r->head->fields ? r->head->fields : r->fields;
}

// The caption a frame is named after: its label's text, control characters
// read as spaces, trailing spaces dropped.
std::string caption_of(const LayoutObject* o) {
  std::string text = frame_label_text(o, kNameLimit);
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The selected objects bound to a field, in tab order, portals' rows
// included.
std::vector<LayoutObject*> selected_bound(WindowRecord* chain) {
  std::vector<LayoutObject*> out;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o))
    if (o->field && layout_object_is_selected(o)) out.push_back(o);
  return out;
}

Err finish(WindowRecord* chain, uint32_t window, Err pending) {
  // Whatever was changed before a failure is shown and kept as changed.
  if (Err e = layout_object_mark_changed(chain, window); e && !pending) pending = std::move(e);
  if (Err e = frames_make_captions(chain, window); e && !pending) pending = std::move(e);
  if (Err e = dbwin_signal_selection(chain, window); e && !pending) pending = std::move(e);
  return pending;
}

}  // namespace

std::string frame_label_text(const LayoutObject* o, size_t limit) {
  const LayoutObject* label = o ? o->partner : nullptr;
  if (!label || !label->frame || label->frame->style.kind != kKindText) return {};
  std::string text = label->frame->text.substr(0, limit);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return text;
}

Err frame_apply_column(LayoutObject* o, const ColumnDescription& d, uint32_t flags) {
  if (!o || !o->field || !(o->field->flags & kFieldEditable)) return Err();
  if (flags & kApplyObjectFlags) {
    o->flags = (o->flags & ~d.object_mask) | (d.object_flags & d.object_mask);
    layout_note_change();
  }
  uint32_t mask = flags & (kEditName | kEditType | kEditFlags | kEditExpression | kEditCheck | kEditText3 | kEditFormat);
  if (!mask) return Err();
  auto edit = std::make_unique<FieldEdit>(d.edit);
  // Bits outside the mask would be flipped by the binder, not set.
  edit->flag_value &= edit->flag_mask;
  if ((mask & kEditName) && !edit->name[0]) {
    const std::string caption = caption_of(o);
    std::snprintf(edit->name, sizeof edit->name, "%s", caption.c_str());
    // No caption either: the field keeps its name (an empty one would
    // leave it unnamed).
    if (!edit->name[0]) mask &= ~kEditName;
  }
  // A table's own field is no summary of anything.
  FieldDesc* f = o->field;
  if (field_base_field(f) == f && f->owner && f->owner->real_table) {
    edit->flag_value &= ~kFieldKindMask;
    edit->flag_mask &= ~kFieldKindMask;
  }
  QB_TRY(sqlcol_bind_field(f, nullptr, f->owner, *edit, mask, true));
  if (mask & kEditName) {
    char name[320];
    const TableDesc* list = list_of(o);
    if (list) field_display_name_in(f, list, true, name, sizeof name);
    else field_qualified_name(f, name, sizeof name);
    o->field_name = name;
    o->field_id = field_id(f);
  }
  layout_note_change();
  return Err();
}

Err frames_apply_column(WindowRecord* chain, uint32_t window, const ColumnDescription& d, uint32_t flags) {
  if (!chain) return Err();
  Err first;
  for (LayoutObject* o : selected_bound(chain)) {
    first = frame_apply_column(o, d, flags);
    if (first) break;
  }
  return finish(chain, window, std::move(first));
}

NumberedName numbered_name_split(const char* base) {
  NumberedName n;
  const std::string text = base ? base : "";
  const size_t digit = text.find_first_of("0123456789");
  if (digit == std::string::npos) {
    n.prefix = text;
    return n;
  }
  const size_t after = text.find_first_not_of("0123456789", digit);
  n.prefix = text.substr(0, digit);
  n.digits = text.substr(digit, after == std::string::npos ? std::string::npos : after - digit);
  if (after != std::string::npos) n.suffix = text.substr(after);
  return n;
}

std::string numbered_name_next(const std::string& digits) {
  // Counted on the text itself, so no number is too big to go on from.
  std::string next = digits.empty() ? "0" : digits;
  for (size_t i = next.size(); i-- > 0;) {
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  return "1" + next;
}

namespace {

struct Rename {
  LayoutObject* object;
  FieldDesc* field;  // the field that takes the name
  std::string name;
  bool done = false;
};

// A frame whose caption label read its field's name before a rename.
struct Caption {
  LayoutObject* object;
  std::string before;
};

// A field's name as a caption shows it: after its last ".".
std::string short_name(const FieldDesc* f) {
  const char* own = f ? field_name(f) : nullptr;
  if (!own) return {};
  const char* dot = std::strrchr(own, '.');
  return dot ? dot + 1 : own;
}

bool same_name(const FieldDesc* f, const std::string& name) {
  const char* own = field_name(f);
  return own && field_names_equal(own, name.c_str());
}

// Whether giving `r` its name now would push an earlier rename of the same
// field out of order, or take a name that a selected field still holds
// and is about to give up.
bool must_wait(const std::vector<Rename>& all, size_t at) {
  const Rename& r = all[at];
  for (size_t i = 0; i < all.size(); ++i) {
    const Rename& other = all[i];
    if (i == at || other.done) continue;
    if (other.field == r.field) {
      if (i < at) return true;
      continue;
    }
    if (other.field->owner == r.field->owner && same_name(other.field, r.name) && !same_name(other.field, other.name))
      return true;
  }
  return false;
}

}  // namespace

Err frames_renumber_names(WindowRecord* chain, uint32_t window, const char* base, bool numbered) {
  if (!chain) return Err();
  const std::string whole = base ? base : "";
  const NumberedName split = numbered_name_split(whole.c_str());
  std::vector<Rename> renames;
  std::string number = split.digits;
  for (LayoutObject* o : selected_bound(chain)) {
    // Every selected frame takes its number, whether its field may be
    // renamed or not.
    std::string name = whole;
    if (numbered && !number.empty()) {
      name = split.prefix + number + split.suffix;
      number = numbered_name_next(number);
    }
    if (name.size() > kNameLimit) return err_make(0, "ErLong", name.c_str());
    if (o->field->flags & kFieldEditable) renames.push_back({o, named_field(o->field), std::move(name)});
  }
  // The labels that show their field's name as it was.
  std::vector<Caption> captions;
  for (const Rename& r : renames) {
    const std::string before = short_name(r.object->field);
    if (!before.empty() && frame_label_text(r.object, kNameLimit + 1) == before) captions.push_back({r.object, before});
  }
  // The names go in tab order, except that a name one selected field is to
  // give up waits until it has: swapping or shifting the names of the
  // selection gives the names asked for, not numbered copies of them.
  ColumnDescription d;
  Err first;
  for (size_t left = renames.size(); left > 0 && !first; --left) {
    size_t pick = renames.size();
    for (size_t i = 0; i < renames.size() && pick == renames.size(); ++i)
      if (!renames[i].done && !must_wait(renames, i)) pick = i;
    // A ring of names (A to B, B to A) is broken by the first taking the
    // name as far as it can: it is made unique.
    if (pick == renames.size())
      pick = size_t(std::find_if(renames.begin(), renames.end(), [](const Rename& r) { return !r.done; }) -
                    renames.begin());
    Rename& r = renames[pick];
    std::snprintf(d.edit.name, sizeof d.edit.name, "%s", r.name.c_str());
    first = frame_apply_column(r.object, d, kEditName | kEditFlags);
    r.done = true;
  }
  // A field that had to be made unique to break a ring now finds its name
  // free.  (The labels follow below, once every name is final.)
  for (size_t i = 0; i < renames.size() && !first; ++i) {
    const Rename& r = renames[i];
    const bool last_of_field = std::none_of(renames.begin() + long(i) + 1, renames.end(),
                                            [&](const Rename& later) { return later.field == r.field; });
    if (!last_of_field || same_name(r.field, r.name)) continue;
    std::snprintf(d.edit.name, sizeof d.edit.name, "%s", r.name.c_str());
    first = frame_apply_column(r.object, d, kEditName | kEditFlags);
  }
  // A caption label that still reads the field's old name (as placed
  // beside a new field) takes the new one; a label the user wrote keeps
  // its text.
  for (const Caption& c : captions) {
    const std::string now = short_name(c.object->field);
    if (first || now.empty() || now == c.before || !c.object->partner || !c.object->partner->frame) continue;
    first = frame_update_if_changed(c.object->partner->frame, 0xFFF, now.data(), long(now.size()), window);
  }
  return finish(chain, window, std::move(first));
}

}  // namespace qb::recordviews
