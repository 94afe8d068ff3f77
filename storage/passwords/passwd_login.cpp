#include "storage/passwords/passwd_login.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_marks.h"
#include "fields/field_desc.h"
#include "host/services/keys.h"
#include "host/services/network.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

PasswdPromptHook& prompt_hook() {
  static PasswdPromptHook hook;
  return hook;
}

constexpr size_t kPromptLength = 256;

// A prompt buffer that is wiped however the caller leaves.
struct PromptBuffer {
  char text[kPromptLength] = {};
  ~PromptBuffer() { passwd_wipe(text, sizeof text); }
};

ServerGroupingsFetch& groupings_fetch() {
  static ServerGroupingsFetch fetch;
  return fetch;
}

// The password accepted at a prompt, for a caller that passes it on.
void copy_typed(const char* text, char* out, size_t length) {
  if (!out || !length) return;
  const size_t n = std::min(std::strlen(text), length - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

ServerGroupingsFetch passwd_set_server_groupings_fetch(ServerGroupingsFetch fetch) {
  ServerGroupingsFetch old = std::move(groupings_fetch());
  groupings_fetch() = std::move(fetch);
  return old;
}
bool passwd_set_server_groupings_fetch_installed() { return static_cast<bool>(groupings_fetch()); }

uint32_t passwd_station_user(const PasswordBlock* groupings) {
  char name[256] = {};
  if (!groupings || net_current_user(nullptr, name, sizeof name) || !name[0]) return 0;
  PasswdIter it;
  while (passwd_next_entry(groupings, &it)) {
    if (!passwd_is_user(it.id)) continue;
    const size_t n = std::strcspn(it.text, "\t");
    if (n == std::strlen(name) && ::strncasecmp(it.text, name, n) == 0) return it.id;
  }
  return 0;
}

Err passwd_fetch_server_groupings(const DatabaseHandle* handle, PasswordBlock* server, bool* none,
                                  uint32_t* server_user) {
  *none = true;
  *server_user = 0;
  if (!groupings_fetch()) return Err();
  QB_TRY(groupings_fetch()(handle, server, none));
  if (*none) return Err();
  // Damaged groupings give nobody rights through them.
  if (server->damaged) return err_make(1, "BadFile");
  *server_user = passwd_station_user(server);
  return Err();
}

PasswdPromptHook passwd_set_prompt_hook(PasswdPromptHook hook) {
  PasswdPromptHook old = std::move(prompt_hook());
  prompt_hook() = std::move(hook);
  return old;
}
bool passwd_set_prompt_hook_installed() { return static_cast<bool>(prompt_hook()); }

int passwd_prompt(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length) {
  if (length) buffer[0] = '\0';
  if (!prompt_hook()) return 1;
  const int answer = prompt_hook()(block, kind, buffer, length);
  if (length) buffer[length - 1] = '\0';
  return answer;
}

uint32_t passwd_object_access(uint32_t v, uint32_t object_rights) {
  if ((v & kPwFull) || (object_rights & kPwFull)) return v;
  if (object_rights & kPwBrowse) return v & kPwReadOnlyRights;
  return 0;
}

namespace {

// A typed password of a block that holds marks, checked where the
// passwords are: the user (0 for a password nobody has with the rights
// wanted) and its rights.  Errors other than a refusal are the link's.
Err check_marked(const PasswordBlock* block, const PasswdCheck& check, const char* typed, uint32_t wanted,
                 uint32_t* who, uint32_t* rights) {
  *who = 0;
  if (!check || !passwd_has_marks(block)) return {};
  PasswdProof proof;
  Err e = check(typed, wanted, 0, &proof);
  if (e.is_status()) return {};
  if (e) {
    const bool refused = e.is(ErrKind::kWrongPassword) || e.is(ErrKind::kPasswordLacksRight);
    return refused ? Err() : e;
  }
  // A user this station's copy does not hold (the block changed on the
  // server meanwhile) cannot be shown here.
  if (passwd_entry_offset(block, proof.user) < 0) return {};
  *who = proof.user;
  *rights = proof.rights;
  return {};
}

}  // namespace

Err passwd_login(DatabaseCatalogue* c, const PasswordBlock* block, const PasswordBlock* server,
                 uint32_t server_user, uint32_t* user, uint32_t* rights, char* typed_out, size_t typed_length,
                 const PasswdCheck& check) {
  if (typed_out && typed_length) typed_out[0] = '\0';
  // A block that failed its check must not read as "no users".
  if (block->damaged) return err_make(1, "BadFile");
  if (os_key_down(-2)) server_user = 0;
  uint32_t v = 0;
  uint32_t who = 0;
  const PasswordBlock* second = block;
  if (server && server_user) {
    v = passwd_get_rights(block, server_user, 0, server);
    who = server_user;
    second = server;
  }
  bool checked = false;
  uint32_t checked_rights = 0;
  if (!(v & kPwBrowse)) {
    second = block;
    who = passwd_find_password(block, "", kPwFull);
    if (!who) who = *user;
    if (who == 0 || (who > 2 && passwd_entry_offset(block, who) < 0) || (who <= 2 && passwd_count(block, 2))) {
      PromptBuffer typed;
      for (;;) {
        if (passwd_prompt(block, PasswdPromptKind::kLogin, typed.text, sizeof typed.text)) return Err::status(1);
        const uint32_t here = passwd_find_password(block, typed.text, kPwBrowse);
        who = here;
        if (here) copy_typed(typed.text, typed_out, typed_length);
        // Passwords its server keeps are checked there, which proves them
        // to it as well (nothing to pass on).
        Err asked = here ? Err() : check_marked(block, check, typed.text, kPwBrowse, &who, &checked_rights);
        checked = !here && who;
        passwd_wipe(typed.text, sizeof typed.text);
        QB_TRY(std::move(asked));
        if (who) break;
        err_report(err_make(1, "BadPass")).ignore();
      }
    }
    v = checked ? checked_rights : passwd_get_rights(block, who, 0, block);
  }
  if (v & kPwFull) v = kPwAllRights;
  if (v & kPwEditLayouts) v |= kPwLayoutsChange;
  if (who == server_user && server_user && !(v & kPwFull)) v &= ~kPwSetPassword;
  *user = who;
  *rights = v;
  // A block without users leaves the layouts as they are (all rights).
  if (c && who != 1) {
    for (LayoutEntry* e = c->layouts; e; e = e->next) {
      const uint32_t object = static_cast<uint32_t>(cat_layout_number(e));
      e->mask = passwd_object_access(v, passwd_get_rights(block, who, object, second));
    }
  }
  return {};
}

void passwd_apply_field_flags(TableDesc* table, const PasswordBlock* block, const PasswordBlock* second,
                              uint32_t id, bool all) {
  for (TableDesc* t = table; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      const uint32_t bits = all ? 0x3000000 : passwd_field_flags(block, second, id, f->id);
      f->flags = (f->flags & ~0x3000000u) | bits;
    }
}

Err passwd_confirm_full(const PasswordBlock* block, uint32_t* user_out, char* typed_out, size_t typed_length,
                        const PasswdCheck& check) {
  if (typed_out && typed_length) typed_out[0] = '\0';
  const uint32_t open = passwd_find_password(block, "", kPwFull);
  if (open) {
    *user_out = open;
    return {};
  }
  PromptBuffer typed;
  if (passwd_prompt(block, PasswdPromptKind::kConfirm, typed.text, sizeof typed.text)) return Err::status(1);
  const uint32_t full = passwd_find_password(block, typed.text, kPwFull);
  if (full) {
    *user_out = full;
    copy_typed(typed.text, typed_out, typed_length);
    return {};
  }
  // A password the server keeps: checked (and so proved) there, with its
  // own answer.
  if (check && passwd_has_marks(block)) {
    PasswdProof proof;
    Err e = check(typed.text, kPwFull, 0, &proof);
    if (!e) {
      *user_out = proof.user;
      return {};
    }
    if (!e.is_status()) return e;
  }
  const bool known = passwd_find_password(block, typed.text, 0) != 0;
  return err_make(1, known ? "BadPass5" : "BadPass");
}
