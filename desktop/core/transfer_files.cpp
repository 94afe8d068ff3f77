// Files that reach the protocol from outside it: files opened here
// (DataOpen), files dropped from the file manager (DataLoad), and the save
// windows that offer a file type's icon and a name.
#include <cstdio>
#include <cstring>

#include "desktop/core/coords.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/files/file_ops.h"
#include "host/services/upcalls.h"
#include "platform/host_window.h"

namespace {

using namespace xfer;

void show(const Err& e) {
  if (e.is_error()) report_error_box(e).ignore();
}

// What a file offered by path is: its type and length; "ErNoFile" when
// nothing is there.  A directory is type 0x1000.
Err file_facts(const char* path, int32_t* type, uint32_t* length) {
  int t = -1;
  QB_TRY(file_read_catinfo(path, &t, nullptr, nullptr, length));
  if (t == -1) return err_make(1, "ErNoFile", path);
  *type = t;
  return Err();
}

// A DataOpen or DataLoad of a file: reason 17, sender, my_ref and
// your_ref 0, icon -1.
void file_message(WimpEvent* e, int32_t action, WindowHandle window, int32_t x, int32_t y, int32_t type,
                  uint32_t length, const char* path) {
  e->word[0] = wimp::kUserMessage;
  const size_t n = std::strlen(path);
  set(e, 0, size_for_open_path(n));
  set(e, 16, action);
  set(e, kWindow, window);
  set(e, kIcon, -1);
  set(e, kX, x);
  set(e, kY, y);
  set(e, kEstimate, static_cast<int32_t>(length));
  set(e, kType, type);
  std::memcpy(bytes(e) + kName, path, n + 1);
}

// Copies text into an icon's text buffer (indirected, or the 12 inline
// bytes), cut to fit and terminated.
void put_icon_text(uint32_t flags, uint8_t* data, const char* text) {
  size_t room = 12;
  char* buffer = reinterpret_cast<char*>(data);
  if (flags & wimp::kIconIndirected) {
    buffer = const_cast<char*>(icon_text_pointer(flags, data, &room));
    if (!buffer || room == 0) return;
  } else {
    std::memset(buffer, 0, 12);
  }
  const size_t n = std::min(std::strlen(text), (flags & wimp::kIconIndirected) ? room - 1 : room);
  std::memcpy(buffer, text, n);
  if (n < room) buffer[n] = '\0';
}

}  // namespace

Err saveas_create_window(uint8_t* definition, const char* title, const char* leaf, int32_t file_type,
                         WindowHandle* handle_out) {
  const uint32_t title_flags = wimp::uword(definition, wimp::kTitleFlags);
  if (title && (title_flags & wimp::kIconIndirected)) put_icon_text(title_flags, definition + wimp::kTitleData, title);
  const int32_t icons = wimp::icon_count(definition);
  if (icons > 0) {
    uint8_t* icon = wimp::icon(definition, 0);
    const uint32_t flags = wimp::uword(icon, wimp::kIconFlags);
    if (flags & wimp::kIconSprite) {
      char sprite[16];
      std::snprintf(sprite, sizeof sprite, "file_%03x", static_cast<unsigned>(file_type) & 0xFFFu);
      put_icon_text(flags, icon + wimp::kIconData, sprite);
      // From the desktop's own sprites.
      if (flags & wimp::kIconIndirected) wimp::set_word(icon, wimp::kIconData + 4, 1);
    }
  }
  if (icons > 1 && leaf) {
    uint8_t* icon = wimp::icon(definition, 1);
    put_icon_text(wimp::uword(icon, wimp::kIconFlags), icon + wimp::kIconData, leaf);
  }
  return wimp_create_window(definition, handle_out);
}

int file_type_check(const char* path) {
  int32_t type = 0;
  uint32_t length = 0;
  // A path that the message cannot hold whole is refused before anything
  // is looked at: cut, it would name another file.
  Err e;
  if (std::strlen(path) > kMaxOpenPath) e = err_make(484, "ErBuffOv:Buffer overflow");
  if (!e) e = file_facts(path, &type, &length);
  if (!e && type == 0x1000) e = err_make(1, "ErNotFile", path);
  if (e) {
    show(e);
    return 0;
  }
  WimpEvent m;
  file_message(&m, kDataOpen, 0, 0, 0, type, length, path);
  int claimed = 0;
  if (!wimp_dispatch_event(&m, &claimed)) return 0;
  if (claimed) return 1;
  show(err_make(1, "ErUnrecog", path));
  return 0;
}

int wimp_drop_files(WindowObject* o, const HostDrop& drop) {
  shell_services().set_open_file_type(-1);
  if (!o || !drop.in_client || !drop.has_file) return 0;
  Err e;
  if (!drop.name_fits) e = err_make(1, "FileLatin1");
  if (!e && drop.name.size() > kMaxOpenPath) e = err_make(484, "ErBuffOv:Buffer overflow");
  int32_t type = 0;
  uint32_t length = 0;
  if (!e) e = file_facts(drop.name.c_str(), &type, &length);
  if (e) {
    show(e);
    return 0;
  }
  int32_t x = 0, y = 0;
  const PixelRect client = o->host() ? o->host()->client_rect() : PixelRect{};
  screen_point_to_os(client.left + drop.x, client.top + drop.y, &x, &y);
  WimpEvent m;
  file_message(&m, kDataLoad, o->handle, x, y, type, length, drop.name.c_str());
  return wimp_dispatch_event(&m);
}
