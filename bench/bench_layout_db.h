// For the window benchmarks and the page-drawing fuzz target: the program's
// services started offscreen, and a database file made by code with one
// table of Text fields filled with generated values and one stored layout
// with a frame per field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/clipboard/layout_data.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "dbwindows/views/window_chain.h"
#include "fields/value_text.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "platform/qt/application.h"
#include "recordviews/windows/record_views_start.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/cursors/store_cursor.h"

namespace bench_layout_db {

using namespace qb::recordviews;
using namespace qb::dbwindows;
using namespace qb::layouts;

// Starts what record windows need, offscreen unless the caller's
// environment says otherwise; `*step` names the step that failed.
inline Err start_windows(const char** step) {
  // Has to come before the application is made: Qt reads this variable while its application
  // object is constructed, so setting it afterwards would change nothing.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qt_application();
  storage_install_hooks();
  language_install_services();
  cat_install_field_services();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  record_views_install();
  render_install_desktop_services();
  *step = "widgets";
  QB_TRY(widevent_init(wind_register_event_handler, nullptr));
  set_host_window_factory(nullptr);
  *step = "templates";
  // `*step` is not cleared on success and then still reads "templates", so it means something only
  // beside an error.
  return template_store_load("Template3D");
}

// Field `f` of the record `c` is edited to `text`, parsed as typed.
inline Err set_text(RecordCursor* c, FieldDesc* f, const std::string& text) {
  TypedValue v;
  FlexAnchor source;
  QB_TRY(flex_strdup(text.c_str(), &source));
  // The range parsed is the whole text, 0 to 3 for "abc"; the end is an int32_t, so the text has
  // to stay under 2 GiB.
  Err e = field_parse_text(f, &v, kContentText, &source, 0, int32_t(text.size()));
  if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
  // Reached after a failed parse or store as well, because both leave their error in `e` instead
  // of returning; an early return after the copy was made would leave `source` unfreed.
  return flex_free_pass(&source, e);
}

// The two functions have no default, and calling an empty std::function throws: `frame_box` must
// be set when there is a field, `value` when there is also a record.
struct Spec {
  const char* table = "Rows";
  const char* layout = "Form";
  int fields = 1;
  int records = 0;
  int32_t page_kind = 1;  // page word 0 of the layout: 1 form, 3 page view
  // Both indexes start at 0 and the calls go record by record: two records of two fields ask for
  // (0,0), (0,1), (1,0), (1,1).
  std::function<std::string(int record, int field)> value;
  // Must write all four numbers, as `box` arrives uninitialised.
  std::function<void(int field, int32_t box[4])> frame_box;
};

// Writes the database at `path` (replacing any file there). `*step` names
// the step that failed.
inline Err build(const std::string& path, const Spec& s, const char** step) {
  std::remove(path.c_str());
  *step = "open";
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open(&h, path.c_str(), kKindDatabase));
  // The work sits in a lambda so that a failing QB_TRY leaves only the lambda, and the open handle
  // is still closed below.
  Err e = [&]() -> Err {
    int32_t number = -1;
    *step = "table";
    QB_TRY(cat_new_table(h->catalogue, s.table, &number));
    TableDesc* table = cat_find_table(h->catalogue, number);
    std::vector<FieldDesc*> fields;
    *step = "fields";
    for (int i = 0; i < s.fields; ++i) {
      FieldDesc* f = nullptr;
      QB_TRY(fieldlist_append_new(table, &f));
      f->type = f->result_type = kTypeText;
      f->flags = 1u << kFieldTerritoryShift;
      QB_TRY(field_set_name(f, ("F" + std::to_string(i)).c_str()));
      fields.push_back(f);
    }
    QB_TRY(catalogue_write_all(h->catalogue));
    *step = "records";
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c));
    // Holds the first failure of the loops, which both stop on it; QB_TRY here would leave with
    // the cursor open.
    Err stored;
    for (int r = 0; r < s.records && !stored; ++r) {
      stored = cursor_change_state(c, kStateNewBlank);
      for (int i = 0; i < s.fields && !stored; ++i) stored = set_text(c, fields[size_t(i)], s.value(r, i));
      if (!stored) stored = cursor_change_state(c, kStateNewBlankChanged);
      if (!stored) stored = cursor_store_new(c, 0x230);
    }
    QB_TRY(cursor_close(c, stored));
    *step = "layout";
    std::string written;
    // The chain serves only to produce the layout's bytes in `written`, and is deleted before the
    // catalogue entry is made.
    WindowRecord* chain = nullptr;
    QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
    Err added;
    for (int i = 0; i < s.fields && !added; ++i) {
      int32_t box[4];
      s.frame_box(i, box);
      LayoutObject* o = nullptr;
      added = dbwin_add_object(chain, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive);
      if (added) break;
      o->field = fields[size_t(i)];
      o->field_id = fields[size_t(i)]->id;
      o->field_name = field_name(fields[size_t(i)]);
    }
    // Needs the objects still in the chain, so it comes before the delete, which runs whether or
    // not this succeeded.
    if (!added) added = layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &written);
    QB_TRY(dbwin_delete_chain(chain, added));
    LayoutEntry* entry = nullptr;
    QB_TRY(cat_layout_new(h->catalogue, number, 300, s.layout, &entry));
    entry->page[0] = s.page_kind;
    entry->page[9] = 595000;
    entry->page[10] = 842000;
    entry->page[16] = 100;
    // Sized to the bytes exactly, with no terminator, so `definition_length` has to be set to the
    // same count.
    QB_TRY(flex_alloc(long(written.size()), &entry->definition));
    std::memcpy(entry->definition.bytes(), written.data(), written.size());
    entry->definition_length = long(written.size());
    entry->stored_table = entry->stored_number = -1;
    QB_TRY(h->catalogue->handle->store_layout(entry));
    return catalogue_write_layout_directory(h->catalogue);
  }();
  // Nothing is flushed after a failure, and `*step` keeps the name of the stage that failed.
  if (e) return dbfile_close(h, e);
  *step = "close";
  // The flush is an argument, so it runs first, and the close follows even when the flush fails.
  return dbfile_close(h, dbfile_flush(h, Err()));
}

}  // namespace bench_layout_db
