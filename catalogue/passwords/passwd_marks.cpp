/*
 * Swaps passwords for marks in a block on its way to a client, and marks for stored passwords in a
 * block that comes back. Both directions check the bytes first and then run marks_rebuild, which
 * copies the records and passes each user entry through a callback that may replace its text. The
 * rebuild has no bounds checks of its own and relies on that earlier check. Temporary texts and
 * refused output are wiped, since they may hold passwords.
 */
#include "catalogue/passwords/passwd_marks.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/base/bytes.h"

namespace {

// The names record's header: type, length, next group id, next user id.
constexpr long kNamesRecordHeader = 16;

bool mark_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void marks_append_word(std::vector<uint8_t>* out, uint32_t word) {
  const size_t at = out->size();
  out->resize(at + 4);
  put_le32(out->data() + at, word);
}

// Appends an entry {id, text, NUL, zero padding to a word}.
void marks_append_entry(std::vector<uint8_t>* out, uint32_t id, const std::string& text) {
  marks_append_word(out, id);
  out->insert(out->end(), text.begin(), text.end());
  // Room for the text and its NUL, rounded up to a word: "Ann" takes 4 bytes with one zero, "Anna"
  // takes 8 with four.
  const size_t padded = (text.size() + 1 + 3) & ~size_t{3};
  out->insert(out->end(), padded - text.size(), 0);
}

// The new text of a user's entry, or an error that refuses the block.
using MarksEntryRewrite = std::function<Err(uint32_t id, const char* text, std::string* out)>;

// Copies the sound block `data` into *out with the first names record
// rebuilt through `rewrite` and later names records left out.
Err marks_rebuild(const uint8_t* data, long length, const MarksEntryRewrite& rewrite, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(static_cast<size_t>(length) + 64);
  bool names_done = false;
  std::string text;
  for (long at = 0; at < length;) {
    const uint32_t type = get_le32(data + at);
    const long n = static_cast<long>(get_le32(data + at + 4));
    if (type != kPwRecNames) {
      out->insert(out->end(), data + at, data + at + n);
    } else if (!names_done && n >= kNamesRecordHeader) {
      names_done = true;
      const size_t start = out->size();
      marks_append_word(out, kPwRecNames);
      marks_append_word(out, 0);  // the length, set below
      marks_append_word(out, get_le32(data + at + 8));
      marks_append_word(out, get_le32(data + at + 12));
      for (long e = at + kNamesRecordHeader; e < at + n;) {
        const uint32_t id = get_le32(data + e);
        const char* entry = reinterpret_cast<const char*>(data + e + 4);
        const size_t entry_length = std::strlen(entry);  // terminated: the block was checked
        text.assign(entry, entry_length);
        // The text already holds the old entry, so a callback that returns without touching it
        // keeps the entry as it was. Group entries are copied unchanged.
        if (passwd_is_user(id)) QB_TRY(rewrite(id, entry, &text));
        marks_append_entry(out, id, text);
        passwd_wipe(text.data(), text.size());
        // The step uses the source text's length, not the rewritten one's. "Ann", a TAB and "pw"
        // fill 12 bytes with the id, while the same entry with a mark fills 20.
        e += static_cast<long>(4 + ((entry_length + 1 + 3) & ~size_t{3}));
      }
      // The length is known only now, because rewritten entries can grow or shrink.
      put_le32(out->data() + start + 4, static_cast<uint32_t>(out->size() - start));
    }
    at += n;
  }
  return {};
}

// The rebuild may stop halfway with restored passwords already in the output, so that is wiped
// before the error is returned.
Err marks_refuse(std::vector<uint8_t>* out) {
  passwd_wipe_bytes(out);
  return err_make(1, "SvrPwBad");
}

}  // namespace

bool passwd_mark_user(const char* password, uint32_t* id_out) {
  *id_out = 0;
  if (!passwd_is_mark(password) || std::strlen(password) != kPwMarkLength) return false;
  uint32_t id = 0;
  for (size_t i = 1; i < kPwMarkLength; ++i) {
    if (!mark_hex_digit(password[i])) return false;
    // Eight digits fill the 32 bits exactly, so nothing overflows: "80000002" gives 0x80000002.
    id = id * 16 + static_cast<uint32_t>(password[i] <= '9' ? password[i] - '0' : password[i] - 'A' + 10);
  }
  // Well-formed digits outside the user range, such as the group id C0000000, are no mark.
  if (!passwd_is_user(id)) return false;
  *id_out = id;
  return true;
}

bool passwd_has_marks(const PasswordBlock* block) {
  PasswdIter it;
  while (passwd_next_entry(block, &it)) {
    if (!passwd_is_user(it.id)) continue;
    const char* tab = std::strchr(it.text, '\t');
    if (tab && passwd_is_mark(tab + 1)) return true;
  }
  return false;
}

Err passwd_masked_copy(const uint8_t* data, long length, std::vector<uint8_t>* out) {
  out->clear();
  QB_TRY(passwd_check(data, length));
  return marks_rebuild(data, length,
                 [](uint32_t id, const char* entry, std::string* text) -> Err {
                   const char* tab = std::strchr(entry, '\t');
                   if (!tab || !tab[1]) return {};
                   char mark[kPwMarkLength + 1];
                   std::snprintf(mark, sizeof mark, "%c%08X", kPwMarkByte, id);
                   // The wipe comes first because assigning a shorter text could leave the end of
                   // the password in the string's buffer. The entry pointer stays valid, as it
                   // points into the source block.
                   passwd_wipe(text->data(), text->size());
                   text->assign(entry, static_cast<size_t>(tab - entry) + 1);
                   text->append(mark);
                   return {};
                 },
                 out);
}

Err passwd_restore_marks(const PasswordBlock* stored, const uint8_t* edited, long length,
                         std::vector<uint8_t>* out) {
  out->clear();
  QB_TRY(passwd_check(edited, length));
  Err e = marks_rebuild(edited, length,
                  [&](uint32_t, const char* entry, std::string* text) -> Err {
                    const char* tab = std::strchr(entry, '\t');
                    if (!tab || !passwd_is_mark(tab + 1)) return {};
                    uint32_t owner = 0;
                    // The owner comes from the mark and not from the entry being rebuilt, so a
                    // copied user receives the password of the user it was copied from.
                    const long at = passwd_mark_user(tab + 1, &owner) ? passwd_entry_offset(stored, owner) : -1;
                    if (at < 0) return err_make(1, "SvrPwBad");
                    const char* theirs =
                        std::strchr(reinterpret_cast<const char*>(stored->data.bytes()) + at, '\t');
                    // A mark of a user whose password the server does not
                    // keep stands for nothing: refused, not taken as blank.
                    if (!theirs || !theirs[1]) return err_make(1, "SvrPwBad");
                    // The name is taken from the edited entry, so a renamed user keeps the stored
                    // password.
                    text->assign(entry, static_cast<size_t>(tab - entry) + 1);
                    text->append(theirs + 1);
                    return {};
                  },
                  out);
  if (e) return marks_refuse(out);
  return {};
}

void passwd_wipe_bytes(std::vector<uint8_t>* bytes) {
  // Clearing a vector does not erase its bytes, so they are overwritten while the size is still
  // known.
  if (!bytes->empty()) passwd_wipe(bytes->data(), bytes->size());
  bytes->clear();
}
