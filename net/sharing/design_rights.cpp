/*
 * Works out a link's rights from the database's password block and tests a design change against
 * them. The rights of the blank-password user, of the proven user and any passed in are joined by
 * OR, so each source can only add. The change then needs one bit: layout change for layouts, full
 * access for the other kinds.
 */
#include "net/sharing/design_rights.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "storage/handles/database_handle.h"
#include "net/layer.h"

namespace qb::net {

uint32_t design_rights_without_password(const PasswordBlock* block) {
  if (!block || block->damaged) return 0;
  // The look-up answers 1 for a block without any user: all rights.
  uint32_t who = passwd_find_password(block, "", kPwFull);
  if (who == 1) return kPwAllRights;
  if (!who) who = passwd_find_password(block, "", kPwBrowse);
  if (!who) return 0;
  return design_rights_of_user(block, who);
}

uint32_t design_rights_of_user(const PasswordBlock* block, uint32_t user) {
  if (!block || block->damaged || user == 0) return 0;
  // A user removed since the proof has no rights left.
  if (!passwd_is_user(user) || passwd_entry_offset(block, user) < 0) return 0;
  uint32_t rights = passwd_get_rights(block, user, 0, block);
  if (rights & kPwFull) rights = kPwAllRights;
  // Adds the bit that served_design_allowed tests for kLayouts.
  if (rights & kPwEditLayouts) rights |= kPwLayoutsChange;
  return rights;
}

// A proven_user of 0 adds nothing, and a damaged block gives nothing from either look-up, which
// leaves only more_rights.
Err served_design_allowed(const DatabaseHandle* database, uint32_t proven_user, DesignChange change,
                          uint32_t more_rights) {
  const DatabaseCatalogue* c = database ? database->catalogue : nullptr;
  // A database without a catalogue has no password block to say otherwise.
  const uint32_t rights = c ? design_rights_without_password(&c->passwd_locks) |
                                  design_rights_of_user(&c->passwd_locks, proven_user) | more_rights
                            : kPwAllRights;
  switch (change) {
    case DesignChange::kLayouts:
      return rights & kPwLayoutsChange ? Err() : err_make(1, "ErEdLay");
    case DesignChange::kItems:
      return rights & kPwFull ? Err() : err_make(1, "SvrDesign");
    case DesignChange::kPasswords:
      return rights & kPwFull ? Err() : err_make(1, "SvrPass");
  }
  // Reached only by a value outside the three kinds, which is refused.
  return err_make(1, "SvrDesign");
}

}  // namespace qb::net
