#include "dbwindows/record_frames.h"

#include <string>

#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "layouts/layout_object.h"
#include "storage/field_values.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"

namespace {

// The field's display text in the buffer (empty for a null), read as every
// reader reads a value: a query's cursor keeps its rows' values with its
// driver, not in the buffer's slots.
Err display_text(FieldDesc* field, RecordBuffer* b, std::string* out) {
  out->clear();
  TypedValue v;
  QB_TRY(field_get_value(field, b, &v));
  const FieldType type = field_value_type(field);
  if (value_is_null(type, v)) return Err();
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  Err e = value_format(type, v, field_territory(field), nullptr, nullptr, &content, &anchor, &offset, &length);
  if (e.ok() && anchor && length > 0) out->assign(anchor->bytes() + offset, size_t(length));
  return Err();
}

// Without the record views (tools and tests of this layer alone): a field's display text into each bound text frame.
Err load_texts(WindowRecord* chain, RecordCursor* cursor) {
  RecordBuffer* b = cursor ? cursor_record_buffer(cursor) : nullptr;
  for (WindowRecord* r = chain; r; r = r->next) {
    for (LayoutObject* o = r->objects; o; o = o->next) {
      LayoutFrame* f = o->frame;
      if (!f || f->style.kind != kKindText || (!o->field && !layout_object_names_unbound_field(o))) continue;
      // A frame of a field the list shown lacks shows nothing, not what it
      // showed of another record.
      std::string text;
      if (b && o->field) QB_TRY(display_text(o->field, b, &text));
      if (f->text == text) continue;
      QB_TRY(frame_set_text(f, f->value_type, text.data(), long(text.size())));
    }
  }
  return Err();
}

}  // namespace

RecordFrameCalls& record_frame_calls() {
  static RecordFrameCalls calls;
  return calls;
}

Err dbwin_load_record_frames(WindowRecord* chain, RecordCursor* cursor) {
  if (!chain) return Err();
  if (record_frame_calls().load) return record_frame_calls().load(chain, cursor);
  return load_texts(chain, cursor);
}
