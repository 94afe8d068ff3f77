/*
 * Joins up to three masks of rights into what a link may do on a database it holds: rights without
 * a password, rights of the user in the held entry, and rights of the station's account in the
 * groupings. served_records_allowed tests the joined mask for one right. served_replace_allowed
 * has no held entry to go by, so it opens the file itself and looks at the first mask alone.
 */
#include "net/sharing/record_rights.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "net/sharing/design_rights.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/sharing/share_groupings.h"
#include "net/sharing/station_account.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/file_drivers.h"
#include "storage/files/open_files.h"
#include "net/layer.h"

namespace qb::net {

uint32_t served_station_user(ServerLink* link) {
  return share_groupings_user(station_account_of(link->address).c_str());
}

uint32_t served_station_rights(const HeldObject* held, const DatabaseHandle* database) {
  const DatabaseCatalogue* c = database ? database->catalogue : nullptr;
  if (!held || !held->station_user || !c) return 0;
  const PasswordBlock* groupings = share_groupings_block();
  // A user taken out of the groupings since has no rights left.
  if (!groupings || groupings->damaged || passwd_entry_offset(groupings, held->station_user) < 0) return 0;
  uint32_t rights = passwd_get_rights(&c->passwd_locks, held->station_user, 0, groupings);
  // Full access is widened before the masks are joined, so that it carries the single rights too.
  if (rights & kPwFull) rights = kPwAllRights;
  if (rights & kPwEditLayouts) rights |= kPwLayoutsChange;
  return rights;
}

uint32_t served_link_rights(ServerLink* link, const DatabaseHandle* database) {
  const HeldObject* held = held_find_object(link, kHeldDatabase, database);
  // This comes first: a link that does not hold the database gets 0, even where rights are given
  // without a password.
  if (!held) return 0;
  const DatabaseCatalogue* c = database->catalogue;
  if (!c) return kPwAllRights;
  // The two users belong to different blocks: held->user is looked up in the database's own,
  // held->station_user in the groupings.
  return design_rights_without_password(&c->passwd_locks) | design_rights_of_user(&c->passwd_locks, held->user) |
         served_station_rights(held, database);
}

Err served_records_allowed(ServerLink* link, const DatabaseHandle* database, uint32_t right) {
  return passwd_records_refused(served_link_rights(link, database), right);
}

Err served_replace_allowed(const char* local) {
  DatabaseHandle* h = nullptr;
  // Read only, as a tool reads a file: the target is open nowhere here.
  // One that does not open as a database has no passwords of its own.
  if (dbfile_open_ex(&h, local, kKindAny, kTypeUnknown, true, true)) return {};
  if (!file_type_is_database(h->file->kind)) return dbfile_close(h, Err());
  // The error goes out through the close, so a catalogue that fails to load is not mistaken for a
  // missing one, which would give full rights below.
  if (Err e = dbhandle_ensure_catalogue(h, false)) return dbfile_close(h, std::move(e));
  const uint32_t rights = h->catalogue ? design_rights_without_password(&h->catalogue->passwd_locks) : kPwAllRights;
  return dbfile_close(h, rights & kPwFull ? Err() : err_make(1, "SvrPass"));
}

}  // namespace qb::net
