// The layout designer against a QGraphicsScene of the same rectangles, in
// the same run:
//   1. 2,000 pointer moves, each snapped to the nearest frame edges of
//      1,000 frames and to the grid; peer: QGraphicsScene::items() at the
//      point (its index does the look-up).
//   2. a rubber band over all 1,000 frames, selecting and clearing; peer:
//      setSelectionArea() over the same area and clearSelection().
//   3. a cursor-key move of 1,000 selected frames with a redraw of the
//      layout into a 1600 x 1200 image; peer: moveBy() on every item and
//      render() of the scene into the same image.
// Ratios are ours / peer: below 1.0 we are faster.
#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/core/coords.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kFrames = 1000, kMoves = 2000, kWidth = 1600, kHeight = 1200;
constexpr double kZoom = 0.0025;
int32_t g_grid[kGridWords];

// Frame i: 40 x 20 OS units on a 40 x 25 lattice, in millipoints.
void frame_box(int i, int32_t b[4]) {
  const int32_t x = (i % 40) * 19 * 400 + 2000, y = -((i / 40) * 46 * 400) - 2000;
  b[0] = x;
  b[1] = y - 20 * 400;
  b[2] = x + 15 * 400;
  b[3] = y;
}

struct Ours {
  WindowRecord* top = new WindowRecord;
  Ours() {
    const int32_t section[4] = {0, -kHeight * 800, kWidth * 800, 0};
    std::copy(section, section + 4, top->box);
    top->flags = 0x881 | kWinSnapFrames;
    LayoutObject** tail = &top->objects;
    LayoutObject** itail = &top->input_objects;
    for (int i = 0; i < kFrames; ++i) {
      LayoutObject* o = nullptr;
      if (layout_object_alloc(&o, top)) std::abort();
      int32_t b[4];
      frame_box(i, b);
      if (frame_new(&o->frame, o, nullptr, b, 0xFFF, "", 0)) std::abort();
      std::copy(b, b + 4, o->box);
      layout_object_compute_extent(o);
      o->flags = 0x8;
      *tail = o;
      tail = &o->next;
      *itail = o;
      itail = &o->next_input;
    }
  }
  ~Ours() { layout_delete_chain(top, Err()).ignore(); }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  render_install_desktop_services();
  layouts_install_catalogue_hooks();
  grid_init(g_grid, nullptr);
  g_grid[kGridLock] = 1;
  layout_set_grid_lookup([](WindowRecord*) { return g_grid; });

  Ours ours;
  QGraphicsScene scene(0, 0, kWidth, kHeight);
  std::vector<QGraphicsRectItem*> items;
  for (int i = 0; i < kFrames; ++i) {
    int32_t b[4];
    frame_box(i, b);
    // Scene units: pixels at 100 per cent (800 millipoints), y down.
    auto* item = scene.addRect(b[0] / 800.0, -b[3] / 800.0, (b[2] - b[0]) / 800.0, (b[3] - b[1]) / 800.0);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    items.push_back(item);
  }

  // 1. Pointer moves with snapping.
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int k = 0; k < kMoves; ++k) points.push_back({(k * 7919) % (kWidth * 800), -((k * 104729) % (kHeight * 800))});
  auto t = Clock::now();
  int64_t sum = 0;
  for (auto [x, y] : points) {
    int32_t sx = x, sy = y;
    layout_snap_point(ours.top, 0, 0, kZoom, &sx, &sy);
    sum += sx + sy;
  }
  const double ours_snap = seconds_since(t);
  t = Clock::now();
  size_t found = 0;
  for (auto [x, y] : points) found += scene.items(QPointF(x / 800.0, -y / 800.0)).size();
  const double peer_snap = seconds_since(t);
  std::printf("%d pointer moves snapped over %d frames: ours %.4f s, QGraphicsScene::items %.4f s: ours/peer %.2f (%lld %zu)\n",
              kMoves, kFrames, ours_snap, peer_snap, ours_snap / peer_snap, static_cast<long long>(sum % 10), found % 10);

  // 2. A rubber band over all the frames, selecting then clearing, 20 times.
  const int32_t all[4] = {0, -kHeight * 800, kWidth * 800, 0};
  t = Clock::now();
  for (int k = 0; k < 20; ++k) {
    layout_rubber_select(ours.top, all, 1, 1).ignore();
    layout_set_selection(ours.top, 0, 1).ignore();
  }
  const double ours_rubber = seconds_since(t);
  QPainterPath area;
  area.addRect(0, 0, kWidth, kHeight);
  t = Clock::now();
  for (int k = 0; k < 20; ++k) {
    scene.setSelectionArea(area);
    scene.clearSelection();
  }
  const double peer_rubber = seconds_since(t);
  std::printf("rubber band over %d frames (x20): ours %.4f s, setSelectionArea %.4f s: ours/peer %.2f\n", kFrames,
              ours_rubber, peer_rubber, ours_rubber / peer_rubber);

  // 3. A key move of every frame with a redraw, 10 times.
  layout_set_selection(ours.top, 1, 1).ignore();
  auto image = image_surface_create(kWidth, kHeight);
  output_set_screen(image->device());
  output_set_origin(0, 2 * kHeight - 2);
  graphics_reset();
  fontbatch_release();
  RedrawBlock block;
  const int32_t whole[4] = {0, 0, 2 * kWidth, 2 * kHeight};
  std::copy(whole, whole + 4, block.box);
  std::copy(whole, whole + 4, block.clip);
  bbc_set_clip(0, 0, 2 * kWidth, 2 * kHeight).ignore();
  layout_redraw(ours.top, 0, kZoom, nullptr, block).ignore();  // fonts made
  t = Clock::now();
  for (int k = 0; k < 10; ++k) {
    int claimed = 0;
    layout_designer_key(ours.top, 0xFFFFFFFFu, 397 - (k & 1), false, &claimed).ignore();
    layout_redraw(ours.top, 0, kZoom, nullptr, block).ignore();
  }
  const double ours_move = seconds_since(t);
  output_set_screen(nullptr);
  for (auto* i : items) i->setSelected(true);
  QImage peer_image(kWidth, kHeight, QImage::Format_RGB32);
  t = Clock::now();
  for (int k = 0; k < 10; ++k) {
    for (auto* i : items) i->moveBy(k & 1 ? -1 : 1, 0);
    peer_image.fill(Qt::white);
    QPainter p(&peer_image);
    scene.render(&p);
  }
  const double peer_move = seconds_since(t);
  std::printf("key move of %d selected frames with redraw (x10): ours %.4f s, moveBy and render %.4f s: ours/peer %.2f\n",
              kFrames, ours_move, peer_move, ours_move / peer_move);
  layout_set_grid_lookup(nullptr);
  return 0;
}
