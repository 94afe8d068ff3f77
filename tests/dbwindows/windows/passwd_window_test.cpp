// The password window, driven as a user would: groups and users made in the
// groupings face, rights and object access set in the access face, the
// edits saved after the full-access confirmation, and the file reopened
// with the new user to see the rights hold.  Pictures of both faces go to
// winshots/ for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/passwords/passwd_set_dialog.h"
#include "dbwindows/passwords/passwd_view.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/passwords/server_groupings.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "engine_database.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "platform/host_window.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "dbwindows/files/db_save.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_loading.h"
#include "storage/passwords/passwd_edit.h"
#include "storage/passwords/passwd_login.h"

namespace QB_FILE_NS {

// People (Name, Salary) with the layouts Form (300) and Admin (301).
std::string make_people(const char* leaf) {
  const std::string path = make_engine_database(leaf, {{300, "Form", 1}, {301, "Admin", 1}});
  DatabaseHandle* h = nullptr;
  EXPECT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  // The layouts are read first: writing the catalogue writes their directory.
  EXPECT_TRUE(dbhandle_ensure_catalogue(h, false).ok());
  TableDesc* t = h->catalogue->tables;
  FieldDesc* f = nullptr;
  EXPECT_FALSE(fieldlist_append_new(t, &f));
  f->type = f->result_type = kTypeText;
  f->flags = 1u << kFieldTerritoryShift;
  EXPECT_FALSE(field_set_name(f, "Salary"));
  EXPECT_TRUE(catalogue_write_all(h->catalogue).ok());
  EXPECT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  return path;
}

// The program's pane placement, which the shell installs: the lists are
// opened nested over their places so that the pictures show them.
Err place_at_box(RedrawSlot* slot, WindowOpen* parent, void* previous, int, int, void* data) {
  if (previous || !slot->pane || !data) return Err();
  const auto* box = static_cast<const int32_t*>(data);
  const int32_t ox = parent->visible[0] - parent->scroll_x, oy = parent->visible[3] - parent->scroll_y;
  WindowState s;
  QB_TRY(wimp_get_window_state(slot->pane, &s));
  WindowOpen open{slot->pane, {box[0] + ox, box[1] + oy, box[2] + ox, box[3] + oy}, s.scroll_x, s.scroll_y,
                  parent->behind};
  QB_TRY(wimp_open_window_nested(&open, parent->handle));
  slot->opened = slot->pane;
  return Err();
}

// At the next idle moment: a picture of the open password dialogue, then
// Cancel (icon 1 of all three).
std::string g_shot;
Err shoot_and_cancel(void*, uint32_t* due) {
  *due = clock_tick_ms();
  WindowHandle w = dbwin_password_set_window();
  if (!w) w = dbwin_password_prompt_window();
  if (!w || g_shot.empty()) return Err();
  QApplication::processEvents();
  if (HostWindow* host = window_host(w)) { EXPECT_TRUE(host->save_image(g_shot.c_str())) << g_shot; }
  g_shot.clear();
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = 4;
  e.word[4] = w;
  e.word[5] = 1;
  wimp_dispatch_event(&e);
  return Err();
}

// Takes and gives back the shared password lock: "" when it was free, else
// the refusal's token.  The block copied is left in `copy`.
std::string passwd_block_lock_probe(DocumentWindow* w, PasswordBlock* copy) {
  Err e = dbwin_load_password_block(w->view, 1, copy);
  if (e) return e.token();
  EXPECT_TRUE(dbwin_save_password_block(w, 1, nullptr).ok());
  return "";
}

class PasswordWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("groups") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    passwd_window_init();
    old_services_ = shell_services();
    ShellServices services = old_services_;
    services.pane_place_at_box = place_at_box;
    set_shell_services(services);
    old_prompt_ = passwd_set_prompt_hook([this](const PasswordBlock*, PasswdPromptKind kind, char* buffer,
                                                size_t length) {
      prompts_.push_back(kind == PasswdPromptKind::kConfirm ? "confirm" : "login");
      if (answers_.empty()) return 1;
      std::snprintf(buffer, length, "%s", answers_.front().c_str());
      answers_.erase(answers_.begin());
      return 0;
    });
    old_box_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    old_question_ = set_question_box_hook([this](const std::string& message, const std::vector<std::string>&) {
      questions_.push_back(message);
      return question_answer_;
    });
  }
  void TearDown() override {
    passwd_window_close(true).ignore();
    passwd_set_prompt_hook(old_prompt_);
    set_shell_services(old_services_);
    set_error_box_hook(old_box_);
    set_question_box_hook(old_question_);
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  DocumentWindow* open(const std::string& path) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  static void settle() {
    for (int i = 0; i < 200; ++i) {
      WimpEvent e;
      if (wimp_poll(0, &e) == 0) break;
      int claimed = 0;
      wind_process_event(&e, &claimed).ignore();
    }
    QApplication::processEvents();
  }
  // The window with its lists drawn over it where they stand.
  static bool picture(const std::string& leaf) {
    settle();
    PasswdWindow* r = passwd_window_record();
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    HostWindow* host = window_host(r->window);
    if (!host || !host->save_image(path.c_str())) {
      ADD_FAILURE() << "no picture of the window " << (host != nullptr);
      return false;
    }
    QImage image(QString::fromStdString(path));
    const PixelRect at = host->client_rect();
    QPainter painter(&image);
    for (const IconList& l : r->lists) {
      HostWindow* pane = l.window ? window_host(l.window) : nullptr;
      if (!pane) continue;
      const std::string part = path + ".pane.png";
      if (!pane->save_image(part.c_str())) {
        ADD_FAILURE() << "no picture of a list";
        return false;
      }
      const PixelRect p = pane->client_rect();
      painter.drawImage(QPoint(p.left - at.left, p.top - at.top), QImage(QString::fromStdString(part)));
      std::remove(part.c_str());
    }
    painter.end();
    return image.save(QString::fromStdString(path));
  }
  static int row_of(int list, uint32_t id) {
    const auto& rows = passwd_window_record()->rows[list];
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == id) return static_cast<int>(i);
    return -1;
  }
  static uint32_t find(bool group, const char* name) {
    uint32_t id = 0;
    passwd_find_name(&passwd_window_record()->file, group, name, &id);
    return id;
  }
  static std::string text_of(uint32_t id) {
    char buffer[256];
    return passwd_entry_text(&passwd_window_record()->file, id, buffer, sizeof buffer);
  }
  static uint32_t field_id(DocumentWindow* w, const char* name) {
    for (FieldDesc* f = w->view->database->tables->fields; f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f->id;
    return 0;
  }
  static const char* icon_text(int32_t icon) { return wimp_get_icon_text(passwd_window_record()->window, icon); }
  static bool on(int32_t icon) { return wimp_icon_is_selected(passwd_window_record()->window, icon); }
  static bool shaded(int32_t icon) {
    uint8_t block[wimp::kIconSize];
    if (wimp_get_icon_state(passwd_window_record()->window, icon, block)) return false;
    return (wimp::uword(block, wimp::kIconFlags) & wimp::kIconShaded) != 0;
  }

  ShellServices old_services_;
  PasswdPromptHook old_prompt_;
  ErrorBoxHook old_box_;
  QuestionBoxHook old_question_;
  std::vector<std::string> answers_, prompts_, boxes_, questions_;
  int question_answer_ = 0;
};

TEST_F(PasswordWindow, GroupsAndRightsMadeInTheWindowHoldWhenTheFileIsReopened) {
  const std::string path = make_people("PwWindow.qb1");
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  PasswdWindow* r = passwd_window_record();

  // The groupings face of a file without users starts with Owner and Public.
  ASSERT_TRUE(passwd_window_open(w, 1, 0).ok());
  ASSERT_NE(r->window, 0);
  const uint32_t owner = find(false, "Owner");
  ASSERT_NE(owner, 0u);
  EXPECT_EQ(r->rows[kPwListGroups].size(), 2u) << "Owner and Public";
  EXPECT_STREQ(icon_text(7), "Show");
  // Names and passwords typed into the lists.
  ASSERT_TRUE(passwd_window_list_edit(kPwListSecond, row_of(kPwListSecond, owner), 1, "pw").ok());
  EXPECT_EQ(text_of(owner), "Owner\tpw");
  ASSERT_TRUE(passwd_window_list_edit(kPwListGroups, -1, 0, "Sales").ok());
  ASSERT_TRUE(passwd_window_list_edit(kPwListSecond, -1, 0, "Ann").ok());
  const uint32_t sales = find(true, "Sales"), ann = find(false, "Ann");
  ASSERT_TRUE(passwd_is_group(sales));
  ASSERT_TRUE(passwd_is_user(ann));
  ASSERT_TRUE(passwd_window_list_edit(kPwListSecond, row_of(kPwListSecond, ann), 1, "ann").ok());
  EXPECT_EQ(text_of(ann), "Ann\tann");
  // Ann joins Sales: select the group, click her name.
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, sales), 0, false).ok());
  ASSERT_TRUE(passwd_window_list_click(kPwListSecond, row_of(kPwListSecond, ann), 0, false).ok());
  EXPECT_EQ(passwd_get_rights(&r->file, sales, ann, nullptr), 0u) << "a member";
  EXPECT_EQ(r->selected, sales) << "the group stays selected";
  // Copying Sales gives Sales 2, which Delete takes away again.
  ASSERT_TRUE(passwd_window_click(11, 4).ok());
  const uint32_t sales2 = find(true, "Sales 2");
  ASSERT_NE(sales2, 0u);
  EXPECT_EQ(r->selected, sales2);
  ASSERT_TRUE(passwd_window_click(12, 4).ok());
  EXPECT_EQ(find(true, "Sales 2"), 0u);
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, sales), 0, false).ok());
  ASSERT_TRUE(picture("passwd_groupings.png"));
  // Show and Hide.
  ASSERT_TRUE(passwd_window_click(7, 4).ok());
  EXPECT_STREQ(icon_text(7), "Hide");
  EXPECT_EQ(r->mode & 8, 8);

  // Icon 3 shows the access face for Sales.
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, sales), 0, false).ok());
  ASSERT_TRUE(passwd_window_click(3, 4).ok());
  EXPECT_EQ(r->face, 1);
  EXPECT_TRUE(r->mode & 4);
  EXPECT_EQ(r->selected, sales);
  // Print on gives Browse and Print; Full access on gives everything, off
  // leaves the rest; Browse off clears every right.
  EXPECT_EQ(r->selected_rights, kPwAllRights) << "a new group of the file starts with every right";
  ASSERT_TRUE(passwd_window_click(13, 4).ok());
  EXPECT_EQ(r->selected_rights, 0u);
  ASSERT_TRUE(passwd_window_click(21, 4).ok());
  EXPECT_EQ(r->selected_rights, kPwBrowse | kPwPrint);
  EXPECT_TRUE(on(13) && on(21) && !on(11));
  ASSERT_TRUE(passwd_window_click(11, 4).ok());
  EXPECT_EQ(r->selected_rights, kPwAllRights);
  ASSERT_TRUE(passwd_window_click(11, 4).ok());
  EXPECT_EQ(r->selected_rights, kPwAllRights & ~kPwFull);
  ASSERT_TRUE(passwd_window_click(13, 4).ok());
  EXPECT_EQ(r->selected_rights, 0u);
  EXPECT_FALSE(on(13) || on(21));
  ASSERT_TRUE(passwd_window_click(21, 4).ok());
  ASSERT_TRUE(passwd_window_click(15, 4).ok());
  EXPECT_EQ(r->selected_rights, kPwBrowse | kPwPrint | kPwUpdate);
  // While Sales has full access its layouts cannot be limited.
  ASSERT_TRUE(passwd_window_click(11, 4).ok());
  EXPECT_TRUE(r->layouts_shaded);
  ASSERT_TRUE(passwd_window_list_click(kPwListSecond, row_of(kPwListSecond, 301), 0, false).ok());
  EXPECT_EQ(passwd_get_rights(&r->file, sales, 301, nullptr), kPwAllRights) << "the click did nothing";
  ASSERT_TRUE(passwd_window_click(11, 4).ok());
  ASSERT_TRUE(passwd_window_click(13, 4).ok());
  ASSERT_TRUE(passwd_window_click(21, 4).ok());
  ASSERT_TRUE(passwd_window_click(15, 4).ok());
  EXPECT_EQ(r->selected_rights, kPwBrowse | kPwPrint | kPwUpdate);
  EXPECT_FALSE(r->layouts_shaded);
  // Three clicks bring a layout back to default; two leave Admin with none.
  const int admin = row_of(kPwListSecond, 301);
  ASSERT_GE(admin, 0) << r->rows[kPwListSecond].size();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(passwd_window_list_click(kPwListSecond, admin, 0, false).ok());
  EXPECT_EQ(passwd_get_rights(&r->file, sales, 301, nullptr), kPwAllRights) << "default again";
  ASSERT_TRUE(passwd_window_list_click(kPwListSecond, admin, 0, false).ok());
  ASSERT_TRUE(passwd_window_list_click(kPwListSecond, admin, 0, false).ok());
  EXPECT_EQ(passwd_get_rights(&r->file, sales, 301, nullptr), 0u) << "none";
  // Salary hidden from Sales.
  const uint32_t salary = field_id(w, "Salary");
  ASSERT_NE(salary, 0u);
  const int salary_row = row_of(kPwListFields, salary);
  ASSERT_GE(salary_row, 0);
  ASSERT_TRUE(passwd_window_list_click(kPwListFields, salary_row, 0, false).ok());
  ASSERT_TRUE(passwd_window_list_click(kPwListFields, salary_row, 0, false).ok());
  EXPECT_EQ(passwd_object_kind(&r->file, sales, salary), 0);
  ASSERT_TRUE(picture("passwd_access.png"));

  // OK asks for a full-access password; a wrong one keeps the edits.
  answers_ = {"ann"};
  EXPECT_STREQ(passwd_window_click(1, 4).token(), "BadPass5");
  EXPECT_NE(r->window, 0) << "the window stays with its edits";
  answers_ = {"pw"};
  ASSERT_TRUE(passwd_window_click(1, 4).ok());
  EXPECT_EQ(r->window, 0);
  EXPECT_EQ(prompts_, (std::vector<std::string>{"confirm", "confirm"}));
  EXPECT_EQ(w->view->database->user, static_cast<int32_t>(owner));
  ASSERT_TRUE(dbwin_close(w, Err()).ok());

  // Reopened as Ann: Browse, Print and Update, no Salary, no Admin.
  answers_ = {"ann"};
  w = open(path);
  ASSERT_NE(w, nullptr);
  DatabaseCatalogue* c = w->view->database;
  EXPECT_EQ(c->user, static_cast<int32_t>(ann));
  EXPECT_EQ(cat_rights(c) & 0x7FF, kPwBrowse | kPwPrint | kPwUpdate);
  for (FieldDesc* f = c->tables->fields; f; f = f->next)
    EXPECT_EQ(f->flags & 0x3000000u, std::strcmp(field_name(f), "Salary") == 0 ? 0u : 0x3000000u) << field_name(f);
  for (LayoutEntry* e = c->layouts; e; e = e->next)
    if (cat_layout_number(e) == 301) { EXPECT_EQ(e->mask, 0u) << "Admin"; }
  ASSERT_TRUE(dbwin_close(w, Err()).ok());

  // The owner takes Update away again; Cancel asks first, Save keeps it.
  answers_ = {"pw"};
  w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(passwd_window_open(w, 5, sales).ok());
  EXPECT_EQ(r->selected_rights, kPwBrowse | kPwPrint | kPwUpdate);
  ASSERT_TRUE(passwd_window_click(15, 4).ok());
  question_answer_ = 2;  // Cancel: nothing happens
  EXPECT_EQ(passwd_window_click(2, 4).status_code(), 1);
  EXPECT_NE(r->window, 0);
  question_answer_ = 0;
  answers_ = {"pw"};
  ASSERT_TRUE(passwd_window_click(2, 4).ok());
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_.back(), "Do you want to save your edited passwords?");
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
  answers_ = {"ann"};
  w = open(path);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(cat_rights(w->view->database) & 0x7FF, kPwBrowse | kPwPrint) << "Update is gone";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(PasswordWindow, OnlyOneEditorAtATimeAndTheLockGoesWithTheWindow) {
  const std::string path = make_people("PwLock.qb1");
  DocumentWindow* a = open(path);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(passwd_window_open(a, 1, 0).ok());
  PasswordBlock copy;
  EXPECT_EQ(passwd_block_lock_probe(a, &copy), "PlckF1") << "the window holds the exclusive lock";
  // Discarding gives it back, and the unsaved edit is gone.
  ASSERT_TRUE(passwd_window_list_edit(kPwListGroups, -1, 0, "Team4x").ok());
  question_answer_ = 1;  // Discard
  ASSERT_TRUE(passwd_window_click(2, 4).ok());
  EXPECT_EQ(passwd_window_record()->window, 0);
  EXPECT_EQ(passwd_block_lock_probe(a, &copy), "");
  EXPECT_EQ(passwd_count(&copy, 3), 0) << "nothing was stored";
  passwd_free(&copy);
  // A database window that closes takes the password window with it.
  DocumentWindow* b = open(path);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(passwd_window_open(b, 5, 0).ok());
  EXPECT_EQ(passwd_block_lock_probe(a, &copy), "PlckF1");
  ASSERT_TRUE(dbwin_close(b, Err()).ok());
  EXPECT_EQ(passwd_window_record()->window, 0);
  EXPECT_EQ(passwd_window_record()->document, nullptr);
  EXPECT_EQ(passwd_block_lock_probe(a, &copy), "");
  passwd_free(&copy);
}

TEST_F(PasswordWindow, PicturesOfTheThreeDialogues) {
  PasswordBlock block;
  uint32_t owner = 0;
  ASSERT_FALSE(passwd_first_user(&block, "pw", &owner));
  ASSERT_TRUE(wind_idle_claim(shoot_and_cancel, nullptr, clock_tick_ms()).ok());
  char entry[256] = "Owner\tpw";
  g_shot = std::string(QB_WINSHOTS) + "/passwd_set.png";
  EXPECT_EQ(dbwin_password_set_dialog(&block, owner, entry, sizeof entry), 1);
  char typed[256];
  g_shot = std::string(QB_WINSHOTS) + "/passwd_prompt.png";
  EXPECT_EQ(dbwin_password_prompt(&block, PasswdPromptKind::kLogin, typed, sizeof typed), 1);
  g_shot = std::string(QB_WINSHOTS) + "/passwd_confirm.png";
  EXPECT_EQ(dbwin_password_prompt(&block, PasswdPromptKind::kConfirm, typed, sizeof typed), 1);
  EXPECT_TRUE(g_shot.empty()) << "every dialogue was pictured";
  wind_idle_release(shoot_and_cancel, nullptr).ignore();
  passwd_free(&block);
}

// A server that keeps groupings, as the network layer answers for one: what
// it was asked, and what it holds.
struct FakeServer {
  PasswordBlock groupings;
  std::vector<std::string> calls;
  bool locked = false;  // someone else edits them
};
FakeServer* g_server = nullptr;

Err fake_fetch(DocumentWindow*, int kind, PasswordBlock* out, bool* none) {
  g_server->calls.push_back("fetch " + std::to_string(kind));
  if (kind == 2 && g_server->locked) return err_make(1, "PlckS2");
  *none = false;
  return passwd_copy(out, &g_server->groupings);
}

Err fake_release(DocumentWindow*, int kind, const PasswordBlock* changed) {
  g_server->calls.push_back("release " + std::to_string(kind) + (changed ? " stored" : ""));
  return changed ? passwd_copy(&g_server->groupings, changed) : Err();
}

TEST_F(PasswordWindow, ServerGroupingsAreHeldEditedUnderTheLockAndSentBack) {
  FakeServer server;
  server.groupings.server = true;
  uint32_t staff = 0, bob = 0;
  ASSERT_FALSE(passwd_find_or_add(&server.groupings, true, 0, "Staff", &staff, true, false, false));
  ASSERT_FALSE(passwd_find_or_add(&server.groupings, false, 0, "bob", &bob, true, false, false));
  ASSERT_FALSE(passwd_set_rights(&server.groupings, staff, 0, bob, 0));
  ASSERT_TRUE(passwd_is_server_id(staff) && passwd_is_server_id(bob));
  g_server = &server;
  const ServerGroupingsLink saved = server_groupings_link();
  server_groupings_link().fetch = fake_fetch;
  server_groupings_link().release = fake_release;

  const std::string path = make_people("PwServer.qb1");
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  PasswdWindow* r = passwd_window_record();
  // The local face reads the groupings and lists the file's own entries.
  ASSERT_TRUE(passwd_window_open(w, 1, 0).ok());
  EXPECT_EQ(server.calls, std::vector<std::string>{"fetch 0"});
  EXPECT_EQ(row_of(kPwListGroups, staff), -1);
  EXPECT_FALSE(shaded(14)) << "the station may alter them";
  // While someone else edits them, Via server is refused and nothing is lost.
  ASSERT_TRUE(passwd_window_list_edit(kPwListGroups, -1, 0, "Local team").ok());
  server.locked = true;
  Err refused = passwd_window_click(14, 4);
  EXPECT_STREQ(refused.token(), "PlckS2");
  EXPECT_STREQ(refused.text(), "Sorry, the server passwords are already being edited");
  EXPECT_EQ(r->mode & 6, 0) << "still the local face";
  EXPECT_NE(r->window, 0);
  EXPECT_NE(find(true, "Local team"), 0u) << "the edit stays";
  server.locked = false;
  // Via server: held under the lock, the server's groups and users shown.
  ASSERT_TRUE(passwd_window_click(14, 4).ok());
  EXPECT_EQ(r->mode & 6, 2);
  EXPECT_EQ(r->server_kind, 2);
  EXPECT_EQ(server.calls.back(), "fetch 2");
  ASSERT_GE(row_of(kPwListGroups, staff), 0);
  ASSERT_GE(row_of(kPwListSecond, bob), 0);
  EXPECT_EQ(row_of(kPwListGroups, kPwPublic), -1) << "the file's own groups stay in the local face";
  // Staff may alter the groupings; a new server user joins.
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, staff), 0, false).ok());
  EXPECT_FALSE(on(15));
  ASSERT_TRUE(passwd_window_click(15, 4).ok());
  EXPECT_TRUE(on(15) && on(16));
  EXPECT_EQ(passwd_get_rights(&r->server, staff, 0, nullptr), uint32_t{kPwAllRights});
  ASSERT_TRUE(passwd_window_list_edit(kPwListSecond, -1, 0, "carol").ok());
  uint32_t carol = 0;
  ASSERT_NE(passwd_find_name(&r->server, false, "carol", &carol), nullptr);
  EXPECT_TRUE(passwd_is_server_id(carol));
  EXPECT_EQ(find(false, "carol"), 0u) << "not in the file's block";
  EXPECT_TRUE(r->server_changed);
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, staff), 0, false).ok());
  ASSERT_TRUE(picture("passwd_server.png"));

  // Back to the local face: the lock goes, the groupings are sent back.
  ASSERT_TRUE(passwd_window_click(13, 4).ok());
  EXPECT_EQ((std::vector<std::string>{server.calls.end() - 2, server.calls.end()}),
            (std::vector<std::string>{"release 2 stored", "fetch 0"}));
  EXPECT_NE(passwd_find_name(&server.groupings, false, "carol", nullptr), nullptr);
  EXPECT_EQ(r->server_kind, 0);
  // The access face lists Staff with the file's groups; what it may do with
  // this database is kept in the file's block.
  ASSERT_TRUE(passwd_window_click(3, 4).ok());
  ASSERT_GE(row_of(kPwListGroups, staff), 0);
  ASSERT_GE(row_of(kPwListGroups, kPwPublic), 0);
  ASSERT_TRUE(passwd_window_list_click(kPwListGroups, row_of(kPwListGroups, staff), 0, false).ok());
  EXPECT_EQ(r->selected, staff);
  EXPECT_EQ(r->selected_rights, 0u) << "a server group starts with no rights";
  EXPECT_TRUE(shaded(12)) << "no password for a server group";
  ASSERT_TRUE(passwd_window_click(13, 4).ok());
  EXPECT_EQ(passwd_get_rights(&r->file, staff, 0, nullptr) & kPwBrowse, uint32_t{kPwBrowse});
  ASSERT_TRUE(passwd_window_click(1, 4).ok());
  EXPECT_EQ(r->window, 0);
  EXPECT_EQ(server.calls.back(), "release 0");
  PasswordBlock stored;
  ASSERT_TRUE(dbwin_load_password_block(w->view, 1, &stored).ok());
  EXPECT_EQ(passwd_get_rights(&stored, staff, 0, nullptr) & kPwBrowse, uint32_t{kPwBrowse});
  ASSERT_TRUE(dbwin_save_password_block(w, 1, nullptr).ok());
  passwd_free(&stored);

  // Edited server groupings left with Cancel are asked about: Discard sends nothing.
  ASSERT_TRUE(passwd_window_open(w, 2, 0).ok());
  ASSERT_TRUE(passwd_window_list_edit(kPwListGroups, -1, 0, "Temps").ok());
  question_answer_ = 1;
  questions_.clear();
  ASSERT_TRUE(passwd_window_click(2, 4).ok());
  ASSERT_FALSE(questions_.empty());
  EXPECT_EQ(questions_.front(), "Do you want to save your edited server groupings?");
  EXPECT_EQ(server.calls.back(), "release 2");
  EXPECT_EQ(passwd_find_name(&server.groupings, true, "Temps", nullptr), nullptr);

  server_groupings_link() = saved;
  g_server = nullptr;
  passwd_free(&server.groupings);
}

}  // namespace

namespace QB_FILE_NS {

// A file replaced by Save As from another window: the password window on
// it closes with the catalogue it edits, and its database window reads the
// new file.
TEST_F(PasswordWindow, ClosesWhenItsFileIsReplacedBySaveAs) {
  const std::string target = make_people("PwReplaced.qb1");
  const std::string source = make_engine_database("PwReplacing.qb1", {{300, "Form", 1}});
  DocumentWindow* there = open(target);
  DocumentWindow* w = open(source);
  ASSERT_NE(there, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(passwd_window_open(there, 1, 0).ok());
  ASSERT_NE(passwd_window_record()->window, 0);
  Err e = db_save_database(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(passwd_window_record()->window, 0);
  ASSERT_TRUE(dbwin_is_window(there));
  EXPECT_EQ(there->view->handle, w->view->handle);
  settle();
}

}  // namespace QB_FILE_NS
