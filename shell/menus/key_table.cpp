#include "shell/menus/key_table.h"

#include <QApplication>
#include <QLineEdit>

#include "dbwindows/views/document_window.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/window.h"
#include "host/services/keys.h"
#include "platform/qt/host_window_qt.h"
#include "shell/app/main_frame.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The key code of each command id from 650 on, eight a row.
constexpr int32_t kKeyCodes[kLastKeyCommand - kFirstKeyCommand + 1] = {
    0x008, 0x00D, 0x01B, 0x01E, 0x07F, 0x18C, 0x18D, 0x18E,
    0x18F, 0x19C, 0x19D, 0x19E, 0x19F, 0x1AC, 0x1AD, 0x1AE,
    0x1AF, 0x180, 0x182, 0x183, 0x184, 0x185, 0x186, 0x187,
    0x1CA, 0x1CB, 0x190, 0x191, 0x199, 0x1DA, 0x1DB, 0x1A0,
    0x1A1, 0x1A2, 0x1A5, 0x1A6, 0x1A7, 0x1A8, 0x1A9, 0x1EA,
    0x1EB, 0x1B2, 0x007, 0x1FB, 0x1FC, 0x18A, 0x19A, 0x18B,
    0x19B, 0x1AB, 0x1CD, 0x001, 0x002, 0x003, 0x004, 0x005,
    0x006, 0x009, 0x00B, 0x00C, 0x00E, 0x011, 0x012, 0x013,
    0x015, 0x016, 0x018, 0x01A, 0x201, 0x202, 0x203, 0x204,
    0x205, 0x206, 0x207, 0x20B, 0x20C, 0x20E, 0x210, 0x211,
    0x213, 0x214, 0x215, 0x216, 0x217, 0x300, 0x301, 0x302,
    0x303, 0x304, 0x305, 0x306, 0x307, 0x308, 0x309, 0x30A,
    0x30B, 0x30C, 0x30D, 0x30E, 0x30F, 0x188, 0x192, 0x193,
    0x194, 0x195, 0x196, 0x197, 0x198, 0x014, 0x2AB, 0x22B,
    0x2AD, 0x1A4};

}  // namespace

int32_t key_command_code(int32_t id) {
  if (id < kFirstKeyCommand || id > kLastKeyCommand) return -1;
  return kKeyCodes[id - kFirstKeyCommand];
}

namespace {

// The window that should take a key instead of the caret: `owner`, when
// the caret is in no window or in another database window; else 0.
WindowHandle key_window_instead_of_caret(const DocumentWindow* owner) {
  if (!owner || !dbwin_is_window(owner)) return 0;
  int32_t caret[6] = {-1, -1, 0, 0, -1, -1};
  if (wimp_get_caret_position(caret) || caret[0] <= 0) return owner->handle;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->handle == caret[0]) return w == owner ? 0 : owner->handle;
  return 0;
}

// The icon whose writable control in the window has the keyboard focus
// (the record number of a tool column, clicked into while a field kept
// the caret), -1 for none.
int32_t focused_edit(const DocumentWindow* owner) {
  if (!owner || !dbwin_is_window(owner)) return -1;
  QWidget* shown = qt_host_widget(window_host(owner->handle));
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!shown || !edit || !shown->isAncestorOf(edit)) return -1;
  bool number = false;
  const int icon = edit->objectName().toInt(&number) - 1100;
  return number && icon >= 0 ? icon : -1;
}

}  // namespace

void app_post_key_to(DocumentWindow* owner, int32_t code) {
  // A key typed into a writable icon is that icon's, whichever frame of
  // the window kept the caret.
  const int32_t edit = focused_edit(owner);
  const WindowHandle window = edit >= 0 ? owner->handle : key_window_instead_of_caret(owner);
  if (!window) {
    wimp_post_key(code);
    return;
  }
  // A key pressed in the window, at the icon (or none).
  WimpEvent e;
  e.word[0] = wimp::kKeyPressed;
  int32_t* d = e.data();
  d[0] = window;
  d[1] = edit;
  d[2] = d[3] = 0;
  d[4] = static_cast<int32_t>(kCaretInvisible);
  d[5] = -1;
  d[6] = code;
  wimp_dispatch_event(&e);
}

void app_command_key(int32_t id) {
  const int32_t code = key_command_code(id);
  if (code < 0) return;
  if (id == 652) (void)os_escape_pressed();
  // A key command acts on the active window, wherever the caret is.
  MainFrame* f = main_frame();
  void* owner = f ? f->menu_owner() : nullptr;
  app_post_key_to(owner && dbwin_is_window(owner) ? static_cast<DocumentWindow*>(owner) : nullptr, code);
  menu_changed();
}

}  // namespace qb::shell
