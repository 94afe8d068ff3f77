#include "dbwindows/record_frames.h"

#include <string>

#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "layouts/layout_object.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"

namespace {

// Without the record views (tools and tests of this layer alone): a field's display text into each bound text frame.
Err load_texts(WindowRecord* chain, RecordCursor* cursor) {
  RecordBuffer* b = cursor ? cursor_record_buffer(cursor) : nullptr;
  for (WindowRecord* r = chain; r; r = r->next) {
    for (LayoutObject* o = r->objects; o; o = o->next) {
      LayoutFrame* f = o->frame;
      if (!f || !o->field || f->style.kind != kKindText) continue;
      std::string text;
      const TypedValue* v = b ? recbuf_current_value(o->field, b) : nullptr;
      if (v) {
        uint32_t content = 0;
        FlexAnchor* anchor = nullptr;
        uint32_t offset = 0;
        int32_t length = 0;
        Err e = value_format(recbuf_current_type(o->field, b), *v, field_territory(o->field), nullptr, nullptr,
                             &content, &anchor, &offset, &length);
        if (e.ok() && anchor && length > 0) text.assign(anchor->bytes() + offset, size_t(length));
      }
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
