/*
 * Writes a password block into a closed database file through the engine. Both entry points run
 * one sequence: open, load the catalogue, take the password lock, build a fresh block, release the
 * lock with it, then flush and close. The first error skips the steps between loading and
 * flushing.
 */
#include "e2e/owner_password.h"

#include <gtest/gtest.h>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"

namespace e2e {

namespace {

// Gives the file the block that `fill` makes from an empty one.
template <class Fill>
void give_passwords(const std::string& path, Fill fill) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kKindAny);
  // A fatal assertion returns from this function only, so a caller must check for fatal failures
  // itself to stop.
  ASSERT_FALSE(e) << e.text();
  e = dbfile_ensure_loaded(h, false);
  PasswordBlock* held = nullptr;
  if (!e) e = cat_passwd_lock_take(h->catalogue, 2, &held);
  PasswordBlock block;
  if (!e) e = fill(&block);
  if (!e) e = cat_passwd_lock_release(h->catalogue, 2, &block);
  passwd_free(&block);
  // Reached after a failure too: the earlier error travels through flush and close, so the handle
  // is closed before the assertion can return.
  e = dbfile_close(h, dbfile_flush(h, std::move(e)));
  ASSERT_FALSE(e) << e.text();
}

}  // namespace

void give_reader_password(const std::string& path, const char* owner, const char* reader) {
  give_passwords(path, [&](PasswordBlock* b) {
    uint32_t first = 0, group = 0, user = 0;
    const uint32_t rights = kPwBrowse | kPwSearch | kPwSort | kPwPrint;
    QB_TRY(passwd_first_user(b, owner, &first));
    QB_TRY(passwd_find_or_add(b, true, rights, "Readers", &group, true, false, false));
    QB_TRY(passwd_new_id(b, false, &user));
    // Name and password form one tab-separated entry: "abc" gives "Reader", a tab, "abc".
    QB_TRY(passwd_set_entry(b, user, (std::string("Reader\t") + reader).c_str()));
    return passwd_set_rights(b, group, rights, user, 0);
  });
}

void give_owner_password(const std::string& path, const char* password) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  e = dbfile_ensure_loaded(h, false);
  PasswordBlock* held = nullptr;
  if (!e) e = cat_passwd_lock_take(h->catalogue, 2, &held);
  PasswordBlock owned;
  uint32_t owner = 0;
  // Starts from an empty block, not from the one held.
  if (!e) e = passwd_first_user(&owned, password, &owner);
  if (!e) e = cat_passwd_lock_release(h->catalogue, 2, &owned);
  passwd_free(&owned);
  e = dbfile_close(h, dbfile_flush(h, std::move(e)));
  ASSERT_FALSE(e) << e.text();
}

}  // namespace e2e
