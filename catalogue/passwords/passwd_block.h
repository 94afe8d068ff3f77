// A database's users, groups, passwords and rights: the password block.
//
// The block is a byte area of word-aligned tagged records, stored exactly as
// it is in the database's password row:
//   record: u32 type, u32 length (header included, a multiple of 4), body
//   0x4000 names (only the first counts): u32 next group id, u32 next user id,
//          then entries {u32 id, text NUL-terminated, zero-padded to a word}
//   0x4001 / 0x4002 rights: u32 subject, u32 rights mask, u32 list ids...
//          (0x4001 lists a group's members, or objects hidden from it;
//           0x4002 lists objects that are read-only for it)
// A user's text is its name, optionally a TAB and its password (plain text:
// the file holding a block is scrambled, which hides it from a casual look
// but is no encryption).  Users are 0x80000000 to 0xBFFFFFFF, groups from
// 0xC0000000 ("Public", everybody's group); ids of the server groupings carry
// bit 29.  Ids 1 and 2 always have every right.
//
// Every walk checks each length word against the area, so a damaged block
// never reads outside it; passwd_check tells a damaged block from a sound one
// ("BadFile").  Bytes that leave the area (removed entries, freed copies) are
// wiped first, since they may hold a password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "host/base/flex.h"

inline constexpr uint32_t kPwRecNames = 0x4000;
inline constexpr uint32_t kPwRecHidden = 0x4001;    // list kind 0
inline constexpr uint32_t kPwRecReadOnly = 0x4002;  // list kind 2

inline constexpr uint32_t kPwPublic = 0xC0000000u;
inline constexpr uint32_t kPwFirstUser = 0x80000000u;
inline constexpr uint32_t kPwServerBit = 0x20000000u;

// Rights mask bits.
enum : uint32_t {
  kPwFull = 0x1,
  kPwBrowse = 0x2,
  kPwAdd = 0x4,
  kPwUpdate = 0x8,
  kPwDelete = 0x10,
  kPwSearch = 0x20,
  kPwSort = 0x40,
  kPwEditLayouts = 0x80,
  kPwSaveGraph = 0x100,
  kPwPrint = 0x200,
  kPwSetPassword = 0x400,
  kPwLayoutsChange = 0x40000000,
  kPwAllRights = 0x400007FF,
  kPwReadOnlyRights = 0x7E2,
};

struct PasswordBlock {
  PasswordBlock() = default;
  PasswordBlock(const PasswordBlock&) = delete;
  PasswordBlock& operator=(const PasswordBlock&) = delete;

  FlexAnchor data;           // the byte area
  uint32_t length = 0;       // bytes in use
  uint32_t modified = 0;     // 1 after any change; 0 when it equals what is stored
  uint32_t shared_edits = 0;     // holders of the kind-1 password lock
  uint32_t exclusive_edits = 0;  // holders of the kind-2 password lock
  bool server = false;       // the server groupings: new ids come from the clock, with bit 29
  bool damaged = false;      // the stored bytes failed the check: nobody may log in
};

inline bool passwd_is_group(uint32_t id) { return id >= kPwPublic; }
inline bool passwd_is_user(uint32_t id) { return id >= kPwFirstUser && id < kPwPublic; }
inline uint32_t passwd_is_server_id(uint32_t id) { return (id >> 29) & 1; }

// --- The area --------------------------------------------------------------------

// Ok when the bytes are a sound block: every record at least 8 bytes, a
// multiple of 4 and inside the area, the first names record's entries
// whole and their texts terminated inside it, rights records at least 16
// bytes.  Otherwise "BadFile" (never "no users": a damaged block must not
// open the file to everybody).
Err passwd_check(const uint8_t* data, long length);
// Checks and copies stored bytes into the block (modified 0); damaged bytes
// leave the block as it was but marked damaged.
Err passwd_load(PasswordBlock* block, const uint8_t* data, long length);
// Wipes and frees the area (the lock counts stay).
void passwd_free(PasswordBlock* block);
// Byte comparison (a null second block counts as the same); whole copy of
// the area, its length and the modified word.
bool passwd_same(const PasswordBlock* a, const PasswordBlock* b);
Err passwd_copy(PasswordBlock* to, const PasswordBlock* from);

// --- Entries ---------------------------------------------------------------------

struct PasswdIter {
  long entry = 0;  // offset of the current entry (its id word), or 0 before the first
  long next = 0;   // offset of the next entry
  long end = 0;    // end of the names record
  uint32_t id = 0;
  const char* text = nullptr;  // the entry's text (valid until the block changes)
};
// Steps through the entries of the first names record.
bool passwd_next_entry(const PasswordBlock* block, PasswdIter* it);
Err passwd_new_id(PasswordBlock* block, bool group, uint32_t* id_out);
// First entry of that class whose whole text equals the name without case.
const char* passwd_find_name(const PasswordBlock* block, bool group, const char* name, uint32_t* id_out);
// First user whose password equals `password` (without case; null matches
// every user) and whose rights hold one of `wanted` (0: any); 0 when none,
// 1 when the block has no user at all.  A mark (catalogue/passwords/passwd_marks.h)
// equals no password.
uint32_t passwd_find_password(const PasswordBlock* block, const char* password, uint32_t wanted);
long passwd_entry_offset(const PasswordBlock* block, uint32_t id);
// Copies the entry's text (at most length - 1 bytes, terminated); an
// unknown id gives "".  Null when length is 0.
const char* passwd_entry_text(const PasswordBlock* block, uint32_t id, char* buffer, size_t length);
// Replaces, adds (text given, id unknown) or removes (null) an entry.
Err passwd_set_entry(PasswordBlock* block, uint32_t id, const char* text);
// classes: 1 groups, 2 users, 3 both.
int passwd_count(const PasswordBlock* block, int classes);
uint32_t passwd_next_of_class(const PasswordBlock* block, uint32_t id);
// The id's name (its text up to the first control character) into buffer
// ("" for an unknown id); a bit-29 id is looked up in `second` when given.
void passwd_user_name(const PasswordBlock* block, const PasswordBlock* second, uint32_t id, char* buffer,
                      size_t length);

// --- Rights ----------------------------------------------------------------------

// kind 0: listed in a 0x4001 record, 2: in a 0x4002 record, 1: in neither.
Err passwd_set_rights(PasswordBlock* block, uint32_t subject, uint32_t rights, uint32_t list_id, int kind);
uint32_t passwd_get_rights(const PasswordBlock* block, uint32_t subject, uint32_t object,
                           const PasswordBlock* second);
Err passwd_ensure_group(PasswordBlock* block, const char* name, uint32_t rights, uint32_t member, int kind);
Err passwd_find_or_add(PasswordBlock* block, bool group, uint32_t rights, const char* name, uint32_t* id_out,
                       bool create, bool rename, bool split);
// 0x3000000 when the id's rights for the field hold bit 0, 0x1000000 when
// they hold bit 1, else 0.
uint32_t passwd_field_flags(const PasswordBlock* block, const PasswordBlock* second, uint32_t id,
                            uint32_t field_id);
// The first entries of a block without users: group "Owner" with every
// right, "Public" with none, and user "Owner" with the password typed (the
// part after a TAB when the text holds one).  *user_out is the owner.
Err passwd_first_user(PasswordBlock* block, const char* typed, uint32_t* user_out);

// --- Changing a password -----------------------------------------------------------

// A typed password checked by the station that keeps a served database's
// passwords (its block here holds marks, catalogue/passwords/passwd_marks.h): with
// `for_user` 0, the first user whose password it is and whose rights hold
// one of `wanted` (0: any), else that user's password alone.  Ok fills the
// proof; a password nobody has is "BadPass" (for_user: "BadPass1"), one
// without the wanted full access "BadPass5"; any other error is the link's.
struct PasswdProof {
  uint32_t user = 0;
  uint32_t rights = 0;
};
using PasswdCheck = std::function<Err(const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof)>;

// Ok when `typed` is the password of the user whose entry text is `entry`
// (anything is, for a user without one); else "BadPass1".  A mark is
// checked through `check` (without one it matches nothing).
Err passwd_check_old(uint32_t user, const char* entry, const char* typed, const PasswdCheck& check);

struct PasswdChange {
  const char* old_password = "";
  const char* new_password = "";
  const char* confirmation = "";
  char* entry = nullptr;  // the user's entry text: name, optionally TAB and password
  size_t size = 0;        // the entry buffer's size
  uint32_t user = 0;      // whose entry it is (for a check through the server)
  PasswdCheck check;      // checks a marked old password (may be empty)
};
// "BadPass1" when the user has a password and `old_password` is not it;
// "BadPass3" when new and confirmation differ; "PassLong" when the name, a
// TAB and the new password would not fit the buffer (a cut password would
// lock its user out).  The entry is unchanged on every error.
Err passwd_change(const PasswdChange& change);

// --- Password-editing counts ---------------------------------------------------------

// Kind 1 is refused while an exclusive edit is held, kind 2 while any is;
// the refusal's token is "Plck%c%d" of the letter ('F' file, 'S' server).
Err passwd_lock_take(PasswordBlock* block, int kind, char letter);
void passwd_lock_release(PasswordBlock* block, int kind);

// Case-blind comparison of two passwords (Latin-1 letters).
bool passwd_text_equal(const char* a, const char* b);
// Overwrites n bytes so that the compiler cannot drop the stores.
void passwd_wipe(void* p, size_t n);

// --- Rights to records --------------------------------------------------------------

// Success when `rights` (a log-in's, full access standing for every right)
// hold `right` (kPwAdd, kPwUpdate or kPwDelete) on the records of a
// database; else the refusal a person meets: "BadAccess" without Browse,
// "BadMrg2" (adding), "SvrUpdate" (changing), "SvrDelete" (deleting).
Err passwd_records_refused(uint32_t rights, uint32_t right);
