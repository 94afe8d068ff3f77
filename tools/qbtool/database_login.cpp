/*
 * Opens a database and loads it fully before any command sees its handle, which the caller must
 * then close with dbfile_close. The rights check instead uses a read-only, local handle of its own
 * and closes it before returning, so the command opens the file afresh.
 */
#include "tools/qbtool/database_login.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/passwords/record_rights.h"

Err qbtool_open_database(const char* path, bool writable, bool local_only, DatabaseHandle** handle_out) {
  *handle_out = nullptr;
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open_ex(&h, path, kKindAny, kKindDatabase, !writable, local_only));
  // Closing passes the load error through, and *handle_out stays null.
  if (Err e = dbfile_ensure_loaded(h, false)) return dbfile_close(h, std::move(e));
  *handle_out = h;
  return {};
}

Err qbtool_rights_needed(const char* path, uint32_t wanted, const char* refusal) {
  DatabaseHandle* h = nullptr;
  if (dbfile_open_ex(&h, path, kKindAny, kKindDatabase, true, true)) return {};
  const DatabaseCatalogue* c = dbhandle_ensure_catalogue(h, false) ? nullptr : h->catalogue;
  // A damaged password block counts as protected even when no entries can be counted, so it goes
  // on to the full load and rights test.
  if (!c || (!c->passwd_locks.damaged && !passwd_count(&c->passwd_locks, 3))) return dbfile_close(h, Err());
  Err e = dbfile_ensure_loaded(h, false);
  // One shared bit is enough: compact passes kPwFull | kPwSaveGraph, and either right admits the
  // user.
  if (!e && !(cat_rights(h->catalogue) & wanted)) e = err_make(1, refusal);
  return dbfile_close(h, std::move(e));
}

bool qbtool_field_shown(const FieldDesc* field) { return record_field_readable(field); }
