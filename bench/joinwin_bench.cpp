// The join window against a QGraphicsScene of equal items, in the same run:
// 200 tables of 10 fields and 400 joins.
//   1. a redraw of the whole work area into a 2000 x 1500 image; peer: the
//      scene rendered into an image of the same size;
//   2. a 100-step drag of one table's title bar (its box and join lines
//      laid out again each step); peer: moveBy of the table's item and the
//      paths of its joins set again;
//   3. 10,000 hit tests at random points; peer: QGraphicsScene::items().
// Usage: joinwin_bench [OUT.png] (writes our redraw for a look).
#include <QApplication>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_draw.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "fields/field_desc.h"
#include "fields/field_type.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

using namespace qb::dbwindows;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// join_of takes the first table as n / 2, so 400 joins give each of the 200 tables two joins
// starting from it.
constexpr int kTables = 200, kFields = 10, kJoins = 400;

// Lays the tables out in 20 columns and 10 rows over 4000 x 3000 units, with y going negative
// downwards. The box is left, bottom, right, top: table 105 is in column 5, row 5 and gets 1010,
// -1780, 1180, -1520.
void place(int i, int32_t box[4]) {
  const int col = i % 20, row = i / 20;
  box[0] = col * 200 + 10;
  box[2] = box[0] + 170;
  box[3] = -row * 300 - 20;
  box[1] = box[3] - 260;
}

// Spreads the joins by fixed arithmetic, so both sides join the same tables. Join 0 links tables 0
// and 13.
std::pair<int, int> join_of(int n, int* field_a, int* field_b) {
  const int a = n / 2, b = (a * 7 + 13 + n % 2) % kTables;
  *field_a = (n * 3) % kFields;
  *field_b = (n * 5 + 1) % kFields;
  // A table is never joined to itself: n = 63 gives a = 31 and b = 231 % 200 = 31, so b moves on
  // to 32.
  return {a, b == a ? (b + 1) % kTables : b};
}

// Builds the catalogue, the query model and its window for our side. The entries of tables point
// to the model's tables and are in the order of place and join_of, so an index there is a table
// number.
struct Ours {
  DatabaseCatalogue* cat = nullptr;
  QueryModel* model = nullptr;
  JoinView* view = nullptr;
  std::vector<QueryTable*> tables;

  Ours() {
    // An Err tests true on failure. Without these objects there is nothing to measure, so the
    // program exits.
    if (cat_derive(nullptr, &cat)) std::exit(1);
    CatalogueItem* item = nullptr;
    if (cat_item_new(&item)) std::exit(1);
    item->number = 0x10000;
    cat_item_set_name(item, "Bench").ignore();
    cat_item_link(cat, item);
    query_model_new(cat, item, &model).ignore();
    for (int i = 0; i < kTables; ++i) {
      int32_t number = -1;
      if (cat_new_table(cat, ("Table" + std::to_string(i)).c_str(), &number)) std::exit(1);
      TableDesc* t = cat_find_table(cat, number);
      for (int f = 0; f < kFields; ++f) {
        FieldDesc* field = nullptr;
        if (fieldlist_append_new(t, &field)) std::exit(1);
        field_set_name(field, ("Field" + std::to_string(f)).c_str()).ignore();
        field->type = field->result_type = kTypeInteger;
        if (f == 0) field->flags |= kFieldKey;
      }
      QueryTable* qt = nullptr;
      if (query_table_new(model, cat_find_item_by_number(cat, number), nullptr, -1, &qt)) std::exit(1);
      // The grid position replaces whatever box the new table came with, so that the layout
      // matches the peer's.
      place(i, qt->box);
      tables.push_back(qt);
    }
    for (int n = 0; n < kJoins; ++n) {
      int fa = 0, fb = 0;
      const auto [a, b] = join_of(n, &fa, &fb);
      // The last argument cycles through 0 to 3, so each of these values is given to 100 joins.
      join_add(model, tables[size_t(a)], fa, tables[size_t(b)], fb, uint32_t(n % 4)).ignore();
    }
    if (query_window_open(nullptr, model, &view)) std::exit(1);
  }
  // Takes things down in the reverse order of building: first the window, then the model, then the
  // catalogue the model was made from.
  ~Ours() {
    dbwin_join_detach(nullptr).ignore();
    query_free(&model, Err()).ignore();
    cat_release(cat, Err()).ignore();
  }
};

double ours_redraw(Ours& o, const char* save) {
  auto image = image_surface_create(2000, 1500);
  output_set_screen(image->device());
  // There are two units to a pixel, so 1500 rows are 3000 units. An origin of 2998 brings the
  // negative y values of the tables into that range: a top at -20 lands at 2978.
  output_set_origin(0, 2 * 1500 - 2);
  graphics_reset();
  RedrawBlock block;
  const int32_t v[4] = {0, 0, 4000, 3000};
  std::copy(v, v + 4, block.box);
  std::copy(v, v + 4, block.clip);
  bbc_set_clip(0, 0, 4000, 3000).ignore();
  // Creating the image and setting up the output are left out of the time, as they are for the
  // peer.
  const auto t = Clock::now();
  joinwin_redraw(o.view, block).ignore();
  // Text still waiting in the font batch has to be drawn before the clock is read, or part of the
  // redraw would be missing from both time and image.
  fontbatch_flush().ignore();
  const double s = seconds_since(t);
  // The output is turned away from the image before this function gives it up; saving comes after
  // the time was taken.
  output_set_screen(nullptr);
  if (save) image->save_png(save);
  return s;
}

double ours_drag(Ours& o) {
  QueryTable* t = o.tables[105];
  // The middle of the box and 30 units below its top, which is in the title bar: 1095, -1550 for
  // table 105 as placed.
  const int32_t x = (t->box[0] + t->box[2]) / 2, y = t->box[3] - 30;
  const auto start = Clock::now();
  joinwin_click(o.view, x, y, kJoinSelectDrag).ignore();
  // Each position is counted from the start point, so the table ends 700 units right and 500 down.
  // The last event alone passes true, to end the drag.
  for (int k = 1; k <= 100; ++k) joinwin_drag_event(o.view, x + 7 * k, y - 5 * k, k == 100).ignore();
  return seconds_since(start);
}

double ours_hits(Ours& o, int* found) {
  std::mt19937 rng(7);
  JoinHit hit;
  *found = 0;
  const auto start = Clock::now();
  for (int k = 0; k < 10000; ++k) {
    // The two declarators are evaluated in order, so x takes the first random number and y the
    // second. y is negated to match the layout.
    const int32_t x = int32_t(rng() % 4000), y = -int32_t(rng() % 3000);
    // A point counts once, whether it meets a table or a join.
    joinwin_hit_at(o.model, x, y, 0, &hit);
    *found += hit.table || hit.join;
  }
  return seconds_since(start);
}

// The peer: rectangles with their title and field texts as children, and
// a path per join with the same bends.
struct Peer {
  // One scene unit is one pixel, so coordinates from place are halved and y is turned round.
  QGraphicsScene scene{0, 0, 2000, 1500};
  // The scene owns the boxes and paths, and each box owns its texts; these pointers only refer to
  // them.
  std::vector<QGraphicsRectItem*> boxes;
  std::vector<QGraphicsPathItem*> paths;
  // ends[n] holds the two table numbers of paths[n], so both lists must be filled together.
  std::vector<std::pair<int, int>> ends;

  // Runs from the right side of a to the left side of b, 40 pixels below each top, whichever
  // fields are joined. The control points lie 36 pixels out, so the curve leaves and enters level.
  static QPainterPath line(const QRectF& a, const QRectF& b) {
    QPainterPath p;
    const QPointF s(a.right(), a.top() + 40), e(b.left(), b.top() + 40);
    p.moveTo(s);
    p.cubicTo(s + QPointF(36, 0), e - QPointF(36, 0), e);
    return p;
  }
  Peer() {
    QFont font("Sans", 9);
    for (int i = 0; i < kTables; ++i) {
      int32_t box[4];
      place(i, box);
      // Table 105 becomes a rectangle at 505, 760 of 85 x 130 pixels. The place is in the
      // rectangle while the item's position stays 0, 0, which is why the texts add topLeft
      // themselves.
      auto* r = scene.addRect(QRectF(box[0] / 2.0, -box[3] / 2.0, (box[2] - box[0]) / 2.0, (box[3] - box[1]) / 2.0));
      r->setBrush(Qt::white);
      auto* title = new QGraphicsSimpleTextItem(QString("Table%1").arg(i), r);
      title->setFont(font);
      title->setPos(r->rect().topLeft() + QPointF(8, 4));
      for (int f = 0; f < kFields; ++f) {
        auto* text = new QGraphicsSimpleTextItem(QString("Field%1").arg(f), r);
        text->setFont(font);
        text->setPos(r->rect().topLeft() + QPointF(8, 28 + 20 * f));
      }
      // The field texts start 20 pixels apart from 28, so those from Field6 on, at 148, lie below
      // the 130 pixel box and are clipped away.
      r->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
      boxes.push_back(r);
    }
    for (int n = 0; n < kJoins; ++n) {
      int fa = 0, fb = 0;
      const auto ab = join_of(n, &fa, &fb);
      ends.push_back(ab);
      paths.push_back(scene.addPath(line(boxes[size_t(ab.first)]->sceneBoundingRect(),
                                         boxes[size_t(ab.second)]->sceneBoundingRect())));
    }
  }
  double redraw() {
    QImage image(2000, 1500, QImage::Format_RGB32);
    image.fill(Qt::lightGray);
    const auto t = Clock::now();
    QPainter p(&image);
    // Scene and image are both 2000 x 1500, so render draws without scaling.
    scene.render(&p);
    p.end();
    return seconds_since(t);
  }
  double drag() {
    const auto t = Clock::now();
    for (int k = 1; k <= 100; ++k) {
      // 3.5 and 2.5 pixels are the 7 and 5 units of a step in ours_drag. The box moves first,
      // because the paths are made from its new rectangle.
      boxes[105]->moveBy(3.5, 2.5);
      for (size_t n = 0; n < paths.size(); ++n)
        if (ends[n].first == 105 || ends[n].second == 105)
          paths[n]->setPath(line(boxes[size_t(ends[n].first)]->sceneBoundingRect(),
                                 boxes[size_t(ends[n].second)]->sceneBoundingRect()));
    }
    // Nothing is painted in this span; it covers moving the box and setting the paths.
    return seconds_since(t);
  }
  double hits(int* found) {
    std::mt19937 rng(7);
    *found = 0;
    const auto t = Clock::now();
    for (int k = 0; k < 10000; ++k) {
      // The same range of 4000 x 3000 units as in ours_hits, halved to pixels.
      const QPointF at(double(rng() % 4000) / 2, double(rng() % 3000) / 2);
      *found += !scene.items(at).isEmpty();
    }
    return seconds_since(t);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The 0 keeps a platform already set in the environment. This has to come before QApplication,
  // which loads the platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  render_install_desktop_services();
  joinwin_install();
  // Declared after app, so both sides are destroyed while the application still exists.
  Ours ours;
  Peer peer;
  ours_redraw(ours, nullptr);  // fonts made
  // The peer gets an untimed first redraw too, so neither side is measured cold.
  peer.redraw();
  const double r_ours = ours_redraw(ours, argc > 1 ? argv[1] : nullptr), r_peer = peer.redraw();
  std::printf("redraw of 200 tables, 400 joins: ours %.4f s, QGraphicsScene %.4f s: ours/peer %.2f\n", r_ours, r_peer,
              r_ours / r_peer);
  // The drags stay in effect: both sides have table 105 moved by 350 x 250 pixels when the hit
  // tests run.
  const double d_ours = ours_drag(ours), d_peer = peer.drag();
  std::printf("100-step drag: ours %.5f s, QGraphicsScene %.5f s: ours/peer %.2f\n", d_ours, d_peer, d_ours / d_peer);
  int found_ours = 0, found_peer = 0;
  const double h_ours = ours_hits(ours, &found_ours), h_peer = peer.hits(&found_peer);
  // The hit counts show whether both sides found about as much; a ratio below 1 means ours took
  // less time.
  std::printf("10,000 hit tests: ours %.5f s (%d hits), QGraphicsScene %.5f s (%d hits): ours/peer %.2f\n", h_ours,
              found_ours, h_peer, found_peer, h_ours / h_peer);
  return 0;
}
