#include "shell/appmenu.h"

#include <cstring>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menus.h"
#include "desktop/core/task.h"
#include "shell/choices_dialogue.h"
#include "shell/command_names.h"
#include "shell/menu_buffers.h"
#include "shell/menu_driver.h"
#include "shell/menu_pass.h"
#include "shell/writable_numbers.h"

namespace {

// The entries from here up are reserved: they do nothing.
constexpr int32_t kFirstReservedEntry = 390;

struct Command {
  void* owner;
  int32_t entry;
  const int32_t* path;
  const int32_t* pointer;
};
using CommandOp = Err (*)(const Command&);

Err open_choices(const Command&) { return choices_dialogue_open(); }
Err quit(const Command&) { return app_prequit(); }

DocumentWindow* window_of(const Command& c) {
  return c.owner && dbwin_is_window(c.owner) ? static_cast<DocumentWindow*>(c.owner) : nullptr;
}

Err add_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_add_record(w, 0) : Err();
}
Err copy_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_add_record(w, 1) : Err();
}
Err delete_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_delete_record(w) : Err();
}
// All records, or the subset while one is active (the window asks first).
Err delete_all(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_delete_all(w) : Err();
}

// The editing commands reach whatever has the input focus as its key.
template <int32_t Key>
Err feed_key(const Command&) {
  wimp_process_key(Key);
  return Err();
}

// The record number typed: shown less one, at least the first; text that
// is no number does nothing.
Err goto_typed(const Command& c) {
  DocumentWindow* w = window_of(c);
  int32_t record = 0;
  if (!w || !writable_goto_record(menu_buffer(MenuBuffer::kRecord), &record)) return Err();
  return dbwin_refresh(w, record);
}

// The commands, by name; looked up through the name table so that the rows
// follow the names' entry numbers.
struct Row {
  const char* name;
  CommandOp op;
};
constexpr Row kRows[] = {
    {"AddRec", add_record},
    {"Clear", feed_key<26>},
    {"Copy", feed_key<3>},
    {"Cut", feed_key<24>},
    {"Delete", feed_key<127>},
    {"Delete1", delete_all},
    {"Delete2", delete_all},
    {"DelRec", delete_record},
    {"Dial", feed_key<4>},
    {"DupRec", copy_record},
    {"GotoW", goto_typed},
    {"Prefs", open_choices},
    {"Paste", feed_key<22>},
    {"Quit", quit},
    {"SelectAl", feed_key<1>},
};

CommandOp op_of(int32_t entry) {
  if (entry < 0 || entry >= kFirstReservedEntry) return nullptr;
  for (const Row& row : kRows)
    if (std::strcmp(command_names[entry], row.name) == 0) return row.op;
  return nullptr;
}

const int32_t kEmptyPath[1] = {-1};

}  // namespace

Err appmenu_find_entry(const char* name, int32_t* entry) {
  const int32_t found = name ? command_name_find(name) : -1;
  if (found < 0) return err_make(1, "ErMnu", name ? name : "");
  *entry = found;
  return Err();
}

Err appmenu_dispatch(void* owner, int32_t entry, const int32_t* path, const int32_t* pointer, int32_t* handled) {
  if (handled) *handled = entry >= 0 && entry < kCommandNameCount ? 1 : 0;
  const CommandOp op = op_of(entry);
  if (!op) return Err();
  return op(Command{owner, entry, path ? path : kEmptyPath, pointer});
}

Err appmenu_run_by_name(void* owner, const char* name) {
  int32_t entry = -1;
  QB_TRY(appmenu_find_entry(name, &entry));
  return appmenu_dispatch(owner, entry, kEmptyPath, nullptr, nullptr);
}

static MenuView appmenu_view_of(const DocumentWindow* w) {
  MenuView v;
  v.kind = w->view_kind;
  // The windows keep no separate "designing" state yet: a design window is
  // taken to be designing.
  v.designing = w->view_kind == 0;
  v.view_type = (w->view_kind >= 1 && w->view_kind <= 3) || w->view_kind == 10 ? w->view_kind : 2;
  const DocumentViewData* d = w->view;
  v.has_table = d != nullptr;
  if (d) {
    v.mask = d->default_entry ? cat_layout_mask(d->default_entry) : kLayoutAllRights;
    v.has_file = d->file_name[0] != 0;
    v.read_only = d->read_only != 0;
    v.subset = d->subset != 0;
  }
  return v;
}

Err appmenu_update(int32_t* entry, void* owner) {
  if (!entry) return Err();
  // Without a database window the menus open as they stand (the entries
  // that need one were shaded when the handlers were attached).
  if (!owner || !dbwin_is_window(owner)) return Err();
  const MenuPassResult pass = menu_pass_flags(*entry, appmenu_view_of(static_cast<DocumentWindow*>(owner)));
  if (pass.status != 0) return Err::status(pass.status);
  menu_pass_apply(pass);
  if (pass.root >= 0) *entry = pass.root;
  return Err();
}

Err appmenu_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t*) {
  return appmenu_dispatch(owner, entry, path, pointer, nullptr);
}

void appmenu_attach_handlers() {
  menu_set_handlers(appmenu_update, appmenu_select);
  // Until a window owns the menus, what needs one is shaded.
  for (const char* name : {"EdLayout", "Browse", "TogList", "JnStats", "EdQuery", "EdSort", "Graphs"}) {
    const int32_t e = command_name_find(name);
    if (e >= 0) menu_setflags(e, 0, 1);
  }
}

bool appmenu_has_command(int32_t entry) { return op_of(entry) != nullptr; }
