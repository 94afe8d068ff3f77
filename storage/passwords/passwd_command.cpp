/*
 * Edits one password entry as a transaction: the lock yields the block, the dialogue changes an
 * entry's text, and the text goes into a private copy. Releasing the lock with that copy saves it,
 * releasing with null discards it, so after the lock is taken every path must reach the release.
 */
#include "storage/passwords/passwd_command.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_locks.h"

bool passwd_editing_refused(bool read_only, uint32_t layout_rights) {
  return read_only || !(layout_rights & kPwSetPassword);
}

Err passwd_command(DatabaseCatalogue* c, const PasswdSetDialog& dialog, int* answer) {
  *answer = -1;
  if (passwd_editing_refused(cat_file_read_only(c), cat_rights(c))) return {};
  PasswordBlock* held = nullptr;
  QB_TRY(cat_passwd_lock_take(c, 2, &held));
  PasswordBlock edit;
  char entry[256] = {};
  Err e = passwd_copy(&edit, held);
  uint32_t user = static_cast<uint32_t>(cat_user(c));
  const bool has_users = passwd_count(&edit, 2) > 0;
  if (!e && passwd_entry_offset(&edit, user) < 0) {
    user = 1;
    if (has_users) {
      user = passwd_find_password(&edit, nullptr, kPwFull);
      if (!user) e = err_make(1, "BadPass4");
    }
  }
  int r = 1;
  if (!e) {
    // Ids 1 and 2 have no text fetched, so the dialogue starts from an empty entry.
    if (user > 2) passwd_entry_text(&edit, user, entry, sizeof entry);
    r = dialog(&edit, user, entry, sizeof entry, c->handle ? c->handle->password_check() : PasswdCheck());
    if (r == 0) {
      if (!has_users) e = passwd_first_user(&edit, entry, &user);
      else e = passwd_set_entry(&edit, user, entry);
    }
  }
  passwd_wipe(entry, sizeof entry);
  // The lock goes either way; the edited block is saved only on a set.
  Err released = cat_passwd_lock_release(c, 2, !e && r == 0 ? &edit : nullptr);
  if (!e) e = released;
  // The log-in follows only once the release has succeeded.
  if (!e && r == 0) c->user = static_cast<int32_t>(user);
  passwd_free(&edit);
  if (!e) *answer = r;
  return e;
}
