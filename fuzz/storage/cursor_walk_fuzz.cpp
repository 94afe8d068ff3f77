// Any bytes stored as a database file: when they open through a database
// handle, every table of the catalogue is walked with a record cursor,
// forwards and back, reading every field of every record it reaches; on a
// writable file the first record is changed and stored again and the last
// one deleted, and, as the input's last but one byte asks, every record.
// Every step either works or gives an error: never a crash, a
// read outside a block or an endless walk.  Cursors and handle are closed
// and nothing stays open.
#include <cstdint>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/handles/storage_start.h"
#include "layouts/model/catalogue_hooks.h"
#include "database_input.h"

using namespace qb::layouts;

namespace {

// Steps of one walk, whatever the file claims to hold.
constexpr int kMaxSteps = 5000;

void read_fields(RecordCursor* c) {
  RecordBuffer* b = cursor_record_buffer(c);
  for (FieldDesc* f = field_first(cursor_table(c)); f; f = field_next(f)) {
    const TypedValue* v = recbuf_current_value(f, b);
    const FieldType type = recbuf_current_type(f, b);
    if (!v || !field_type_is_text_form(type) || v->text.length <= 0) continue;
    // Every byte of a text must be readable.
    const char* bytes = v->text.bytes();
    volatile char sum = 0;
    for (int32_t i = 0; i < v->text.length; ++i) sum = static_cast<char>(sum + bytes[i]);
  }
}

// Walks from `start` in the direction of `step` until no record is left.
void walk(RecordCursor* c, int32_t start, int32_t step) {
  int32_t position = start, count = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    if (cursor_locate(c, &position, &count, nullptr)) return;
    if (position == kPositionNone) return;
    read_fields(c);
    position = step;
  }
}

void change_and_delete(RecordCursor* c, bool delete_all) {
  int32_t position = kMoveFirst, count = 0;
  if (cursor_locate(c, &position, &count, nullptr) || position == kPositionNone) return;
  FieldDesc* last = field_first(cursor_table(c));
  while (field_next(last)) last = field_next(last);
  if (!cursor_set_mode(c, last, kStateEditing) && !cursor_set_mode(c, last, kStateFieldChanged))
    cursor_store_changed(c, kCursorBracket).ignore();
  cursor_change_state(c, kStateCancel).ignore();
  position = kMoveLast;
  if (cursor_locate(c, &position, &count, nullptr) || position == kPositionNone) return;
  cursor_delete(c, kCursorBracket).ignore();
  cursor_change_state(c, kStateReading).ignore();
  // Then everything else, when the input asks for it.
  if (delete_all) cursor_delete_all_records(c).ignore();
}

}  // namespace

// The program's start-up hooks, once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DatabaseInput input("cursor_walk");
  if (!input.write(data, size)) return 0;
  const bool read_only = DatabaseInput::read_only(data, size);
  DatabaseHandle* h = nullptr;
  if (!dbfile_open_ex(&h, input.path(), kKindAny, kKindDatabase, read_only, true)) {
    DatabaseCatalogue* cat = h->catalogue;
    for (TableDesc* t = cat_next_real_table(cat, nullptr); t; t = cat_next_real_table(cat, t)) {
      RecordCursor* c = nullptr;
      if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) continue;
      walk(c, kMoveFirst, kMoveNext);
      walk(c, kMoveLast, kMovePrevious);
      if (!read_only) change_and_delete(c, size > 1 && (data[size - 2] & 1) != 0);
      cursor_close(c, Err()).ignore();
    }
    dbfile_close(h, Err()).ignore();
  }
  if (blockfile_update_depth() != 0) __builtin_trap();  // every bracket ended
  if (cursor_open_list() != nullptr) __builtin_trap();  // every cursor closed
  if (blockfile_list() != nullptr) __builtin_trap();    // nothing is left open
  return 0;
}
