#include "transfer/transfer_start.h"

#include "catalogue/database/catalogue_services.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/upper_hooks.h"
#include "storage/files/file_drivers.h"
#include "storage/files/update_bracket.h"
#include "transfer/export_text.h"
#include "transfer/foreign_driver.h"
#include "transfer/import_driver.h"
#include "transfer/import_table.h"
#include "transfer/map_window.h"
#include "transfer/merge_value_dialogue.h"
#include "transfer/record_merge.h"
#include "transfer/saved_imports.h"
#include "transfer/text_driver.h"
#include "transfer/text_layout.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

Err export_table(TableDesc* source, const char* path, int32_t file_type) {
  return export_table_to_text_file(source, path, file_type, nullptr);
}

// A full design save's records: every table by number, fields by id,
// identifiers kept, no questions; the first error stops it.
Err copy_design_records(DatabaseCatalogue* source, DatabaseCatalogue* target) {
  // The design is stored by now; the rest of the save's bracket goes
  // through the record trees only, so it may let go of the blocks it reads
  // and writes as it grows, rather than hold both files' blocks to its end.
  blockfile_update_may_spill();
  return merge_start(source, nullptr, target, nullptr, nullptr, nullptr, nullptr,
                     kMergeKeepIds | kMergeNoWindows | kMergeEveryTable);
}

}  // namespace

void transfer_install_drivers() {
  for (int32_t type : {kFileText, kFileCsv, kFileGraphData}) file_driver_install(type, text_file_driver());
  for (int32_t type : {kFileDataKing, kFileJnDb, kFileDataCard, kFileBrindle, kFileKeyPlus, kFileKey, kFileGrass,
                       kFileQuest, kFileQuestD, kFileOurFacts})
    file_driver_install(type, foreign_file_driver());
  catalogue_services().import_release = import_release;
  catalogue_services().copy_records = copy_design_records;
  ExportServices services;
  services.write_header = export_text_header;
  services.export_table = export_table;
  file_driver_set_export_services(services);
  // A database saved as a copy elsewhere keeps its saved imports' sources.
  db_save_set_copy_hook(import_paths_rebase);
}

void transfer_install_desktop_hooks() {
  UpperHooks hooks{};
  hooks.import_file = import_file;
  set_upper_hooks(hooks);
  merge_set_value_question(merge_value_dialogue, nullptr);
  merge_set_map_window(map_window_open);
  // A database file that holds no layout opens on a layout made for its
  // first table, as a text file's table does.
  window_services().default_layout = text_default_layout;
  window_services().result_layout = fields_default_layout;
}

}  // namespace qb::transfer
