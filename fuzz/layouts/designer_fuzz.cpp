// Random click, drag and key sequences over a small two-section layout:
// selecting, toggling, rubber bands, key moves, resizes by every handle,
// moves and front/back order, with snapping to frames and a locked grid.
// Boxes stay the right way round, the selection count stays within the
// objects, redraws of the decorations end, and the snapping edge index
// answers as a walk over the objects would.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "host/services/profile.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "layouts/designer/designer_place.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/drawing/layout_view_click.h"
#include "layouts/designer/snap_index.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

using namespace qb::layouts;

namespace {

// A cursor over the input that never runs past its end: once n reaches 0 each further byte reads
// as 0. Callers therefore take whole values without checking what is left.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  // Least significant byte first: the bytes 01 02 00 00 give 0x201, or 513.
  int32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return int32_t(v);
  }
  // A signed 16-bit value times 100, so coordinates run from -3276800 to 3276700 in steps of 100.
  int32_t small() { return int32_t(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8)) * 100; }
};

// One grid shared by both sections, since the lookup installed below ignores its window. It is
// filled again for each input, so nothing carries over.
int32_t g_grid[kGridWords];

// The nearest edge by walking every object (top units; ties to the first).
bool walk_nearest(WindowRecord* top, int axis, int64_t at, int64_t tol, int64_t* out) {
  // Starting one above the tolerance accepts an edge exactly tol away: with 6400, a distance of
  // 6400 is taken and 6401 is not. The strict comparison below keeps the first of two equally near
  // edges.
  int64_t best = tol + 1;
  bool found = false;
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o)) {
    int32_t ox = 0, oy = 0;
    // Boxes are relative to the section that owns the object, so its offset is added before edges
    // of different sections are compared.
    layout_record_offset(o->owner, &ox, &oy);
    const int64_t off = axis ? oy : ox;
    // Axis 0 tries box[0] and box[2], axis 1 box[1] and box[3].
    for (int i : {axis, axis + 2}) {
      const int64_t e = o->box[i] + off, d = std::llabs(e - at);
      if (d <= tol && d < best) {
        best = d;
        *out = e;
        found = true;
      }
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process and kept for all inputs. The process id in the profile's path keeps
  // fuzzers running side by side from sharing a file.
  static std::unique_ptr<ImageSurface> image = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    profile_set_path("/tmp/quillbase-designer-fuzz-" + std::to_string(getpid()) + ".ini");
    render_install_desktop_services();
    layout_set_grid_lookup([](WindowRecord*) { return g_grid; });
    return image_surface_create(96, 64);
  }();
  if (size < 8 || size > 4096 || !image) return 0;
  Reader in{data, size};
  int32_t stored[kGridWords];
  for (int32_t& w : stored) w = in.word();
  grid_init(g_grid, stored);
  g_grid[kGridLock] &= 1;
  g_grid[kGridShow] &= 1;

  auto* top = new WindowRecord;
  auto* second = new WindowRecord;
  top->next = second;
  second->head = top;
  // The second section lies directly below the first, meeting it at -200000.
  const int32_t box0[4] = {0, -200000, 400000, 0}, box1[4] = {0, -400000, 400000, -200000};
  std::copy(box0, box0 + 4, top->box);
  std::copy(box1, box1 + 4, second->box);
  top->flags = 0x881 | (in.byte() & 1 ? uint32_t(kWinSnapFrames) : 0u);
  std::vector<LayoutObject*> objects;
  for (int i = 0; i < 4; ++i) {
    WindowRecord* r = i < 2 ? top : second;
    LayoutObject* o = nullptr;
    if (layout_object_alloc(&o, r)) break;
    // Braced initialisers are read left to right, so the byte order is fixed. The swaps then
    // establish the box order that is checked after every step.
    int32_t b[4] = {in.small(), in.small(), in.small(), in.small()};
    if (b[0] > b[2]) std::swap(b[0], b[2]);
    if (b[1] > b[3]) std::swap(b[1], b[3]);
    const char* text = "Ab cd";
    if (frame_new(&o->frame, o, nullptr, b, kValueText, text, 5)) {
      // The object is not linked into its section yet, so deleting the chain at the end would not
      // reach it.
      layout_object_free(o, Err()).ignore();
      break;
    }
    std::copy(b, b + 4, o->box);
    layout_object_compute_extent(o);
    o->flags = (in.byte() & 0xF) | 0x8;
    // Appending at the tail keeps creation order, which decides ties in walk_nearest.
    LayoutObject** t = &r->objects;
    while (*t) t = &(*t)->next;
    *t = o;
    LayoutObject** u = &r->input_objects;
    while (*u) u = &(*u)->next_input;
    *u = o;
    objects.push_back(o);
  }
  output_set_screen(image->device());
  output_set_origin(0, 126);
  graphics_reset();
  fontbatch_release();
  RedrawBlock block;
  const int32_t whole[4] = {0, 0, 192, 128};
  std::copy(whole, whole + 4, block.box);
  std::copy(whole, whole + 4, block.clip);
  bbc_set_clip(0, 0, 192, 128).ignore();

  for (int step = 0; step < 64 && in.n; ++step) {
    const uint8_t op = in.byte();
    // Chosen before the operation is decoded, so operations that ignore the object use up this
    // byte too. It is null if no object could be made.
    LayoutObject* o = objects.empty() ? nullptr : objects[in.byte() % objects.size()];
    switch (op % 10) {
      case 0: layout_select_frame(top, o).ignore(); break;
      case 1: layout_toggle_object(top, o).ignore(); break;
      case 2: {
        // Unlike the object boxes, these corners stay unsorted, so reversed rectangles are tried
        // as well.
        const int32_t b[4] = {in.small(), in.small(), in.small(), in.small()};
        layout_rubber_select(top, b, in.byte() & 1, 1).ignore();
        break;
      }
      case 3: {
        int claimed = 0;
        static const int keys[] = {396, 397, 398, 399, 412, 415, 428, 431, 1, 26, 0x202, 0x206, 421, 424, 'x'};
        layout_designer_key(top, 0xFFFFFFFFu, keys[in.byte() % (sizeof keys / sizeof *keys)], false, &claimed)
            .ignore();
        break;
      }
      case 4: {
        static const uint32_t masks[] = {1, 2, 3, 4, 6, 8, 9, 12, 15};
        layout_move_objects(top, 0xFFFFFFFFu, masks[in.byte() % 9], false, in.small(), in.small()).ignore();
        break;
      }
      case 5: {
        // Full 32-bit words, so points far outside the layout are snapped too.
        int32_t x = in.word(), y = in.word();
        layout_snap_point(top, 0, 0, 0.0025, &x, &y);
        // The edge index answers as a walk over the objects would.
        const int64_t at = in.small();
        // Earlier steps may have moved or resized objects, so an index left out of date shows up
        // here. The positions are compared only when both searches found an edge.
        for (int axis : {0, 1}) {
          int64_t a = 0, b = 0;
          const bool fa = snap_index_nearest(top, 0, 0, axis, at, 6400, &a);
          const bool fb = walk_nearest(top, axis, at, 6400, &b);
          if (fa != fb || (fa && a != b)) abort();
        }
        break;
      }
      case 6: {
        LayoutObject* hit = nullptr;
        layout_hit_handle(top, 0.0025, in.small(), in.small(), &hit);
        break;
      }
      case 7: layout_redraw(top, 0, 0.0025, nullptr, block).ignore(); break;
      case 8: layout_order_selection(top, in.byte() & 1).ignore(); break;
      case 9: {
        // An event of the window: keys (flags of the window chosen too),
        // clicks and null events (no pointer handling here), dropped data.
        WimpEvent e;
        static const int32_t reasons[] = {wimp::kNull, wimp::kMouseClick, wimp::kKeyPressed, wimp::kUserMessage,
                                          wimp::kScrollRequest};
        e.word[0] = reasons[in.byte() % 5];
        // Either a key from 394 to 433 or any single byte value.
        e.word[7] = in.byte() % 2 ? 394 + in.byte() % 40 : in.byte();
        e.data()[wimp::kMsgAction] = in.byte() % 4;
        e.data()[10] = in.byte() & 1 ? kLayoutDragType : 0xFFF;
        // The flipped flags last for this one event; restoring them also drops any change the call
        // made to the window's flags.
        const uint32_t saved = top->flags;
        top->flags ^= uint32_t(in.byte() & 0x5) << (in.byte() & 1 ? 0 : 8);  // entry, no keys
        int claimed = 0;
        layout_view_click(top, 0.0025, 0, &e, &claimed).ignore();
        top->flags = saved;
        break;
      }
    }
    // Checked after each step, so a failure points at the operation just run. Boxes of zero width
    // or height are allowed.
    for (LayoutObject* p : objects)
      if (p->box[0] > p->box[2] || p->box[1] > p->box[3]) abort();
    if (layout_count_selected(top) > int(objects.size())) abort();
  }
  // The image outlives this input, so the output is detached from it before the layout is freed.
  output_set_screen(nullptr);
  layout_delete_chain(top, Err()).ignore();
  return 0;
}
