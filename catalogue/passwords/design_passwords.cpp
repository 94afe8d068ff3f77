/*
 * Copies the working catalogue's password block under its shared lock and has the target store the
 * copy if the bytes differ.
 */
#include "catalogue/passwords/design_passwords.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"

Err cat_design_save_passwords(DatabaseLink* target, DatabaseCatalogue* working) {
  if (!target || !working) return Err();
  PasswordBlock* held = nullptr;
  QB_TRY(cat_passwd_lock_take(working, 1, &held));
  PasswordBlock copy;
  Err e = passwd_copy(&copy, held);
  Err released = cat_passwd_lock_release(working, 1, nullptr);
  if (!e) e = std::move(released);
  DatabaseCatalogue* t = target->catalogue();
  // A target without a catalogue compares as the same, so nothing is stored.
  if (!e && !passwd_same(&copy, t ? &t->passwd_locks : nullptr)) {
    const long n = copy.data.empty() ? 0 : copy.length;
    e = target->store_passwords(reinterpret_cast<const uint8_t*>(copy.data.bytes()), n);
  }
  // Wipes the copied passwords on success and failure alike.
  passwd_free(&copy);
  return e;
}
