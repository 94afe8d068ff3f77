#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/record_display.h"

#include "recordviews/frames/frame_binding.h"
#include "recordviews/portals/portal_notice.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/windows/window_values.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "host/files/keytext.h"
#include "host/text/messages.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// The formatted text of the field's value, or an error.
Err format_value(FieldDesc* f, RecordBuffer* b, const LayoutFrame* frame, int32_t* type_out, std::string* out) {
  TypedValue v;
  QB_TRY(field_get_value(f, b, &v));
  const FieldType type = field_value_type(f);
  out->clear();
  *type_out = kValueText;
  if (type == 0 || value_is_null(type, v)) return Err();
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  uint32_t colour = frame->style.text_colour;
  QB_TRY(value_format(type, v, field_territory(f), field_format_record_if_set(f), &colour, &content, &anchor,
                      &offset, &length));
  if (length > 0 && anchor && !anchor->empty()) out->assign(anchor->bytes() + offset, size_t(length));
  // Text-like values carry their own content type; everything else shows
  // as text.
  if (type == kTypeGraphic || type == kTypeFile) *type_out = int32_t(content ? content : uint32_t(kValueText));
  return Err();
}

// Holds the editing flags set on every record of a chain and puts the old
// words back when it goes.
class HeldFlags {
 public:
  explicit HeldFlags(WindowRecord* chain) {
    for (WindowRecord* r = chain; r && n_ < kMax; r = r->next) {
      records_[n_] = r;
      words_[n_++] = r->flags;
      r->flags |= kRecordEditingFlags;
    }
  }
  ~HeldFlags() {
    for (int i = 0; i < n_; ++i) records_[i]->flags = words_[i];
  }

 private:
  static constexpr int kMax = 64;
  WindowRecord* records_[kMax] = {};
  uint32_t words_[kMax] = {};
  int n_ = 0;
};

Err show_walk(WindowRecord* chain, RecordCursor* cursor, const LayoutObject* skip, uint32_t window) {
  RecordBuffer* b = cursor && cursor_has_record(cursor) ? cursor_record_buffer(cursor) : nullptr;
  // A new record has no stored record, but its buffer holds what is typed.
  if (!b && cursor && cursor->state >= 5 && cursor->state <= 10) b = cursor_record_buffer(cursor);
  HeldFlags held(chain);
  for (WindowRecord* r = chain; r; r = r->next) {
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next) {
      if (o == skip || !o->frame) continue;
      // A frame of a field the list shown lacks shows nothing, not what it
      // showed of another record.
      if (layout_object_names_unbound_field(o)) {
        if (!o->frame->subview) QB_TRY(frame_show_nothing(o->frame, window));
        continue;
      }
      if (!o->field) continue;
      if (b) {
        QB_TRY(frame_show_value(o, b, window));
      } else {
        QB_TRY(frame_update_if_changed(o->frame, kValueText, "", 0, window));
      }
    }
  }
  return Err();
}

}  // namespace

Err frame_show_nothing(LayoutFrame* frame, uint32_t window) {
  return frame_update_if_changed(frame, frame->style.kind == kKindPicture ? kValueDraw : kValueText, "", 0, window);
}

Err frame_show_value(LayoutObject* o, RecordBuffer* b, uint32_t window) {
  LayoutFrame* frame = o->frame;
  if (!frame || !o->field) return Err();
  int32_t type = kValueText;
  std::string text;
  Err e = format_value(o->field, b, frame, &type, &text);
  // An empty value suits every kind of frame: a picture field with no
  // picture yet is no error.
  if (!e && text.empty()) {
    QB_TRY(frame_show_nothing(frame, window));
    texted_value_shown(frame);
    return Err();
  }
  if (!e) {
    // A reference shows what its file holds: the file's type decides the
    // kind; one that cannot be opened now leaves the frame's kind alone.
    int32_t shown_type = type;
    if (type == kValueIndirect) {
      int real = 0;
      shown_type = keytext_open(text.c_str(), &real, nullptr, nullptr, nullptr).ok() ? real : -1;
    }
    const uint32_t data_kind = shown_type < 0 ? frame->style.kind : frame_value_kind(frame, shown_type);
    if (data_kind != frame->style.kind && o->field->type != kTypeFormula && frame->style.kind != kKindInvisible) {
      e = err_make(0, "ErDispType", field_name(o->field) ? field_name(o->field) : "",
                   layout_display_type_name(frame->style.kind), layout_display_type_name(data_kind));
    }
  }
  if (e) {
    // Told at once; the frame shows nothing and the walk goes on.
    err_report(e).ignore();
    QB_TRY(frame_show_nothing(frame, window));
    texted_value_shown(frame);
    return Err();
  }
  QB_TRY(frame_update_if_changed(frame, type, text.data(), long(text.size()), window));
  texted_value_shown(frame);
  return Err();
}

Err frames_show_values(WindowRecord* chain, RecordCursor* cursor, uint32_t window) {
  return show_walk(chain, cursor, nullptr, window);
}

Err frames_show_others(WindowRecord* chain, RecordCursor* cursor, const LayoutObject* skip, uint32_t window) {
  return show_walk(chain, cursor, skip, window);
}

Err frames_clear_texts(WindowRecord* chain, uint32_t window) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects; o; o = o->next_input)
      if (o->frame) QB_TRY(frame_update_if_changed(o->frame, kValueText, "", 0, window));
  return Err();
}

LayoutObject* frames_find_by_field_id(WindowRecord* chain, uint32_t id) {
  if (!id) return nullptr;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next)
      if (o->field && o->field->id == id) return o;
  return nullptr;
}

bool frames_all_empty(WindowRecord* chain) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->field->type != kTypeFormula && o->frame && !o->frame->text.empty()) return false;
  return true;
}

const char* sort_direction_label(FieldType type, bool descending) {
  int index = 0;
  if (type == kTypeBoolean) index = 4;
  else if (type == kTypeInteger || type == kTypeReal || type == kTypeDate || type == kTypeInterval) index = 2;
  index += descending ? 1 : 0;
  static const char* const kTokens[6] = {"sort0", "sort1", "sort2", "sort3", "sort4", "sort5"};
  return msgs_lookup(kTokens[index]);
}

void sort_key_text(int32_t place, FieldType type, bool sorted, bool descending, char* out, int size) {
  if (size <= 0) return;
  if (!sorted) {
    out[0] = 0;
    return;
  }
  std::snprintf(out, size_t(size), "%d%s%s", place, type == kTypeBoolean ? "" : " ",
                sort_direction_label(type, descending));
}

void record_view_bind_frames(DocumentWindow* w, WindowRecord* chain, RecordCursor* c) {
  DocumentViewData* v = w ? w->view : nullptr;
  if (!v || !chain) return;
  auto* fields = v->subset && v->query_view ? static_cast<TableDesc*>(v->query_view) : c ? cursor_table(c) : nullptr;
  // Without anything read yet, frames of a layout just read are bound to
  // the layout's own list, and those already bound keep their fields.
  frames_bind_fields(chain, fields, fields != nullptr);
}

Err record_view_show(DocumentWindow* w) {
  if (!w || !w->view || !w->view->first_chain) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  record_view_bind_frames(w, w->view->first_chain, c);
  // While another window on the layout holds its frames, this window's
  // record is read into them only when it is painted.
  if (record_view_show_in_frames(w)) QB_TRY(frames_show_values(w->view->first_chain, c, uint32_t(w->handle)));
  // The portals show the record's partners: another record's from their
  // first, the same record's with what changed since.
  portals_show_record(w->view->first_chain, w);
  return Err();
}

}  // namespace qb::recordviews
