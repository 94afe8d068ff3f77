// A served database's passwords stay on its server: a client is sent marks
// in their place (in the password row its catalogue reads and in the block
// its editing lock takes), logs in by showing the typed password to the
// server (request 62), and gives edited blocks back whose marks the server
// turns into the passwords it keeps (request 51).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/passwords/passwd_marks.h"
#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "net/server/event_log.h"
#include "net/sharing/password_guesses.h"
#include "net/client/request_table.h"
#include "platform/clock.h"
#include "net/client/served_statements.h"
#include "net/client/served_rows.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/passwords/passwd_command.h"
#include "storage/passwords/passwd_login.h"
#include "storage/cursors/record_cursor.h"
#include "served_shop.h"

namespace QB_FILE_NS {

using served_shop::ServedShop;

const char* const kSecrets[] = {"Secret1", "annpass", "bobpass"};

std::string said(const Err& e) {
  if (!e.is_error()) return e ? "status" : "";
  const char* text = e.text();
  return text[0] == '\x01' ? text + 1 : text;
}

bool holds(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::string entry_of(const PasswordBlock* b, uint32_t id) {
  char buffer[256];
  return passwd_entry_text(b, id, buffer, sizeof buffer);
}

// Answers the log-in prompt from a list; a cancel once it runs out.
struct Prompts {
  explicit Prompts(std::vector<std::string> answers) : answers_(std::move(answers)) {
    old_ = passwd_set_prompt_hook([this](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
      if (asked >= answers_.size()) return 1;
      std::snprintf(buffer, length, "%s", answers_[asked++].c_str());
      return 0;
    });
    old_box_ = set_error_box_hook([this](const std::string& text) { boxes.push_back(text); });
  }
  ~Prompts() {
    passwd_set_prompt_hook(old_);
    set_error_box_hook(old_box_);
  }
  size_t asked = 0;
  std::vector<std::string> boxes;

 private:
  std::vector<std::string> answers_;
  PasswdPromptHook old_;
  ErrorBoxHook old_box_;
};

class ServedPasswords : public ServedShop {
 protected:
  ServedPasswords() : ServedShop("served_passwords") {}
  // The shop with the owner ("Secret1", full access), Ann ("annpass") and
  // Bob ("bobpass") in group Staff (Browse and Add), served.
  void SetUp() override {
    serve([this](DatabaseHandle* h) {
      DatabaseCatalogue* c = h->catalogue;
      PasswordBlock* held = nullptr;
      ASSERT_FALSE(cat_passwd_lock_take(c, 2, &held));
      PasswordBlock b;
      ASSERT_FALSE(passwd_first_user(&b, "Secret1", &owner_));
      ASSERT_FALSE(passwd_find_or_add(&b, true, kPwBrowse | kPwAdd, "Staff", &staff_, true, false, false));
      for (auto [id, text] : {std::pair{&ann_, "Ann\tannpass"}, {&bob_, "Bob\tbobpass"}}) {
        ASSERT_FALSE(passwd_new_id(&b, false, id));
        ASSERT_FALSE(passwd_set_entry(&b, *id, text));
        ASSERT_FALSE(passwd_set_rights(&b, staff_, kPwBrowse | kPwAdd, *id, 0));
      }
      Err e = cat_passwd_lock_release(c, 2, &b);
      passwd_free(&b);
      ASSERT_FALSE(e) << e.text();
      ASSERT_FALSE(dbfile_flush(h, Err()));
    });
    file_ = client_h_ ? served_files_remote(client_h_) : nullptr;
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { unserve(); }

  // The server's block of the database (the one its link opened).
  PasswordBlock* server_block() {
    for (ServerLink* link : rpc_links(server_))
      if (link->held)
        for (const HeldObject& held : link->held->entries)
          if (held.kind == kHeldDatabase) return &static_cast<DatabaseHandle*>(held.object)->catalogue->passwd_locks;
    return nullptr;
  }
  // The user whose password the client's link proved.
  uint32_t proven() {
    for (ServerLink* link : rpc_links(server_))
      if (link->held)
        for (const HeldObject& held : link->held->entries)
          if (held.kind == kHeldDatabase) return held.user;
    return 0;
  }
  std::vector<uint8_t> server_bytes() {
    PasswordBlock* b = server_block();
    const auto* p = reinterpret_cast<const uint8_t*>(b->data.bytes());
    return std::vector<uint8_t>(p, p + b->length);
  }
  // Logs the client in with `password`.
  Err log_in(const char* password) {
    Prompts prompts({password});
    return dbfile_ensure_loaded(client_h_, false);
  }

  const RemoteFile* file_ = nullptr;
  uint32_t owner_ = 0, ann_ = 0, bob_ = 0, staff_ = 0;
};

// Every packet the client takes in while it reads the catalogue (its
// password row), logs in, takes the passwords for reading and for editing
// and reads the layout rows again holds no byte string of a password; the
// marks arrive instead, and the client still knows who has one.
TEST_F(ServedPasswords, AClientNeverReceivesAPassword) {
  std::vector<uint8_t> seen;
  size_t packets = 0;
  file_->link->tap = [&](const uint8_t* packet, size_t length) {
    seen.insert(seen.end(), packet, packet + length);
    ++packets;
  };
  Err e = log_in("annpass");
  ASSERT_FALSE(e) << e.text();
  EXPECT_STREQ(cat_user_name(client_h_->catalogue), "Ann");
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(remote_passwords_take(*file_, 0, &bytes));
  std::vector<uint8_t> editing;
  ASSERT_FALSE(remote_passwords_take(*file_, 2, &editing));
  ASSERT_FALSE(remote_passwords_release(*file_, 2, nullptr));
  std::vector<std::vector<uint8_t>> rows;
  ASSERT_FALSE(served_read_system_rows(*file_, 2, &rows));
  file_->link->tap = nullptr;

  ASSERT_GT(packets, 5u);
  EXPECT_TRUE(holds(seen, "Bob")) << "the tap saw the block";
  std::vector<uint8_t> rows_joined;
  for (const auto& r : rows) rows_joined.insert(rows_joined.end(), r.begin(), r.end());
  for (const char* secret : kSecrets) {
    EXPECT_FALSE(holds(seen, secret)) << secret;
    EXPECT_FALSE(holds(bytes, secret)) << secret;
    EXPECT_FALSE(holds(editing, secret)) << secret;
    EXPECT_FALSE(holds(rows_joined, secret)) << secret;
  }
  // The client's own copies: marks where the passwords were.
  const PasswordBlock* mine = &client_h_->catalogue->passwd_locks;
  EXPECT_TRUE(passwd_has_marks(mine));
  char mark[16];
  std::snprintf(mark, sizeof mark, "\x01%08X", bob_);
  EXPECT_EQ(entry_of(mine, bob_), std::string("Bob\t") + mark);
  EXPECT_EQ(entry_of(mine, owner_).substr(0, 7), "Owner\t\x01");
  EXPECT_TRUE(holds(bytes, mark));
  // The server's block is untouched.
  EXPECT_EQ(entry_of(server_block(), ann_), "Ann\tannpass");
}

// The log-in asks the server: a wrong password is "Incorrect password" and
// asked again; the right one logs in as that user with the server's rights,
// which it then grants the link.  A cancel leaves the file closed to the
// client.
TEST_F(ServedPasswords, LoggingInIsCheckedByTheServer) {
  {
    Prompts prompts({"wrong", "BOBPASS"});
    Err e = dbfile_ensure_loaded(client_h_, false);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(prompts.asked, 2u);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0], "Incorrect password");
  }
  EXPECT_STREQ(cat_user_name(client_h_->catalogue), "Bob");
  EXPECT_EQ(static_cast<uint32_t>(cat_user(client_h_->catalogue)), bob_);
  EXPECT_EQ(cat_rights(client_h_->catalogue) & (kPwBrowse | kPwAdd | kPwFull), kPwBrowse | kPwAdd);
  EXPECT_EQ(proven(), bob_);

  // The stub's own answers: the user and rights, or this station's words.
  uint32_t user = 0, rights = 0;
  ASSERT_FALSE(remote_prove_password(*file_, "secret1", &user, kPwFull, 0, &rights));
  EXPECT_EQ(user, owner_);
  EXPECT_EQ(rights & kPwFull, kPwFull);
  EXPECT_EQ(proven(), owner_);
  EXPECT_STREQ(remote_prove_password(*file_, "annpass", &user, kPwFull).token(), "BadPass5");
  EXPECT_EQ(proven(), owner_) << "a refused confirmation leaves the log-in as it was";
  EXPECT_STREQ(remote_prove_password(*file_, "nobody's", &user).token(), "BadPass");
  EXPECT_EQ(proven(), 0u) << "a refused log-in takes the rights away";
  // One user's password, for a change of it: the link's rights stay.
  ASSERT_FALSE(remote_prove_password(*file_, "Secret1", &user));
  EXPECT_FALSE(remote_prove_password(*file_, "annpass", &user, 0, ann_));
  EXPECT_STREQ(remote_prove_password(*file_, "bobpass", &user, 0, ann_).token(), "BadPass1");
  EXPECT_EQ(proven(), owner_);

}

// A station that guesses is slowed down: three wrong passwords are free,
// each further one makes it wait (1 s, 2 s, 4 s ... at most a minute)
// before any password of it is checked, and says so in the event log; the
// right password after the wait is taken and clears the count, so the
// owner is never locked out.  Time is the clock seam's.
TEST_F(ServedPasswords, GuessingPasswordsSlowsTheStationDownButNeverLocksTheOwnerOut) {
  std::vector<std::string> logged;
  event_log_set_sink([&](int, const std::string& text) { logged.push_back(text); });
  clock_set_fixed_tick(1000000);
  uint32_t user = 0;
  for (int i = 0; i < PasswordGuesses::kFreeGuesses + 1; ++i)
    EXPECT_STREQ(remote_prove_password(*file_, "guess", &user).token(), "BadPass") << i;
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "4 wrong passwords in a row from station 127.0.0.1: its next password is checked in 1 seconds");
  // Waiting: even the right password is not checked.
  Err e = remote_prove_password(*file_, "Secret1", &user);
  EXPECT_STREQ(e.token(), "SvrGuess");
  EXPECT_EQ(error_box_text(e),
            "Error from server: Sorry, too many wrong passwords from this station; try again in 1 seconds");
  EXPECT_EQ(proven(), 0u);
  // Each wrong one after the wait doubles it, up to a minute.
  const uint32_t waits[] = {2, 4, 8, 16, 32, 60, 60};
  uint32_t last = 1;
  for (uint32_t wait : waits) {
    clock_advance_ms(last * 1000 - 1);
    EXPECT_STREQ(remote_prove_password(*file_, "guess", &user).token(), "SvrGuess") << wait;
    clock_advance_ms(1);
    EXPECT_STREQ(remote_prove_password(*file_, "guess", &user).token(), "BadPass") << wait;
    EXPECT_EQ(logged.back().substr(logged.back().find("checked in")), "checked in " + std::to_string(wait) + " seconds");
    last = wait;
  }
  // The owner waits out the last minute and is in; the count starts again.
  clock_advance_ms(last * 1000);
  ASSERT_FALSE(remote_prove_password(*file_, "Secret1", &user));
  EXPECT_EQ(user, owner_);
  EXPECT_EQ(proven(), owner_);
  for (int i = 0; i < PasswordGuesses::kFreeGuesses; ++i)
    EXPECT_STREQ(remote_prove_password(*file_, "guess", &user).token(), "BadPass") << i;
  ASSERT_FALSE(remote_prove_password(*file_, "annpass", &user));
  EXPECT_EQ(user, ann_);
  clock_use_host();
  event_log_set_sink({});
}

// The records of a served database are read and changed only with the
// rights the client proved to the server, whatever its own side let it do:
// a station that skips the log-in (or forges its requests) reads and
// changes nothing; with Ann's password (Browse and Add) it reads, but
// neither changes nor deletes; with the owner's it does both.  A refusal
// changes nothing.
TEST_F(ServedPasswords, RecordRequestsHaveOnlyTheRightsTheClientProved) {
  const CatalogueItem* item = cat_find_item_by_name(h_->catalogue, "Customers");
  ASSERT_NE(item, nullptr);
  const int32_t customers = item->number;
  const std::string no_access = said(err_make(1, "BadAccess"));
  const std::string no_update = said(err_make(1, "SvrUpdate"));
  const std::string no_delete = said(err_make(1, "SvrDelete"));
  EXPECT_EQ(no_access, "Sorry, you are not allowed to access this database");
  EXPECT_EQ(no_update, "Sorry, you are not allowed to change the records of this database");
  EXPECT_EQ(no_delete, "Sorry, you are not allowed to delete records from this database");
  // The records as the server holds them, read with the owner's rights.
  auto records = [&](std::vector<std::vector<uint8_t>>* images) {
    uint32_t user = 0;
    ASSERT_FALSE(remote_prove_password(*file_, "Secret1", &user, kPwFull));
    RemoteCursor c;
    ASSERT_FALSE(remote_cursor_open(*file_, customers, kLockNone, &c));
    RemoteRecord r;
    for (int32_t at = kMoveFirst;; at = kMoveNext) {
      ASSERT_FALSE(remote_cursor_read(c, at, &r));
      if (r.position == kPositionNone) break;
      images->push_back(r.image);
    }
    ASSERT_FALSE(remote_cursor_free(&c));
  };
  // Nobody proven yet: whatever the request, whatever its key.
  EXPECT_EQ(proven(), 0u);
  const std::vector<uint8_t> any = {0, 0, 0, 1, 'x'};
  RemoteCursor cursor;
  EXPECT_EQ(said(remote_cursor_open(*file_, customers, kLockNone, &cursor)), no_access);
  EXPECT_EQ(said(remote_write_key(*file_, customers, {}, 4, any, 0)), no_access);
  EXPECT_EQ(said(remote_delete_key(*file_, customers, {any.begin(), any.begin() + 4}, 0)), no_access);

  std::vector<std::vector<uint8_t>> before;
  ASSERT_NO_FATAL_FAILURE(records(&before));
  ASSERT_EQ(before.size(), 4u);
  const std::vector<uint8_t>& first = before.front();
  RemoteRecord shape;
  {
    RemoteCursor c;
    ASSERT_FALSE(remote_cursor_open(*file_, customers, kLockNone, &c));
    ASSERT_FALSE(remote_cursor_read(c, kMoveFirst, &shape));
    ASSERT_FALSE(remote_cursor_free(&c));
  }
  const std::vector<uint8_t> key(first.begin(), first.begin() + shape.key_length);

  // Ann reads, and is refused a change and a deletion, by key or cursor.
  uint32_t user = 0;
  ASSERT_FALSE(remote_prove_password(*file_, "annpass", &user, kPwBrowse));
  ASSERT_FALSE(remote_cursor_open(*file_, customers, kLockNone, &cursor));
  RemoteRecord read;
  ASSERT_FALSE(remote_cursor_read(cursor, kMoveFirst, &read));
  EXPECT_EQ(read.image, first);
  EXPECT_EQ(said(remote_cursor_write(cursor, key, shape.key_length, first, kSurrogateKeep, 0)), no_update);
  EXPECT_EQ(said(remote_write_key(*file_, customers, key, shape.key_length, first, 0)), no_update);
  EXPECT_EQ(said(remote_cursor_delete(cursor, key, 0)), no_delete);
  EXPECT_EQ(said(remote_delete_key(*file_, customers, key, 0)), no_delete);
  EXPECT_EQ(said(remote_cursor_delete_all(cursor)), no_delete);
  ASSERT_FALSE(remote_cursor_free(&cursor));
  std::vector<std::vector<uint8_t>> after;
  ASSERT_NO_FATAL_FAILURE(records(&after));
  EXPECT_EQ(after, before);

  // The owner deletes.
  ASSERT_FALSE(remote_delete_key(*file_, customers, key, 0));
  after.clear();
  ASSERT_NO_FATAL_FAILURE(records(&after));
  EXPECT_EQ(after.size(), 3u);
}

// A statement run by the server asks for the rights its kind needs, as
// the requests of a record's change do: refused, it changes nothing.
TEST_F(ServedPasswords, AStatementRunsOnlyWithTheRightsTheClientProved) {
  const std::string no_access = said(err_make(1, "BadAccess"));
  const std::string no_update = said(err_make(1, "SvrUpdate"));
  const std::string no_delete = said(err_make(1, "SvrDelete"));
  auto statement = [&](const char* sql, int32_t* count) {
    bool ran = false;
    Err e = remote_run_statement(*file_, 3, sql, count, &ran);
    EXPECT_TRUE(ran) << sql;
    return said(e);
  };
  auto customers = [&] {
    TableDesc* t = shop::table_named(h_, "Customers");
    RecordCursor* c = nullptr;
    int32_t at = kMoveLast, count = 0;
    Err e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c);
    if (!e) e = cursor_close(c, cursor_locate(c, &at, &count, nullptr));
    EXPECT_FALSE(e) << e.text();
    return count;
  };
  int32_t count = -1;
  // Nobody proven yet.
  EXPECT_EQ(statement("Delete From Customers", &count), no_access);
  // Ann reads and adds, and is refused a change and a deletion.
  uint32_t user = 0;
  ASSERT_FALSE(remote_prove_password(*file_, "annpass", &user, kPwBrowse));
  EXPECT_EQ(statement("Update Customers Set Region = 'West'", &count), no_update);
  EXPECT_EQ(statement("Delete From Customers", &count), no_delete);
  EXPECT_EQ(customers(), 4);
  // The owner deletes.
  ASSERT_FALSE(remote_prove_password(*file_, "Secret1", &user, kPwFull));
  EXPECT_EQ(statement("Delete From Customers Where Id > 2", &count), "");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(customers(), 2);
}

// A client that gives up at the prompt has the file closed to it; it may
// try again.
TEST_F(ServedPasswords, ACancelledLogInLeavesTheFileClosed) {
  {
    Prompts prompts({"wrong"});
    Err e = dbfile_ensure_loaded(client_h_, false);
    EXPECT_EQ(e.status_code(), 1) << said(e);
    EXPECT_EQ(prompts.boxes.size(), 1u);
  }
  EXPECT_EQ(cat_rights(client_h_->catalogue) & kPwBrowse, 0u);
  EXPECT_EQ(proven(), 0u);
  Err e = log_in("annpass");
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(proven(), ann_);
}

// A client logged in as the owner changes one group's rights and Bob's
// password (the old one checked by the server): the server stores both,
// puts every other password back as it was, and blanks nobody.
TEST_F(ServedPasswords, AnEditThroughTheClientKeepsTheOtherPasswords) {
  Err e = log_in("Secret1");
  ASSERT_FALSE(e) << e.text();
  DatabaseCatalogue* c = client_h_->catalogue;
  PasswordBlock* held = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(c, 2, &held));
  PasswordBlock edited;
  ASSERT_FALSE(passwd_copy(&edited, held));
  ASSERT_FALSE(passwd_set_rights(&edited, staff_, kPwBrowse | kPwAdd | kPwUpdate, 0, 1));
  e = cat_passwd_lock_release(c, 2, &edited);
  passwd_free(&edited);
  ASSERT_FALSE(e) << e.text();

  PasswordBlock* theirs = server_block();
  EXPECT_EQ(passwd_get_rights(theirs, staff_, 0, nullptr), kPwBrowse | kPwAdd | kPwUpdate);
  EXPECT_EQ(entry_of(theirs, owner_), "Owner\tSecret1");
  EXPECT_EQ(entry_of(theirs, ann_), "Ann\tannpass");
  EXPECT_EQ(entry_of(theirs, bob_), "Bob\tbobpass");
  EXPECT_FALSE(passwd_has_marks(theirs));
  EXPECT_TRUE(passwd_has_marks(&c->passwd_locks)) << "the client keeps marks";

  // Bob's password through the password command: the old one is asked of
  // the server (a wrong one changes nothing), the new one stored there.
  c->user = static_cast<int32_t>(bob_);
  int answer = -1;
  std::string refused;
  auto change_to = [&](const char* old_password) {
    return [&, old_password](PasswordBlock*, uint32_t user, char* entry, size_t length, const PasswdCheck& check) {
      PasswdChange change;
      change.old_password = old_password;
      change.new_password = change.confirmation = "newbob";
      change.entry = entry;
      change.size = length;
      change.user = user;
      change.check = check;
      Err wrong = passwd_change(change);
      refused = wrong.token();
      return wrong ? 1 : 0;
    };
  };
  ASSERT_FALSE(passwd_command(c, change_to("annpass"), &answer));
  EXPECT_EQ(refused, "BadPass1");
  EXPECT_EQ(entry_of(theirs, bob_), "Bob\tbobpass");
  ASSERT_FALSE(passwd_command(c, change_to("bobpass"), &answer));
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(entry_of(theirs, bob_), "Bob\tnewbob");
  EXPECT_EQ(entry_of(theirs, owner_), "Owner\tSecret1");
  EXPECT_EQ(entry_of(theirs, ann_), "Ann\tannpass");
  EXPECT_FALSE(holds(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(c->passwd_locks.data.bytes()),
                                          reinterpret_cast<const uint8_t*>(c->passwd_locks.data.bytes()) +
                                              c->passwd_locks.length),
                     "newbob"))
      << "the new password becomes a mark here too";

  // And in the file: read back from the stored row.
  TypedValue row;
  DatabaseHandle* served = nullptr;
  for (ServerLink* link : rpc_links(server_))
    for (const HeldObject& h : link->held->entries)
      if (h.kind == kHeldDatabase) served = static_cast<DatabaseHandle*>(h.object);
  ASSERT_NE(served, nullptr);
  ASSERT_FALSE(catalogue_read_password_row(served->catalogue, &row));
  std::vector<uint8_t> stored(reinterpret_cast<const uint8_t*>(row.text.bytes()),
                              reinterpret_cast<const uint8_t*>(row.text.bytes()) + row.text.length);
  value_release(kTypeText, &row, Err()).ignore();
  EXPECT_TRUE(holds(stored, "Ann\tannpass"));
  EXPECT_TRUE(holds(stored, "Owner\tSecret1"));
  EXPECT_TRUE(holds(stored, "Bob\tnewbob"));
}

// Malformed blocks of requests 51 and 62 get the system's errors and
// change nothing: the server's block, its lock, the link's proven user.
TEST_F(ServedPasswords, MalformedRequestsChangeNothing) {
  Err e = log_in("Secret1");
  ASSERT_FALSE(e) << e.text();
  ASSERT_EQ(proven(), owner_);
  const std::vector<uint8_t> before = server_bytes();
  std::vector<uint8_t> masked;
  ASSERT_FALSE(remote_passwords_take(*file_, 0, &masked));
  PasswordBlock m;
  ASSERT_FALSE(passwd_load(&m, masked.data(), static_cast<long>(masked.size())));

  auto with_ann = [&](const std::string& text) {
    PasswordBlock b;
    EXPECT_FALSE(passwd_copy(&b, &m));
    EXPECT_FALSE(passwd_set_entry(&b, ann_, text.c_str()));
    const auto* p = reinterpret_cast<const uint8_t*>(b.data.bytes());
    std::vector<uint8_t> out(p, p + b.length);
    passwd_free(&b);
    return out;
  };
  char other[16];
  std::snprintf(other, sizeof other, "\x01%08X", 0x80000077u);
  char group[16];
  std::snprintf(group, sizeof group, "\x01%08X", staff_);
  std::vector<uint8_t> cut = masked;
  cut.resize(cut.size() - 4);
  const std::string damaged_words = said(err_make(1, "BadFile"));
  const std::string mark_words = said(err_make(1, "SvrPwBad"));
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    std::string words;
  } cases[] = {
      {"a block cut short", cut, damaged_words},
      {"a mark of nobody", with_ann(std::string("Ann\t") + other), mark_words},
      {"a mark cut short", with_ann("Ann\t\x01" "8000"), mark_words},
      {"a mark of a group", with_ann(std::string("Ann\t") + group), mark_words},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> edit;
    ASSERT_FALSE(remote_passwords_take(*file_, 2, &edit)) << c.what;
    EXPECT_EQ(said(remote_passwords_release(*file_, 2, &c.block)), c.words) << c.what;
    EXPECT_EQ(server_bytes(), before) << c.what;
  }
  passwd_free(&m);
  // The lock was given back each time.
  std::vector<uint8_t> edit;
  ASSERT_FALSE(remote_passwords_take(*file_, 2, &edit));
  ASSERT_FALSE(remote_passwords_release(*file_, 2, nullptr));

  // Request 62: rights bits that are none, a group for a user, a length
  // past the limit, another handle.
  uint32_t user = 0;
  const std::string size_words = "Network packet size";
  EXPECT_EQ(said(remote_prove_password(*file_, "Secret1", &user, 0x80000000u)).substr(0, size_words.size()),
            size_words);
  EXPECT_EQ(said(remote_prove_password(*file_, "Secret1", &user, 0, staff_)).substr(0, size_words.size()),
            size_words);
  {
    // A length word past the limit, as another program could send it.
    ServerLink* link = file_->link;
    uint8_t block[16];
    put_le32(block, file_->handle);
    put_le32(block + 4, kPasswordLimit + 1);
    put_le32(block + 8, 0);
    put_le32(block + 12, 0);
    ASSERT_FALSE(rpc_call(link, kReqProvePassword, block, sizeof block));
    ASSERT_FALSE(rpc_putargs(link, kTagText, "Secret1", 7));
    uint8_t reply[8];
    EXPECT_EQ(said(rpc_getargs(link, kReqProvePassword, reply, sizeof reply)).substr(0, size_words.size()),
              size_words);
  }
  RemoteFile elsewhere = *file_;
  elsewhere.handle += 100;
  EXPECT_TRUE(remote_prove_password(elsewhere, "Secret1", &user).is_error());
  EXPECT_EQ(proven(), owner_) << "no malformed call took the proof away";
  EXPECT_EQ(server_bytes(), before);
  // The link still works.
  ASSERT_FALSE(remote_prove_password(*file_, "annpass", &user));
  EXPECT_EQ(user, ann_);
}

}  // namespace QB_FILE_NS
