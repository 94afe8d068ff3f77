#include "transfer/merge_files.h"

#include <memory>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "recordviews/windows/layout_records.h"
#include "host/services/upcalls.h"
#include "transfer/record_merge.h"
#include "transfer/text_driver.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr uint32_t kMaskSaveRecords = 0x100, kMaskAddRecords = 4;

// What a merge between two files holds until it has finished.
struct MergeFilesRecord {
  LayoutRecordRef source;
  LayoutRecordRef destination;
};

// The merge is over: the destination goes first, then the source.
Err merge_files_cleanup(void* argument, Err pending) {
  std::unique_ptr<MergeFilesRecord> record(static_cast<MergeFilesRecord*>(argument));
  pending = record_ref_release(&record->destination, std::move(pending));
  return record_ref_release(&record->source, std::move(pending));
}

Err merge_files_done(void*) { return Err(); }

TableDesc* table_by_name(DatabaseCatalogue* c, const char* name) {
  const CatalogueItem* item = cat_find_item_by_name(c, name);
  return item ? cat_find_table(c, item->number) : nullptr;
}

}  // namespace

Err merge_files_ex(const char* source_path, const char* source_table_name, int32_t source_table_number,
                   int32_t source_type, const char* destination_path, int32_t destination_type,
                   int32_t destination_item, uint32_t flags) {
  auto record = std::make_unique<MergeFilesRecord>();
  // The records only: the pairing needs no window chains.
  Err e = layout_record_load(source_path, source_type, -1, 0, &record->source);
  if (!e && !(record->source.mask & kMaskSaveRecords)) e = err_make(1, "BadMrg1");
  if (!e) e = layout_record_load_any(destination_path, destination_type, -1, 0, &record->destination);
  if (!e && !(flags & kMergeKeepIds) && !(record->destination.mask & kMaskAddRecords))
    e = err_make(1, "BadMrg2");
  if (e) return merge_files_cleanup(record.release(), e);
  // Characters the text file held that Latin-1 lacks were read as "?": the
  // person is told so (how many, which values, where) before any record
  // is stored.
  if (Err replaced = text_open_warning(record->source.database)) report_error_box(replaced).ignore();
  TableDesc* from = nullptr;
  TableDesc* to = nullptr;
  if (!(flags & kMergeEveryTable)) {
    DatabaseCatalogue* source = record->source.database->catalogue;
    from = source_table_name ? table_by_name(source, source_table_name) : cat_find_table(source, source_table_number);
    to = cat_find_table(record->destination.database->catalogue, destination_item);
  }
  DatabaseCatalogue* source = record->source.database->catalogue;
  DatabaseCatalogue* destination = record->destination.database->catalogue;
  return merge_start(source, from, destination, to, merge_files_done, merge_files_cleanup, record.release(), flags);
}

Err merge_files(const char* source_path, const char* source_table_name, int32_t source_table_number,
                const char* destination_path, int32_t destination_type, int32_t destination_item, uint32_t flags) {
  return merge_files_ex(source_path, source_table_name, source_table_number, -1, destination_path,
                        destination_type, destination_item, flags);
}

}  // namespace qb::transfer
