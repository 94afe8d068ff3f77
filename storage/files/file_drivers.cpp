/*
 * Holds two pieces of process-wide state: the table that pairs file types with drivers, and the
 * export operations a higher layer supplies. Lookups scan the same rows that installation changes,
 * so a type's driver must be installed before it is looked up. Export calls go through the stored
 * operations in the same way.
 */
#include "storage/files/file_drivers.h"
#include "host/base/hook_missing.h"

#include "storage/handles/database_handle.h"
#include "storage/remote/remote_files.h"

namespace {

// The database driver's load: the table definitions of a database file come
// from its catalogue rows.
Err load_database(DatabaseHandle* handle, int mode) { return dbhandle_load_table_rows(handle); }

// Not const: both database rows point at this one object, so an operation set through
// database_file_driver() appears in both at once.
FileDriver g_database_driver = {load_database, nullptr, nullptr, nullptr, nullptr};

// Rows without a driver are the import layer's to fill.
FileDriverRow g_rows[kFileDriverRows] = {
    {0xC27, &g_database_driver}, {0xC29, &g_database_driver}, {0xFFF, nullptr},   {0xDFE, nullptr},
    {0xC28, nullptr},            {0xDB8, nullptr},            {0xC7E, nullptr},   {0xCD8, nullptr},
    {0xCD9, nullptr},            {0xCE8, nullptr},            {0x42F81, nullptr}, {0x42F82, nullptr},
    {0x42F83, nullptr},          {0x42F84, nullptr},          {0x42F85, nullptr},
    // Files that another station serves: the networking layer's driver.
    {kKindServedDatabase, nullptr},
};

}  // namespace

const FileDriverRow* file_driver_table() { return g_rows; }

const FileDriver* file_driver_for_type(int32_t file_type) {
  for (const FileDriverRow& row : g_rows)
    if (row.file_type == file_type) return row.driver;
  return nullptr;
}

FileDriver& database_file_driver() { return g_database_driver; }

void file_driver_install(int32_t file_type, const FileDriver* driver) {
  // Guarded by the row's present driver, not its type: installing for 0xC27 changes nothing, nor
  // does a type without a row.
  for (FileDriverRow& row : g_rows)
    if (row.file_type == file_type && row.driver != &g_database_driver) row.driver = driver;
}

namespace {

ExportServices g_export;

}  // namespace

// Replaces both operations together: one left null in `services` clears the one installed before.
void file_driver_set_export_services(const ExportServices& services) { g_export = services; }
const ExportServices& file_driver_export_services() { return g_export; }

Err export_write_header(RecordCursor* destination, const TableDesc* source) {
  return g_export.write_header ? g_export.write_header(destination, source) : Err();
}

Err export_table_to_file(TableDesc* source, const char* path, int32_t file_type) {
  // Fails rather than succeeding quietly, or the caller would believe a file had been written.
  if (!g_export.export_table) return hook_missing("ExportServices.export_table");
  return g_export.export_table(source, path, file_type);
}
