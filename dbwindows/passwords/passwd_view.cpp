/*
 * Borrows a database's password block from the catalogue: a load that succeeds keeps the lock and
 * leaves the caller a copy, so it needs a later save call with the same kind, which stores the
 * edited block or, given null, only gives the lock up.
 */
#include "dbwindows/passwords/passwd_view.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

DatabaseCatalogue* database_of(const DocumentViewData* view) { return view ? view->database : nullptr; }

}  // namespace

Err dbwin_load_password_block(DocumentViewData* view, int kind, PasswordBlock* block) {
  DatabaseCatalogue* c = database_of(view);
  if (!c) return err_make(1, "ErNoDB");
  PasswordBlock* held = nullptr;
  QB_TRY(cat_passwd_lock_take(c, kind, &held));
  if (Err e = passwd_copy(block, held)) {
    // A null block gives the lock up without storing.
    cat_passwd_lock_release(c, kind, nullptr).ignore();
    return e;
  }
  return {};
}

Err dbwin_save_password_block(DocumentWindow* window, int kind, const PasswordBlock* block) {
  DatabaseCatalogue* c = database_of(window ? window->view : nullptr);
  if (!c) return err_make(1, "ErNoDB");
  return cat_passwd_lock_release(c, kind, block);
}

}  // namespace qb::dbwindows
