/*
 * Works out password edits on a block that the caller owns and saves. Rights options are pure bit
 * arithmetic, while copying, deleting and cycling go through the block's own setters. Object
 * access is read straight from the raw records, and passwd_cycle_object feeds that reading back as
 * the next state to set. A copy that fails partway is not undone here, so the caller should
 * discard the block on an error.
 */
#include "storage/passwords/passwd_edit.h"

#include <cstdio>
#include <cstring>

#include "host/base/bytes.h"

namespace {

constexpr uint32_t kOptionBits[11] = {kPwFull,   kPwSetPassword, kPwBrowse,      kPwAdd,       kPwUpdate, kPwDelete,
                                      kPwSearch, kPwSort,        kPwEditLayouts, kPwSaveGraph, kPwPrint};

// Walks the block's rights records of `subject`: f(type, offset of record).
template <class F>
void each_record(const PasswordBlock* b, uint32_t subject, F f) {
  // The pointer is into the block's data, so `f` must not change the block during the walk.
  const auto* a = reinterpret_cast<const uint8_t*>(b->data.bytes());
  const long length = b->data.empty() ? 0 : b->length;
  for (long at = 0; at + 8 <= length;) {
    const uint32_t type = get_le32(a + at), n = get_le32(a + at + 4);
    // A length under 8 would stall the walk or misread the header, and one past the end would read
    // outside the block; either ends the walk, keeping what was found so far.
    if (n < 8 || (n & 3) || n > static_cast<uint64_t>(length - at)) return;
    if ((type == kPwRecHidden || type == kPwRecReadOnly) && n >= 16 && get_le32(a + at + 8) == subject)
      f(type, at, static_cast<long>(n));
    at += static_cast<long>(n);
  }
}

}  // namespace

uint32_t passwd_option_bit(int icon) { return icon >= 11 && icon <= 21 ? kOptionBits[icon - 11] : 0; }

uint32_t passwd_toggle_right(uint32_t rights, int icon, uint32_t id) {
  const uint32_t bit = passwd_option_bit(icon);
  if (!bit) return rights;
  // From no rights, icon 14 gives Add plus Browse. From all rights, the same icon takes away Add
  // and Full access and leaves the others.
  uint32_t r = rights ^ bit;
  if (icon == 11) {
    if (r & kPwFull) r = kPwAllRights;
  } else if (icon == 13) {
    if (!(r & kPwBrowse)) r = 0;
  } else {
    r = (r & ~kPwFull) | kPwBrowse;
  }
  if (passwd_is_server_id(id)) r &= ~kPwSetPassword;
  return r;
}

bool passwd_copy_name(const char* text, char* out, size_t size) {
  const char* tab = std::strchr(text, '\t');
  const size_t name_length = tab ? static_cast<size_t>(tab - text) : std::strlen(text);
  size_t digit = 0;
  while (digit < name_length && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
  char name[512];
  int n = 0;
  // "Ann\tpw" becomes "Ann 2\tpw", while "Ann9b\tpw" has its digit at 3 and becomes "Ann10b\tpw".
  // Digits after the TAB don't count, since the password must stay as it is.
  if (digit == name_length) {
    n = std::snprintf(name, sizeof name, "%.*s 2", static_cast<int>(name_length), text);
  } else {
    size_t end = digit;
    long long value = 0;
    while (end < name_length && text[end] >= '0' && text[end] <= '9' && value < 1000000000) value = value * 10 + (text[end++] - '0');
    n = std::snprintf(name, sizeof name, "%.*s%lld%.*s", static_cast<int>(digit), text, value + 1,
                      static_cast<int>(name_length - end), text + end);
  }
  const char* rest = tab ? tab : "";
  const int total = std::snprintf(out, size, "%s%s", name, rest);
  // snprintf returns the length it wanted, so a cut name or a cut result both show up here as too
  // long.
  return n > 0 && static_cast<size_t>(n) < sizeof name && total >= 0 && static_cast<size_t>(total) < size;
}

Err passwd_copy_entry(PasswordBlock* b, uint32_t id, uint32_t* copy_out) {
  char text[256], copy[256];
  passwd_entry_text(b, id, text, sizeof text);
  const bool ok = passwd_copy_name(text, copy, sizeof copy);
  passwd_wipe(text, sizeof text);
  if (!ok) {
    passwd_wipe(copy, sizeof copy);
    return err_make(1, "PassLong");
  }
  uint32_t fresh = 0;
  Err e = passwd_new_id(b, passwd_is_group(id), &fresh);
  if (!e) e = passwd_set_entry(b, fresh, copy);
  // Wiped before the error is looked at, because the text includes the password.
  passwd_wipe(copy, sizeof copy);
  QB_TRY(e);
  if (passwd_is_group(id)) {
    // The group's own rights and its object lists.
    const uint32_t rights = passwd_get_rights(b, id, 0, nullptr);
    QB_TRY(passwd_set_rights(b, fresh, rights, 0, 0));
  } else {
    // The user's memberships: every group listing it lists the copy.
    PasswdIter it;
    uint32_t groups[64];
    int count = 0;
    // The ids are gathered first, so that no rights are set while the iterator is still walking
    // the block.
    while (passwd_next_entry(b, &it) && count < 64)
      if (passwd_is_group(it.id) && it.id != kPwPublic && passwd_get_rights(b, it.id, id, nullptr) == 0)
        groups[count++] = it.id;
    for (int i = 0; i < count; ++i)
      QB_TRY(passwd_set_rights(b, groups[i], passwd_get_rights(b, groups[i], 0, nullptr), fresh, 0));
  }
  *copy_out = fresh;
  return {};
}

Err passwd_delete_entry(PasswordBlock* b, uint32_t id, uint32_t* next) {
  *next = passwd_next_of_class(b, id);
  return passwd_set_entry(b, id, nullptr);
}

int passwd_object_kind(const PasswordBlock* b, uint32_t subject, uint32_t object) {
  int kind = 1;
  const auto* a = reinterpret_cast<const uint8_t*>(b->data.bytes());
  each_record(b, subject, [&](uint32_t type, long at, long n) {
    // Object numbers start at byte 16 of a record; a record of 24 bytes lists two. If several
    // records name the object, the last one decides.
    for (long o = 16; o + 4 <= n; o += 4)
      if (get_le32(a + at + o) == object) kind = type == kPwRecHidden ? 0 : 2;
  });
  return kind;
}

Err passwd_cycle_object(PasswordBlock* b, uint32_t subject, uint32_t object) {
  const int kind = passwd_object_kind(b, subject, object);
  const int next = kind == 1 ? 2 : kind == 2 ? 0 : 1;
  return passwd_set_rights(b, subject, passwd_get_rights(b, subject, 0, nullptr), object, next);
}
