/*
 * Checks the editing steps on a password block: naming a copy, switching a right, and copying,
 * cycling and deleting entries. The naming and rights rules are tested on plain values, while the
 * last test carries one block through a chain of edits in which later checks depend on earlier
 * ones.
 */
#include "storage/passwords/passwd_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace QB_FILE_NS {

std::string copy_of(const char* text) {
  char out[64];
  EXPECT_TRUE(passwd_copy_name(text, out, sizeof out)) << text;
  return out;
}

std::string text_of(const PasswordBlock& b, uint32_t id) {
  char buffer[256];
  return passwd_entry_text(&b, id, buffer, sizeof buffer);
}


// A name without a number gets " 2"; otherwise the number is raised where it stands, even inside a
// word as in Team4x. It may grow by a digit, as from 9 to 10.
TEST(PasswordEdits, CopiedNamesCountOn) {
  EXPECT_EQ(copy_of("Sales"), "Sales 2");
  EXPECT_EQ(copy_of("Sales 2"), "Sales 3");
  EXPECT_EQ(copy_of("Team4x"), "Team5x");
  EXPECT_EQ(copy_of("Ann\tsecret"), "Ann 2\tsecret") << "the number goes before the TAB";
  EXPECT_EQ(copy_of("Room 9"), "Room 10");
  // "Sales 2" needs 8 bytes with its terminator; 6 hold just the original name, so the copy is
  // refused.
  char small[6];
  EXPECT_FALSE(passwd_copy_name("Sales", small, sizeof small));
}

// Each row makes one toggle from the given rights. The two ids differ only in bit 0x20000000,
// which is what marks the server id here.
TEST(PasswordEdits, TheRightsOptionsRules) {
  struct Case {
    uint32_t rights;
    int icon;
    uint32_t id;
    uint32_t expected;
    const char* what;
  } cases[] = {
      {kPwAllRights, 13, 0xC0000010, 0, "Browse off removes every right"},
      {0, 21, 0xC0000010, kPwBrowse | kPwPrint, "Print on gives Browse and Print"},
      {kPwBrowse, 11, 0xC0000010, kPwAllRights, "Full access on gives all rights"},
      {kPwAllRights, 11, 0xC0000010, kPwAllRights & ~kPwFull, "Full access off leaves the others"},
      {kPwAllRights, 15, 0xC0000010, kPwAllRights & ~kPwFull & ~kPwUpdate, "another option drops Full access"},
      {kPwBrowse, 12, 0xE0000010, kPwBrowse, "a server id never keeps Set password"},
      {kPwBrowse, 12, 0xC0000010, kPwBrowse | kPwSetPassword, "an own id does"},
      {kPwBrowse, 22, 0xC0000010, kPwBrowse, "no such option"},
  };
  for (const Case& c : cases) EXPECT_EQ(passwd_toggle_right(c.rights, c.icon, c.id), c.expected) << c.what;
}

TEST(PasswordEdits, CopyDeleteAndCycle) {
  PasswordBlock b;
  uint32_t owner = 0, sales = 0, ann = 0;
  ASSERT_FALSE(passwd_first_user(&b, "pw", &owner));
  ASSERT_FALSE(passwd_find_or_add(&b, true, kPwBrowse, "Sales", &sales, true, false, false));
  ASSERT_FALSE(passwd_new_id(&b, false, &ann));
  ASSERT_FALSE(passwd_set_entry(&b, ann, "Ann\tann"));
  // Makes Ann a member of Sales, from which she and her copy get Browse.
  ASSERT_FALSE(passwd_set_rights(&b, sales, kPwBrowse, ann, 0));

  uint32_t copy = 0;
  ASSERT_FALSE(passwd_copy_entry(&b, sales, &copy));
  EXPECT_TRUE(passwd_is_group(copy));
  EXPECT_EQ(text_of(b, copy), "Sales 2");
  EXPECT_EQ(passwd_get_rights(&b, copy, 0, nullptr), kPwBrowse);
  // From here copy holds the id of Ann's copy, no longer that of Sales; the delete below expects
  // it as the next entry.
  ASSERT_FALSE(passwd_copy_entry(&b, ann, &copy));
  EXPECT_EQ(text_of(b, copy), "Ann 2\tann");
  EXPECT_EQ(passwd_get_rights(&b, copy, 0, &b), kPwBrowse) << "in Sales like Ann";

  // A layout clicked three times is back to its default.
  const uint32_t admin = 257;
  // The kind runs 1, 2, 0 and back to 1, with object rights of 2 and then 0 on the way.
  EXPECT_EQ(passwd_object_kind(&b, sales, admin), 1);
  ASSERT_FALSE(passwd_cycle_object(&b, sales, admin));
  EXPECT_EQ(passwd_object_kind(&b, sales, admin), 2);
  EXPECT_EQ(passwd_get_rights(&b, sales, admin, nullptr), 2u);
  ASSERT_FALSE(passwd_cycle_object(&b, sales, admin));
  EXPECT_EQ(passwd_object_kind(&b, sales, admin), 0);
  EXPECT_EQ(passwd_get_rights(&b, sales, admin, nullptr), 0u);
  ASSERT_FALSE(passwd_cycle_object(&b, sales, admin));
  EXPECT_EQ(passwd_object_kind(&b, sales, admin), 1);
  EXPECT_EQ(passwd_get_rights(&b, sales, 0, nullptr), kPwBrowse) << "the group's own rights are kept";

  uint32_t next = 0;
  ASSERT_FALSE(passwd_delete_entry(&b, ann, &next));
  EXPECT_EQ(next, copy);
  EXPECT_EQ(passwd_entry_offset(&b, ann), -1);
  passwd_free(&b);
}

}  // namespace QB_FILE_NS
