/*
 * Keeps users, groups, passwords and rights in one flat area of length-prefixed records. The first
 * names record holds the next free numbers and the name entries; hidden and read-only records hold
 * a subject's rights word and a list of object numbers. Lookups walk the area in place, while
 * changes of size go through one routine that builds a new area, so pointers and walks taken
 * before a change are dead after it. Group membership has no record of its own: a group whose
 * hidden list names a user has that user as a member. Edit counts in the block keep shared and
 * exclusive editors apart.
 */
#include "catalogue/passwords/passwd_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "platform/clock.h"

namespace {

// Type word and length word; the length counts the header itself.
constexpr long kHeader = 8;
// The header, then the next group number at byte 8 and the next user number at byte 12.
constexpr long kNamesHeader = 16;

const uint8_t* area(const PasswordBlock* b) { return reinterpret_cast<const uint8_t*>(b->data.bytes()); }
uint8_t* area(PasswordBlock* b) { return reinterpret_cast<uint8_t*>(b->data.bytes()); }

// Number word plus the text with its NUL, rounded up to a word. "Public" needs 7 bytes, rounded to
// 8, so its entry takes 12.
long padded(size_t text_length) { return static_cast<long>(4 + ((text_length + 1 + 3) & ~size_t{3})); }

// A record walk that stops at the first length word that does not fit.
struct RecordWalk {
  const uint8_t* base;
  long length;
  long at = 0;
  long rec = -1;
  uint32_t type = 0;
  long rec_length = 0;
  bool next() {
    // A negative rec means the walk has not started. Afterwards the step uses the length read
    // earlier, so a record must not change size in mid-walk.
    if (rec >= 0) at = rec + rec_length;
    if (at + kHeader > length) return false;
    const uint32_t n = get_le32(base + at + 4);
    // The length is compared with what remains before it is narrowed, so a huge value cannot wrap
    // the offset.
    if (n < kHeader || (n & 3) || n > static_cast<uint64_t>(length - at)) return false;
    rec = at;
    type = get_le32(base + at);
    rec_length = static_cast<long>(n);
    return true;
  }
};

RecordWalk walk(const PasswordBlock* b) { return RecordWalk{area(b), b->data.empty() ? 0 : b->length}; }

// Offset and length of the first names record (-1 when none).
long names_record(const PasswordBlock* b, long* length_out) {
  RecordWalk w = walk(b);
  while (w.next())
    if (w.type == kPwRecNames && w.rec_length >= kNamesHeader) {
      *length_out = w.rec_length;
      return w.rec;
    }
  return -1;
}

// The size of the entry at `at` inside [.., end): 0 when it is not whole.
long entry_size(const uint8_t* base, long at, long end) {
  // The smallest entry is a number word and one word of text; the end of the record also gives 0
  // here, which ends an iteration.
  if (at + 8 > end) return 0;
  const void* nul = std::memchr(base + at + 4, 0, static_cast<size_t>(end - at - 4));
  if (!nul) return 0;
  const long n = padded(static_cast<size_t>(static_cast<const uint8_t*>(nul) - (base + at + 4)));
  return at + n <= end ? n : 0;
}

uint8_t fold(uint8_t c) {
  // Latin-1 capitals lie 0x20 below their small letters, as 0xC9 and 0xE9; 0xD7 is the
  // multiplication sign and has no small form.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<uint8_t>(c + 0x20);
  return c;
}

// The password of a user's text: after its TAB, "" without one.
const char* password_of(const char* text) {
  const char* tab = std::strchr(text, '\t');
  return tab ? tab + 1 : "";
}

// Replaces `remove` bytes at `at` by `insert` bytes (contents of the new
// bytes undefined) in a fresh block, wiping the old one before it is freed.
Err splice(PasswordBlock* b, long at, long remove, long insert) {
  // The new area is allocated before the old is touched, so a failed allocation leaves the block
  // as it was. Length words inside records are the caller's to correct. Example: of 40 bytes,
  // replacing 12 at offset 16 by 20 gives 48, and the 12 bytes of tail move from 28 to 36.
  const long old_length = b->data.empty() ? 0 : b->length;
  const long new_length = old_length - remove + insert;
  FlexAnchor fresh;
  if (new_length > 0) QB_TRY(flex_alloc(new_length, &fresh));
  auto* to = reinterpret_cast<uint8_t*>(fresh.bytes());
  const uint8_t* from = area(b);
  if (at > 0) std::memcpy(to, from, static_cast<size_t>(at));
  if (old_length - at - remove > 0)
    std::memcpy(to + at + insert, from + at + remove, static_cast<size_t>(old_length - at - remove));
  // Entry texts are copied in without their NUL and rely on these zeros for both terminator and
  // padding.
  if (insert > 0) std::memset(to + at, 0, static_cast<size_t>(insert));
  passwd_free(b);
  b->data = std::move(fresh);
  b->length = static_cast<uint32_t>(new_length);
  return {};
}

uint32_t rec_word(const PasswordBlock* b, long rec, long off) { return get_le32(area(b) + rec + off); }

bool list_has(const PasswordBlock* b, const RecordWalk& w, uint32_t id) {
  // The list starts after the type, length, subject and rights words; a record of 16 bytes has an
  // empty list.
  for (long o = 16; o + 4 <= w.rec_length; o += 4)
    if (rec_word(b, w.rec, o) == id) return true;
  return false;
}

Err make_names_record(PasswordBlock* b) {
  // The record goes in front of all others, so its offset is 0 and existing records move up by 16.
  QB_TRY(splice(b, 0, 0, kNamesHeader));
  uint8_t* p = area(b);
  put_le32(p, kPwRecNames);
  put_le32(p + 4, kNamesHeader);
  uint32_t groups = 0xC0000010u, users = kPwFirstUser;
  if (b->server) {
    // A value from the clock keeps two stations' server groupings apart.
    const auto r = static_cast<uint32_t>((clock_now_unix_ns() / 1000000) & 0x0FFFFFFF);
    // The two bases keep group and user numbers in separate ranges: a clock value of 0x123 gives
    // 0xE0000133 for groups and 0xA0000123 for users.
    groups = r + 0xE0000010u;
    users = r + 0xA0000000u;
  }
  put_le32(p + 8, groups);
  put_le32(p + 12, users);
  b->modified = 1;
  return {};
}

}  // namespace

// --- The area --------------------------------------------------------------------

void passwd_wipe(void* p, size_t n) {
  // Volatile writes are kept even when the memory is freed right after, where an ordinary clearing
  // loop could be dropped as having no effect.
  volatile auto* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

bool passwd_text_equal(const char* a, const char* b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  for (;; ++pa, ++pb) {
    if (fold(*pa) != fold(*pb)) return false;
    if (!*pa) return true;
  }
}

// Checks the whole structure before a block is taken over. Record types it does not know pass if
// their length is sound, and an area of length 0 is valid even without data.
Err passwd_check(const uint8_t* data, long length) {
  if (length == 0) return {};
  if (!data || length < 0 || (length & 3)) return err_make(1, "BadFile");
  long at = 0;
  bool names_seen = false;
  while (at < length) {
    if (at + kHeader > length) return err_make(1, "BadFile");
    const uint32_t type = get_le32(data + at);
    const uint32_t n = get_le32(data + at + 4);
    if (n < kHeader || (n & 3) || n > static_cast<uint64_t>(length - at)) return err_make(1, "BadFile");
    const long end = at + static_cast<long>(n);
    // The subject and rights words at bytes 8 and 12 must be present.
    if ((type == kPwRecHidden || type == kPwRecReadOnly) && n < 16) return err_make(1, "BadFile");
    // Lookups read just the first names record, so the entries of later ones are not examined.
    if (type == kPwRecNames && !names_seen) {
      if (n < kNamesHeader) return err_make(1, "BadFile");
      for (long e = at + kNamesHeader; e < end;) {
        const long size = entry_size(data, e, end);
        if (!size) return err_make(1, "BadFile");
        e += size;
      }
      names_seen = true;
    }
    at = end;
  }
  return {};
}

Err passwd_load(PasswordBlock* block, const uint8_t* data, long length) {
  // A refused area leaves the block's present contents in place and only marks it damaged.
  if (Err e = passwd_check(data, length)) {
    block->damaged = true;
    return e;
  }
  FlexAnchor fresh;
  if (length > 0) {
    QB_TRY(flex_alloc(length, &fresh));
    std::memcpy(fresh.bytes(), data, static_cast<size_t>(length));
  }
  // The copy is complete before the old area goes, so a failed allocation changes nothing.
  passwd_free(block);
  block->data = std::move(fresh);
  block->length = static_cast<uint32_t>(length);
  block->modified = 0;
  block->damaged = false;
  return {};
}

void passwd_free(PasswordBlock* block) {
  // Wipes the full size of the allocation, not the block's length. The modified flag and edit
  // counts are left alone.
  if (!block->data.empty()) passwd_wipe(block->data.bytes(), static_cast<size_t>(flex_size(&block->data)));
  flex_free(&block->data).ignore();
  block->length = 0;
}

bool passwd_same(const PasswordBlock* a, const PasswordBlock* b) {
  // No second block counts as no difference. Otherwise just the stored bytes decide; flags and
  // edit counts do not matter.
  if (!b) return true;
  const long la = a->data.empty() ? 0 : a->length, lb = b->data.empty() ? 0 : b->length;
  return la == lb && (la == 0 || std::memcmp(area(a), area(b), static_cast<size_t>(la)) == 0);
}

Err passwd_copy(PasswordBlock* to, const PasswordBlock* from) {
  if (to == from) return {};
  const long n = from->data.empty() ? 0 : from->length;
  FlexAnchor fresh;
  if (n > 0) {
    QB_TRY(flex_alloc(n, &fresh));
    std::memcpy(fresh.bytes(), area(from), static_cast<size_t>(n));
  }
  passwd_free(to);
  to->data = std::move(fresh);
  to->length = static_cast<uint32_t>(n);
  // The modified flag travels with the contents; the server and damaged flags and the edit counts
  // of the target stay its own.
  to->modified = from->modified;
  return {};
}

// --- Entries ---------------------------------------------------------------------

bool passwd_next_entry(const PasswordBlock* block, PasswdIter* it) {
  // A zeroed iterator means a fresh start, which is unambiguous because the first entry lies at
  // offset 16 or later. The end is set even when the record holds no entries, and passwd_set_entry
  // uses it as the place to append.
  if (it->entry == 0 && it->next == 0) {
    long n = 0;
    const long rec = names_record(block, &n);
    if (rec < 0) return false;
    it->next = rec + kNamesHeader;
    it->end = rec + n;
  }
  const long size = entry_size(area(block), it->next, it->end);
  if (!size) return false;
  it->entry = it->next;
  it->next += size;
  it->id = get_le32(area(block) + it->entry);
  // Points into the area, so it is valid only until the block next changes size or is freed.
  it->text = reinterpret_cast<const char*>(area(block) + it->entry + 4);
  return true;
}

Err passwd_new_id(PasswordBlock* block, bool group, uint32_t* id_out) {
  long n = 0;
  long rec = names_record(block, &n);
  if (rec < 0) {
    QB_TRY(make_names_record(block));
    rec = 0;
  }
  uint8_t* word = area(block) + rec + (group ? 8 : 12);
  *id_out = get_le32(word);
  // The counter moves on at once and removal does not set it back, so a removed entry's number is
  // not handed out again by the next call.
  put_le32(word, *id_out + 1);
  block->modified = 1;
  return {};
}

const char* passwd_find_name(const PasswordBlock* block, bool group, const char* name, uint32_t* id_out) {
  PasswdIter it;
  while (passwd_next_entry(block, &it)) {
    // Entries that are neither group nor user are passed over in both searches.
    if (passwd_is_group(it.id) != group || (!group && !passwd_is_user(it.id))) continue;
    // The whole text is compared without regard to case, a user's TAB and password included.
    if (passwd_text_equal(it.text, name)) {
      if (id_out) *id_out = it.id;
      return it.text;
    }
  }
  return nullptr;
}

// Returns the first user in entry order whose password and rights fit. Without a password given,
// any user passes that test; with wanted 0, any rights do.
uint32_t passwd_find_password(const PasswordBlock* block, const char* password, uint32_t wanted) {
  PasswdIter it;
  bool any_user = false;
  while (passwd_next_entry(block, &it)) {
    if (!passwd_is_user(it.id)) continue;
    any_user = true;
    // A mark (a password its server keeps) matches nothing typed here.
    const char* own = password_of(it.text);
    if (password && (own[0] == '\x01' || !passwd_text_equal(own, password))) continue;
    if (wanted == 0 || (passwd_get_rights(block, it.id, 0, block) & wanted)) return it.id;
  }
  // A block with no users at all gives subject 1, which passwd_get_rights grants all rights; 0,
  // for no match, has none.
  return any_user ? 0 : 1;
}

// Gives the offset of the text, with the number word 4 bytes before it, or -1 when the number has
// no entry.
long passwd_entry_offset(const PasswordBlock* block, uint32_t id) {
  PasswdIter it;
  while (passwd_next_entry(block, &it))
    if (it.id == id) return it.entry + 4;
  return -1;
}

const char* passwd_entry_text(const PasswordBlock* block, uint32_t id, char* buffer, size_t length) {
  if (length == 0) return nullptr;
  const long at = passwd_entry_offset(block, id);
  // An unknown number reads as an empty text; a text too long for the buffer is cut to fit with
  // its NUL.
  const char* text = at >= 0 ? reinterpret_cast<const char*>(area(block) + at) : "";
  const size_t n = std::min(std::strlen(text), length - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

// Adds, replaces or, with no text, removes an entry. The text must not point into this block,
// because the old entry is wiped and the area replaced before the text is copied.
Err passwd_set_entry(PasswordBlock* block, uint32_t id, const char* text) {
  long rec_length = 0;
  long rec = names_record(block, &rec_length);
  if (rec < 0 && !text) return {};
  if (rec < 0) {
    QB_TRY(make_names_record(block));
    rec = names_record(block, &rec_length);
  }
  PasswdIter it;
  long entry = -1, size = 0;
  while (passwd_next_entry(block, &it))
    if (it.id == id) {
      entry = it.entry;
      size = it.next - it.entry;
      break;
    }
  if (!text && entry < 0) return {};
  const long want = text ? padded(std::strlen(text)) : 0;
  // A known entry is replaced where it stands, so the order of entries is kept; a new one goes to
  // the end of the names record.
  const long at = entry >= 0 ? entry : it.end > 0 ? it.end : rec + rec_length;
  // The limit covers the number word and padding, and is tested before the old entry is wiped.
  if (text && want > 0x10000) return err_make(1, "PassLong");
  // Old bytes are wiped before the area shrinks: they may be a password.
  if (entry >= 0) passwd_wipe(area(block) + entry, static_cast<size_t>(size));
  QB_TRY(splice(block, at, entry >= 0 ? size : 0, want));
  if (text) {
    put_le32(area(block) + at, id);
    std::memcpy(area(block) + at + 4, text, std::strlen(text));
  }
  // The names record starts before the splice, so its offset still holds. Changing "Ann" (8 bytes)
  // to "Ann", TAB, "pw" (12 bytes) takes a record of 24 bytes to 28.
  put_le32(area(block) + rec + 4, static_cast<uint32_t>(rec_length - size + want));
  block->modified = 1;
  return {};
}

int passwd_count(const PasswordBlock* block, int classes) {
  int n = 0;
  PasswdIter it;
  while (passwd_next_entry(block, &it))
    if (((classes & 1) && passwd_is_group(it.id)) || ((classes & 2) && passwd_is_user(it.id))) ++n;
  return n;
}

// Finds which entry to go to from a given one: the next of its class, or the one before it when it
// is last. Of three groups, the second leads to the third and the third back to the second. A lone
// entry gives 0, and an unknown number gives the last of the class.
uint32_t passwd_next_of_class(const PasswordBlock* block, uint32_t id) {
  const bool group = passwd_is_group(id);
  PasswdIter it;
  uint32_t before = 0;
  bool passed = false;
  while (passwd_next_entry(block, &it)) {
    if (passwd_is_group(it.id) != group || (!group && !passwd_is_user(it.id))) continue;
    if (it.id == id) {
      passed = true;
    } else if (passed) {
      return it.id;
    } else {
      before = it.id;
    }
  }
  return before;
}

void passwd_user_name(const PasswordBlock* block, const PasswordBlock* second, uint32_t id, char* buffer,
                      size_t length) {
  if (length == 0) return;
  // A server's number is looked up in the second block alone when there is one, with no fall back
  // to the first.
  const PasswordBlock* b = second && passwd_is_server_id(id) ? second : block;
  const long at = passwd_entry_offset(b, id);
  size_t n = 0;
  if (at >= 0) {
    const auto* text = area(b) + at;
    // Stopping at the first control character ends the name at the TAB, so the password is never
    // copied out.
    while (n + 1 < length && text[n] >= 32) {
      buffer[n] = static_cast<char>(text[n]);
      ++n;
    }
  }
  buffer[n] = '\0';
}

// --- Rights ----------------------------------------------------------------------

Err passwd_set_rights(PasswordBlock* block, uint32_t subject, uint32_t rights, uint32_t list_id, int kind) {
  // Such numbers are not listed under Public: passwd_get_rights already gives 0 for Public and a
  // local user, which counts as membership.
  if (subject == kPwPublic && list_id >= kPwFirstUser) return {};
  block->modified = 1;
  // Any other kind gives type 0, which takes the object off both sorts of list and adds nothing.
  const uint32_t type = kind == 0 ? kPwRecHidden : kind == 2 ? kPwRecReadOnly : 0;
  bool handled = false, listed = false;
  long target = -1;
  // Removing a list entry moves the records behind it: walk again after each.
  for (bool again = true; again;) {
    again = false;
    RecordWalk w = walk(block);
    while (w.next()) {
      if ((w.type != kPwRecHidden && w.type != kPwRecReadOnly) || w.rec_length < 16 ||
          rec_word(block, w.rec, 8) != subject)
        continue;
      // Without an object the call sets the subject's own rights, in every record it has, so that
      // they agree.
      if (!list_id) {
        put_le32(area(block) + w.rec + 12, rights);
        handled = true;
        continue;
      }
      // With an object, an existing record of the wanted type keeps its rights word; the rights
      // argument is used only for a new record.
      if (w.type == type) {
        handled = true;
        target = w.rec;
        if (list_has(block, w, list_id)) listed = true;
        continue;
      }
      // The object is taken off lists of the other type, so it ends up on one sort of list at
      // most.
      for (long o = 16; o + 4 <= w.rec_length; o += 4) {
        if (rec_word(block, w.rec, o) != list_id) continue;
        // Kept for the length word to be rewritten after the splice. A record losing its last
        // object shrinks from 20 bytes to 16 and stays, since it still carries the subject's
        // rights.
        const long rec = w.rec, n = w.rec_length;
        QB_TRY(splice(block, rec + o, 4, 0));
        put_le32(area(block) + rec + 4, static_cast<uint32_t>(n - 4));
        again = true;
        break;
      }
      if (again) break;
    }
    // Offsets and findings from before the splice no longer hold, so the new walk starts with
    // none.
    if (again) {
      handled = false;
      listed = false;
      target = -1;
    }
  }
  if (list_id && target >= 0 && !listed) {
    const long n = rec_word(block, target, 4);
    QB_TRY(splice(block, target + n, 0, 4));
    put_le32(area(block) + target + n, list_id);
    put_le32(area(block) + target + 4, static_cast<uint32_t>(n + 4));
  }
  // The new record goes last, and passwd_get_rights takes the last matching rights word, so this
  // one becomes the subject's own rights.
  if (!handled && type) {
    const long at = block->data.empty() ? 0 : block->length;
    const long n = list_id ? 20 : 16;
    QB_TRY(splice(block, at, 0, n));
    uint8_t* p = area(block) + at;
    put_le32(p, type);
    put_le32(p + 4, static_cast<uint32_t>(n));
    put_le32(p + 8, subject);
    put_le32(p + 12, rights);
    if (list_id) put_le32(p + 16, list_id);
  }
  return {};
}

// For a group, object 0 asks for its own rights word, and any other object asks how the lists
// limit it: hidden gives 0, read-only 2, unlisted all rights. For a user, the rights of the groups
// that hold it are combined, with block supplying the rights and second the groups and their
// members.
uint32_t passwd_get_rights(const PasswordBlock* block, uint32_t subject, uint32_t object,
                           const PasswordBlock* second) {
  if (subject == 0) return 0;
  // Subjects 1 and 2 have no entry to look up; 1 is what passwd_find_password returns for a block
  // without users.
  if (subject == 1 || subject == 2) return kPwAllRights;
  if (passwd_is_group(subject)) {
    uint32_t v = kPwAllRights;
    if (subject == kPwPublic && object >= kPwFirstUser && !passwd_is_server_id(object)) v = 0;
    if (v == 0) return 0;
    // A server group has no rights of its own until a record in this block grants them.
    if (passwd_is_server_id(subject) && !object) v = 0;
    RecordWalk w = walk(block);
    while (w.next()) {
      if ((w.type != kPwRecHidden && w.type != kPwRecReadOnly) || w.rec_length < 16 ||
          rec_word(block, w.rec, 8) != subject)
        continue;
      if (object) {
        if (list_has(block, w, object)) v = w.type == kPwRecHidden ? 0 : 2;
      } else {
        v = rec_word(block, w.rec, 12);
      }
    }
    return v;
  }
  uint32_t v = 0;
  // Without the block that names the groups, a user has no rights.
  if (!second) return v;
  PasswdIter it;
  while (!(v & kPwFull) && passwd_next_entry(second, &it)) {
    if (!passwd_is_group(it.id)) continue;
    // A group that can neither browse nor has full rights adds nothing, not even for objects
    // missing from its lists, which would otherwise count as all rights.
    if (!(passwd_get_rights(block, it.id, 0, nullptr) & (kPwFull | kPwBrowse))) continue;
    // A result of 0 means the user is on the group's hidden list, or is a local user asked of
    // Public; both are membership.
    if (passwd_get_rights(second, it.id, subject, nullptr) != 0) continue;
    v |= passwd_get_rights(block, it.id, object, nullptr);
  }
  return v;
}

// With kind 0 and a user as member, this puts the user in the group, because the hidden list
// doubles as the member list.
Err passwd_ensure_group(PasswordBlock* block, const char* name, uint32_t rights, uint32_t member, int kind) {
  uint32_t group = 0;
  QB_TRY(passwd_find_or_add(block, true, rights, name, &group, true, false, false));
  return passwd_set_rights(block, group, rights, member, kind);
}

Err passwd_find_or_add(PasswordBlock* block, bool group, uint32_t rights, const char* name, uint32_t* id_out,
                       bool create, bool rename, bool split) {
  uint32_t id = 0;
  if (passwd_find_name(block, group, name, &id)) {
    // The found text already matches apart from case, so renaming only takes over the new
    // capitals.
    if (create && rename) QB_TRY(passwd_set_entry(block, id, name));
    *id_out = id;
    return {};
  }
  if (!create) return err_make(1, "BadPass6", name);
  QB_TRY(passwd_new_id(block, group, &id));
  QB_TRY(passwd_set_entry(block, id, name));
  // A user "Sales.Ann" is entered under that full name and made a member of group "Sales", which
  // is created if needed. Only the first dot counts, and the inner call does not split again.
  const char* dot = split && !group ? std::strchr(name, '.') : nullptr;
  if (dot) {
    char prefix[256];
    const size_t n = std::min(static_cast<size_t>(dot - name), sizeof prefix - 1);
    std::memcpy(prefix, name, n);
    prefix[n] = '\0';
    uint32_t g = 0;
    QB_TRY(passwd_find_or_add(block, true, rights, prefix, &g, true, true, false));
    QB_TRY(passwd_set_rights(block, g, rights, id, 0));
  } else {
    QB_TRY(passwd_set_rights(block, id, rights, 0, 0));
  }
  *id_out = id;
  return {};
}

uint32_t passwd_field_flags(const PasswordBlock* block, const PasswordBlock* second, uint32_t id,
                            uint32_t field_id) {
  // Full rights are tested first, as they include the lesser flag: 0x3000000 contains 0x1000000.
  const uint32_t r = passwd_get_rights(block, id, field_id, second);
  if (r & kPwFull) return 0x3000000;
  if (r & kPwBrowse) return 0x1000000;
  return 0;
}

// Sets up a block's first names: an owner group with all rights, Public with none, and an owner
// user who is a member of the owner group.
Err passwd_first_user(PasswordBlock* block, const char* typed, uint32_t* user_out) {
  char owner_group[64], owner_user[64];
  msgs_lookup_into("OwnerG", owner_group, sizeof owner_group);
  msgs_lookup_into("OwnerU", owner_user, sizeof owner_user);
  uint32_t group = 0, user = 0;
  QB_TRY(passwd_new_id(block, true, &group));
  QB_TRY(passwd_set_entry(block, group, owner_group));
  QB_TRY(passwd_set_entry(block, kPwPublic, "Public"));
  QB_TRY(passwd_set_rights(block, kPwPublic, 0, 0, 0));
  QB_TRY(passwd_new_id(block, false, &user));
  // The one new hidden record does two jobs: its rights word gives the group all rights and its
  // list makes the user a member.
  QB_TRY(passwd_set_rights(block, group, kPwAllRights, user, 0));
  const char* tab = typed ? std::strchr(typed, '\t') : nullptr;
  // Text before a TAB is ignored, as the owner's name comes from the messages; text without a TAB
  // is the password as a whole.
  const char* password = tab ? tab + 1 : typed ? typed : "";
  const size_t name_length = std::strlen(owner_user), password_length = std::strlen(password);
  if (name_length + 1 + password_length + 1 > 256) return err_make(1, "PassLong");
  char entry[256];
  std::memcpy(entry, owner_user, name_length);
  size_t n = name_length;
  if (password_length) {
    entry[n++] = '\t';
    std::memcpy(entry + n, password, password_length);
    n += password_length;
  }
  entry[n] = '\0';
  Err e = passwd_set_entry(block, user, entry);
  // The clear password is wiped from the stack before the result is looked at, so an error return
  // leaves none behind either.
  passwd_wipe(entry, sizeof entry);
  QB_TRY(e);
  *user_out = user;
  return {};
}

// --- Changing a password -----------------------------------------------------------

Err passwd_check_old(uint32_t user, const char* entry, const char* typed, const PasswdCheck& check) {
  const char* current = password_of(entry);
  // With no password set, whatever was typed as the old one is accepted.
  if (!*current) return {};
  if (current[0] != '\x01') return passwd_text_equal(typed, current) ? Err() : err_make(1, "BadPass1");
  // Only the server knows the password a mark stands for.
  if (!check || !passwd_is_user(user)) return err_make(1, "BadPass1");
  PasswdProof proof;
  Err e = check(typed, 0, user, &proof);
  // The password must be this user's own: one that proves some other user is refused like a wrong
  // one.
  if (!e) return proof.user == user ? Err() : err_make(1, "BadPass1");
  // A wrong password gets the same message as a local mismatch; other errors, such as a failed
  // call, are passed on as they are.
  if (e.is(ErrKind::kWrongPassword)) return err_make(1, "BadPass1");
  return e;
}

// Rewrites the entry in the caller's buffer; storing it in a block is a separate step. Every
// refusal comes before the first write, so on an error the entry is unchanged.
Err passwd_change(const PasswdChange& c) {
  QB_TRY(passwd_check_old(c.user, c.entry, c.old_password, c.check));
  if (!passwd_text_equal(c.new_password, c.confirmation)) return err_make(1, "BadPass3");
  const char* tab = std::strchr(c.entry, '\t');
  const size_t name_length = tab ? static_cast<size_t>(tab - c.entry) : std::strlen(c.entry);
  const size_t new_length = std::strlen(c.new_password);
  // Counts the TAB and the NUL: "Ann" with a password of 6 letters needs 11 bytes.
  if (name_length + 1 + new_length + 1 > c.size) return err_make(1, "PassLong");
  // The old password goes first, so that no trace of it stays in the buffer.
  const size_t old_length = std::strlen(c.entry);
  // The range starts at the TAB and is empty for an entry without one.
  passwd_wipe(c.entry + name_length, old_length - name_length);
  c.entry[name_length] = '\t';
  std::memcpy(c.entry + name_length + 1, c.new_password, new_length);
  c.entry[name_length + 1 + new_length] = '\0';
  return {};
}

// --- Password-editing counts ---------------------------------------------------------

Err passwd_lock_take(PasswordBlock* block, int kind, char letter) {
  if (kind != 1 && kind != 2) return {};
  // Shared edits exclude only an exclusive one, while an exclusive edit needs both counts at zero.
  // A refusal names the asker's letter and kind, as "PlckF1" for letter F and kind 1.
  if (block->exclusive_edits > 0 || (kind == 2 && block->shared_edits > 0)) {
    char token[16];
    std::snprintf(token, sizeof token, "Plck%c%d", letter, kind);
    return err_make(1, token);
  }
  ++(kind == 1 ? block->shared_edits : block->exclusive_edits);
  return {};
}

void passwd_lock_release(PasswordBlock* block, int kind) {
  if (kind <= 0) return;
  uint32_t& count = kind == 1 ? block->shared_edits : block->exclusive_edits;
  // A release without a matching take stops at zero rather than wrapping the unsigned count, which
  // would block later takes.
  if (kind <= 2 && count > 0) --count;
}

Err passwd_records_refused(uint32_t rights, uint32_t right) {
  if (rights & kPwFull) return {};
  // Browsing is required before any single right counts, so add rights alone are still refused
  // with "BadAccess".
  if (!(rights & kPwBrowse)) return err_make(1, "BadAccess");
  if (rights & right) return {};
  switch (right) {
    case kPwAdd: return err_make(1, "BadMrg2");
    case kPwUpdate: return err_make(1, "SvrUpdate");
    case kPwDelete: return err_make(1, "SvrDelete");
    default: return err_make(1, "BadAccess");
  }
}
