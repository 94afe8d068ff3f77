#include "desktop/core/caret.h"

#include <algorithm>

#include "desktop/classes/template_dialogue.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"

namespace {

int32_t g_caret[6] = {-1, -1, 0, 0, -1, -1};
// Where the caret was before it moved into another window (a box opened
// over a document): it goes back there when that window closes with it.
int32_t g_before[6] = {-1, -1, 0, 0, -1, -1};

enum { kEnabled, kCreated, kShown, kPositioned, kHeight, kX, kY };

void read_caret(int32_t caret[6]) { std::copy(g_caret, g_caret + 6, caret); }

}  // namespace

Err wimp_set_caret_position(int32_t window, int32_t icon, int32_t x, int32_t y, int32_t height, int32_t index) {
  const int32_t block[6] = {window, icon, x, y, height, index};
  if (window != g_caret[0] && g_caret[0] >= 1) std::copy(g_caret, g_caret + 6, g_before);
  std::copy(block, block + 6, g_caret);
  if (window >= 1)
    if (WindowObject* o = window_lookup(window)) window_set_caret_block(o, block);
  return Err();
}

Err wimp_get_caret_position(int32_t caret[6]) {
  read_caret(caret);
  return Err();
}

void window_set_caret_block(WindowObject* o, const int32_t c[6]) {
  std::copy(c, c + 6, o->caret);
  const int32_t height = c[4] & 0xFFFF;
  if (c[1] < 0 && height > 0) {
    WindowState s;
    if (wimp_get_window_state(o->handle, &s)) return;
    const int32_t ph = (static_cast<uint32_t>(c[4]) & kCaretInvisible) ? -1 : height / 2;
    int32_t px = (c[2] - s.scroll_x) / 2;
    int32_t py = -(c[3] - s.scroll_y) / 2 - std::max(ph, 0);
    // A caret in a fixed column shows where the column does.
    if (window_in_fixed_column(o, c[2]) && window_work_to_client(o->handle, c[2], c[3], &px, &py))
      py -= std::max(ph, 0);
    window_caret_set(o, ph, px, py);
    window_focus(o);
  }
  // A caret in an icon is the template dialogue's text entry.
  if (c[1] >= 0) templdlg_start_edit(c);
}

void window_caret_set(WindowObject* o, int32_t height, int32_t x, int32_t y) {
  int32_t* hc = o->host_caret;
  if (!hc[kEnabled]) {
    hc[kHeight] = height;
    hc[kX] = x;
    hc[kY] = y;
    return;
  }
  if (height < 1) {
    hc[kHeight] = -1;
    window_caret_show(o, false, nullptr);
    return;
  }
  HostWindow* host = o->host();
  if (hc[kCreated] && hc[kHeight] != height) window_caret_destroy(o);
  hc[kHeight] = height;
  if (!hc[kCreated] && host) {
    host->caret_create(height);
    hc[kCreated] = 1;
  }
  const int32_t point[2] = {x, y};
  window_caret_show(o, true, point);
}

void window_caret_show(WindowObject* o, bool on, const int32_t* point) {
  int32_t* hc = o->host_caret;
  HostWindow* host = o->host();
  if (!host) return;
  if (!on) {
    if (hc[kShown]) host->caret_show(false);
    hc[kShown] = 0;
    return;
  }
  if (point) {
    hc[kX] = point[0];
    hc[kY] = point[1];
    hc[kPositioned] = 0;
  }
  if (!hc[kPositioned]) {
    host->caret_move(hc[kX], hc[kY]);
    hc[kPositioned] = 1;
  }
  if (!hc[kShown]) {
    host->caret_show(true);
    hc[kShown] = 1;
  }
}

void window_caret_enable(WindowObject* o) {
  int32_t* hc = o->host_caret;
  hc[kEnabled] = 1;
  if (hc[kHeight] > 0) window_caret_set(o, hc[kHeight], hc[kX], hc[kY]);
}

void window_caret_disable(WindowObject* o) {
  window_caret_destroy(o);
  o->host_caret[kEnabled] = 0;
}

void window_caret_destroy(WindowObject* o) {
  int32_t* hc = o->host_caret;
  window_caret_show(o, false, nullptr);
  if (HostWindow* host = o->host(); host && hc[kCreated]) host->caret_destroy();
  hc[kCreated] = 0;
  hc[kPositioned] = 0;
}

void caret_forget_window(WindowObject* o, bool deleting) {
  if (!o) return;
  if (g_before[0] == o->handle) g_before[0] = -1;
  if (g_caret[0] == o->handle) {
    // The window the caret came from takes it back, when it is still
    // open: closing a box with Escape leaves the keys where they were.
    WindowObject* back = g_before[0] >= 1 ? window_lookup(g_before[0]) : nullptr;
    if (back && (back->flags() & wimp::kWindowOpen)) {
      std::copy(g_before, g_before + 6, g_caret);
      g_before[0] = -1;
      window_set_caret_block(back, g_caret);
    } else {
      // A closed window takes no keys: they go to the window they are
      // typed in until the caret is placed again.
      g_caret[0] = -1;
      g_caret[1] = -1;
    }
  }
  if (deleting) window_caret_destroy(o);
}

void caret_reset() {
  g_before[0] = -1;
  g_caret[0] = g_caret[1] = -1;
  g_caret[2] = g_caret[3] = 0;
  g_caret[4] = g_caret[5] = -1;
}
