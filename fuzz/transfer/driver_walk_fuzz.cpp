// Any bytes as a file of a type the import layer reads (the first byte
// chooses: CSV, tab-separated or graph data text, "JnDb", or a foreign
// format other than Key+, whose families need folders), opened through its
// driver and walked with a record cursor in every way the cursor layer
// asks: first to last, last to first, and to record numbers the input
// names.  Every step works or gives an error; a forward walk meets as many
// records as the file claims, and nothing is left open.
#include <cstdint>

#include "../storage/database_input.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "transfer/import_table.h"
#include "transfer/transfer_start.h"

using namespace qb::transfer;
using namespace qb::layouts;

namespace {

constexpr int kMaxSteps = 5000;

// Reads every text byte of the record the cursor stands on.
void read_fields(RecordCursor* c) {
  RecordBuffer* b = cursor_record_buffer(c);
  for (FieldDesc* f = field_first(cursor_table(c)); f; f = field_next(f)) {
    const TypedValue* v = recbuf_current_value(f, b);
    const FieldType type = recbuf_current_type(f, b);
    if (!v || !field_type_is_text_form(type) || v->text.length <= 0) continue;
    const char* bytes = v->text.bytes();
    volatile char sum = 0;
    for (int32_t i = 0; i < v->text.length; ++i) sum = static_cast<char>(sum + bytes[i]);
  }
}

// The records a walk from `start` by `step` meets, or -1 after an error.
int walk(RecordCursor* c, int32_t start, int32_t step, int32_t* count) {
  int32_t position = start;
  int met = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    if (cursor_locate(c, &position, count, nullptr)) return -1;
    if (position == kPositionNone) return met;
    read_fields(c);
    ++met;
    position = step;
  }
  return met;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  transfer_install_drivers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr int32_t kTypes[] = {kFileCsv,      kFileText,  kFileGraphData, kFileJnDb,
                                       kFileDataKing, kFileDataCard, kFileBrindle, kFileKey,
                                       kFileGrass,    kFileQuest, kFileQuestD,    kFileOurFacts};
  static const DatabaseInput input("driver_walk");
  if (size < 1 || !input.write(data + 1, size - 1)) return 0;
  DatabaseHandle* h = nullptr;
  if (!dbfile_open_ex(&h, input.path(), kKindAny, kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])], true, true)) {
    DatabaseCatalogue* cat = h->catalogue;
    for (TableDesc* t = cat_next_real_table(cat, nullptr); t; t = cat_next_real_table(cat, t)) {
      RecordCursor* c = nullptr;
      if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) continue;
      int32_t count = 0;
      const int forwards = walk(c, kMoveFirst, kMoveNext, &count);
      if (forwards >= 0 && forwards < kMaxSteps && forwards != count) __builtin_trap();
      walk(c, kMoveLast, kMovePrevious, &count);
      // Record numbers from the input, in and out of range.
      for (size_t i = 1; i < size && i < 16; ++i) {
        int32_t position = static_cast<int8_t>(data[i]), n = 0;
        if (!cursor_locate(c, &position, &n, nullptr) && position != kPositionNone) read_fields(c);
        position = kMoveCurrent;
        if (!cursor_locate(c, &position, &n, nullptr) && position != kPositionNone) read_fields(c);
      }
      cursor_close(c, Err()).ignore();
    }
    dbfile_close(h, Err()).ignore();
  }
  if (cursor_open_list() != nullptr) __builtin_trap();  // every cursor closed
  if (blockfile_list() != nullptr) __builtin_trap();    // nothing is left open
  return 0;
}
