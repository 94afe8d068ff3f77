// A design saved as a whole carries its passwords, and never while someone
// edits them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/design_passwords.h"
#include "catalogue/database/design_save.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue_fixture.h"
#include "fake_database.h"

namespace QB_FILE_NS {

// Saves the passwords of the working catalogue cat_ into a fake database whose shared catalogue is
// target_. Blocks handed over for storing collect in passwords_stored, so its count tells a write
// from a skipped one.
class DesignPasswords : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_FALSE(cat_derive(nullptr, &target_));
    db_.shared = target_;
    db_.version = 26;
    uint32_t owner = 0;
    // The user makes the working block differ from the one in target_. With equal blocks a save
    // would have nothing to write.
    ASSERT_FALSE(passwd_first_user(&cat_->passwd_locks, "pw", &owner));
  }
  void TearDown() override {
    EXPECT_FALSE(cat_release(target_, Err()));
    CatalogueTest::TearDown();
  }
  std::vector<uint8_t> working_bytes() const {
    const auto* p = reinterpret_cast<const uint8_t*>(cat_->passwd_locks.data.bytes());
    return std::vector<uint8_t>(p, p + cat_->passwd_locks.length);
  }
  FakeDatabase db_;
  DatabaseCatalogue* target_ = nullptr;
};

TEST_F(DesignPasswords, AFullSaveStoresTheWorkingPasswordsAndAPartialOneDoesNot) {
  ASSERT_FALSE(cat_design_save(&db_, cat_, false, false));
  EXPECT_TRUE(db_.passwords_stored.empty());
  // Only the third argument changes between the two saves, so it alone decides whether the
  // passwords go along.
  ASSERT_FALSE(cat_design_save(&db_, cat_, true, false));
  ASSERT_EQ(db_.passwords_stored.size(), 1u);
  EXPECT_EQ(db_.passwords_stored[0], working_bytes());
  EXPECT_FALSE(cat_passwd_lock_held(cat_, 1)) << "the lock is given back";
}

TEST_F(DesignPasswords, TheSameBlockIsNotWrittenAgain) {
  // Once the shared catalogue holds the same block, the save still succeeds but leaves the
  // database untouched.
  ASSERT_FALSE(passwd_copy(&target_->passwd_locks, &cat_->passwd_locks));
  ASSERT_FALSE(cat_design_save_passwords(&db_, cat_));
  EXPECT_TRUE(db_.passwords_stored.empty());
}

TEST_F(DesignPasswords, NoSaveWhileThePasswordsAreBeingEdited) {
  ASSERT_FALSE(passwd_lock_take(&cat_->passwd_locks, 2, 'F'));
  EXPECT_STREQ(cat_design_save_passwords(&db_, cat_).token(), "PlckF1");
  EXPECT_TRUE(db_.passwords_stored.empty());
  // Saving again after the release shows that the refusal came from the held lock and left nothing
  // behind that blocks a later save.
  passwd_lock_release(&cat_->passwd_locks, 2);
  EXPECT_FALSE(cat_design_save_passwords(&db_, cat_));
  EXPECT_EQ(db_.passwords_stored.size(), 1u);
}

}  // namespace
