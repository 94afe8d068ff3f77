// The password block, rights, the log-in and the password-editing locks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"
#include "host/services/network.h"
#include "host/services/upcalls.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/passwords/passwd_command.h"
#include "storage/passwords/passwd_login.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "handle_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "passwd_support.h"

namespace QB_FILE_NS {

using passwd_support::bytes_of;
using passwd_support::text_of;

// A block with the owner ("pw"), a group Sales with only Browse and its
// member Ann ("ann").
struct SalesBlock {
  // Filled by the constructor and freed by the destructor, so a test that holds a SalesBlock never
  // calls passwd_free on it.
  PasswordBlock b;
  uint32_t owner = 0, sales = 0, ann = 0;
  // The constructor uses EXPECT_FALSE because ASSERT_* returns from the enclosing function with a
  // value, which a constructor cannot do. A failed step is reported and the next one still runs.
  SalesBlock() {
    // A text without a TAB is taken as the password here, and the user is named Owner, so the
    // entry reads "Owner\tpw".
    EXPECT_FALSE(passwd_first_user(&b, "pw", &owner));
    // The flags after the id are create (true) first and split (false) last. Sales gets its id
    // here, which the membership below needs.
    EXPECT_FALSE(passwd_find_or_add(&b, true, kPwBrowse, "Sales", &sales, true, false, false));
    EXPECT_FALSE(passwd_new_id(&b, false, &ann));
    EXPECT_FALSE(passwd_set_entry(&b, ann, "Ann\tann"));
    // Membership is a list entry of the group: the user's id goes in as the list id with kind 0,
    // the same call that hides a field or a layout.
    EXPECT_FALSE(passwd_set_rights(&b, sales, kPwBrowse, ann, 0));
  }
  ~SalesBlock() { passwd_free(&b); }
};


// A block without users stands for an open file: whatever is typed, even a null password, gives
// user 1 with all rights. This is why a damaged block must never be taken for an empty one.
TEST(PasswordBlock, ABlockWithoutUsersGivesEveryoneAllRights) {
  PasswordBlock b;
  EXPECT_EQ(passwd_find_password(&b, "anything", kPwBrowse), 1u);
  EXPECT_EQ(passwd_find_password(&b, nullptr, 0), 1u);
  EXPECT_EQ(passwd_get_rights(&b, 1, 0, &b), kPwAllRights);
  EXPECT_EQ(passwd_get_rights(&b, 2, 77, nullptr), kPwAllRights);
  // User 0 means nobody is logged in, and has no rights even where no password is set.
  EXPECT_EQ(passwd_get_rights(&b, 0, 0, &b), 0u);
  uint32_t user = 0, rights = 0;
  ASSERT_FALSE(passwd_login(nullptr, &b, nullptr, 0, &user, &rights));
  EXPECT_EQ(user, 1u);
  EXPECT_EQ(rights, kPwAllRights);
}

// The ids carry their class in the top bits: the first user is 0x80000000, while groups have bit
// 30 set as well, as in 0xC0000010 for the Owner group.
TEST(PasswordBlock, TheFirstUserIsTheOwnerWithPublicBeside) {
  PasswordBlock b;
  uint32_t owner = 0;
  ASSERT_FALSE(passwd_first_user(&b, "Owner\tpw", &owner));
  EXPECT_EQ(owner, 0x80000000u);
  EXPECT_EQ(text_of(b, owner), "Owner\tpw") << "the part after the TAB is the password";
  uint32_t group = 0;
  // Names are found without regard to case, and the flag true asks for a group, so this does not
  // return the user who is also called Owner.
  ASSERT_TRUE(passwd_find_name(&b, true, "OWNER", &group));
  EXPECT_EQ(group, 0xC0000010u);
  EXPECT_EQ(text_of(b, kPwPublic), "Public");
  EXPECT_EQ(passwd_get_rights(&b, kPwPublic, 0, nullptr), 0u);
  EXPECT_EQ(passwd_get_rights(&b, owner, 0, &b), kPwAllRights);
  // The second argument is a bit mask: 1 counts groups (Owner and Public), 2 counts users (the
  // owner), and 3 counts both, so 2 + 1 = 3.
  EXPECT_EQ(passwd_count(&b, 1), 2);
  EXPECT_EQ(passwd_count(&b, 2), 1);
  EXPECT_EQ(passwd_count(&b, 3), 3);
  EXPECT_TRUE(b.modified);
  // Every record word-aligned, the block sound.
  const std::vector<uint8_t> bytes = bytes_of(b);
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_FALSE(passwd_check(bytes.data(), static_cast<long>(bytes.size())));
  passwd_free(&b);
}

TEST(PasswordBlock, PasswordsMatchWithoutCaseAndNoTabIsTheEmptyPassword) {
  SalesBlock s;
  uint32_t bob = 0;
  ASSERT_FALSE(passwd_new_id(&s.b, false, &bob));
  ASSERT_FALSE(passwd_set_entry(&s.b, bob, "Bob"));
  // The mask 0 does not take Browse from Sales: Bob is found below with kPwBrowse, which he can
  // have only through this group.
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, 0, bob, 0));
  EXPECT_EQ(passwd_find_password(&s.b, "PW", kPwFull), s.owner);
  EXPECT_EQ(passwd_find_password(&s.b, "Ann", kPwBrowse), s.ann);
  // The last argument names the rights a match must have. Ann's password is right, but Sales gives
  // her Browse alone, so the answer is 0, the same as for an unknown password.
  EXPECT_EQ(passwd_find_password(&s.b, "ann", kPwFull), 0u) << "Ann has no full access";
  EXPECT_EQ(passwd_find_password(&s.b, "", kPwBrowse), bob);
  EXPECT_EQ(passwd_find_password(&s.b, "nobody", 0), 0u);
  char name[8];
  passwd_user_name(&s.b, nullptr, s.ann, name, sizeof name);
  EXPECT_STREQ(name, "Ann") << "the name stops at the TAB";
  // An id without an entry must leave an empty name. The buffer still holds "Ann" from the call
  // above, so this shows that it is overwritten.
  passwd_user_name(&s.b, nullptr, 0x8000FFFF, name, sizeof name);
  EXPECT_STREQ(name, "");
}

// Rights are kept with groups. A user's rights are worked out only when the last argument gives a
// block whose groups can be searched for the user; with nullptr just the subject's own records
// count.
TEST(PasswordBlock, RightsComeToUsersThroughTheirGroups) {
  SalesBlock s;
  EXPECT_EQ(passwd_get_rights(&s.b, s.ann, 0, &s.b), kPwBrowse);
  EXPECT_EQ(passwd_get_rights(&s.b, s.ann, 0, nullptr), 0u) << "a user's own records are never read";
  // Objects: hidden (kind 0), read-only (kind 2), default (kind 1).
  const uint32_t salary = 0x1000005, admin = 257, report = 258;
  // Three objects are put on Sales' lists. The last argument is the kind: 0 denies the object, 2
  // makes it read-only, and 1 is the default that an object on no list has.
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, salary, 0));
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, admin, 0));
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, report, 2));
  EXPECT_EQ(passwd_get_rights(&s.b, s.sales, salary, nullptr), 0u);
  EXPECT_EQ(passwd_get_rights(&s.b, s.sales, report, nullptr), 2u);
  EXPECT_EQ(passwd_get_rights(&s.b, s.sales, 9999, nullptr), kPwAllRights);
  // Field flags use two bits, 0x3000000 together: both set for full access, 0x1000000 alone for
  // read-only, neither for hidden. They come from Ann's groups, as she has no records of her own.
  EXPECT_EQ(passwd_field_flags(&s.b, &s.b, s.ann, salary), 0u);
  EXPECT_EQ(passwd_field_flags(&s.b, &s.b, s.ann, report), 0x1000000u);
  EXPECT_EQ(passwd_field_flags(&s.b, &s.b, s.ann, 9999), 0x3000000u);
  EXPECT_EQ(passwd_object_access(kPwBrowse, passwd_get_rights(&s.b, s.ann, admin, &s.b)), 0u);
  // Moving the layout from kind 0 to kind 2 moves it between the lists.
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, admin, 2));
  EXPECT_EQ(passwd_get_rights(&s.b, s.sales, admin, nullptr), 2u);
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, admin, 1));
  EXPECT_EQ(passwd_get_rights(&s.b, s.sales, admin, nullptr), kPwAllRights) << "back to the default";
  // Without a list id, every record of the subject takes the mask.
  ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse | kPwPrint, 0, 1));
  EXPECT_EQ(passwd_get_rights(&s.b, s.ann, 0, &s.b), kPwBrowse | kPwPrint);
  const std::vector<uint8_t> bytes = bytes_of(s.b);
  EXPECT_FALSE(passwd_check(bytes.data(), static_cast<long>(bytes.size())));
}

// Membership reads the same way as a kind 0 list entry: 0 means the id is listed, so it is a
// member. For Public that answer is computed from the id, and nothing is stored.
TEST(PasswordBlock, PublicMembershipIsImplicit) {
  SalesBlock s;
  const std::vector<uint8_t> before = bytes_of(s.b);
  ASSERT_FALSE(passwd_set_rights(&s.b, kPwPublic, 0, s.ann, 0));
  EXPECT_EQ(bytes_of(s.b), before) << "setting a member of Public does nothing";
  EXPECT_EQ(passwd_get_rights(&s.b, kPwPublic, s.ann, nullptr), 0u) << "own users are members";
  // The same id with bit 29 set belongs to a server's groupings, not to this file, so Public does
  // not include it and the answer is not 0.
  EXPECT_NE(passwd_get_rights(&s.b, kPwPublic, s.ann | kPwServerBit, nullptr), 0u) << "bit-29 users never are";
  // Public given Browse lets every own user in.
  uint32_t bob = 0;
  ASSERT_FALSE(passwd_new_id(&s.b, false, &bob));
  ASSERT_FALSE(passwd_set_entry(&s.b, bob, "Bob\tb"));
  // Bob is in no stored group and Public has no rights yet, so he starts with none. The next call
  // changes Public alone, and his rights change with it.
  EXPECT_EQ(passwd_get_rights(&s.b, bob, 0, &s.b), 0u);
  ASSERT_FALSE(passwd_set_rights(&s.b, kPwPublic, kPwBrowse, 0, 1));
  EXPECT_EQ(passwd_get_rights(&s.b, bob, 0, &s.b), kPwBrowse);
}

TEST(PasswordBlock, ServerGroupingsTakeIdsWithBit29AndStartWithoutRights) {
  PasswordBlock b;
  // Must be set before the first id is made: passwd_new_id reads the block's kind to decide
  // whether the new id carries bit 29.
  b.server = true;
  uint32_t group = 0, user = 0;
  ASSERT_FALSE(passwd_new_id(&b, true, &group));
  ASSERT_FALSE(passwd_new_id(&b, false, &user));
  EXPECT_TRUE(passwd_is_server_id(group));
  EXPECT_TRUE(passwd_is_server_id(user));
  EXPECT_TRUE(passwd_is_group(group));
  EXPECT_TRUE(passwd_is_user(user));
  EXPECT_EQ(passwd_get_rights(&b, group, 0, nullptr), 0u) << "a server group has no rights until given some";
  ASSERT_FALSE(passwd_set_rights(&b, group, kPwBrowse, 0, 0));
  EXPECT_EQ(passwd_get_rights(&b, group, 0, nullptr), kPwBrowse);
  passwd_free(&b);
}

// Entries differ in length, so replacing or removing one can move those behind it. The test checks
// that the neighbours keep their texts and that the block still passes passwd_check.
TEST(PasswordBlock, EntriesAreReplacedRemovedAndStepped) {
  SalesBlock s;
  uint32_t team = 0;
  ASSERT_FALSE(passwd_find_or_add(&s.b, true, kPwAllRights, "Team", &team, true, false, false));
  // The new text is longer than "Sales", so the entry has to grow in place under the same id.
  ASSERT_FALSE(passwd_set_entry(&s.b, s.sales, "Sales and marketing"));
  EXPECT_EQ(text_of(s.b, s.sales), "Sales and marketing");
  // Stepping stays within a class: from the group Sales it goes to the group Team, passing over
  // the users. From the last entry it falls back to the one before, which suits a list that is
  // about to lose that entry.
  EXPECT_EQ(passwd_next_of_class(&s.b, s.sales), team);
  EXPECT_EQ(passwd_next_of_class(&s.b, team), s.sales) << "the last one: the one before";
  // A null text removes the entry. The id then has no offset (-1) and reads as an empty text.
  ASSERT_FALSE(passwd_set_entry(&s.b, s.sales, nullptr));
  EXPECT_EQ(text_of(s.b, s.sales), "");
  EXPECT_EQ(passwd_entry_offset(&s.b, s.sales), -1);
  EXPECT_EQ(text_of(s.b, s.ann), "Ann\tann") << "entries behind it stay whole";
  EXPECT_EQ(passwd_next_of_class(&s.b, s.ann), s.owner);
  // Without create a missing name is "BadPass6"; with split, the part before
  // "." is the user's group.
  uint32_t id = 0;
  EXPECT_STREQ(passwd_find_or_add(&s.b, false, 0, "Zed", &id, false, false, false).token(), "BadPass6");
  // With split and create, "north.zed" makes a group north and a user who belongs to it. Browse
  // goes to the group, and the user has it through that membership.
  ASSERT_FALSE(passwd_find_or_add(&s.b, false, kPwBrowse, "north.zed", &id, true, false, true));
  uint32_t north = 0;
  ASSERT_TRUE(passwd_find_name(&s.b, true, "north", &north));
  EXPECT_EQ(passwd_get_rights(&s.b, id, 0, &s.b), kPwBrowse);
  const std::vector<uint8_t> bytes = bytes_of(s.b);
  EXPECT_FALSE(passwd_check(bytes.data(), static_cast<long>(bytes.size())));
}

// A block that fails its checks must give an error and load nothing. If it were read as a block
// without users, everyone would get all rights.
TEST(PasswordBlock, DamagedBlocksAreBadFileNeverNoUsers) {
  SalesBlock s;
  const std::vector<uint8_t> good = bytes_of(s.b);
  struct Case {
    const char* what;
    // Offset 4 is the length word of the first record, which is the names record; the word before
    // it is the record's type.
    long at;        // word to overwrite (-1: cut the length instead)
    uint32_t word;
    long length;
  };
  // Each case breaks one rule of the length word or of the whole area. For example, 4 is less than
  // the 8 bytes of type and length, 18 is not a multiple of 4, and 8 would do for a bare header
  // but not for a names record, which needs 16.
  const Case cases[] = {
      {"a record shorter than its header", 4, 4, 0},
      {"a length that is no multiple of 4", 4, 18, 0},
      {"a record running past the area", 4, 0x10000, 0},
      {"an area cut inside a record", -1, 0, static_cast<long>(good.size()) - 4},
      {"an area of odd length", -1, 0, static_cast<long>(good.size()) - 1},
      {"a names record shorter than 16", 4, 8, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    long length = static_cast<long>(bad.size());
    // A case either overwrites a word and keeps the full length, or leaves the bytes alone and
    // passes a shorter length.
    if (c.at >= 0) put_le32(bad.data() + c.at, c.word);
    else length = c.length;
    Err e = passwd_check(bad.data(), length);
    EXPECT_STREQ(e.token(), "BadFile") << c.what;
    PasswordBlock b;
    EXPECT_STREQ(passwd_load(&b, bad.data(), length).token(), "BadFile") << c.what;
    EXPECT_TRUE(b.data.empty());
  }
  // A text that runs to the end of its record without its zero.
  std::vector<uint8_t> bad = good;
  const uint32_t names_length = get_le32(bad.data() + 4);
  // The last four bytes hold the closing zero of the last text and any padding. With all four set
  // to 'x' the text has no end inside its record, although every length is still right.
  for (uint32_t i = names_length - 4; i < names_length; ++i) bad[i] = 'x';
  EXPECT_STREQ(passwd_check(bad.data(), static_cast<long>(bad.size())).token(), "BadFile");
}

// Each call repairs the fault of the one before, so the three errors come up in turn: wrong old
// password, confirmation that differs, text too long. The entry is written only when all of them
// pass.
TEST(PasswordBlock, ChangingAPasswordRefusesWhatDoesNotFit) {
  char entry[16] = "Ann\tann";
  PasswdChange c;
  c.entry = entry;
  c.size = sizeof entry;
  c.old_password = "wrong";
  c.new_password = c.confirmation = "x";
  EXPECT_STREQ(passwd_change(c).token(), "BadPass1");
  c.old_password = "ANN";
  c.confirmation = "y";
  EXPECT_STREQ(passwd_change(c).token(), "BadPass3");
  c.new_password = c.confirmation = "0123456789AB";  // 3 + 1 + 12 + 1 > 16
  EXPECT_STREQ(passwd_change(c).token(), "PassLong");
  EXPECT_STREQ(entry, "Ann\tann") << "unchanged on every error";
  // Exactly the longest that fits: 3 for the name, 1 for the TAB, 11 for the password and 1 for
  // the zero make 16.
  c.new_password = c.confirmation = "0123456789A";
  ASSERT_FALSE(passwd_change(c));
  EXPECT_STREQ(entry, "Ann\t0123456789A");
  char plain[16] = "Bob";
  // c.size stays as it was set for the first buffer, so both arrays must have the same size.
  c.entry = plain;
  c.old_password = "whatever";  // no password yet: the old field is not asked
  c.new_password = c.confirmation = "b";
  ASSERT_FALSE(passwd_change(c));
  EXPECT_STREQ(plain, "Bob\tb");
}

// Kind 1 is shared and counted, kind 2 is for a single editor. Each is refused while the other is
// held. The letter picks the wording of the refusal: 'F' for the file's passwords, 'S' for the
// server's.
TEST(PasswordBlock, EditingLocksCountAndRefuse) {
  PasswordBlock b;
  ASSERT_FALSE(passwd_lock_take(&b, 1, 'F'));
  ASSERT_FALSE(passwd_lock_take(&b, 1, 'F'));
  EXPECT_EQ(b.shared_edits, 2u);
  Err e = passwd_lock_take(&b, 2, 'F');
  EXPECT_STREQ(e.token(), "PlckF2");
  EXPECT_EQ(e.text(), std::string("Sorry, the passwords for this file are already being edited"));
  passwd_lock_release(&b, 1);
  passwd_lock_release(&b, 1);
  // One release more than there were takes. The count is unsigned and must stay at 0; if it
  // wrapped around, the block would look locked for good.
  passwd_lock_release(&b, 1);
  EXPECT_EQ(b.shared_edits, 0u);
  // Kind 2 can be taken now that no shared lock is left, and it then keeps kind 1 out in turn.
  ASSERT_FALSE(passwd_lock_take(&b, 2, 'S'));
  EXPECT_EQ(std::string(passwd_lock_take(&b, 1, 'S').text()), "Sorry, the server passwords are already being edited");
  ASSERT_FALSE(passwd_lock_take(&b, 0, 'F')) << "other kinds succeed at once";
}

TEST(PasswordBlock, ConfirmingFullAccess) {
  SalesBlock s;
  std::vector<std::string> answers;
  // The hook stands in for the password dialog: it hands out the queued answers in order and
  // returns 1, a cancel, once none are left.
  PasswdPromptHook old = passwd_set_prompt_hook(
      [&](const PasswordBlock*, PasswdPromptKind kind, char* buffer, size_t length) {
        EXPECT_EQ(kind, PasswdPromptKind::kConfirm);
        if (answers.empty()) return 1;
        std::snprintf(buffer, length, "%s", answers.front().c_str());
        answers.erase(answers.begin());
        return 0;
      });
  uint32_t user = 0;
  EXPECT_EQ(passwd_confirm_full(&s.b, &user).status_code(), 1);
  // A known password without full access (BadPass5) is told apart from one that matches nobody
  // (BadPass).
  answers = {"ann"};
  EXPECT_STREQ(passwd_confirm_full(&s.b, &user).token(), "BadPass5");
  answers = {"nope"};
  EXPECT_STREQ(passwd_confirm_full(&s.b, &user).token(), "BadPass");
  answers = {"Pw"};
  ASSERT_FALSE(passwd_confirm_full(&s.b, &user));
  EXPECT_EQ(user, s.owner);
  // The hook refers to the local answers, so it must be taken out before this test ends.
  passwd_set_prompt_hook(old);
  // Without a desktop the prompt answers 1.
  char buffer[8] = "left";
  EXPECT_EQ(passwd_prompt(&s.b, PasswdPromptKind::kLogin, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
}

// --- A database saved with passwords ------------------------------------------------


class PasswordDatabase : public ::testing::Test {
 protected:
  // path_ is built from dir_, so dir_ must stay declared before it. Both hooks are replaced for
  // the life of the fixture: error boxes are collected in boxes_, and prompts are answered from
  // answers_.
  PasswordDatabase() : dir_("passwords"), path_(dir_.path("staff.qb1")) {
    previous_box_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    previous_prompt_ = passwd_set_prompt_hook(
        [this](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
          // Counted before the answers are looked at, so a cancelled prompt counts too.
          ++prompts_;
          if (answers_.empty()) return 1;
          std::snprintf(buffer, length, "%s", answers_.front().c_str());
          answers_.erase(answers_.begin());
          return 0;
        });
  }
  // The hooks capture this fixture, so the old ones go back before its members are destroyed. The
  // list of open files is shared by the whole program: a test that forgets to close its handle
  // fails here and not in a later test.
  ~PasswordDatabase() override {
    set_error_box_hook(previous_box_);
    passwd_set_prompt_hook(previous_prompt_);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  // Staff (Name, Salary), layouts Main (256) and Admin (257), and the
  // passwords: Owner "pw"; Sales (Browse only, Salary hidden, Admin none)
  // with Ann "ann"; Bob "bob" in no group.
  void make() {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    ASSERT_NE(h, nullptr);
    uint32_t version = 0;
    // The file starts at version 26. Storing the passwords moves it to 27, and an odd version
    // marks a scrambled file.
    ASSERT_FALSE(blockfile_version(h->file, &version, 26));
    DatabaseCatalogue* c = h->catalogue;
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(c, "Staff", &number));
    TableDesc* t = cat_find_table(c, number);
    for (const char* name : {"Name", "Salary"}) {
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(t, &f));
      ASSERT_FALSE(field_set_name(f, name));
      f->type = f->result_type = kTypeText;
      f->flags |= kFieldStored | kFieldEditable;
    }
    ASSERT_FALSE(table_reorder_fields(t));
    // Rights name a field by its id, so the field has to exist before Salary can be hidden from
    // Sales below.
    const uint32_t salary = find_field(t, "Salary")->id;
    ASSERT_FALSE(catalogue_write_fields(c, t, false, false));
    ASSERT_FALSE(catalogue_write_query_row(c, 0));
    for (auto [n, name] : {std::pair{256, "Main"}, std::pair{257, "Admin"}}) {
      LayoutEntry* e = nullptr;
      ASSERT_FALSE(cat_layout_new(c, number, n, name, &e));
      e->stored_number = -1;
      ASSERT_FALSE(h->link.store_layout(e));
    }
    ASSERT_FALSE(catalogue_write_layout_directory(c));

    PasswordBlock* held = nullptr;
    ASSERT_FALSE(cat_passwd_lock_take(c, 2, &held));
    EXPECT_STREQ(cat_passwd_lock_take(c, 2, &held).token(), "PlckF2") << "one editor at a time";
    // The passwords are put together in a separate block while the lock is held. They reach the
    // catalogue when the lock is released with that block.
    SalesBlock s;
    ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, kPwBrowse, salary, 0));
    ASSERT_FALSE(passwd_set_rights(&s.b, s.sales, 0, 257, 0));
    uint32_t bob = 0;
    ASSERT_FALSE(passwd_new_id(&s.b, false, &bob));
    ASSERT_FALSE(passwd_set_entry(&s.b, bob, "Bob\tbob"));
    ann_ = s.ann;
    owner_ = s.owner;
    bob_ = bob;
    // Giving a block with the release stores it and ends the editing in one step, so the lock is
    // free again afterwards.
    ASSERT_FALSE(cat_passwd_lock_release(c, 2, &s.b));
    EXPECT_FALSE(cat_passwd_lock_held(c, 2));
    EXPECT_TRUE(passwd_same(&c->passwd_locks, &s.b)) << "the catalogue holds what was stored";
    save_and_close(h);
  }

  // Compares names exactly, with case, and passes over fields without a name. It returns nullptr
  // when nothing matches; most callers use the result at once, so they must ask for a field that
  // make() created.
  static FieldDesc* find_field(TableDesc* t, const char* name) {
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }

  TestDir dir_;
  std::string path_;
  std::vector<std::string> boxes_;
  // Taken from the front, one for each prompt. An empty list means that the next prompt is
  // cancelled.
  std::vector<std::string> answers_;
  int prompts_ = 0;
  uint32_t ann_ = 0, owner_ = 0, bob_ = 0;
  ErrorBoxHook previous_box_;
  PasswdPromptHook previous_prompt_;
};


TEST_F(PasswordDatabase, AnnLogsInWithHerGroupsRights) {
  make();
  const HandleBytes bytes = read_bytes(path_);
  const std::string raw(bytes.begin(), bytes.end());
  EXPECT_EQ(raw.find("Sales"), std::string::npos) << "the file is stored scrambled";
  EXPECT_EQ(raw.find("Ann"), std::string::npos);

  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->file->header.version, 27u);
  // The first answer brings up the error box and a second prompt, and the second one lets Ann in.
  // A log-in can thus use up several answers.
  answers_ = {"wrong", "ann"};
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Incorrect password"});
  DatabaseCatalogue* c = h->catalogue;
  EXPECT_EQ(static_cast<uint32_t>(cat_user(c)), ann_);
  EXPECT_STREQ(cat_user_name(c), "Ann");
  EXPECT_EQ(cat_rights(c), kPwBrowse);
  // 3 is the number make() got for Staff. The tests use it directly, so creating another table
  // before Staff would break them.
  TableDesc* t = cat_find_table(c, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(find_field(t, "Salary")->flags & 0x3000000u, 0u) << "Salary is hidden from Sales";
  EXPECT_EQ(find_field(t, "Name")->flags & 0x3000000u, 0x3000000u);
  int32_t layout = -1;
  ASSERT_FALSE(dbfile_find_layout_by_name(h, "Admin", &layout));
  // A layout the user may not see is no error: the search succeeds and gives 0. The variable
  // starts at -1, so the 0 was really written.
  EXPECT_EQ(layout, 0) << "Admin is not found";
  ASSERT_FALSE(dbfile_find_layout_by_name(h, "Main", &layout));
  EXPECT_EQ(layout, 256);
  close_handle(h);

  // The owner, typed in capitals, has every right; the next open asks again.
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  answers_ = {"PW"};
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  EXPECT_EQ(cat_rights(h->catalogue), kPwAllRights);
  EXPECT_EQ(find_field(cat_find_table(h->catalogue, 3), "Salary")->flags & 0x3000000u, 0x3000000u);
  ASSERT_FALSE(dbfile_find_layout_by_name(h, "Admin", &layout));
  EXPECT_EQ(layout, 257);
  close_handle(h);
}

TEST_F(PasswordDatabase, ACancelIsStatusOneWithoutABox) {
  make();
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  // answers_ is empty, so the first prompt is cancelled. Status 1 tells the caller to stop
  // quietly, without an error box.
  Err e = dbfile_ensure_loaded(h, false);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(prompts_, 1);
  EXPECT_EQ(cat_rights(h->catalogue) & kPwBrowse, 0u);
  close_handle(h);
}

TEST_F(PasswordDatabase, AUserWithoutBrowseIsRefused) {
  make();
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  // Loads the catalogue without a log-in, so that a user can be set before dbfile_ensure_loaded
  // looks for one.
  ASSERT_FALSE(dbhandle_ensure_catalogue(h, false));
  cat_set_user(h->catalogue, static_cast<int32_t>(bob_));
  Err e = dbfile_ensure_loaded(h, false);
  EXPECT_STREQ(e.token(), "BadAccess");
  EXPECT_EQ(e.text(), std::string("Sorry, you are not allowed to access this database"));
  EXPECT_EQ(prompts_, 0) << "the user known from before is taken";
  // Typing Bob's password does not let him in either.
  answers_ = {"bob"};
  // User 0 makes the next load ask again. Bob's password matches, but the log-in wants Browse, so
  // he sees the same box as for a wrong password; the second prompt finds no answer and is
  // cancelled, which gives status 1.
  cat_set_user(h->catalogue, 0);
  EXPECT_EQ(dbfile_ensure_loaded(h, false).status_code(), 1);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Incorrect password"});
  close_handle(h);
}

TEST_F(PasswordDatabase, ADamagedBlockFailsTheOpen) {
  make();
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  // Store damaged bytes behind the checks' back, through the row itself.
  {
    SystemRowCursor rows;
    ASSERT_FALSE(rows.open(h, 2));
    // These two values are the key of the row that holds the password block. The column constants
    // count from 1 and the row's columns from 0, hence the - 1.
    rows.row().set_word(kSysLayoutRoot - 1, kTypeInteger, kPasswordRowTable);
    rows.row().set_word(kSysLayoutRelId - 1, kTypeInteger, kPasswordRowLayout);
    // The length word says 0xFF, or 255: not a multiple of 4, and far past the 8 bytes that are
    // there.
    const uint8_t bad[] = {0, 0x40, 0, 0, 0xFF, 0, 0, 0};
    ASSERT_FALSE(rows.row().set_bytes(kSysLayoutData - 1, kTypeText, bad, sizeof bad, kContentText));
    ASSERT_FALSE(rows.store());
  }
  save_and_close(h);
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  Err e = dbfile_ensure_loaded(h, false);
  EXPECT_STREQ(e.token(), "BadFile");
  // The failed load must leave the user without rights. The second call matters because the
  // layouts are already in memory, and finding them loaded must not skip the password check.
  EXPECT_EQ(cat_rights(h->catalogue), 0u) << "never all rights";
  // The layouts are loaded by now: asking again still refuses.
  EXPECT_STREQ(dbfile_ensure_loaded(h, false).token(), "BadFile");
  EXPECT_EQ(cat_rights(h->catalogue), 0u);
  close_handle(h);
}

TEST_F(PasswordDatabase, TheLastCloseForgetsTheUsersAccess) {
  make();
  DatabaseHandle* h = nullptr;
  answers_ = {"pw"};
  ASSERT_FALSE(dbfile_open_ref(&h, path_.c_str(), kKindAny));
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  // Opening a path that is already open gives the same handle, so both users of it share one
  // catalogue and one logged-in user.
  DatabaseHandle* again = open_handle(path_);
  ASSERT_EQ(again, h);
  close_handle(again);  // the opens left are the references: access goes
  DatabaseCatalogue* c = h->catalogue;
  EXPECT_EQ(cat_rights(c), 0u);
  EXPECT_EQ(cat_user(c), 0);
  EXPECT_EQ(c->state & kCatRightsApplied, 0u) << "the next user's fields get their own bits";
  answers_ = {"ann"};
  // Ann now logs in on the catalogue the owner used. Salary's access bits were set for him and
  // must be worked out afresh, or she would see the field.
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  EXPECT_EQ(find_field(cat_find_table(c, 3), "Salary")->flags & 0x3000000u, 0u);
  ASSERT_FALSE(dbfile_close_ref(h, Err()));
}

// A served database: the station's account logs in through its server's
// groupings, with the rights the file gives the server's group; the
// database's own block and prompt serve everyone else.
TEST_F(PasswordDatabase, TheStationsAccountLogsInThroughTheServersGroupings) {
  make();
  char account[256] = {};
  ASSERT_FALSE(net_current_user(nullptr, account, sizeof account));
  ASSERT_NE(account[0], '\0');
  // The server's groupings: group Staff holding the station's account.
  auto groupings = std::make_shared<PasswordBlock>();
  // Set before the ids are made, so that Staff and the station get bit 29 and cannot clash with
  // the ids of the file's own users and groups.
  groupings->server = true;
  uint32_t staff = 0, station = 0;
  ASSERT_FALSE(passwd_new_id(groupings.get(), true, &staff));
  ASSERT_FALSE(passwd_set_entry(groupings.get(), staff, "Staff"));
  ASSERT_FALSE(passwd_new_id(groupings.get(), false, &station));
  ASSERT_FALSE(passwd_set_entry(groupings.get(), station, (std::string(account) + "\tserverpw").c_str()));
  ASSERT_FALSE(passwd_set_rights(groupings.get(), staff, kPwBrowse, station, 0));
  // The station's user is found by the name of the account alone; the password in the entry is not
  // asked for.
  EXPECT_EQ(passwd_station_user(groupings.get()), station);
  // The file lets Staff browse, with Salary hidden.
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  answers_ = {"pw"};
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  uint32_t salary = find_field(cat_find_table(h->catalogue, 3), "Salary")->id;
  PasswordBlock* held = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &held));
  PasswordBlock edited;
  ASSERT_FALSE(passwd_copy(&edited, held));
  // The file's block holds rights for a group it has no entry for. The group's id is the link: its
  // members come from the server's groupings, its rights from the file.
  ASSERT_FALSE(passwd_set_rights(&edited, staff, kPwBrowse, 0, 0));
  ASSERT_FALSE(passwd_set_rights(&edited, staff, kPwBrowse, salary, 0));
  ASSERT_FALSE(cat_passwd_lock_release(h->catalogue, 2, &edited));
  // The release has already stored the edited block, so this copy can go before the file is saved.
  passwd_free(&edited);
  save_and_close(h);

  int fetched = 0;
  bool served = true;
  // The fetch reports through *none whether there are groupings at all. With none set it leaves
  // out untouched and returns no error, and the log-in goes on with the file's own block.
  ServerGroupingsFetch old = passwd_set_server_groupings_fetch(
      [&](const DatabaseHandle*, PasswordBlock* out, bool* none) -> Err {
        ++fetched;
        *none = !served;
        return served ? passwd_copy(out, groupings.get()) : Err();
      });
  // The owner's log-in above used a prompt. With the count at 0 and no answers left, any prompt
  // during the next load would be counted and cancelled, so success shows that none came up.
  prompts_ = 0;
  answers_.clear();
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  Err e = dbfile_ensure_loaded(h, false);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(prompts_, 0) << "no password asked";
  EXPECT_GE(fetched, 1);
  EXPECT_EQ(static_cast<uint32_t>(cat_user(h->catalogue)), station);
  EXPECT_EQ(cat_rights(h->catalogue), kPwBrowse);
  EXPECT_EQ(find_field(cat_find_table(h->catalogue, 3), "Salary")->flags & 0x3000000u, 0u)
      << "hidden from the server's group";
  EXPECT_EQ(find_field(cat_find_table(h->catalogue, 3), "Name")->flags & 0x3000000u, 0x3000000u);
  close_handle(h);

  // Without groupings (a local file) the file's own prompt is back.
  served = false;
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dbfile_ensure_loaded(h, false).status_code(), 1) << "cancelled at the prompt";
  EXPECT_EQ(prompts_, 1);
  close_handle(h);
  // The hook refers to locals of this test and must be taken out before they go.
  passwd_set_server_groupings_fetch(old);
  passwd_free(groupings.get());
}

TEST_F(PasswordDatabase, QbtoolPrintsUsersAndRightsButNoPassword) {
  make();
  const std::string tool = std::string(QB_QBTOOL) + " passwords " + path_;
  // The password reaches the tool on its standard input. Error output is joined to the normal
  // output, so the checks below for leaked passwords cover both.
  ToolRun r = run_tool("printf 'pw\\n' | " + tool + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("group 0xC0000010 Owner rights 0x400007FF members 0x80000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("group 0xC0000000 Public rights 0x00000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("user 0x80000001 Ann rights 0x00000002 password set\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" hidden "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\tpw"), std::string::npos);
  // The search minds case, so the name "Ann" in the list does not match, and neither does "Bob" in
  // the next check. The passwords are in small letters for this reason.
  EXPECT_EQ(r.out.find("ann\n"), std::string::npos) << "no password in the output";
  EXPECT_EQ(r.out.find("bob"), std::string::npos) << "no password in the output";

  r = run_tool("printf 'ann\\n' | " + tool + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Sorry, this password does not give full access to the file"), std::string::npos) << r.out;
  r = run_tool(tool + " </dev/null 2>&1");
  EXPECT_EQ(r.status, 1) << "no answer: cancelled";
  // The doubled backslashes leave the octal escapes for the shell's printf, which turns them into
  // bytes outside ASCII. The tool must say that it cannot store such text.
  r = run_tool("printf '\\342\\234\\223\\n' | " + tool + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cannot store"), std::string::npos) << r.out;
}

TEST_F(PasswordDatabase, ThePasswordsCommandStartsTheOwner) {
  DatabaseHandle* h = open_handle(path_, kKindDatabase);
  ASSERT_NE(h, nullptr);
  // The new file has no passwords, so this needs no prompt and gives user 1 with all rights.
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  DatabaseCatalogue* c = h->catalogue;
  EXPECT_FALSE(passwd_editing_refused(false, cat_rights(c)));
  // The first argument refuses the editing by itself, whatever the rights. Without it the rights
  // decide, and Browse alone is not enough.
  EXPECT_TRUE(passwd_editing_refused(true, kPwAllRights));
  EXPECT_TRUE(passwd_editing_refused(false, kPwBrowse));
  int seen_user = -1;
  // Stands in for the dialog: it changes the entry in place through passwd_change and returns 0 to
  // accept. The old password is left unset, as the new user has none yet.
  PasswdSetDialog set_pw = [&](PasswordBlock*, uint32_t user, char* entry, size_t length, const PasswdCheck&) {
    seen_user = static_cast<int>(user);
    PasswdChange change;
    change.new_password = change.confirmation = "pw";
    change.entry = entry;
    change.size = length;
    EXPECT_FALSE(passwd_change(change));
    return 0;
  };
  // Cancelled: nothing stored, the lock given back.
  int answer = 0;
  ASSERT_FALSE(passwd_command(c, [](PasswordBlock*, uint32_t, char*, size_t, const PasswdCheck&) { return 1; }, &answer));
  EXPECT_EQ(answer, 1);
  // A cancel must not leave the new owner behind: the block still has no groups or users, so the
  // file stays open to everyone.
  EXPECT_EQ(passwd_count(&c->passwd_locks, 3), 0);
  EXPECT_FALSE(cat_passwd_lock_held(c, 2));
  ASSERT_FALSE(passwd_command(c, set_pw, &answer));
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(seen_user, 1) << "a block without users: user 1";
  // The command also moves the session from user 1 to the new owner. Otherwise the user who has
  // just set the password would go on under an id that no longer stands for anyone.
  EXPECT_EQ(static_cast<uint32_t>(cat_user(c)), 0x80000000u);
  EXPECT_EQ(h->file->header.version % 2, 1u) << "stored scrambled";
  save_and_close(h);

  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  answers_ = {"PW"};
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  EXPECT_EQ(cat_rights(h->catalogue), kPwAllRights);
  EXPECT_STREQ(cat_user_name(h->catalogue), "Owner");
  // The owner changes the password: the old one is asked for.
  PasswdSetDialog change_pw = [&](PasswordBlock*, uint32_t user, char* entry, size_t length, const PasswdCheck&) {
    seen_user = static_cast<int>(user);
    PasswdChange change;
    // The entry has a password by now, so passwd_change compares this one first. The dialog is
    // given the owner's id this time, not user 1.
    change.old_password = "pw";
    change.new_password = change.confirmation = "new";
    change.entry = entry;
    change.size = length;
    EXPECT_FALSE(passwd_change(change));
    return 0;
  };
  ASSERT_FALSE(passwd_command(h->catalogue, change_pw, &answer));
  EXPECT_EQ(static_cast<uint32_t>(seen_user), 0x80000000u);
  EXPECT_EQ(passwd_find_password(&h->catalogue->passwd_locks, "new", kPwFull), 0x80000000u);
  close_handle(h);
}

}  // namespace QB_FILE_NS
