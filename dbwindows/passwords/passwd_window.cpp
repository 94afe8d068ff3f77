/*
 * Runs the one password window, which shows either the groupings (groups and users) or the access
 * that a group has to layouts and fields. Its state is the record behind R(): a working copy of
 * the file's block, loaded under the exclusive lock by passwd_window_redraw, and the server's
 * groupings, held beside it by hold_server. Clicks and finished list edits change those copies,
 * set a changed flag and redraw through select_id; passwd_save_query stores them. Closing with
 * discard gives up the locks, while a change of mode remakes only the window and keeps the file's
 * edits.
 */
#include "dbwindows/passwords/passwd_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/layout_menus.h"
#include "catalogue/passwords/passwd_marks.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/passwords/passwd_set_dialog.h"
#include "dbwindows/passwords/passwd_view.h"
#include "dbwindows/passwords/server_groupings.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "fields/field_desc.h"
#include "host/services/keys.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "storage/passwords/passwd_command.h"
#include "storage/passwords/passwd_edit.h"
#include "storage/passwords/passwd_login.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int kGroupings = 0, kAccess = 1;
constexpr const char* kFaceTemplates[2] = {"groups", "access"};
// Icon numbers of the groupings face, with 1 to 3 and the list places from 8 shared by both faces.
// In the access face 11 to 21 are the rights options instead, so passwd_window_click must look at
// the face before it acts on 11 to 16.
constexpr int32_t kIconOk = 1, kIconCancel = 2, kIconSwitch = 3, kIconShow = 7, kIconList0 = 8, kIconCopy = 11,
                  kIconDelete = 12, kIconLocal = 13, kIconServer = 14, kIconAlter = 15, kIconAlter2 = 16;
constexpr int32_t kSelect = 4;
constexpr uint32_t kMarked = 0x101;  // ticked, in the third style

PasswdWindow& R() { return *passwd_window_record(); }

DatabaseCatalogue* database_of(const DocumentWindow* w) { return w && w->view ? w->view->database : nullptr; }

// Mode bits: 4 is the access face; in the groupings face 1 is the local groupings and 2 those of
// the server; 8 shows the passwords. So 9 is the local groupings with passwords shown.
int face_of(int mode) { return (mode & 4) ? kAccess : kGroupings; }

// server_kind is -1 when nothing is held, 0 when held for reading and 2 when held for editing.
bool server_held(const PasswdWindow& r) { return r.server_kind >= 0; }
const PasswordBlock* server_of(const PasswdWindow& r) { return server_held(r) ? &r.server : nullptr; }
// The block that holds an id's entry and its members.
PasswordBlock* entries_of(PasswdWindow& r, uint32_t id) {
  return passwd_is_server_id(id) && server_held(r) ? &r.server : &r.file;
}
// Entries of the server groupings change only under the server's lock.
bool may_change(const PasswdWindow& r, uint32_t id) { return !passwd_is_server_id(id) || r.server_kind == 2; }
void note_change(PasswdWindow& r, uint32_t id) {
  if (passwd_is_server_id(id) && server_held(r)) r.server_changed = true;
  else r.edited = true;
}

// The station may alter the server groupings: they are held, and its own
// server user (if it has one there) has full rights in them.
bool may_alter_server(const PasswdWindow& r) {
  if (!server_held(r)) return false;
  const uint32_t user = server_groupings_station_user(&r.server);
  return user == 0 || (passwd_get_rights(&r.server, user, 0, &r.server) & kPwFull) != 0;
}

// Gives the server groupings back (stored on the server when `store` and
// they changed) and forgets them.
Err give_back_server(PasswdWindow& r, bool store) {
  if (!server_held(r)) return Err();
  const ServerGroupingsLink& link = server_groupings_link();
  Err e;
  if (link.release)
    e = link.release(r.server_document, r.server_kind, store && r.server_changed ? &r.server : nullptr);
  // The record is emptied whether or not the release succeeds, so the lock is not given up a
  // second time.
  passwd_free(&r.server);
  r.server_kind = -1;
  r.server_changed = false;
  r.server_document = nullptr;
  return e;
}

// Holds the server groupings as the mode needs them: under the editing lock
// in the via-server groupings face, else for reading (an editing lock held
// is first given up, the groupings sent back when they changed).  A fetch
// is skipped when they are held at that kind or higher.
Err hold_server(PasswdWindow& r, DocumentWindow* w, int mode) {
  const ServerGroupingsLink& link = server_groupings_link();
  if (!link.fetch) return Err();
  // The bits 2 and 4 decide: modes 2 and 10 give 2, while 1 and 6 give 0. Going from mode 2 to 6
  // therefore hands the editing lock back, with any changes, and fetches afresh for reading.
  const int kind = (mode & 6) == 2 ? 2 : 0;
  if (server_held(r) && r.server_document != w) QB_TRY(give_back_server(r, true));
  if (kind != 2 && r.server_kind == 2) QB_TRY(give_back_server(r, true));
  if (r.server_kind >= kind) return Err();
  // Fetched into a block of its own, so that a refused fetch leaves the groupings held so far as
  // they were. `none` is a success without groupings, after which nothing new is held.
  PasswordBlock fetched;
  bool none = false;
  Err e = link.fetch(w, kind, &fetched, &none);
  if (!e && !none) {
    passwd_free(&r.server);
    e = passwd_copy(&r.server, &fetched);
    if (!e) {
      r.server.server = true;
      r.server_kind = kind;
      r.server_changed = false;
      r.server_document = w;
    }
  }
  passwd_free(&fetched);
  return e;
}

// Bit n stands for icon n. 0x700 is icons 8 to 10, the list places; 0x7E0 is 5 to 10, with the
// Show button among them; 0x38700 is 8 to 10 and 15 to 17, with both alter options.
uint32_t hide_mask(int mode) {
  if (mode & 4) return 0x700;
  return (mode & 2) ? 0x7E0 : 0x38700;
}

// The table whose fields the access face lists: that of the window's layout,
// else the database's first.
TableDesc* table_of(const DocumentWindow* w) {
  DatabaseCatalogue* c = database_of(w);
  if (!c) return nullptr;
  if (w->view->default_entry)
    if (TableDesc* t = cat_find_table(c, cat_layout_table(w->view->default_entry))) return t;
  return c->tables;
}

// The title buffer of a template, and its room.
char* title_buffer(uint8_t* definition, size_t* room) {
  const uint32_t flags = wimp::uword(definition, wimp::kTitleFlags);
  if (!(flags & wimp::kIconIndirected)) return nullptr;
  char* text = const_cast<char*>(icon_text_pointer(flags, definition + wimp::kTitleData, room));
  const size_t length = static_cast<size_t>(wimp::word(definition, wimp::kTitleData + 8));
  if (text && length && length < *room) *room = length;
  return text;
}

// set_title writes a finished title into the template's buffer, where the format was. Putting the
// format back lets the next window made from the template start from it.
void restore_titles() {
  for (int face = 0; face < 2; ++face) {
    if (!R().saved_titles[face][0]) continue;
    size_t room = 0;
    uint8_t* d = template_find_block(kFaceTemplates[face]);
    if (char* t = d ? title_buffer(d, &room) : nullptr) std::snprintf(t, room, "%s", R().saved_titles[face]);
  }
}

// A list's cell templates: `name`'s cells made `widths` wide (one entry
// per column) on a white work area.
Err make_list_block(std::vector<uint8_t>* out, const char* name, const int32_t* widths, int columns) {
  const uint8_t* stored = template_find_block(name);
  if (!stored) return err_make(0x81A07, "NoTemp", name);
  out->assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(out->data(), out->size(), stored));
  uint8_t* b = out->data();
  b[wimp::kColours + 3] = 0;
  int32_t total = 0;
  for (int c = 0; c < columns; ++c) total += widths[c];
  for (int i = 0; i < wimp::icon_count(b); ++i) {
    uint8_t* icon = wimp::icon(b, i);
    // Icons 0 to 3 belong to the first column and each later one to the next, up to the last. With
    // widths 200 and 120, icons 0 to 3 span 0 to 200 and icon 4 spans 200 to 320; with one column
    // all fall into it.
    const int column = i < 4 ? 0 : std::min(i - 3, columns - 1);
    int32_t x0 = 0;
    for (int c = 0; c < column; ++c) x0 += widths[c];
    wimp::set_word(icon, 0, x0);
    wimp::set_word(icon, 8, x0 + widths[column]);
  }
  wimp::set_word(b, wimp::kExtent + 8, total);
  wimp::set_word(b, wimp::kVisible + 8, wimp::word(b, wimp::kVisible) + total);
  return Err();
}

// Edge 0 is the left x and 2 the right x of the icon's box; an icon that cannot be read gives 0.
int32_t icon_x(WindowHandle w, int32_t icon, int edge) {
  uint8_t block[wimp::kIconSize];
  if (wimp_get_icon_state(w, icon, block)) return 0;
  return wimp::word(block, static_cast<size_t>(4 * edge));
}

Err list_proc(IconList* list, void*, int32_t cell, const char* text, const int32_t* block, int);

// The lists of a face, made over the list places before those are hidden.
Err make_lists(PasswdWindow& r) {
  const WindowHandle w = r.window;
  const bool access = r.face == kAccess;
  for (int i = 0; i < kPwLists; ++i) {
    r.list_columns[i] = 0;
    if (!access && i == kPwListFields) continue;
    const int32_t icon = kIconList0 + i;
    int32_t width = icon_x(w, icon, 2) - icon_x(w, icon, 0);
    int32_t widths[2] = {width, 0};
    int columns = 1;
    const char* name = "scrollv";
    if (!access && i == kPwListSecond) {
      // The users list spans the users and passwords columns.
      widths[1] = icon_x(w, kIconList0 + 2, 2) - icon_x(w, icon, 2);
      // A users place from 100 to 300 and a third place ending at 420 give widths of 200 and 120.
      // The local face uses them as two columns; the server face, which has no passwords column,
      // as one of 320.
      if (!(r.mode & 2)) {
        columns = 2;
        name = "scrollv2";
      } else {
        widths[0] += widths[1];
      }
    }
    QB_TRY(make_list_block(&r.list_blocks[i], name, widths, columns));
    // Only editable lists get the new-row flag, which list_proc also tests before it starts an
    // edit: both lists of the groupings face, and the groups alone in the access face.
    const uint8_t flags = access && i > 0 ? 0 : kListNewRow;
    QB_TRY(iconlist_create(&r.lists[i], w, icon, r.list_blocks[i].data(), 0, list_proc, &r, nullptr,
                           iconlist_pack(flags, static_cast<uint8_t>(columns), 0, 0)));
    r.list_columns[i] = columns;
    // The pane has to cover the third place too, since the users list is wider than its own.
    if (!access && i == kPwListSecond) r.lists[i].box[2] = icon_x(w, kIconList0 + 2, 2);
    ::render().redraw_slot_set(r.panes, static_cast<size_t>(i), r.lists[i].window, shell_services().pane_place_at_box,
                             r.lists[i].box);
  }
  return Err();
}

Err open_at(PasswdWindow& r, WindowOpen* open) {
  return ::render().redraw_window_slots(open, r.panes, kPwLists, 0, 0, nullptr);
}

// Opens the window again where it is, so that its lists are placed with it. A `behind` of -2 is
// this function's own sign for keeping the place in the stack and is not passed on; -1 brings the
// window to the front. A closed window stays closed.
Err reopen_in_place(PasswdWindow& r, WindowHandle behind) {
  WindowState s;
  QB_TRY(wimp_get_window_state(r.window, &s));
  if (!(s.flags & wimp::kWindowOpen)) return Err();
  WindowOpen o{r.window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y,
               behind == -2 ? s.behind : behind};
  return open_at(r, &o);
}

Err handler(WimpEvent* e, void*, int* claimed) {
  PasswdWindow& r = R();
  switch (e->word[0]) {
    case wimp::kOpenWindow: {
      if (e->word[1] != r.window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      return open_at(r, &open);
    }
    case wimp::kCloseWindow:
      if (e->word[1] != r.window) return Err();
      *claimed = 1;
      // Closing counts as Cancel, so unsaved edits are asked about.
      return passwd_window_click(kIconCancel, kSelect);
    case wimp::kMouseClick:
      if (e->word[4] != r.window) return Err();
      *claimed = 1;
      return passwd_window_click(e->word[5], e->word[3]);
    default:
      return Err();
  }
}

// A list's rows may hold passwords: their bytes are wiped before the block
// is built again or freed.
void wipe_menu(DynamicMenu* m) {
  // The whole capacity is wiped, because an earlier, longer set of rows may have left text beyond
  // the present one.
  if (m && m->block && m->capacity) passwd_wipe(m->block, m->capacity);
}

// Deletes the window and its lists, keeping its place.
Err delete_window(PasswdWindow& r) {
  // Goes on after a failure and returns the first error, so that as much as possible is taken
  // down. Each list goes before the menu whose block holds its rows, and the menu is wiped while
  // its block still exists. The face's state is reset, but the loaded block and its lock are left
  // alone.
  Err last;
  auto keep = [&](Err e) {
    if (e && !last) last = std::move(e);
  };
  if (r.window) {
    WindowState s;
    if (!wimp_get_window_state(r.window, &s)) std::memcpy(r.place, s.visible, sizeof r.place);
  }
  for (int i = 0; i < kPwLists; ++i) {
    if (r.lists[i].window) keep(iconlist_delete(&r.lists[i], Err()));
    r.lists[i] = IconList();
    wipe_menu(r.menus[i]);
    if (r.menus[i]) keep(menu_delete(r.menus[i], Err()));
    r.menus[i] = nullptr;
    r.panes[i] = RedrawSlot();
    r.rows[i].clear();
    r.list_columns[i] = 0;
  }
  if (r.window) keep(wind_delete_window(r.window));
  r.window = 0;
  r.face = -1;
  restore_titles();
  return last;
}

// The text of one row of the users list: name, TAB, password (or dashes).
std::string user_row(const char* text, bool shown) {
  // The entry "Ann", TAB, "secret" becomes "Ann", TAB and six dashes when passwords are hidden;
  // passwd_window_list_edit relies on there being one dash for each character. An entry without a
  // TAB has no password and stays as it is.
  const char* tab = std::strchr(text, '\t');
  if (!tab) return text;
  std::string row(text, static_cast<size_t>(tab - text));
  row += '\t';
  // A password kept by the database's server is not known here: dashes
  // even when passwords are shown.
  if (shown && !passwd_is_mark(tab + 1)) row += tab + 1;
  else row.append(std::strlen(tab + 1), '-');
  return row;
}

const char* kind_suffix(int kind) { return kind == 0 ? "  (none)" : kind == 2 ? "  (read only)" : ""; }

// Fills list `i` with `texts` (flags per row) and marks the selection.
Err fill_list(PasswdWindow& r, int i, const std::vector<std::string>& texts, const std::vector<uint32_t>& item_flags,
              int32_t selected_row, uint32_t icon_flags = 0) {
  // `item_flags` must have an entry for each text. A list that the present face does not have is
  // passed over.
  if (!r.lists[i].window) return Err();
  if (!r.menus[i]) QB_TRY(menu_new(&r.menus[i]));
  wipe_menu(r.menus[i]);
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(r.menus[i], "Rows", build));
    for (size_t n = 0; n < texts.size(); ++n)
      QB_TRY(menu_add_item(r.menus[i], texts[n].c_str(), item_flags[n],
                           (static_cast<int32_t>(n) == selected_row ? wimp::kIconSelected : 0) | icon_flags,
                           build));
  }
  return iconlist_set_rows(&r.lists[i], menu_block_or_null(r.menus[i]), -1, 0);
}

Err fill(PasswdWindow& r) {
  const PasswordBlock* b = &r.file;
  const bool access = r.face == kAccess;
  // Groups (and, in the groupings face, users) in the order of the names record.
  std::vector<std::string> groups, users;
  std::vector<uint32_t> group_flags, user_flags;
  r.rows[kPwListGroups].clear();
  if (!access) r.rows[kPwListSecond].clear();
  int32_t group_row = -1, user_row_selected = -1;
  const bool group_selected = passwd_is_group(r.selected) && r.selected != kPwPublic;
  const PasswordBlock* members = entries_of(r, r.selected);
  // The file's entries in the local groupings and the access face, the
  // server's in the via-server groupings and the access face.
  const bool server_face = (r.mode & 6) == 2 && server_held(r);
  // Mode 1 lists the file alone and mode 2 the server alone, or the file when no server groupings
  // are held; modes with 4 list the file and then the server's. A null source is skipped.
  const PasswordBlock* sources[2] = {server_face ? nullptr : b,
                                     (r.mode & 6) != 0 ? server_of(r) : nullptr};
  for (const PasswordBlock* source : sources) {
    PasswdIter it;
    while (source && passwd_next_entry(source, &it)) {
      if (passwd_is_group(it.id)) {
        // The row is the count before the entry is added; ids go into r.rows in step with the
        // texts, since a click finds its id by row number.
        if (it.id == r.selected) group_row = static_cast<int32_t>(groups.size());
        groups.emplace_back(it.text);
        group_flags.push_back(0);
        r.rows[kPwListGroups].push_back(it.id);
      } else if (!access && passwd_is_user(it.id)) {
        if (it.id == r.selected) user_row_selected = static_cast<int32_t>(users.size());
        // The server's passwords are never shown.
        users.push_back(user_row(it.text, (r.mode & 8) && source == b));
        // Rights of 0 for the pair of group and user mean that the user is a member, which ticks
        // the row; passwd_window_list_click tests the same.
        user_flags.push_back(group_selected && passwd_get_rights(members, r.selected, it.id, nullptr) == 0 ? kMarked
                                                                                                       : 0);
        r.rows[kPwListSecond].push_back(it.id);
      }
    }
  }
  QB_TRY(fill_list(r, kPwListGroups, groups, group_flags, group_row));
  if (!access) {
    // A selected user is highlighted in both its columns.
    const int32_t row = user_row_selected;
    // No row is marked here, because a row may be two cells: row 3 of a two-column list is cells 6
    // and 7, and both are marked below.
    QB_TRY(fill_list(r, kPwListSecond, users, user_flags, -1));
    if (row >= 0)
      for (int c = 0; c < r.list_columns[kPwListSecond]; ++c)
        QB_TRY(iconlist_set_item(&r.lists[kPwListSecond], row * r.list_columns[kPwListSecond] + c, 0,
                                 wimp::kIconSelected));
    const bool local = !(r.mode & 2);
    if (local) QB_TRY(window_set_icon_text(r.window, kIconShow, (r.mode & 8) ? "Hide" : "Show"));
    QB_TRY(wimp_set_icon_selected(r.window, kIconLocal, local));
    QB_TRY(wimp_set_icon_selected(r.window, kIconServer, !local));
    QB_TRY(wimp_set_icon_shaded(r.window, kIconServer, !may_alter_server(r)));
    // passwd_window_click makes the same tests again before it acts, so the two must be changed
    // together.
    const bool fixed = r.selected == 0 || !may_change(r, r.selected);
    QB_TRY(wimp_set_icon_shaded(r.window, kIconCopy, fixed));
    QB_TRY(wimp_set_icon_shaded(r.window, kIconDelete, fixed || r.selected == kPwPublic));
    if (!local) {
      const bool server_group = passwd_is_server_id(r.selected) && passwd_is_group(r.selected) && server_held(r);
      const bool alters = server_group && (passwd_get_rights(&r.server, r.selected, 0, nullptr) & kPwFull);
      for (int32_t icon : {kIconAlter, kIconAlter2}) {
        QB_TRY(wimp_set_icon_shaded(r.window, icon, !server_group));
        QB_TRY(wimp_set_icon_selected(r.window, icon, alters));
      }
    }
    return Err();
  }
  // Access face: the layouts and fields with their access for the selection.
  std::vector<std::string> layouts, fields;
  std::vector<uint32_t> layout_flags, field_flags;
  r.rows[kPwListSecond].clear();
  r.rows[kPwListFields].clear();
  // The layouts in menu order with the selected group's access; a group
  // with full access or without Browse cannot be limited per layout.
  std::vector<LayoutMenuItem> menu;
  QB_TRY(cat_layout_menu(database_of(r.document), b, r.selected, &menu));
  // With no layouts at all the list counts as shaded; otherwise the last item decides.
  r.layouts_shaded = true;
  for (const LayoutMenuItem& item : menu) {
    // The menu's mark is turned into the kinds that passwd_object_kind gives for fields: 257 is 1,
    // 1 is 2 and the rest 0, so that kind_suffix serves both lists.
    const int kind = item.mark == 257 ? 1 : item.mark == 1 ? 2 : 0;
    layouts.push_back(item.text + (r.selected ? kind_suffix(kind) : ""));
    layout_flags.push_back(r.selected && kind == 0 ? 0x100 : 0);
    r.rows[kPwListSecond].push_back(static_cast<uint32_t>(item.number));
    r.layouts_shaded = item.shaded;
  }
  if (TableDesc* t = table_of(r.document))
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (!f->id) continue;
      const int kind = r.selected ? passwd_object_kind(b, r.selected, f->id) : 1;
      char text[160];
      const char* field = field_name(f);
      std::snprintf(text, sizeof text, "%s%s", field ? field : "", kind_suffix(kind));
      fields.emplace_back(text);
      field_flags.push_back(kind == 0 ? 0x100 : 0);
      r.rows[kPwListFields].push_back(f->id);
    }
  QB_TRY(fill_list(r, kPwListSecond, layouts, layout_flags, -1,
                   r.selected && r.layouts_shaded ? wimp::kIconShaded : 0));
  QB_TRY(fill_list(r, kPwListFields, fields, field_flags, -1));
  // Icons 11 to 21 each show the rights that passwd_option_bit gives for them. Option 12 cannot be
  // set for a server group, here or in passwd_window_click.
  for (int32_t icon = 11; icon <= 21; ++icon) {
    QB_TRY(wimp_set_icon_selected(r.window, icon, r.selected && (r.selected_rights & passwd_option_bit(icon))));
    const bool shaded = !r.selected || (icon == 12 && passwd_is_server_id(r.selected));
    QB_TRY(wimp_set_icon_shaded(r.window, icon, shaded));
  }
  return Err();
}

Err set_title(PasswdWindow& r) {
  uint8_t* d = template_find_block(kFaceTemplates[r.face]);
  size_t room = 0;
  char* t = d ? title_buffer(d, &room) : nullptr;
  if (!t || room == 0) return Err();
  // At the first call the template's buffer still holds the format with its place for the name, so
  // it is saved before the finished title overwrites it.
  if (!R().saved_titles[r.face][0])
    std::snprintf(R().saved_titles[r.face], sizeof R().saved_titles[r.face], "%.*s",
                  static_cast<int>(icon_text_length(t, room)), t);
  const char* format = R().saved_titles[r.face];
  const DocumentViewData* v = r.document ? r.document->view : nullptr;
  const char* name = v && v->leaf_name[0] ? v->leaf_name : msgs_lookup("NewTit");
  if (r.mode == 2) std::snprintf(t, room, "%s", msgs_lookup("ServerGt"));
  else std::snprintf(t, room, format, name);
  // The live window's own title follows.
  if (uint8_t* live = window_definition(r.window)) {
    size_t live_room = 0;
    char* lt = title_buffer(live, &live_room);
    // The window may share the template's buffer, in which case it already has the new text.
    if (lt && lt != t) std::snprintf(lt, live_room, "%s", t);
  }
  return wimp_refresh_title(r.window);
}

Err select_id(PasswdWindow& r, uint32_t id) {
  r.selected = id;
  // The rights come from the file's block even for a server group: what such a group may do in
  // this database is kept there, and the access options edit it there.
  r.selected_rights = id ? passwd_get_rights(&r.file, id, 0, nullptr) : 0;
  return passwd_window_redraw(r.document, r.mode, id);
}

Err list_proc(IconList* list, void*, int32_t cell, const char* text, const int32_t* block, int) {
  PasswdWindow& r = R();
  const int which = static_cast<int>(list - r.lists);
  if (which < 0 || which >= kPwLists) return Err();
  const int columns = std::max(1, r.list_columns[which]);
  // Cells are numbered along the rows: cell 7 of a two-column list is row 3, column 1. A click
  // past the last row comes as a negative cell and gives row -1.
  const int32_t row = cell < 0 ? -1 : cell / columns, column = cell < 0 ? 0 : cell % columns;
  if (text) return passwd_window_list_edit(which, row, column, text);
  // Adjust on a row (or any click past the last row) of an editable list
  // starts an edit; other clicks act on the row.
  const bool editable = list->flags & kListNewRow;
  if (editable && block && (block[2] & 1) && cell >= 0) return iconlist_start_edit(list, cell, block, 0);
  if (editable && block && cell < 0 && (block[2] & kSelect)) return iconlist_start_edit(list, -1, nullptr, 0);
  if (block && !(block[2] & kSelect)) return Err();
  return passwd_window_list_click(which, row, column, os_key_down(-2) != 0);
}

// Commits a pending edit in any list before another action.
Err end_edits(PasswdWindow& r) {
  // The flag stops passwd_window_list_edit from opening a new edit on the next row while this call
  // is closing them. A failure ends the work on further lists, and the flag is cleared all the
  // same.
  r.ending_edits = true;
  Err e;
  for (IconList& l : r.lists)
    if (!e && l.window && l.edit_icon >= 0) e = iconlist_end_edit(&l, 1, 0);
  r.ending_edits = false;
  return e;
}

void clear_state(PasswdWindow& r) {
  r.document = nullptr;
  r.selected = 0;
  r.selected_rights = 0;
  r.edited = false;
}

}  // namespace

PasswdWindow* passwd_window_record() {
  static PasswdWindow record;
  return &record;
}

// Frees nothing and gives up no lock, so it belongs before the first use of the record.
void passwd_window_init() {
  PasswdWindow& r = R();
  r.document = r.loaded = nullptr;
  r.mode = 0;
  r.selected = r.selected_rights = 0;
  r.edited = false;
  r.centre = true;
}

bool passwd_editing_refused(const DocumentWindow* w) {
  if (!w || !w->view || !w->view->default_entry) return false;
  const DatabaseCatalogue* c = w->view->database;
  const bool read_only = w->view->read_only || (c && cat_file_read_only(c));
  return passwd_editing_refused(read_only, w->view->default_entry->mask);
}

Err passwd_command(DocumentWindow* w) {
  DatabaseCatalogue* c = database_of(w);
  if (!c || passwd_editing_refused(w)) return Err();
  PasswdWindow& r = R();
  if (r.window && r.document == w) return passwd_window_open(w, r.mode, r.selected);
  if (cat_user(c) == 2) return passwd_window_open(w, 1, 0);
  if (r.window) {
    QB_TRY(passwd_window_close_for(r.document));
    if (r.window) return Err();  // the questions were cancelled
  }
  int answer = -1;
  QB_TRY(passwd_command(c, dbwin_password_set_dialog, &answer));
  if (answer != 2) return Err();
  // Drain what the dialogue left, then the groupings face.
  for (int i = 0; i < 100; ++i) {
    // At most 100 events are taken, and a poll that returns 0, a null event, ends the draining
    // early.
    WimpEvent e;
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    QB_TRY(wind_process_event(&e, &claimed));
  }
  return passwd_window_open(w, 1, static_cast<uint32_t>(cat_user(c)));
}

Err passwd_window_open(DocumentWindow* w, int mode, uint32_t id) {
  PasswdWindow& r = R();
  // Kept for the way back: if the new window cannot be made, the document shown before is opened
  // again at the end.
  DocumentWindow* before = r.document;
  const int before_mode = r.mode;
  const uint32_t before_id = r.selected;
  if (r.window) {
    if (r.document != w) {
      QB_TRY(passwd_save_query(true));
    }
    if (r.mode != mode || r.document != w) {
      const bool other = r.document != w;
      // With the same document only the window is taken down: the loaded block, its edits and its
      // lock stay for the new mode. With another, everything is given up.
      QB_TRY(passwd_window_close(other));
      if (!other) r.document = w;  // the edits stay
    }
  }
  if (r.window) {
    QB_TRY(passwd_window_redraw(w, mode, id));
    return reopen_in_place(r, -1);
  }
  const int face = face_of(mode);
  uint8_t* definition = template_find_block(kFaceTemplates[face]);
  if (!definition) return err_make(0x81A07, "NoTemp", kFaceTemplates[face]);
  r.mode = mode;
  r.document = w;
  r.face = face;
  Err e = wimp_create_window(definition, &r.window);
  // The lists are measured from icons 8 to 10, which the mask below then deletes, so this order
  // must stay.
  if (!e) e = make_lists(r);
  if (!e) {
    const uint32_t mask = hide_mask(mode);
    for (int32_t icon = 0; icon < 32 && !e; ++icon)
      if (mask & (1u << icon)) e = wimp_delete_icon(r.window, icon);
  }
  if (!e) e = wind_register_event_handler(r.window, nullptr, nullptr, handler, &r);
  if (!e) e = passwd_window_redraw(w, mode, id);
  if (!e) {
    if (r.centre) {
      e = wimp_open_window_at(r.window, kPlaceScreenCentre);
    } else {
      WindowState s;
      e = wimp_get_window_state(r.window, &s);
      const int32_t width = s.visible[2] - s.visible[0], height = s.visible[3] - s.visible[1];
      // The top left corner is kept while the size is the new window's: a place of 100, 200, 500,
      // 700 and a window 300 by 400 give 100, 300, 400, 700.
      WindowOpen o{r.window, {r.place[0], r.place[3] - height, r.place[0] + width, r.place[3]}, 0, 0, -1};
      if (!e) e = wimp_open_window(&o);
    }
  }
  // The calls above open only the frame; this one also places the list panes.
  if (!e) e = reopen_in_place(r, -1);
  if (!e) {
    r.centre = false;
    return Err();
  }
  // The discard empties r.document, so in the call below `before` is null and a second failure is
  // returned rather than tried again.
  passwd_window_close(true).ignore();
  if (before && before != w) {
    err_report(e).ignore();
    return passwd_window_open(before, before_mode, before_id);
  }
  return e;
}

Err passwd_window_redraw(DocumentWindow* w, int mode, uint32_t id) {
  PasswdWindow& r = R();
  r.mode = mode;
  r.document = w;
  // The block is loaded once for a document and kept through later redraws, or the edits would be
  // lost. Another document's block must have been given up by now, because r.loaded is also the
  // record of whose lock is held.
  if (r.loaded != w) {
    DatabaseCatalogue* c = database_of(w);
    if (!c) return err_make(1, "ErNoDB");
    QB_TRY(dbwin_load_password_block(w->view, 2, &r.file));
    r.loaded = w;
    r.edited = false;
    if (passwd_count(&r.file, 2) == 0) {
      uint32_t owner = 0;
      QB_TRY(passwd_first_user(&r.file, "", &owner));
      r.edited = true;
    }
  }
  QB_TRY(hold_server(r, w, mode));
  // The access face works on groups, so a selected user is dropped; so is an id that its block
  // does not hold, as can happen when the server groupings have been given back.
  if (face_of(mode) == kAccess && !passwd_is_group(id)) id = 0;
  if (id && passwd_entry_offset(entries_of(r, id), id) < 0) id = 0;
  r.selected = id;
  r.selected_rights = id ? passwd_get_rights(&r.file, id, 0, nullptr) : 0;
  if (!r.window) return Err();
  QB_TRY(fill(r));
  return set_title(r);
}

// With `discard` the lock is given up without storing, and both blocks are freed. After a
// successful save r.loaded is already null and the release is skipped. Without it only the window
// goes. The first error is returned, but the later steps still run.
Err passwd_window_close(bool discard) {
  PasswdWindow& r = R();
  Err last;
  if (discard) {
    if (r.loaded) last = dbwin_save_password_block(r.loaded, 2, nullptr);
    r.loaded = nullptr;
    passwd_free(&r.file);
    Err released = give_back_server(r, false);
    if (!last) last = std::move(released);
    clear_state(r);
    r.centre = true;
  }
  Err deleted = delete_window(r);
  if (!last) last = std::move(deleted);
  return last;
}

Err passwd_window_close_for(DocumentWindow* w) {
  PasswdWindow& r = R();
  if (!r.window || r.document != w) return Err();
  QB_TRY(passwd_save_query(true));
  return passwd_window_close(true);
}

Err passwd_window_forget(DocumentWindow* w) {
  PasswdWindow& r = R();
  if (!w || (r.document != w && r.loaded != w)) return Err();
  return passwd_window_close(true);
}

// Returns without error when there was nothing to save, when the person chose Discard and after
// storing; Cancel gives status 1. Pending list edits are ended first, so that text still being
// typed counts.
Err passwd_save_query(bool ask) {
  PasswdWindow& r = R();
  QB_TRY(end_edits(r));
  if (r.server_changed) {
    if (ask) {
      const int choice = ask_question_box(msgs_lookup("SaveSvPs"), {"Save", "Discard", "Cancel"});
      if (choice == 1) return Err();
      if (choice != 0) return Err::status(1);
    }
    // Sent to the server, which gives up its lock with them.
    QB_TRY(give_back_server(r, true));
  }
  if (!r.edited || !r.loaded) return Err();
  if (ask) {
    const int choice = ask_question_box(msgs_lookup("SavePass"), {"Save", "Discard", "Cancel"});
    if (choice == 1) return Err();
    if (choice != 0) return Err::status(1);
  }
  uint32_t user = 0;
  char typed[256];
  // A served database's server takes the passwords only from a station
  // that showed it a full-access password: one it keeps is checked there,
  // one typed afresh in this window is shown to it.
  DatabaseCatalogue* target = database_of(r.loaded);
  const PasswordPromptFor asking(r.loaded->view && r.loaded->view->file_name[0] ? r.loaded->view->file_name
                                                                                 : nullptr);
  Err confirmed = passwd_confirm_full(&r.file, &user, typed, sizeof typed,
                                      target && target->handle ? target->handle->password_check() : PasswdCheck());
  if (!confirmed && typed[0] && target && target->handle) target->handle->prove_password(typed, kPwFull).ignore();
  // Wiped before the result is looked at, so that a refusal does not leave it on the stack.
  passwd_wipe(typed, sizeof typed);
  QB_TRY(std::move(confirmed));
  // A block without any user or group is stored empty.
  if (passwd_count(&r.file, 3) == 0) passwd_free(&r.file);
  DocumentWindow* w = r.loaded;
  // Cleared first, because the save gives up the lock: passwd_window_close must not release it
  // again.
  r.loaded = nullptr;
  QB_TRY(dbwin_save_password_block(w, 2, &r.file));
  r.edited = false;
  if (DatabaseCatalogue* c = database_of(w)) c->user = static_cast<int32_t>(user);
  return Err();
}

Err passwd_window_click(int32_t icon, int32_t buttons) {
  PasswdWindow& r = R();
  if (!r.window) return Err();
  QB_TRY(end_edits(r));
  // Icon and buttons in one number: OK with Select is 1 * 256 + 4 = 260, with Adjust 257.
  const int32_t code = icon * 256 + buttons;
  const bool access = r.face == kAccess;
  if (code == kIconOk * 256 + kSelect) {
    QB_TRY(passwd_save_query(false));
    return passwd_window_close(true);
  }
  if (code == kIconCancel * 256 + kSelect) {
    QB_TRY(passwd_save_query(true));
    return passwd_window_close(true);
  }
  if (code == kIconSwitch * 256 + kSelect) {
    // From mode 9 the switch gives 4 | 1 = 5, losing the shown passwords; from 5 it gives 1, or 2
    // when a server entry is selected and this station may alter the server's groupings.
    int mode = r.mode ^ 4;
    if (!(mode & 4)) mode = (mode & 8) | (passwd_is_server_id(r.selected) ? 2 : 1);
    if (!(mode & 4) && (mode & 2) && !may_alter_server(r)) mode = (mode & 8) | 1;
    if (mode & 4) mode = 4 | (r.mode & 3);
    if ((mode & 6) == 2) QB_TRY(hold_server(r, r.document, mode));
    return passwd_window_open(r.document, mode, r.selected);
  }
  if (code == kIconOk * 256 + 1 || code == kIconCancel * 256 + 1) return Err();
  if (!access) {
    switch (code) {
      case kIconShow * 256 + kSelect:
        if (r.mode & 2) return Err();
        r.mode ^= 8;
        return passwd_window_redraw(r.document, r.mode, r.selected);
      case kIconCopy * 256 + kSelect: {
        if (!r.selected || !may_change(r, r.selected)) return Err();
        uint32_t copy = 0;
        QB_TRY(passwd_copy_entry(entries_of(r, r.selected), r.selected, &copy));
        note_change(r, r.selected);
        return select_id(r, copy);
      }
      case kIconDelete * 256 + kSelect: {
        if (!r.selected || r.selected == kPwPublic || !may_change(r, r.selected)) return Err();
        uint32_t next = 0;
        const uint32_t gone = r.selected;
        QB_TRY(passwd_delete_entry(entries_of(r, gone), gone, &next));
        note_change(r, gone);
        return select_id(r, next);
      }
      case kIconLocal * 256 + kSelect:
        return passwd_window_open(r.document, (r.mode & 8) | 1, r.selected);
      case kIconServer * 256 + kSelect:
        if (!may_alter_server(r)) return Err();
        // The server's lock first: refused, the window stays as it is.
        QB_TRY(hold_server(r, r.document, 2));
        return passwd_window_open(r.document, (r.mode & 8) | 2, r.selected);
      case kIconAlter * 256 + kSelect:
      case kIconAlter2 * 256 + kSelect: {
        // The selected server group may alter the groupings, or no longer.
        const uint32_t g = r.selected;
        if (!passwd_is_group(g) || !passwd_is_server_id(g) || r.server_kind != 2) return Err();
        const bool alters = passwd_get_rights(&r.server, g, 0, nullptr) & kPwFull;
        QB_TRY(passwd_set_rights(&r.server, g, alters ? 0u : uint32_t{kPwAllRights}, 0, 1));
        r.server_changed = true;
        return select_id(r, g);
      }
      default:
        return Err();
    }
  }
  if (buttons == kSelect && icon >= 11 && icon <= 21) {
    if (!r.selected || (icon == 12 && passwd_is_server_id(r.selected))) return Err();
    const uint32_t rights = passwd_toggle_right(r.selected_rights, icon, r.selected);
    // Kind 0 makes the group's rights record when the file has none yet
    // (a server group the file has not given any rights).
    QB_TRY(passwd_set_rights(&r.file, r.selected, rights, 0, 0));
    r.edited = true;
    return select_id(r, r.selected);
  }
  return Err();
}

Err passwd_window_list_click(int list, int32_t row, int32_t column, bool ctrl) {
  PasswdWindow& r = R();
  if (!r.window || list < 0 || list >= kPwLists) return Err();
  QB_TRY(end_edits(r));
  const std::vector<uint32_t>& ids = r.rows[list];
  const bool hit = row >= 0 && static_cast<size_t>(row) < ids.size();
  if (!hit) return Err();
  // Copied out of the list, because the redraw in select_id empties and refills r.rows.
  const uint32_t id = ids[static_cast<size_t>(row)];
  if (r.face == kAccess) {
    if (list == kPwListGroups) return select_id(r, id);
    if (!r.selected || (list == kPwListSecond && r.layouts_shaded)) return Err();
    QB_TRY(passwd_cycle_object(&r.file, r.selected, id));
    r.edited = true;
    return select_id(r, r.selected);
  }
  // A Select click on a user's name puts it into the selected group or takes it out, provided both
  // belong to the same block. With Ctrl, on the password column, or with the public group or a
  // user selected, the click selects the user instead.
  if (list == kPwListSecond && column == 0 && !ctrl && passwd_is_group(r.selected) && r.selected != kPwPublic &&
      passwd_is_server_id(r.selected) == passwd_is_server_id(id) && may_change(r, r.selected)) {
    PasswordBlock* b = entries_of(r, r.selected);
    const bool member = passwd_get_rights(b, r.selected, id, nullptr) == 0;
    QB_TRY(passwd_set_rights(b, r.selected, passwd_get_rights(b, r.selected, 0, nullptr), id, member ? 1 : 0));
    note_change(r, r.selected);
    return select_id(r, r.selected);
  }
  return select_id(r, id);
}

Err passwd_window_list_edit(int list, int32_t row, int32_t column, const char* text) {
  PasswdWindow& r = R();
  if (!r.window || r.face != kGroupings || list < 0 || list > kPwListSecond) return Err();
  const std::vector<uint32_t>& ids = r.rows[list];
  const bool existing = row >= 0 && static_cast<size_t>(row) < ids.size();
  // Worked out first, because `text` may be the list's edit buffer, which is wiped further down.
  const bool blank = std::strspn(text, " ") == std::strlen(text);
  char current[256] = {};
  char updated[256] = {};
  uint32_t id = existing ? ids[static_cast<size_t>(row)] : 0;
  // New entries of the via-server face go into the server groupings.
  const bool to_server = (r.mode & 6) == 2 && r.server_kind == 2;
  PasswordBlock* b = existing ? entries_of(r, id) : to_server ? &r.server : &r.file;
  Err e;
  if (existing && !may_change(r, id)) {
    // Held for reading only: the entry stays as it is.
  } else if (existing) {
    passwd_entry_text(b, id, current, sizeof current);
    char* tab = std::strchr(current, '\t');
    // An emptied name deletes the entry; an emptied password takes only the password away.
    if (blank && column == 0) {
      uint32_t next = 0;
      const uint32_t gone = id;
      e = passwd_delete_entry(b, gone, &next);
      if (!e) note_change(r, gone);
      id = next;
    } else {
      const std::string name(current, tab ? static_cast<size_t>(tab - current) : std::strlen(current));
      const std::string password = tab ? tab + 1 : "";
      // A password column shown as dashes and left as it was is no change.
      const bool dashes = (!(r.mode & 8) || passwd_is_mark(password.c_str())) && column == 1 &&
                          std::string(text) == std::string(password.size(), '-');
      // From "Ann", TAB, "secret": typing "Anna" over the name keeps the password, and typing
      // "new" over the password gives "Ann", TAB, "new". A blank password leaves "Ann" without a
      // TAB.
      std::string wanted = column == 0 ? std::string(text) + (tab ? "\t" + password : "")
                                       : name + "\t" + (blank ? "" : text);
      if (column == 1 && blank) wanted = name;
      // An entry of 256 bytes or more is refused, since cutting it would change the password.
      if (!dashes && wanted.size() >= sizeof updated) e = err_make(1, "PassLong");
      else if (!dashes && wanted != current) {
        std::snprintf(updated, sizeof updated, "%s", wanted.c_str());
        e = passwd_set_entry(b, id, updated);
        if (!e) note_change(r, id);
      }
      passwd_wipe(&wanted[0], wanted.size());
    }
  } else if (!blank) {
    const bool group = list == kPwListGroups;
    e = passwd_new_id(b, group, &id);
    if (!e) e = passwd_set_entry(b, id, text);
    if (!e) note_change(r, id);
  }
  // Wiped on success and failure alike, before an error returns.
  passwd_wipe(current, sizeof current);
  passwd_wipe(updated, sizeof updated);
  // The typed text (the list's edit buffer) is done with.
  if (r.lists[list].window && text == r.lists[list].edit_buffer)
    passwd_wipe(r.lists[list].edit_buffer, sizeof r.lists[list].edit_buffer);
  QB_TRY(std::move(e));
  QB_TRY(select_id(r, id));
  // The caret moves on to the next row after a non-empty text.
  if (!blank && !r.ending_edits && r.lists[list].window) {
    const int columns = std::max(1, r.list_columns[list]);
    int32_t at = -1;
    // The redraw may have put the entry in another row, so it is looked up by id. From row 2 of a
    // two-column list the caret in column 1 moves on to cell 3 * 2 + 1 = 7.
    for (size_t n = 0; n < r.rows[list].size(); ++n)
      if (r.rows[list][n] == id) at = static_cast<int32_t>(n);
    return iconlist_start_edit(&r.lists[list], (at + 1) * columns + column, nullptr, 0);
  }
  return Err();
}

}  // namespace qb::dbwindows
