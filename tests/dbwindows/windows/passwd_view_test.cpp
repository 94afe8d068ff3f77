// The password calls on a database window's view: the block copied under
// the catalogue's lock, refusals while another holds it, and an edited
// block stored into the file the engine made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "engine_database.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/passwords/passwd_view.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"

namespace QB_FILE_NS {

// Exercises dbwin_load_password_block and dbwin_save_password_block as a pair. Load copies the
// password block out and takes the lock of the kind given: 1 is shared, 2 is exclusive. Save with
// the same kind gives that lock back, and first stores a block if one is passed. A refused load
// names the kind asked for in its token, PlckF1 or PlckF2. The lock belongs to the database rather
// than the window, so each successful locking load needs its own save before an editor can get in.
class PasswordView : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    // The templates stay loaded between tests, so they are read only when ToolData is not there
    // yet.
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
  }
  void TearDown() override {
    passwd_free(&block_);
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  DocumentWindow* open(const std::string& path) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. On failure the test's own ASSERT_NE on the window is meant to stop it.
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  PasswordBlock block_;
};

TEST_F(PasswordView, LocksAreTakenOnTheWindowsDatabaseAndGivenBack) {
  DocumentWindow* w = open(make_engine_database("Locks.qb1"));
  ASSERT_NE(w, nullptr);
  DatabaseCatalogue* c = w->view->database;
  ASSERT_NE(c, nullptr);
  // Two readers share; an editor is refused while they read, and nothing is taken.
  ASSERT_TRUE(dbwin_load_password_block(w->view, 1, &block_).ok());
  ASSERT_TRUE(dbwin_load_password_block(w->view, 1, &block_).ok());
  EXPECT_EQ(passwd_count(&block_, 2), 0) << "a new file has no users";
  EXPECT_STREQ(dbwin_load_password_block(w->view, 2, &block_).token(), "PlckF2");
  EXPECT_FALSE(cat_passwd_lock_held(c, 2));
  // A null block means give the lock back and store nothing. Two loads took two shares, so two
  // saves are needed before the lock reads as free.
  ASSERT_TRUE(dbwin_save_password_block(w, 1, nullptr).ok());
  ASSERT_TRUE(dbwin_save_password_block(w, 1, nullptr).ok());
  EXPECT_FALSE(cat_passwd_lock_held(c, 1));
  // The editor shuts readers out until it gives up.
  ASSERT_TRUE(dbwin_load_password_block(w->view, 2, &block_).ok());
  EXPECT_STREQ(dbwin_load_password_block(w->view, 1, &block_).token(), "PlckF1");
  // The exclusive lock does not nest: even the view that already holds it is refused a second one.
  EXPECT_STREQ(dbwin_load_password_block(w->view, 2, &block_).token(), "PlckF2");
  ASSERT_TRUE(dbwin_save_password_block(w, 2, nullptr).ok());
  EXPECT_FALSE(cat_passwd_lock_held(c, 2));
  // Kind -1 gives nothing up; other kinds lock nothing.
  ASSERT_TRUE(dbwin_load_password_block(w->view, 0, &block_).ok());
  ASSERT_TRUE(dbwin_save_password_block(w, -1, nullptr).ok());
  EXPECT_FALSE(cat_passwd_lock_held(c, 1));
  EXPECT_FALSE(cat_passwd_lock_held(c, 2));
}

TEST_F(PasswordView, AnEditedBlockIsStoredInTheFile) {
  const std::string path = make_engine_database("Stored.qb1");
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // Kind 2 comes first because the edit must be made on a copy held under the exclusive lock. The
  // copy is empty, and passwd_first_user then gives it its first user.
  ASSERT_TRUE(dbwin_load_password_block(w->view, 2, &block_).ok());
  uint32_t owner = 0;
  ASSERT_FALSE(passwd_first_user(&block_, "secret", &owner));
  // Stores and unlocks in one call, which is why no second save follows before the lock is
  // checked.
  Err saved = dbwin_save_password_block(w, 2, &block_);
  ASSERT_TRUE(saved.ok()) << saved.text();
  EXPECT_FALSE(cat_passwd_lock_held(w->view->database, 2));
  // The window's database follows, so the next copy holds the new users.
  PasswordBlock again;
  // This shared load could not succeed if the exclusive lock were still held. It fills a separate
  // block so that the result can be compared with the edited one.
  ASSERT_TRUE(dbwin_load_password_block(w->view, 1, &again).ok());
  EXPECT_TRUE(passwd_same(&again, &block_));
  EXPECT_GT(passwd_count(&again, 2), 0);
  passwd_free(&again);
  ASSERT_TRUE(dbwin_save_password_block(w, 1, nullptr).ok());
  // The window is closed before the file is opened through the storage layer, so the row below is
  // read through a fresh handle and not from the window's catalogue.
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
  // The file's password row holds them.
  DatabaseHandle* h = nullptr;
  ASSERT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  TypedValue row;
  value_init_text(&row);
  ASSERT_TRUE(catalogue_read_password_row(h->catalogue, &row).ok());
  const long n = block_.length;
  // The lengths must match before memcmp runs, since it reads n bytes from both sides. ASSERT
  // stops the test here if they differ.
  ASSERT_EQ(row.text.length, n);
  EXPECT_EQ(std::memcmp(row.text.bytes(), block_.data.bytes(), static_cast<size_t>(n)), 0);
  EXPECT_TRUE(value_free_text(&row, Err()).ok());
  EXPECT_TRUE(dbfile_close(h, Err()).ok());
}

TEST_F(PasswordView, TwoWindowsOnOneFileShareItsLocks) {
  const std::string path = make_engine_database("Shared.qb1");
  DocumentWindow* a = open(path);
  DocumentWindow* b = open(path);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(dbwin_load_password_block(a->view, 2, &block_).ok());
  PasswordBlock other;
  // Window b has taken nothing itself; it is refused because a holds the exclusive lock on the
  // same file.
  EXPECT_STREQ(dbwin_load_password_block(b->view, 1, &other).token(), "PlckF1");
  ASSERT_TRUE(dbwin_save_password_block(a, 2, nullptr).ok());
  // Once a lets go, b can read without being reopened.
  EXPECT_TRUE(dbwin_load_password_block(b->view, 1, &other).ok());
  EXPECT_TRUE(dbwin_save_password_block(b, 1, nullptr).ok());
  passwd_free(&other);
}

TEST_F(PasswordView, AViewWithoutADatabaseIsRefused) {
  // A view and window built by hand, with no database attached, reach the refusal without opening
  // a file.
  DocumentViewData view;
  DocumentWindow window;
  window.view = &view;
  EXPECT_STREQ(dbwin_load_password_block(&view, 1, &block_).token(), "ErNoDB");
  EXPECT_STREQ(dbwin_load_password_block(nullptr, 1, &block_).token(), "ErNoDB");
  EXPECT_STREQ(dbwin_save_password_block(&window, 1, nullptr).token(), "ErNoDB");
  // Kind -1 would give nothing up in any case, yet a null window is still refused, so the check
  // for a database does not depend on the kind.
  EXPECT_STREQ(dbwin_save_password_block(nullptr, -1, nullptr).token(), "ErNoDB");
}

}  // namespace
