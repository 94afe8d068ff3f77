/*
 * Takes and releases a catalogue's password-editing locks by one of three routes: through the
 * server when the catalogue is remote, on its own block when it has a handle, and otherwise
 * through its parent, whose block is copied. Lock counts and password bytes share one
 * PasswordBlock inside the catalogue, and a take hands out a pointer to it. An edited block given
 * to a release goes to the server, to the password row or into that same block.
 */
#include "catalogue/passwords/passwd_locks.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_marks.h"

namespace {

// A served database's lock is its server's: taken there, the server's
// block replaces the one held here, and the lock is counted here too.
Err take_on_server(DatabaseCatalogue* c, int kind, PasswordBlock* block) {
  FlexAnchor bytes;
  long length = 0;
  QB_TRY(c->handle->server_passwords_take(kind, &bytes, &length));
  // An empty reply leaves nothing to check, so the bytes held here are freed instead of loaded.
  Err e = length > 0 ? passwd_load(block, reinterpret_cast<const uint8_t*>(bytes.bytes()), length) : Err();
  if (!e && length == 0) passwd_free(block);
  if (length > 0) passwd_wipe(bytes.bytes(), static_cast<size_t>(length));
  e = flex_free_pass(&bytes, e);
  if (!e) e = passwd_lock_take(block, kind, 'F');
  // After a failed load or a refused local count the server's lock is given back, or it would stay
  // counted there with no holder here. The release's own error is dropped so that the first one
  // reaches the caller.
  if (e && kind >= 1) c->handle->server_passwords_release(kind, nullptr, 0, false).ignore();
  return e;
}

Err release_on_server(DatabaseCatalogue* c, int kind, const PasswordBlock* edited) {
  PasswordBlock* block = &c->passwd_locks;
  if (kind < 1) return {};
  passwd_lock_release(block, kind);
  const bool sent = edited && edited != block;
  const long n = sent && !edited->data.empty() ? static_cast<long>(edited->length) : 0;
  QB_TRY(c->handle->server_passwords_release(
      kind, n > 0 ? reinterpret_cast<const uint8_t*>(edited->data.bytes()) : nullptr, n, sent));
  if (!sent) return {};
  // What the server stored, as it would send it: the passwords typed here
  // become marks as well.
  std::vector<uint8_t> masked;
  QB_TRY(passwd_masked_copy(n > 0 ? reinterpret_cast<const uint8_t*>(edited->data.bytes()) : nullptr, n, &masked));
  Err e = passwd_load(block, masked.data(), static_cast<long>(masked.size()));
  passwd_wipe_bytes(&masked);
  return e;
}

}  // namespace

Err cat_passwd_lock_take(DatabaseCatalogue* c, int kind, PasswordBlock** block_out) {
  PasswordBlock* block = &c->passwd_locks;
  *block_out = block;
  if (cat_is_remote(c)) return kind >= 1 ? take_on_server(c, kind, block) : Err();
  if (c->handle) return passwd_lock_take(block, kind, 'F');
  // A kind other than 1 or 2 counts as held, so neither the parent nor the count is touched.
  const uint32_t held = kind == 1 ? block->shared_edits : kind == 2 ? block->exclusive_edits : 1;
  if (held >= 1) return {};
  if (c->parent) {
    PasswordBlock* parent = nullptr;
    QB_TRY(cat_passwd_lock_take(c->parent, kind, &parent));
    if (Err e = passwd_copy(block, parent)) {
      passwd_lock_release(parent, kind);
      return e;
    }
  }
  return passwd_lock_take(block, kind, 'F');
}

Err cat_passwd_lock_release(DatabaseCatalogue* c, int kind, const PasswordBlock* edited) {
  PasswordBlock* block = &c->passwd_locks;
  if (cat_is_remote(c)) return release_on_server(c, kind, edited);
  passwd_lock_release(block, kind);
  // The parent gets null for the edited block, so edits to a derived catalogue stay in its own
  // block.
  if (kind >= 1 && c->parent) QB_TRY(cat_passwd_lock_release(c->parent, kind, nullptr));
  if (!edited || edited == block) return {};
  if (c->handle) {
    const long n = edited->data.empty() ? 0 : edited->length;
    Err e = c->handle->store_passwords(reinterpret_cast<const uint8_t*>(edited->data.bytes()), n);
    return c->handle->flush(std::move(e));
  }
  QB_TRY(passwd_copy(block, edited));
  // passwd_copy brought the modified word along, but these bytes are now the stored ones.
  block->modified = 0;
  return {};
}

bool cat_passwd_lock_held(const DatabaseCatalogue* c, int kind) {
  if (kind < 1) return false;
  return (kind == 1 ? c->passwd_locks.shared_edits : c->passwd_locks.exclusive_edits) >= 1;
}

PasswordBlock* cat_passwd_lock_block(DatabaseCatalogue* c) { return &c->passwd_locks; }
