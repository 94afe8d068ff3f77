// Marks in place of passwords: the block a server sends a client, and the
// passwords put back into the block a client gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_marks.h"
#include "host/base/bytes.h"
#include "storage/passwords/passwd_edit.h"
#include "passwd_support.h"

namespace QB_FILE_NS {

using passwd_support::bytes_of;
using passwd_support::text_of;

bool holds(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::string mark_of(uint32_t id) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "\x01%08X", id);
  return mark;
}

// The owner ("Secret1"), Ann ("annpass"), Bob without a password, a group
// Sales with Browse whose member is Ann.
struct Users {
  PasswordBlock b;
  uint32_t owner = 0, ann = 0, bob = 0, sales = 0;
  Users() {
    EXPECT_FALSE(passwd_first_user(&b, "Secret1", &owner));
    EXPECT_FALSE(passwd_new_id(&b, false, &ann));
    EXPECT_FALSE(passwd_set_entry(&b, ann, "Ann\tannpass"));
    EXPECT_FALSE(passwd_new_id(&b, false, &bob));
    EXPECT_FALSE(passwd_set_entry(&b, bob, "Bob"));
    EXPECT_FALSE(passwd_find_or_add(&b, true, kPwBrowse, "Sales", &sales, true, false, false));
    EXPECT_FALSE(passwd_set_rights(&b, sales, kPwBrowse, ann, 0));
  }
  ~Users() { passwd_free(&b); }
  std::vector<uint8_t> masked() const {
    std::vector<uint8_t> out;
    EXPECT_FALSE(passwd_masked_copy(reinterpret_cast<const uint8_t*>(b.data.bytes()), b.length, &out));
    return out;
  }
};

TEST(PasswordMarks, TheMaskedBlockHoldsNoPasswordAndTheSameUsersAndRights) {
  Users u;
  const std::vector<uint8_t> masked = u.masked();
  EXPECT_FALSE(holds(masked, "Secret1"));
  EXPECT_FALSE(holds(masked, "annpass"));
  ASSERT_FALSE(passwd_check(masked.data(), static_cast<long>(masked.size())));
  PasswordBlock m;
  ASSERT_FALSE(passwd_load(&m, masked.data(), static_cast<long>(masked.size())));
  EXPECT_EQ(text_of(m, u.owner), "Owner\t" + mark_of(u.owner));
  EXPECT_EQ(text_of(m, u.ann), "Ann\t" + mark_of(u.ann));
  EXPECT_EQ(text_of(m, u.bob), "Bob") << "a user without a password shows none";
  EXPECT_TRUE(passwd_has_marks(&m));
  EXPECT_FALSE(passwd_has_marks(&u.b));
  for (uint32_t id : {u.owner, u.ann, u.bob, u.sales})
    EXPECT_EQ(passwd_get_rights(&m, id, 0, &m), passwd_get_rights(&u.b, id, 0, &u.b)) << std::hex << id;
  // A mark is nobody's password, not even typed as it is; the blank
  // password still finds the user without one.
  EXPECT_EQ(passwd_find_password(&m, mark_of(u.ann).c_str(), 0), 0u);
  EXPECT_EQ(passwd_find_password(&m, "annpass", 0), 0u);
  EXPECT_EQ(passwd_find_password(&m, "", 0), u.bob);
  passwd_free(&m);
}

TEST(PasswordMarks, PaddingAndLaterNamesRecordsAreNotSent) {
  Users u;
  std::vector<uint8_t> stored = bytes_of(u.b);
  // Leftover bytes of an old password in an entry's padding ("Owner\tSecret1"
  // and its NUL take 14 bytes of 16), and a second names record (which
  // never counts) holding one.
  const std::string owner_text = "Owner\tSecret1";
  auto at = std::search(stored.begin(), stored.end(), owner_text.begin(), owner_text.end());
  ASSERT_NE(at, stored.end());
  at[owner_text.size() + 1] = 'Q';
  at[owner_text.size() + 2] = 'Z';
  std::vector<uint8_t> extra = {0, 0x40, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le32(extra.data(), kPwRecNames);
  const std::string hidden = "Zed\tleak";
  extra.insert(extra.end(), {0x01, 0, 0, 0x80});
  extra.insert(extra.end(), hidden.begin(), hidden.end());
  extra.resize(32, 0);
  put_le32(extra.data() + 4, 32);
  stored.insert(stored.end(), extra.begin(), extra.end());
  ASSERT_FALSE(passwd_check(stored.data(), static_cast<long>(stored.size())));
  std::vector<uint8_t> masked;
  ASSERT_FALSE(passwd_masked_copy(stored.data(), static_cast<long>(stored.size()), &masked));
  EXPECT_FALSE(holds(masked, "leak"));
  EXPECT_FALSE(holds(masked, "QZ"));
  EXPECT_FALSE(holds(masked, "Secret1"));
  // Damaged bytes are refused, never sent.
  stored.resize(stored.size() - 4);
  EXPECT_STREQ(passwd_masked_copy(stored.data(), static_cast<long>(stored.size()), &masked).token(), "BadFile");
  EXPECT_TRUE(masked.empty());
}

// What a client gives back after its edits: marks put back to the stored
// passwords, passwords typed afresh taken, a cleared one cleared.
TEST(PasswordMarks, MarksComeBackAsTheStoredPasswords) {
  Users u;
  const std::vector<uint8_t> masked = u.masked();
  PasswordBlock edited;
  ASSERT_FALSE(passwd_load(&edited, masked.data(), static_cast<long>(masked.size())));
  // Bob gets a password, Sales may search too; a copy of the owner keeps
  // the owner's password under a new id.
  ASSERT_FALSE(passwd_set_entry(&edited, u.bob, "Bob\tbobpass"));
  ASSERT_FALSE(passwd_set_rights(&edited, u.sales, kPwBrowse | kPwSearch, 0, 1));
  uint32_t copy = 0;
  ASSERT_FALSE(passwd_copy_entry(&edited, u.owner, &copy));
  std::vector<uint8_t> restored;
  ASSERT_FALSE(passwd_restore_marks(&u.b, reinterpret_cast<const uint8_t*>(edited.data.bytes()), edited.length,
                                    &restored));
  PasswordBlock r;
  ASSERT_FALSE(passwd_load(&r, restored.data(), static_cast<long>(restored.size())));
  EXPECT_EQ(text_of(r, u.owner), "Owner\tSecret1");
  EXPECT_EQ(text_of(r, u.ann), "Ann\tannpass");
  EXPECT_EQ(text_of(r, u.bob), "Bob\tbobpass");
  EXPECT_EQ(text_of(r, copy), "Owner 2\tSecret1");
  EXPECT_EQ(passwd_get_rights(&r, u.sales, 0, nullptr), kPwBrowse | kPwSearch);
  EXPECT_EQ(passwd_find_password(&r, "secret1", kPwFull), u.owner);
  EXPECT_FALSE(passwd_has_marks(&r));
  passwd_free(&r);
  passwd_free(&edited);
}

// A block that is not sound, or a mark that names nobody with a password,
// is refused whole: nothing would be stored blank or guessed.
TEST(PasswordMarks, BadMarksAndDamagedBlocksAreRefused) {
  Users u;
  const std::vector<uint8_t> masked = u.masked();
  struct Case {
    const char* what;
    std::string ann_text;
  };
  const Case cases[] = {
      {"a mark of a user that is not there", "Ann\t" + mark_of(0x80000055)},
      {"a mark of a user without a password", "Ann\t" + mark_of(u.bob)},
      {"a mark of a group", "Ann\t" + mark_of(u.sales)},
      {"a mark cut short", "Ann\t" + mark_of(u.ann).substr(0, 5)},
      {"a mark too long", "Ann\t" + mark_of(u.ann) + "0"},
      {"lower-case digits", "Ann\t\x01" "8000000a"},
      {"the mark byte alone", "Ann\t\x01"},
  };
  for (const Case& c : cases) {
    PasswordBlock edited;
    ASSERT_FALSE(passwd_load(&edited, masked.data(), static_cast<long>(masked.size())));
    ASSERT_FALSE(passwd_set_entry(&edited, u.ann, c.ann_text.c_str()));
    std::vector<uint8_t> restored = {1, 2, 3};
    Err e = passwd_restore_marks(&u.b, reinterpret_cast<const uint8_t*>(edited.data.bytes()), edited.length,
                                 &restored);
    EXPECT_STREQ(e.token(), "SvrPwBad") << c.what;
    EXPECT_TRUE(restored.empty()) << c.what;
    passwd_free(&edited);
  }
  std::vector<uint8_t> cut = masked;
  cut.resize(cut.size() - 4);
  std::vector<uint8_t> restored;
  EXPECT_STREQ(passwd_restore_marks(&u.b, cut.data(), static_cast<long>(cut.size()), &restored).token(), "BadFile");
  EXPECT_FALSE(passwd_restore_marks(&u.b, nullptr, 0, &restored)) << "an empty block: no users";
  EXPECT_TRUE(restored.empty());
}

// The old password of a change: compared here for a plain entry, asked of
// the server for a mark, and never matched by a mark without one.
TEST(PasswordMarks, AnOldPasswordHeldAsAMarkIsCheckedByTheServer) {
  Users u;
  EXPECT_FALSE(passwd_check_old(u.ann, "Ann\tannpass", "ANNPASS", {}));
  EXPECT_STREQ(passwd_check_old(u.ann, "Ann\tannpass", "x", {}).token(), "BadPass1");
  EXPECT_FALSE(passwd_check_old(u.bob, "Bob", "anything", {}));
  const std::string marked = "Ann\t" + mark_of(u.ann);
  EXPECT_STREQ(passwd_check_old(u.ann, marked.c_str(), mark_of(u.ann).c_str(), {}).token(), "BadPass1");
  int asked = 0;
  PasswdCheck server = [&](const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof) -> Err {
    ++asked;
    EXPECT_EQ(wanted, 0u);
    EXPECT_EQ(for_user, u.ann);
    if (std::strcmp(typed, "annpass") != 0) return err_make(1, "BadPass1");
    proof->user = for_user;
    return {};
  };
  EXPECT_FALSE(passwd_check_old(u.ann, marked.c_str(), "annpass", server));
  EXPECT_STREQ(passwd_check_old(u.ann, marked.c_str(), "nope", server).token(), "BadPass1");
  EXPECT_EQ(asked, 2);
  // The change itself keeps the entry when the server says no.
  char entry[64];
  std::snprintf(entry, sizeof entry, "%s", marked.c_str());
  PasswdChange change;
  change.old_password = "nope";
  change.new_password = change.confirmation = "fresh";
  change.entry = entry;
  change.size = sizeof entry;
  change.user = u.ann;
  change.check = server;
  EXPECT_STREQ(passwd_change(change).token(), "BadPass1");
  EXPECT_EQ(std::string(entry), marked);
  change.old_password = "annpass";
  EXPECT_FALSE(passwd_change(change));
  EXPECT_STREQ(entry, "Ann\tfresh");
}

}  // namespace QB_FILE_NS
