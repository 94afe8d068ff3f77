// Any byte string as a password block: the check accepts it or says
// "BadFile"; the walks, rights and the log-in never read outside it, sound
// or not; and a sound block stays sound through edits of entries and rights.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_marks.h"
#include "storage/passwords/passwd_login.h"

namespace {

void exercise(PasswordBlock* b, const uint8_t* tail, size_t tail_size) {
  std::vector<uint32_t> ids = {0, 1, 2, kPwPublic, 0x80000000u, 0xC0000010u, 256, 0x1000001};
  PasswdIter it;
  while (passwd_next_entry(b, &it) && ids.size() < 64) ids.push_back(it.id);
  for (uint32_t s : ids)
    for (uint32_t o : {0u, 256u, 0x1000001u, 0x80000000u}) {
      passwd_get_rights(b, s, o, b);
      passwd_field_flags(b, b, s, o);
    }
  char name[64];
  for (uint32_t s : ids) passwd_user_name(b, b, s, name, sizeof name);
  passwd_find_password(b, "", kPwFull);
  passwd_find_password(b, nullptr, 0);
  passwd_count(b, 3);
  if (!ids.empty()) passwd_next_of_class(b, ids.back());
  // The log-in, answering once from the input and then cancelling.
  int asked = 0;
  PasswdPromptHook old = passwd_set_prompt_hook(
      [&](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
        if (asked++) return 1;
        const size_t n = tail_size < length - 1 ? tail_size : length - 1;
        std::memcpy(buffer, tail, n);
        buffer[n] = '\0';
        return 0;
      });
  uint32_t user = 0, rights = 0;
  passwd_login(nullptr, b, nullptr, 0, &user, &rights).ignore();
  passwd_set_prompt_hook(std::move(old));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const size_t split = size > 8 ? size - 8 : size;
  // Unchecked: the walks themselves must stay inside.
  {
    PasswordBlock raw;
    if (split && !flex_alloc(static_cast<long>(split & ~size_t{3}), &raw.data).is_error() && !raw.data.empty()) {
      raw.length = static_cast<uint32_t>(split & ~size_t{3});
      std::memcpy(raw.data.bytes(), data, raw.length);
    }
    exercise(&raw, data + split, size - split);
    passwd_free(&raw);
  }
  PasswordBlock b;
  Err e = passwd_load(&b, data, static_cast<long>(split));
  if (e) {
    if (std::strcmp(e.token(), "BadFile") != 0) __builtin_trap();
    return 0;
  }
  exercise(&b, data + split, size - split);
  // The block as a client is sent it: sound, with no user's password left
  // in it, and given back as it was sent it comes back as it was stored
  // (the first names record; later ones never count).
  {
    const auto* bytes = reinterpret_cast<const uint8_t*>(b.data.bytes());
    const long length = b.data.empty() ? 0 : b.length;
    std::vector<uint8_t> masked, restored;
    if (passwd_masked_copy(bytes, length, &masked)) __builtin_trap();
    if (passwd_check(masked.data(), static_cast<long>(masked.size()))) __builtin_trap();
    PasswordBlock sent;
    if (!passwd_load(&sent, masked.data(), static_cast<long>(masked.size()))) {
      PasswdIter it;
      while (passwd_next_entry(&sent, &it)) {
        const char* tab = passwd_is_user(it.id) ? std::strchr(it.text, '\t') : nullptr;
        if (tab && tab[1] && !passwd_is_mark(tab + 1)) __builtin_trap();
      }
      // A mark names its user by id: with an id twice in the block the
      // second entry may take the first's password (or none be found), so
      // only blocks of distinct ids must come back word for word.
      std::vector<uint32_t> seen;
      bool distinct = true;
      PasswdIter d;
      while (passwd_next_entry(&b, &d)) {
        if (std::find(seen.begin(), seen.end(), d.id) != seen.end()) distinct = false;
        seen.push_back(d.id);
      }
      if (passwd_restore_marks(&b, masked.data(), static_cast<long>(masked.size()), &restored)) {
        if (distinct) __builtin_trap();
      } else {
        PasswordBlock back;
        if (passwd_load(&back, restored.data(), static_cast<long>(restored.size()))) __builtin_trap();
        PasswdIter a, c;
        while (distinct && passwd_next_entry(&back, &a))
          if (!passwd_next_entry(&b, &c) || a.id != c.id || std::strcmp(a.text, c.text) != 0) __builtin_trap();
        passwd_free(&back);
      }
    }
    passwd_free(&sent);
  }
  // Edits keep a sound block sound.
  uint32_t id = 0;
  if (!passwd_new_id(&b, size & 1, &id)) {
    passwd_set_entry(&b, id, "Fuzz\tpw").ignore();
    passwd_set_rights(&b, 0xC0000010u, kPwBrowse, id, static_cast<int>(size % 3)).ignore();
    passwd_set_rights(&b, 0xC0000010u, kPwBrowse, 256, static_cast<int>((size / 3) % 3)).ignore();
    passwd_set_entry(&b, id, nullptr).ignore();
  }
  if (passwd_check(reinterpret_cast<const uint8_t*>(b.data.bytes()), b.data.empty() ? 0 : b.length)) __builtin_trap();
  passwd_free(&b);
  return 0;
}
