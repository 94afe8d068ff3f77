// Key sequences into a multi-line frame through the field text editor:
// after every key the caret lies within the text, a selection runs forwards
// inside it, and the line table covers the text in order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "host/clipboard/pastebuf.h"
#include "host/services/profile.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/clipboard.h"
#include "recordviews/editor/field_editor.h"
#include "render/graphics/desktop_services.h"

using namespace qb::recordviews;
using namespace qb::layouts;

namespace {

const int32_t kKeys[] = {kKeyCtrlA, kKeyCtrlC, kKeyBackspace, kKeyTab, kKeyCtrlK, kKeyReturn, kKeyCtrlV,
                         kKeyCtrlX, kKeyHome,  kKeyDelete,    kKeyEnd, kKeyLeft,  kKeyRight,  kKeyDown,
                         kKeyUp,    kKeyShiftEnd, kKeyShiftLeft, kKeyShiftRight, kKeyShiftDown, kKeyShiftUp,
                         kKeyCtrlEnd, kKeyCtrlLeft, kKeyCtrlRight, kKeyF9, 7, 10, 26, 19};

void check(const LayoutFrame* f) {
  const int32_t n = int32_t(f->text.size());
  if (f->caret[0] < 0 || f->caret[0] > n) abort();
  if (f->caret[1] < 0 || f->caret[1] >= std::max(1, f->line_total)) abort();
  const bool selection = f->selection[0] >= 0 && f->selection[0] < f->selection[2];
  if (selection && f->selection[2] > n) abort();
  if (!selection && f->selection[0] >= 0 && f->selection[0] != f->selection[2]) abort();
  if (f->line_total < 1 || int32_t(f->lines.size()) <= f->line_total) abort();
  int32_t last = 0;
  for (int32_t i = 0; i < f->line_total; ++i) {
    const FrameLine& l = f->lines[size_t(i)];
    if (l.start < last || l.start > n || l.end > n) abort();
    last = l.start;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    profile_set_path("/tmp/quillbase-editor-fuzz-" + std::to_string(getpid()) + ".ini");
    render_install_desktop_services();
    return true;
  }();
  (void)ready;
  if (size < 2 || size > 4096) return 0;
  // Every input starts from an empty clipboard: what one run copied must
  // not grow the next one's pastes.
  Clipboard* clipboard = clipboard_current();
  if (clipboard->open()) {
    clipboard->empty();
    clipboard->close();
  }
  pastebuf_clear();
  const int32_t lines = 1 + data[0] % 8;
  const size_t n = std::min<size_t>(data[1] % 64, size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), n);
  const int32_t box[4] = {0, -16000 * lines, 120000, 0};
  LayoutFrame* f = nullptr;
  if (frame_new(&f, nullptr, nullptr, box, 0xFFF, text.data(), long(text.size()))) return 0;
  f->line_count = lines;
  f->edit_flags = data[0] & 0x80 ? 2u : 0u;
  if (texted_set_caret(nullptr, f, int32_t(n / 2))) abort();
  check(f);
  for (size_t i = 2 + n; i < size; ++i) {
    const uint8_t b = data[i];
    // Bytes from 0xE0 pick keys of the table; the rest type themselves.
    const int32_t key = b >= 0xE0 ? kKeys[(b - 0xE0) % (sizeof kKeys / sizeof kKeys[0])] : b;
    if (texted_state().frame != f && texted_set_caret(nullptr, f, 0)) abort();
    int claimed = 0;
    texted_key(key, &claimed).ignore();
    check(f);
  }
  texted_forget_window(nullptr);
  frame_free(f, Err()).ignore();
  pastebuf_clear();
  return 0;
}
