#include "shell/appmenu.h"

#include <cstring>

#include "dbwindows/passwd_window.h"
#include "desktop/core/task.h"
#include "shell/choices_dialogue.h"
#include "shell/command_names.h"
#include "shell/menu_driver.h"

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
Err passwords(const Command& c) {
  return c.owner ? passwd_command(static_cast<DocumentWindow*>(c.owner)) : Err();
}

// The commands, by name; looked up through the name table so that the rows
// follow the names' entry numbers.
struct Row {
  const char* name;
  CommandOp op;
};
constexpr Row kRows[] = {
    {"Passwords", passwords},
    {"Prefs", open_choices},
    {"Quit", quit},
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

// Stand-in: the tick-and-shade pass over the owner's view comes later; the
// menu opens as the entries stand.
Err appmenu_update(int32_t*, void*) { return Err(); }

Err appmenu_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t*) {
  return appmenu_dispatch(owner, entry, path, pointer, nullptr);
}

void appmenu_attach_handlers() { menu_set_handlers(appmenu_update, appmenu_select); }

bool appmenu_has_command(int32_t entry) { return op_of(entry) != nullptr; }
