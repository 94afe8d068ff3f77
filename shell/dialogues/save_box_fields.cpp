#include "shell/dialogues/save_box_fields.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/classes/file_dialogue.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "host/services/keys.h"
#include "host/text/messages.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/save_types.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kClickSelect = 4, kClickMenu = 2;
constexpr int32_t kReturn = 13;

struct Box {
  WindowHandle window = 0;
  std::vector<uint8_t> block;
  DocumentWindow* owner = nullptr;
  int32_t file_type = 0;
  SaveBoxWriter writer = nullptr;
  DynamicMenu* menu = nullptr;
  uint32_t menu_opened = 0;  // wimp_menus_opened() when the menu opened
  int32_t menu_x = 0, menu_y = 0;
  std::vector<FieldDesc*> fields;  // the menu's items
  bool menu_handler = false;
  std::string proposed;  // the name the program put into the box
};

Box& box() {
  static Box b;  // one such box at a time in the program
  return b;
}

Err menu_event(WimpEvent* event, void*, int* claimed);

bool exported_type(FieldType t) {
  return t == kTypeText || t == kTypeBoolean || t == kTypeInteger || t == kTypeReal || t == kTypeDate ||
         t == kTypeInterval;
}

// Lets go of the menu; closes it too when it is the one open.
Err forget_menu(Box& b) {
  Err e;
  if (b.menu_handler) {
    b.menu_handler = false;
    e = wind_deregister_event_handler(0, menu_event, nullptr);
  }
  if (b.menu) {
    if (wimp_current_menu() == menu_block_word(b.menu)) {
      Err closed = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
      if (!e) e = std::move(closed);
    }
    e = menu_delete(b.menu, std::move(e));
    b.menu = nullptr;
  }
  b.fields.clear();
  return e;
}

// The menu built afresh: the fields, each ticked while it is exported.
Err build_menu(Box& b) {
  b.fields = save_box_export_fields(b.owner);
  DynamicMenu* menu = nullptr;
  QB_TRY(menu_new(&menu));
  for (int pass = 0; pass < 2; ++pass) {
    Err e = menu_begin(menu, msgs_lookup("SvFields"), pass);
    for (size_t i = 0; !e && i < b.fields.size(); ++i) {
      const char* name = field_name(b.fields[i]);
      e = menu_add_item(menu, name ? name : "", save_box_field_exported(b.fields[i]) ? menublock::kTicked : 0, 0,
                        pass);
    }
    if (e) return menu_delete(menu, e);
  }
  DynamicMenu* old = b.menu;
  b.menu = menu;
  return old ? menu_delete(old, Err()) : Err();
}

Err show_menu(Box& b) {
  QB_TRY(wimp_create_menu(menu_block_word(b.menu), b.menu_x, b.menu_y));
  b.menu_opened = wimp_menus_opened();
  return Err();
}

// The Fields menu under the Fields button.
Err open_menu(Box& b) {
  QB_TRY(forget_menu(b));
  WindowState s;
  s.handle = b.window;
  QB_TRY(wimp_get_window_state(b.window, &s));
  const uint8_t* icon = wimp::icon(b.block.data(), kSaveBoxFields);
  b.menu_x = s.visible[0] - s.scroll_x + wimp::word(icon, 0);
  b.menu_y = s.visible[3] - s.scroll_y + wimp::word(icon, 4);
  Err e = build_menu(b);
  if (!e && b.fields.empty()) return forget_menu(b);
  if (!e) e = wind_register_event_handler(0, nullptr, nullptr, menu_event, nullptr);
  if (!e) b.menu_handler = true;
  if (!e) e = show_menu(b);
  if (e) forget_menu(b).ignore();
  return e;
}

Err menu_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kMenuSelection) return Err();
  Box& b = box();
  // Another menu opened since: the selection is that menu's.
  if (!b.menu || wimp_menus_opened() != b.menu_opened) return forget_menu(b);
  *claimed = 1;
  return save_box_fields_choose(event->word[1]);
}

struct SaveJob {
  DocumentWindow* owner;
  SaveBoxWriter writer;
  bool saved;
};

Err save_to(const char* path, void* reference, int) {
  auto* job = static_cast<SaveJob*>(reference);
  Err e = job->writer(path, job->owner, 0);
  job->saved = !e;
  return e;
}

// The file dialogue for the name (or the whole path typed): a file
// written closes the box.
Err save(Box& b) {
  if (!dbwin_is_window(b.owner)) return save_box_fields_close();
  QB_TRY(forget_menu(b));
  SaveJob job{b.owner, b.writer, false};
  // A bare name goes beside the window's file.
  const char* shown = wimp_get_icon_text(b.window, 1);
  const std::string leaf = shown ? shown : "";
  // A whole path typed (not the name the box proposed), into a folder
  // that is there, is where the file goes: the person has said it
  // already, no dialogue asks again.
  const size_t slash = leaf.rfind('/');
  if (leaf != b.proposed && !leaf.empty() && leaf[0] == '/' && slash + 1 < leaf.size()) {
    struct stat st {};
    const std::string folder = slash == 0 ? "/" : leaf.substr(0, slash);
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      QB_TRY(save_to(leaf.c_str(), &job, 0));
      return job.saved ? save_box_fields_close() : Err();
    }
  }
  const std::string beside = save_box_beside(b.owner->view, leaf);
  if (beside != leaf) QB_TRY(wimp_set_icon_textf(b.window, 1, "%s", beside.c_str()));
  b.proposed = beside;
  QB_TRY(filedlg_run(b.window, b.file_type, 0, save_to, nullptr, 0, &job));
  return job.saved ? save_box_fields_close() : Err();
}

}  // namespace

std::vector<FieldDesc*> save_box_export_fields(const DocumentWindow* w) {
  std::vector<FieldDesc*> out;
  TableDesc* table = w && dbwin_is_window(w) && w->view ? view_current_table_def(w->view) : nullptr;
  for (FieldDesc* f = table ? field_first(table) : nullptr; f; f = f->next) {
    const uint32_t flags = field_base_field(f)->flags;
    if ((flags & (kFieldStored | kFieldSurrogate)) != kFieldStored || !exported_type(field_value_type(f))) continue;
    out.push_back(f);
  }
  return out;
}

bool save_box_field_exported(const FieldDesc* f) { return f && !(field_base_field(f)->flags & kFieldNoCopy); }

DynamicMenu* save_box_fields_menu() { return box().menu; }

WindowHandle save_box_fields_window() { return box().window; }

Err save_box_fields_choose(int32_t item) {
  Box& b = box();
  if (!b.menu) return Err();
  if (item < 0 || size_t(item) >= b.fields.size() || !dbwin_is_window(b.owner)) return forget_menu(b);
  // The field may have gone with a change of the table since the menu
  // opened: only a field the window's table still lists is toggled.
  FieldDesc* chosen = b.fields[size_t(item)];
  bool listed = false;
  for (FieldDesc* f : save_box_export_fields(b.owner)) listed = listed || f == chosen;
  if (!listed) return forget_menu(b);
  field_base_field(chosen)->flags ^= kFieldNoCopy;
  QB_TRY(build_menu(b));
  return show_menu(b);
}

Err save_box_fields_close() {
  Box& b = box();
  Err e = forget_menu(b);
  if (b.window) {
    Err d = wind_deregister_event_handler(b.window, save_box_fields_event, nullptr);
    if (!e) e = std::move(d);
    d = wind_delete_window(b.window);
    if (!e) e = std::move(d);
  }
  b = Box();
  return e;
}

Err save_box_fields_open(DocumentWindow* owner, WindowHandle window, std::vector<uint8_t> block, int32_t file_type,
                         SaveBoxWriter writer, int32_t x, int32_t y) {
  if (Err e = save_box_fields_close()) {
    wind_delete_window(window).ignore();
    return e;
  }
  Box& b = box();
  b.window = window;
  b.block = std::move(block);
  b.owner = owner;
  b.file_type = file_type;
  b.writer = writer;
  const char* named = wimp_get_icon_text(window, kSaveBoxName);
  b.proposed = named ? named : "";
  Err e = wind_register_event_handler(window, nullptr, nullptr, save_box_fields_event, nullptr);
  if (!e) {
    // Its top left at the point, its size as made.
    WindowOpen open;
    open.handle = window;
    const int32_t* visible = nullptr;
    int32_t made[4];
    for (int i = 0; i < 4; ++i) made[i] = wimp::word(b.block.data(), wimp::kVisible + 4 * size_t(i));
    visible = made;
    open.visible[0] = x;
    open.visible[3] = y;
    open.visible[2] = x + visible[2] - visible[0];
    open.visible[1] = y - (visible[3] - visible[1]);
    open.behind = -1;
    e = wimp_open_window(&open);
  }
  if (e) save_box_fields_close().ignore();
  return e;
}

Err save_box_fields_event(WimpEvent* event, void*, int* claimed) {
  Box& b = box();
  if (!b.window) return Err();
  // The box goes with its database window.
  if (!dbwin_is_window(b.owner)) return save_box_fields_close();
  switch (event->reason()) {
    case wimp::kCloseWindow:
      *claimed = 1;
      return save_box_fields_close();
    case wimp::kKeyPressed:
      if (event->word[7] != kReturn) return Err();
      *claimed = 1;
      return save(b);
    case wimp::kMouseClick: {
      const int32_t buttons = event->word[3], icon = event->word[5];
      if (icon == kSaveBoxFields && (buttons == kClickSelect || buttons == kClickMenu)) {
        *claimed = 1;
        return open_menu(b);
      }
      if (icon == kSaveBoxHeadings && buttons == kClickSelect) {
        *claimed = 1;
        save_box_set_headings(!save_box_headings());
        return wimp_set_icon_selected(b.window, kSaveBoxHeadings, save_box_headings());
      }
      if (icon == kSaveBoxSave && buttons == kClickSelect) {
        *claimed = 1;
        return save(b);
      }
      return Err();
    }
    default:
      return Err();
  }
}

}  // namespace qb::shell
