// Any bytes as a paint string (text with colour changes, as record text
// gives it): walked, painted with and without a rub-out box and turned,
// scanned and searched for a caret.  Nothing is read past the bytes given,
// whatever colour codes they hold or cut short.
//
// Input: one byte of flags, one of the split character, then the string.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/services/profile.h"
#include "platform/image_surface.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/font_records.h"
#include "render/graphics/graphics.h"

namespace {

struct Setup {
  std::unique_ptr<ImageSurface> image;
  FontHandle font = 0;
};

Setup& setup() {
  static Setup s = [] {
    Setup t;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The font map's default rows go into a profile of the target's own.
    profile_set_path("/tmp/quillbase-paint-fuzz-" + std::to_string(getpid()) + ".ini");
    t.image = image_surface_create(200, 100);
    output_set_screen(t.image->device());
    output_set_origin(0, 198);
    uint32_t flags = 0;
    font_make_with_fallbacks("\\FHomerton.Medium", 192, 192, &flags, &t.font).ignore();
    return t;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  if (size < 2) return 0;
  const int flags = data[0] & (kPaintOldBox | kPaintRubOut | kPaintOsUnits);
  const int32_t split = data[1] == 0xFF ? -1 : data[1];
  // A copy of exactly the string's bytes, so that any read past them is caught.
  std::vector<char> text(data + 2, data + size);
  const char* p = text.empty() ? nullptr : text.data();
  const size_t n = text.size();

  PaintStringWalker walk(p, n);
  PaintSegment seg;
  size_t covered = 0;
  while (walk.next(&seg)) {
    covered += seg.length;
    if (covered > n) std::abort();
  }
  if (!p || !s.font) return 0;
  font_setcurrent(s.font);
  bbc_move(10, 10);
  bbc_move(300, 120);
  font_paint_n(p, n, flags, 20, 60).ignore();
  const int32_t turn[4] = {46341, 46341, -46341, 46341};  // 45 degrees
  // The turned painter takes a terminated string: give it one.
  std::vector<char> terminated(text);
  terminated.push_back('\0');
  font_paint_transformed(terminated.data(), kPaintOsUnits, 100, 100, turn, static_cast<int32_t>(n)).ignore();

  FontScanBlock scan;
  scan.string = p;
  scan.width = data[0] * 800;
  scan.split_char = split;
  scan.limit = static_cast<int32_t>(n);
  font_scan_string(&scan).ignore();
  if (scan.string < p || scan.string > p + n || scan.limit < 0 || static_cast<size_t>(scan.limit) > n) std::abort();
  FontScanBlock caret;
  caret.string = p;
  caret.width = data[1] * 400;
  caret.limit = static_cast<int32_t>(n);
  font_find_caret(&caret).ignore();
  if (caret.string < p || caret.string > p + n) std::abort();
  return 0;
}
