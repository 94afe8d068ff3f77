// Any bytes on the clipboard as another program's text, pasted into frames
// of every display kind: the frame gets a value or the paste an error,
// never a crash, and a text frame never holds a CR afterwards.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    profile_set_path("/tmp/quillbase-paste-fuzz-" + std::to_string(getpid()) + ".ini");
    render_install_desktop_services();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 8192) return 0;
  Clipboard* c = clipboard_current();
  if (!c->open()) return 0;
  if (c->empty()) c->put(kClipFormatText, data + 1, size - 1);
  c->close();
  for (uint32_t kind = 0; kind < 4; ++kind) {
    const int32_t box[4] = {0, -16000 * (1 + data[0] % 4), 120000, 0};
    LayoutFrame* f = nullptr;
    if (frame_new(&f, nullptr, nullptr, box, 0xFFF, "ab", 2)) return 0;
    frame_set_kind(f, kind);
    if (kind == 0) frame_relayout(f).ignore();
    f->line_count = 1 + data[0] % 4;
    if (texted_set_caret(nullptr, f, 1)) abort();
    int claimed = 0;
    texted_key(kKeyCtrlV, &claimed).ignore();
    if (kind == 0 && f->text.find('\r') != std::string::npos) abort();
    texted_forget_window(nullptr);
    frame_free(f, Err()).ignore();
  }
  pastebuf_clear();
  return 0;
}
