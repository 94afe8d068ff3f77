#include "e2e/owner_password.h"

#include <gtest/gtest.h>

#include "catalogue/database_catalogue.h"
#include "catalogue/passwd_block.h"
#include "catalogue/passwd_locks.h"
#include "storage/catalogue_loading.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"

namespace e2e {

void give_owner_password(const std::string& path, const char* password) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  e = dbfile_ensure_loaded(h, false);
  PasswordBlock* held = nullptr;
  if (!e) e = cat_passwd_lock_take(h->catalogue, 2, &held);
  PasswordBlock owned;
  uint32_t owner = 0;
  if (!e) e = passwd_first_user(&owned, password, &owner);
  if (!e) e = cat_passwd_lock_release(h->catalogue, 2, &owned);
  passwd_free(&owned);
  e = dbfile_close(h, dbfile_flush(h, std::move(e)));
  ASSERT_FALSE(e) << e.text();
}

}  // namespace e2e
