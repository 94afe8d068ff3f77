#include "recordviews/frames/frame_captions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/field_type.h"
#include "host/base/flex.h"
#include "host/text/messages.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordsets/relations/relation_rows.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kFieldHiddenName = 64;
constexpr uint32_t kSummaryBits = 0x700;
constexpr int kCaptionLimit = 255;

// The summary formats by summary bits 0 to 6, looked up once.
const char* summary_format(uint32_t kind) {
  static const char* const tokens[7] = {"ffval", "ffsum", "ffcnt", "ffavg", "ffmin", "ffmax", "ffgby"};
  static std::string formats[7];
  static bool read = false;
  if (!read) {
    for (int i = 0; i < 7; ++i) formats[i] = msgs_lookup(tokens[i]);
    read = true;
  }
  return formats[kind < 7 ? kind : 0].c_str();
}

bool choice(bool (*read)()) { return read ? read() : true; }

// The format with the name put in at its one "%s" (any other text of the
// format kept as it stands).
std::string apply_format(const char* format, const char* name) {
  std::string out;
  const char* at = std::strstr(format, "%s");
  if (!at) return format;
  out.assign(format, size_t(at - format));
  out += name;
  out += at + 2;
  return out;
}

template <typename Visit>
void each_input(WindowRecord* chain, Visit visit) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects; o; o = o->next_input) visit(o);
}

std::string caption_of(WindowRecord* chain, const LayoutObject* o, int* n) {
  const FieldDesc* f = o->field;
  if (!f) return msgs_lookup("Unbound");
  const long stored = flex_size(&f->expression);
  const std::string expression =
      stored > 0 ? std::string(f->expression.bytes(), ::strnlen(f->expression.bytes(), size_t(stored))) : "";
  if (choice(caption_choices().show_formulae) && f->type == kTypeFormula && !expression.empty())
    return expression.substr(0, kCaptionLimit);
  if (choice(caption_choices().show_tabs)) {
    const uint32_t kind = (f->flags & kSummaryBits) >> 8;
    if (kind && f->source) {
      char name[256];
      frame_field_name(chain, f->source, name, sizeof name);
      return apply_format(summary_format(kind), name);
    }
    char text[320];
    std::snprintf(text, sizeof text, "%d %s", (*n)++, field_type_name(f->type));
    return text;
  }
  char name[320];
  field_display_name(f, chain ? chain->fields : nullptr, name, sizeof name);
  return name;
}

}  // namespace

CaptionChoices& caption_choices() {
  static CaptionChoices choices;
  return choices;
}

void frame_field_name(WindowRecord* chain, const FieldDesc* field, char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  if (!field) return;
  const char* own = field_name(field);
  if (own && *own && !(field->flags & kFieldHiddenName)) {
    std::snprintf(out, size_t(size), "%s", own);
    return;
  }
  // The caption the layout gives it: the label of the first frame showing it.
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects; o; o = o->next_input) {
      if (o->field != field || !o->partner || !o->partner->frame) continue;
      const LayoutFrame* label = o->partner->frame;
      if (label->style.kind != kKindText || label->text.empty()) continue;
      std::snprintf(out, size_t(size), "%.*s", int(std::min(label->text.size(), size_t(kCaptionLimit))),
                    label->text.c_str());
      return;
    }
  std::snprintf(out, size_t(size), "%s", own ? own : "");
}

namespace {

// The row layout of a portal on records of `from`, in the designer: its
// unbound frames are bound by name to the table the portal's relation
// leads to (null when it has none, or leads nowhere).
TableDesc* bind_row_layout(TableDesc* from, const SubView* sv, WindowRecord* rows) {
  TableDesc* other = nullptr;
  if (!from || !tabledesc_catalogue(from) || sv->words[3] < 0) return nullptr;
  if (!relation_partner_table(tabledesc_catalogue(from), sv->words[3], from, &other).ok() || !other) return nullptr;
  frames_bind_fields(rows, other, false);
  return other;
}

// The frames of `records` (of the table `from`) and, at each portal's
// place in the input order, those of the row layout it shows, named as
// the layout `top` names them.
Err captions_of(WindowRecord* top, WindowRecord* records, TableDesc* from, uint32_t window, int* n, int depth) {
  Err e;
  each_input(records, [&](LayoutObject* o) {
    if (e || !o->frame) return;
    if (o->frame->style.kind == kKindPortal) {
      // Row layouts nest no deeper than stored data may.
      if (WindowRecord* rows = object_subview_window(o); rows && depth < 32) {
        TableDesc* related = bind_row_layout(from, object_subview(o), rows);
        e = captions_of(top, rows, related, window, n, depth + 1);
      }
      return;
    }
    // A label that came into the input order (pasted or dropped objects
    // all join it) is no field's frame: it keeps its own text.
    if (!o->field && o->field_name.empty() && !(o->flags & kObjLive)) return;
    const std::string text = o->frame->style.kind == kKindText ? caption_of(top, o, n) : std::string();
    e = frame_update_if_changed(o->frame, 0xFFF, text.data(), long(text.size()), window);
  });
  return e;
}

}  // namespace

Err frames_make_captions(WindowRecord* chain, uint32_t window) {
  // A layout read whole into a design window (opened there, or read again
  // from the file a save wrote) has frames that carry only their fields' ids
  // and names: they find their fields in the layout's own table before
  // their captions are made, rather than waiting for a record to show.
  frames_bind_fields(chain, nullptr, false);
  int n = 1;
  return captions_of(chain, chain, chain ? chain->fields : nullptr, window, &n, 0);
}

}  // namespace qb::recordviews
