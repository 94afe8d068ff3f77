/*
 * Keeps the number-format choices apart from any window, so clicks, keys and texts change a plain
 * state. numfmt_begin makes that state from a field's format, the click and text functions edit
 * it, and numfmt_result turns it back into a format to store. The two apply functions then write
 * it to one field or to those of the selected objects. No field is touched before that last step.
 */
#include "shell/dialogues/number_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr uint32_t kNegativeBits = kFormatBrackets | kFormatRed;  // bits 2-3

// Copies at most 3 characters and stops at the first control character, so the zeroed fourth byte
// always ends the text. The unsigned comparison keeps characters from 128 up, which a signed char
// would make negative.
void copy_affix(char out[4], const char* text) {
  std::memset(out, 0, 4);
  if (!text) return;
  for (int i = 0; i < 3 && static_cast<unsigned char>(text[i]) >= 32; ++i) out[i] = text[i];
}

void toggle(uint32_t* flags, uint32_t bit) { *flags ^= bit; }

// Every selected object bound to a field, through the chain's records and
// the chains its portals show.
void collect_selected(WindowRecord* record, std::vector<LayoutObject*>* out, int depth) {
  if (depth > 32) return;  // portals nest far less deep; a cycle stops here
  for (WindowRecord* r = record; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (layout_object_is_selected(o) && o->field) out->push_back(o);
      // A portal's inner objects are collected right after the portal itself, whether or not it is
      // selected.
      if (WindowRecord* child = object_subview_window(o)) collect_selected(child, out, depth + 1);
    }
}

}  // namespace

NumFmtState numfmt_begin(const char* entry_name, const DisplayFormat& current) {
  NumFmtState s;
  s.format = current;
  if (entry_name && std::strcmp(entry_name, "FTint") == 0) {
    s.type = kTypeInteger;
    s.has_type = true;
  } else if (entry_name && std::strcmp(entry_name, "FTreal") == 0) {
    s.type = kTypeReal;
    s.has_type = true;
  }
  s.apply_mode = s.has_type ? kNumFmtFormatAndType : kNumFmtFormatOnly;
  // The assignment is also the test: an Integer loses its fixed places, and its option stays
  // shaded.
  if (s.places_option_shaded = s.has_type && s.type == kTypeInteger; s.places_option_shaded) {
    s.format.flags &= ~kFormatFixedPlaces;
    s.format.places = 0;
  } else if (!(s.format.flags & kFormatFixedPlaces) && s.format.places == 0) {
    s.format.places = 2;
  }
  if (s.format.places < 0) s.format.places = 0;
  if (s.format.places > kNumFmtMaxPlaces) s.format.places = kNumFmtMaxPlaces;
  return s;
}

// The two negative bits have four values, one for each radio icon, so exactly one of the four is
// selected at any time.
bool numfmt_icon_selected(const NumFmtState& s, int icon) {
  const uint32_t f = s.format.flags;
  switch (icon) {
    case kNumFmtPlacesOption: return (f & kFormatFixedPlaces) != 0;
    case kNumFmtThousands: return (f & kFormatDigitGroups) != 0;
    case kNumFmtMinus: return (f & kNegativeBits) == 0;
    case kNumFmtBrackets: return (f & kNegativeBits) == kFormatBrackets;
    case kNumFmtRedMinus: return (f & kNegativeBits) == kFormatRed;
    case kNumFmtRedBrackets: return (f & kNegativeBits) == kNegativeBits;
    default: return false;
  }
}

bool numfmt_icon_shaded(const NumFmtState& s, int icon) {
  switch (icon) {
    case kNumFmtPlacesOption: return s.places_option_shaded;
    case kNumFmtPlacesDown:
    case kNumFmtPlaces:
    case kNumFmtPlacesUp: return !(s.format.flags & kFormatFixedPlaces);
    default: return false;
  }
}

NumFmtAction numfmt_click(NumFmtState* s, int icon) {
  uint32_t* f = &s->format.flags;
  switch (icon) {
    case kNumFmtPlacesOption:
      if (!s->places_option_shaded) toggle(f, kFormatFixedPlaces);
      return NumFmtAction::kNone;
    case kNumFmtThousands: toggle(f, kFormatDigitGroups); return NumFmtAction::kNone;
    // The radio icons set both bits outright instead of toggling, so clicking the chosen one again
    // changes nothing.
    case kNumFmtMinus: *f &= ~kNegativeBits; return NumFmtAction::kNone;
    case kNumFmtBrackets: *f = (*f & ~kNegativeBits) | kFormatBrackets; return NumFmtAction::kNone;
    case kNumFmtRedMinus: *f = (*f & ~kNegativeBits) | kFormatRed; return NumFmtAction::kNone;
    case kNumFmtRedBrackets: *f |= kNegativeBits; return NumFmtAction::kNone;
    case kNumFmtCancel: return NumFmtAction::kClose;
    case kNumFmtOk: return NumFmtAction::kApplyAndClose;
    case kNumFmtPlacesDown:
      // The arrows work under the same condition that leaves them unshaded, and stop at 0 and the
      // maximum.
      if ((*f & kFormatFixedPlaces) && s->format.places > 0) --s->format.places;
      return NumFmtAction::kNone;
    case kNumFmtPlacesUp:
      if ((*f & kFormatFixedPlaces) && s->format.places < kNumFmtMaxPlaces) ++s->format.places;
      return NumFmtAction::kNone;
    default: return NumFmtAction::kNone;
  }
}

NumFmtAction numfmt_key(NumFmtState*, int32_t key) {
  return key == 13 ? NumFmtAction::kApplyAndClose : NumFmtAction::kNone;
}

// Reads the leading digits, so "12x" gives 12. "250" becomes 99 and "-3" becomes 0, while an empty
// text changes nothing. A number too big for a long comes back as its limit and is cut to the
// range too.
void numfmt_set_places_text(NumFmtState* s, const char* text) {
  if (!text) return;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return;
  s->format.places = v < 0 ? 0 : v > kNumFmtMaxPlaces ? kNumFmtMaxPlaces : static_cast<int32_t>(v);
}

void numfmt_set_affixes(NumFmtState* s, const char* before, const char* after) {
  copy_affix(s->format.prefix, before);
  copy_affix(s->format.suffix, after);
}

DisplayFormat numfmt_result(const NumFmtState& s) {
  DisplayFormat f = s.format;
  if (!(f.flags & kFormatFixedPlaces)) f.places = 0;
  return f;
}

Err numfmt_apply_field(const NumFmtState& s, FieldDesc* field) {
  if (!field) return Err();
  FieldEdit edit;
  // Starts from the field's present settings, so that the edit differs from them just in the
  // format and, if one was chosen, the type. The apply mode names which of these to write.
  field_to_edit(field, &edit);
  edit.format = numfmt_result(s);
  if (s.has_type) edit.type = s.type;
  return field_apply_changes(field, edit, s.apply_mode);
}

// Gathers the objects before the first write, so the walk through the chain is over when fields
// start to change. Two objects showing one field lead to a single write.
Err numfmt_apply_selection(const NumFmtState& s, WindowRecord* chain) {
  std::vector<LayoutObject*> objects;
  collect_selected(chain, &objects, 0);
  std::vector<FieldDesc*> done;
  Err first;
  for (LayoutObject* o : objects) {
    bool seen = false;
    for (FieldDesc* d : done) seen = seen || d == o->field;
    if (seen) continue;
    done.push_back(o->field);
    if (Err e = numfmt_apply_field(s, o->field); e && !first) first = e;
    if (Err e = layout_object_mark_changed(o->owner); e && !first) first = e;
  }
  return first;
}

DisplayFormat numfmt_selection_format(WindowRecord* chain) {
  std::vector<LayoutObject*> objects;
  collect_selected(chain, &objects, 0);
  // With nothing selected there is no field to read, so the window starts from a default format.
  if (objects.empty()) return DisplayFormat();
  FieldEdit edit;
  field_to_edit(objects.front()->field, &edit);
  return edit.format;
}

}  // namespace qb::shell
