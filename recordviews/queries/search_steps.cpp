#include "recordviews/queries/search_steps.h"

#include <cstring>

#include <strings.h>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/search_texts.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/query_windows.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kStepSearchKind = 5;

// The last part of a qualified field name ("Stock.Item" gives "Item").
const char* step_leaf_name(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// The first frame bound to the entry's field that shows nothing yet.  The
// entry's label names the field whether it was typed over the table's
// fields ("Item") or over a search result's ("Stock.Item"), whose ids
// differ: the names are compared without their table part, ignoring case.
// An entry without a label is matched by the field's id.
LayoutObject* step_empty_frame_for(WindowRecord* chain, const SearchEntry& entry) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next) {
      if (!o->field || !o->frame || !o->frame->text.empty()) continue;
      if (entry.label.empty()) {
        if (entry.kind && o->field->id == entry.kind) return o;
        continue;
      }
      char label[256];
      field_qualified_name(o->field, label, sizeof label);
      if (strcasecmp(step_leaf_name(label), step_leaf_name(entry.label.c_str())) == 0) return o;
    }
  return nullptr;
}

// Moves the cursor to the start of group `step` of stream 0; *found false
// when the search holds fewer groups.
Err step_seek_group(const CatalogueItem* item, int32_t step, SearchCursor* cursor, bool* found) {
  cat_stream_cursor_init(item, 0, cursor);
  uint32_t op = 0, options = 0;
  *found = false;
  for (int32_t g = 0; g <= step; ++g) {
    QB_TRY(cat_stream_next_text(item, 0, &op, &options, cursor, found));
    if (!*found) return Err();
  }
  return Err();
}

Err step_refuse() {
  record_view_beep();
  return Err();
}

}  // namespace

int32_t dbview_search_steps(DocumentWindow* w) {
  const CatalogueItem* item = w && w->view ? view_active_query(w->view) : nullptr;
  if (!item) return 0;
  int count = 0;
  if (cat_search_count(item, &count)) return 0;
  return count;
}

Err dbview_search_step(DocumentWindow* w, int32_t step) {
  if (!w || !w->view || w->view_kind != kStepSearchKind) return step_refuse();
  DocumentViewData* v = w->view;
  const CatalogueItem* item = view_active_query(v);
  if (!item) return step_refuse();
  int count = 0;
  QB_TRY(cat_search_count(item, &count));
  if (count < 1) return step_refuse();
  if (step == kSearchStepNext) step = v->search_step_shown + 1 < count ? v->search_step_shown + 1 : 0;
  if (step < 0 || step >= count) return step_refuse();

  SearchCursor cursor;
  bool found = false;
  // A damaged stream is told before a frame changes.
  QB_TRY(step_seek_group(item, step, &cursor, &found));
  if (!found) return step_refuse();
  QB_TRY(frames_clear_texts(v->first_chain, uint32_t(w->handle)));
  const char* bytes = item->streams[0].data.bytes();
  for (bool more = true; more;) {
    SearchEntry entry;
    QB_TRY(cat_search_next_entry(item, 0, &cursor, &entry, &more));
    if (!more) break;
    LayoutObject* o = step_empty_frame_for(v->first_chain, entry);
    if (!o) continue;
    QB_TRY(frame_refresh(o->frame, kValueText, bytes + entry.text_offset, entry.text_length, uint32_t(w->handle)));
  }
  v->search_step_shown = step;
  v->steps = count;
  // The choices that depend on the patterns shown (two fields for "or").
  return dbwin_search_option_icons(w);
}

}  // namespace qb::recordviews
