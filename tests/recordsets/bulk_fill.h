// Fills a table with many records quickly, for tests of large results.
#pragma once

#include <string>
#include <vector>

#include "fields/value_text.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace bulk_fill {

// `records` records, each from the texts `values(k, &texts)` gives (one per
// field in chain order), stored in bulk through one cursor.
template <typename Values>
Err fill(TableDesc* t, int records, Values values) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  Err e = cursor_change_state(c, kStateNewBlank);
  std::vector<std::string> texts;
  for (int k = 0; k < records && !e; ++k) {
    values(k, &texts);
    FieldDesc* f = t->fields;
    for (size_t i = 0; f && !e && i < texts.size(); ++i, f = f->next) {
      TypedValue v;
      FlexAnchor source;
      e = flex_strdup(texts[i].c_str(), &source);
      if (!e) e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(texts[i].size()));
      if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
      flex_free(&source).ignore();
    }
    if (!e) e = cursor_store_bulk(c, 0);
  }
  if (!e) e = cursor_change_state(c, kStateReading);
  return cursor_close(c, e);
}

}  // namespace bulk_fill
