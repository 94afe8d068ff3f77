// The join window without a window: hit tests, pointer shapes, scrolling,
// dragged boxes, dropped fields, deleting, and the SQL a model stands for.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_commit.h"
#include "dbwindows/queries/join_dialogues.h"
#include "dbwindows/queries/join_geometry.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "fields/field_type.h"
#include "host/base/flex.h"
#include "platform/clock.h"

namespace QB_FILE_NS {

// Drives the join window's functions on a query model with no real window behind the view. The
// fixture builds a catalogue holding Customers and Orders, puts both tables into one model and
// opens a view on it. The tests then pass pointer positions to the click, drag and hit functions
// and read the outcome from the model's boxes, joins, flags and selection. Boxes are stored as
// left, bottom, right, top, and y falls towards the bottom, so most positions are negative. The
// join drags, the layout and the delete functions work on the same join list, which is why many
// tests add joins first and lay them out before using them.
class JoinWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services are one shared table reached by reference, so a copy is kept here and put back
    // in TearDown; otherwise the width function below would stay in force for later tests.
    saved_ = query_model_services();
    dbwin_install_join_list();
    // Each character counts as 16 units, so box widths do not depend on a font: "Customers" is 9 *
    // 16 = 144 wide.
    query_model_services().text_width = [](const char*, const char* text) {
      return int32_t(std::char_traits<char>::length(text)) * 16;
    };
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    customers_ = table("Customers", {{"Id", kTypeInteger, true}, {"Name", kTypeText, false}});
    orders_ = table("Orders", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger, false}, {"Note", kTypeText, false}});
    query_ = new_item(0x10000, "Both");
    ASSERT_FALSE(query_model_new(cat_, query_, &model_));
    c_ = add(customers_);
    o_ = add(orders_);
    ASSERT_FALSE(query_window_open(nullptr, model_, &view_));
  }
  void TearDown() override {
    // The view goes before the model it shows, and the model before the catalogue whose items its
    // tables were made from.
    EXPECT_FALSE(dbwin_join_detach(nullptr));
    EXPECT_FALSE(query_free(&model_, Err()));
    EXPECT_FALSE(cat_release(cat_, Err()));
    query_model_services() = saved_;
    // The scroll bar test fixes the tick; this gives the real clock back to whatever runs next,
    // and does no harm where it was not fixed.
    clock_use_host();
  }

  struct Col {
    const char* name;
    FieldType type;
    bool key;
  };
  // Makes a table with the given fields in order, so a field's position in the list is the row and
  // field number the tests use later. Returns the catalogue number rather than a pointer, which
  // add() turns into a table of the model.
  int32_t table(const char* name, std::initializer_list<Col> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &number));
    TableDesc* t = cat_find_table(cat_, number);
    for (const Col& c : fields) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &f));
      EXPECT_FALSE(field_set_name(f, c.name));
      f->type = f->result_type = c.type;
      if (c.key) f->flags |= kFieldKey;
    }
    return number;
  }
  CatalogueItem* new_item(int32_t number, const char* name) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_new(&item));
    item->number = number;
    EXPECT_FALSE(cat_item_set_name(item, name));
    cat_item_link(cat_, item);
    return item;
  }
  QueryTable* add(int32_t number) {
    QueryTable* t = nullptr;
    EXPECT_FALSE(query_table_new(model_, cat_find_item_by_number(cat_, number), nullptr, -1, &t));
    return t;
  }
  int joins() const {
    int n = 0;
    for (QueryJoin* j = model_->joins; j; j = j->next) ++n;
    return n;
  }
  // The middle of a field row, and of a box's title bar.
  static int32_t row_y(const QueryTable* t, int row) { return t->box[3] + t->scroll - 56 - 40 * row - 20; }
  static int32_t mid_x(const QueryTable* t) { return (t->box[0] + t->box[2]) / 2; }
  // A field dragged from one row onto another.
  Err drag_field(QueryTable* from, int row_from, QueryTable* to, int row_to) {
    // The press takes hold of the source row and the event with true lets go over the target, so
    // the error of the drop is the result. Rows are 40 high and start 56 below the top: with the
    // top at -40 and no scrolling, the middle of row 1 is at -40 - 56 - 40 - 20 = -156.
    QB_TRY(joinwin_click(view_, mid_x(from), row_y(from, row_from), kJoinSelectDrag));
    return joinwin_drag_event(view_, mid_x(to), row_y(to, row_to), true);
  }
  // Writes the edges directly and then lays the table out again, because the ends of the join
  // lines are stored and would otherwise still point to the old place.
  void set_box(QueryTable* t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    t->box[0] = x0, t->box[1] = y0, t->box[2] = x1, t->box[3] = y1;
    join_layout_table(model_, t);
  }

  QueryModelServices saved_;
  DatabaseCatalogue* cat_ = nullptr;
  CatalogueItem* query_ = nullptr;
  QueryModel* model_ = nullptr;
  QueryTable *c_ = nullptr, *o_ = nullptr;
  int32_t customers_ = -1, orders_ = -1;
  JoinView* view_ = nullptr;
};

TEST_F(JoinWindow, NewBoxesFitTheirTextSideBySide) {
  // Two rows of 40 and 64 for the rest give 144, so with the top at -40 the bottom edge is at
  // -184.
  EXPECT_EQ(c_->natural_height, 2 * 40 + 64);
  EXPECT_EQ(c_->box[3] - c_->box[1], c_->natural_height);
  EXPECT_EQ(c_->box[2] - c_->box[0], c_->natural_width);
  EXPECT_GT(o_->box[0], c_->box[2]);
  EXPECT_EQ(c_->box[3], -40);
}

TEST_F(JoinWindow, EdgeZonesAndParts) {
  set_box(o_, 1000, -1000, 1300, -600);  // shorter than its rows? no: 400 tall, 3 rows
  struct Case {
    int32_t dx, dy;  // from the bottom-left corner
    // One number carries either edge bits, a part such as the title, or a row counted from 0.
    int32_t code;
  } cases[] = {
      {5, 30, kJoinHitLeft | kJoinHitBottom},  // corner: the wide zone across the narrow one
      {5, 100, kJoinHitLeft},
      {150, 3, kJoinHitBottom},
      {296, 398, kJoinHitRight | kJoinHitTop},
      {150, 370, kJoinHitTitle},
      {150, 400 - 56 - 20, 0},
      {150, 400 - 56 - 60, 1},
      {150, 20, 2},  // below the last row: the last row
  };
  // The box is 300 by 400. A point 284 above the bottom is 116 below the top; less the 56 above
  // the rows that leaves 60, and 60 / 40 is row 1. At 20 above the bottom the same sum gives 8,
  // which is held to row 2.
  for (const Case& c : cases) {
    JoinHit hit;
    joinwin_hit_at(model_, 1000 + c.dx, -1000 + c.dy, 0, &hit);
    EXPECT_EQ(hit.table, o_) << c.dx << "," << c.dy;
    EXPECT_EQ(hit.code, c.code) << c.dx << "," << c.dy;
  }
  JoinHit none;
  joinwin_hit_at(model_, 3900, -2900, 0, &none);
  // Code 0 is the first row, so a miss is told by the null table and join and by a code of its
  // own.
  EXPECT_EQ(none.table, nullptr);
  EXPECT_EQ(none.join, nullptr);
  EXPECT_EQ(none.code, kJoinHitNothing);
}

TEST_F(JoinWindow, PointerShapes) {
  JoinHit hit;
  hit.table = c_;
  struct Case {
    int32_t code;
    bool dragging;
    int32_t shape;
  } cases[] = {{kJoinHitLeft, false, 1},  {kJoinHitBottom | kJoinHitRight, false, 6}, {kJoinHitTop, true, 8},
               {kJoinHitTitle, false, 27}, {1, true, 29},  {1, false, 27}};
  // In these cases an edge decides the shape whether or not a drag is running, while a row gives
  // 29 during a drag and otherwise 27, the same as the title.
  for (const Case& c : cases) {
    hit.code = c.code;
    EXPECT_EQ(joinwin_pointer_shape(hit, c.dragging), c.shape) << c.code;
  }
  EXPECT_EQ(joinwin_pointer_shape(JoinHit(), false), 27);
}

TEST_F(JoinWindow, ScrollBarPartsAndAdjustReversesThem) {
  set_box(o_, 1000, -1000, 1300, -850);  // 150 tall under 184 of rows
  // The bar depends on the box being lower than its natural height: three rows need 3 * 40 + 64 =
  // 184 and the box has 150.
  ASSERT_TRUE(join_table_has_bar(o_));
  JoinHit hit;
  joinwin_hit_at(model_, 1290 - 10, -1000 + 20, 1024, &hit);
  EXPECT_EQ(hit.code, kJoinHitRowDown);
  // The same point as before, over the lower arrow; the other button turns down into up.
  joinwin_hit_at(model_, 1290 - 10, -1000 + 20, 256, &hit);
  EXPECT_EQ(hit.code, kJoinHitRowUp);
  joinwin_hit_at(model_, 1290 - 10, -850 - 70, 1024, &hit);
  EXPECT_EQ(hit.code, kJoinHitRowUp);
  // A held arrow: one row at most every 51 ms, stopping at the last row.
  clock_set_fixed_tick(1000);
  ASSERT_FALSE(joinwin_click(view_, 1280, -980, kJoinSelectDrag));
  const int32_t limit = joinwin_scroll_limit(o_);
  EXPECT_EQ(limit, o_->natural_height - 150);
  // A step is one row of 40, but there are just 184 - 150 = 34 to go, so the first press already
  // arrives at the limit. The later events show that holding the arrow does not pass it.
  EXPECT_EQ(o_->scroll, std::min(40, limit));
  // One millisecond short of the interval, so this event must leave the scroll position alone.
  clock_advance_ms(50);
  ASSERT_FALSE(joinwin_drag_event(view_, 1280, -980, false));
  EXPECT_EQ(o_->scroll, std::min(40, limit));
  for (int i = 0; i < 5; ++i) {
    clock_advance_ms(51);
    ASSERT_FALSE(joinwin_drag_event(view_, 1280, -980, false));
  }
  EXPECT_EQ(o_->scroll, limit);
  ASSERT_FALSE(joinwin_drag_event(view_, 1280, -980, true));
  EXPECT_FALSE(view_->dragging);
}

TEST_F(JoinWindow, ATableWithoutFieldsUnderAShortBoxHasNoSlider) {
  const int32_t notes = table("Empty", {});
  QueryTable* t = add(notes);
  query_table_measure(t, nullptr);
  set_box(t, 2000, -1000, 2200, -800);
  // 64 is the height with no rows at all, well under the box's 200, so there is nothing to scroll.
  t->natural_height = 64;
  int32_t bottom = 0, top = 0;
  EXPECT_FALSE(joinwin_slider(t, 2, &bottom, &top));
  t->natural_height = 1000;  // a stored box shorter than the rows
  EXPECT_TRUE(joinwin_slider(t, 2, &bottom, &top));
  // The slider has to stay in its track, from 92 below the top of the box to 44 above the bottom:
  // here from -892 down to -956, which is 64 units.
  EXPECT_LE(top, -800 - 92);
  EXPECT_GE(bottom, -1000 + 44);
}

TEST_F(JoinWindow, DraggedBoxesKeepTheirLimitsAndEscapeRestores) {
  // The box is 200 wide and 184 high, exactly the natural height set below, so it starts without a
  // bar. Lowering the top by 60 leaves 124, and that brings the bar and its 30 extra units of
  // width.
  const int32_t start[4] = {1000, -984, 1200, -800};
  std::copy(start, start + 4, o_->box);
  o_->natural_width = 300;
  o_->natural_height = 184;
  struct Case {
    int32_t code, dx, dy;
    int32_t box[4];
  } cases[] = {
      {kJoinHitLeft, 190, 0, {1120, -984, 1200, -800}},      // at least 80 wide: the left edge gives way
      {kJoinHitBottom, 0, 150, {1000, -904, 1200, -800}},    // at least 104 high
      {kJoinHitTop, 0, 500, {1000, -984, 1200, -800}},       // at most the full height
      {kJoinHitTop, 0, -60, {1000, -984, 1200, -860}},
      {kJoinHitRight, 900, 0, {1000, -984, 1300, -800}},     // the content width (no bar)
      {kJoinHitTop | kJoinHitRight, 900, -60, {1000, -984, 1330, -860}},  // with a bar, 30 more
      {kJoinHitTitle, -5000, 5000, {0, -184, 200, 0}},       // back inside at x0 = 0, y1 = 0
      {kJoinHitTitle, 5000, -5000, {3800, -3000, 4000, -2816}},
  };
  // Each case is worked out from the same start box, not from the one before. For the left edge,
  // 1000 + 190 would leave 10 units of width, so it stops at 1200 - 80 = 1120. The two title cases
  // show the limits of the area, x from 0 to 4000 and y from -3000 to 0, and that a move keeps the
  // size.
  for (const Case& c : cases) {
    int32_t out[4];
    joinwin_drag_box(o_, start, c.code, c.dx, c.dy, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(c.box, c.box + 4)) << c.code;
  }
  // A real drag of the title bar, then Escape.
  ASSERT_FALSE(joinwin_click(view_, 1100, -820, kJoinSelectDrag));
  ASSERT_TRUE(view_->dragging);
  ASSERT_FALSE(joinwin_drag_event(view_, 1400, -1020, false));
  // The pointer went from 1100, -820 to 1400, -1020, so the box moves by 300 and -200 while the
  // drag is still running.
  EXPECT_EQ(o_->box[0], 1300);
  EXPECT_EQ(o_->box[3], -1000);
  EXPECT_EQ(o_->box[3] - o_->box[1], 184);
  // The model's box has already been changed by the move, so cancelling has to put back all four
  // edges from the start of the drag.
  ASSERT_FALSE(joinwin_drag_cancel(view_));
  EXPECT_EQ(std::vector<int32_t>(o_->box, o_->box + 4), std::vector<int32_t>(start, start + 4));
  EXPECT_FALSE(view_->dragging);
}

TEST(JoinAutoscroll, ByHowFarThePointerIsOutside) {
  const int32_t visible[4] = {100, 200, 900, 800};
  struct Case {
    int32_t x, y, dx, dy;
  } cases[] = {{500, 500, 0, 0}, {90, 500, -10, 0}, {905, 500, 6, 0}, {500, 150, 0, -50}, {950, 820, 51, 21}};
  // The right and top edges do not belong to the visible area: 905 is measured from 899 and gives
  // 6, while 90 is measured from 100 and gives -10.
  for (const Case& c : cases) {
    int32_t dx = 0, dy = 0;
    joinwin_autoscroll(visible, c.x, c.y, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.x << "," << c.y;
    EXPECT_EQ(dy, c.dy) << c.x << "," << c.y;
  }
}

TEST_F(JoinWindow, DroppedFieldsJoinOnceAndBeforeTheirPair) {
  ASSERT_FALSE(drag_field(c_, 0, o_, 1));  // Customers.Id onto Orders.Customer
  ASSERT_EQ(joins(), 1);
  QueryJoin* first = model_->joins;
  EXPECT_EQ(first->a.table, c_);
  EXPECT_EQ(first->a.field, 0);
  EXPECT_EQ(first->b.table, o_);
  EXPECT_EQ(first->b.field, 1);
  EXPECT_EQ(first->reversed, 0);
  // The ends are stored as x, y, x, y. The line leaves the right edge of the left box and arrives
  // at the left edge of the right box.
  EXPECT_EQ(first->ends[0], c_->box[2]);
  EXPECT_EQ(first->ends[2], o_->box[0]);
  // The same pair either way round, or a field of the same table: nothing.
  ASSERT_FALSE(drag_field(o_, 1, c_, 0));
  ASSERT_FALSE(drag_field(c_, 0, c_, 1));
  EXPECT_EQ(joins(), 1);
  // A second pair of the same tables goes before the first and takes its kind.
  join_set_kind(c_, o_, kJoinKeepA);
  ASSERT_FALSE(drag_field(o_, 2, c_, 1));  // Orders.Note onto Customers.Name
  ASSERT_EQ(joins(), 2);
  EXPECT_EQ(model_->joins->a.table, o_);
  EXPECT_EQ(model_->joins->flags, kJoinKeepB);  // A to B left outer is B to A right outer
  EXPECT_EQ(model_->joins->next, first);
  // Different value types: "ErExpr9" names both fields.
  Err e = drag_field(c_, 1, o_, 0);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErExpr9");
  EXPECT_NE(std::string(e.text()).find("Name"), std::string::npos);
  EXPECT_NE(std::string(e.text()).find("Id"), std::string::npos);
  // Text against a whole number is refused before anything is linked, so the two earlier joins
  // remain.
  EXPECT_EQ(joins(), 2);
}

TEST_F(JoinWindow, JoinsAreHitNearTheirThreeSegmentsAndSelected) {
  ASSERT_FALSE(drag_field(c_, 0, o_, 1));
  QueryJoin* j = model_->joins;
  const int32_t mx = (j->ends[0] + j->ends[2]) / 2, my = (j->ends[1] + j->ends[3]) / 2;
  JoinHit hit;
  // A point 11 off the line still counts and one 13 off does not, so the reach ends between the
  // two.
  joinwin_hit_at(model_, j->ends[0] + 30, j->ends[1] + 11, 0, &hit);
  EXPECT_EQ(hit.join, j);
  joinwin_hit_at(model_, j->ends[0] + 30, j->ends[1] + 13, 0, &hit);
  EXPECT_EQ(hit.join, nullptr);
  // A segment whose ends coincide has no direction, yet the point it lies on must still count as
  // near.
  EXPECT_TRUE(joinwin_near_segment(5, 5, 5, 5, 5, 5));
  ASSERT_FALSE(joinwin_click(view_, mx, my, kJoinSelectClick));
  EXPECT_EQ(model_->selected_join, j);
  ASSERT_FALSE(joinwin_click(view_, c_->box[0] + 50, row_y(c_, 1), kJoinSelectClick));
  // Choosing a table drops the chosen join, so a later delete has one target.
  EXPECT_EQ(model_->selected_join, nullptr);
  EXPECT_EQ(model_->caret_table, c_);
  ASSERT_FALSE(joinwin_click(view_, 3900, -2900, kJoinSelectClick));
  EXPECT_EQ(model_->caret_table, nullptr);
}

TEST_F(JoinWindow, ABoxLeftOfItsPartnerReversesTheLine) {
  ASSERT_FALSE(drag_field(c_, 0, o_, 1));
  set_box(c_, 2000, -400, 2200, -200);
  QueryJoin* j = model_->joins;
  // The drop made Customers side A, but its box now lies to the right. The line is still stored
  // from left to right, so its first end belongs to Orders, side B, and reversed records the
  // exchange.
  EXPECT_EQ(j->reversed, 1);
  EXPECT_EQ(j->ends[0], o_->box[2]);
  EXPECT_EQ(j->ends[2], 2000);
  EXPECT_EQ(j->ends[1], join_row_y(o_, 1));
  EXPECT_EQ(j->line_box[3], std::max(j->ends[1], j->ends[3]) + 40);
}

TEST_F(JoinWindow, DeletingInARelationshipsWindowHidesUnlessCtrl) {
  CatalogueItem* rel = new_item(0x30000, "Relationships");
  QueryModel* rm = nullptr;
  ASSERT_FALSE(query_model_new(cat_, rel, &rm));
  QueryTable *a = nullptr, *b = nullptr;
  ASSERT_FALSE(query_table_new(rm, cat_find_item_by_number(cat_, customers_), nullptr, -1, &a));
  ASSERT_FALSE(query_table_new(rm, cat_find_item_by_number(cat_, orders_), nullptr, -1, &b));
  JoinView* rv = nullptr;
  ASSERT_FALSE(query_window_open(nullptr, rm, &rv));
  ASSERT_FALSE(join_add(rm, a, 0, b, 1, kJoinEnforced | kJoinCascadeDelete));
  join_layout_table(rm, nullptr);
  rm->caret_table = a;
  // The second argument stands for Ctrl. Without it the table keeps its place in the model's list
  // and is merely flagged as hidden.
  ASSERT_FALSE(joinwin_delete_selected(rv, false));
  EXPECT_TRUE(a->flags & kQTableHidden);
  EXPECT_EQ(rm->tables, a);
  JoinHit hit;
  // The box keeps its position while hidden, so the hit test has to pass over it by its flag; 30
  // below the top would otherwise be the title.
  joinwin_hit_at(rm, (a->box[0] + a->box[2]) / 2, a->box[3] - 30, 0, &hit);
  EXPECT_EQ(hit.table, nullptr);
  // Raising shows it again; deleting with Ctrl removes it and its joins.
  ASSERT_FALSE(joinwin_raise_table(rv, a));
  EXPECT_FALSE(a->flags & kQTableHidden);
  rm->caret_table = a;
  ASSERT_FALSE(joinwin_delete_selected(rv, true));
  EXPECT_EQ(rm->tables, b);
  EXPECT_EQ(rm->joins, nullptr);
  // Both windows go before the model the second shows: a window marks its
  // model as no longer shown when it goes.
  EXPECT_FALSE(dbwin_join_detach(nullptr));
  EXPECT_FALSE(dbwin_join_detach(nullptr));
  // TearDown frees just the fixture's model, so this one goes here, before the catalogue.
  // TearDown's own detach then finds no window left and must still return no error.
  EXPECT_FALSE(query_free(&rm, Err()));
}

TEST_F(JoinWindow, DeletingTheDraggedTableEndsTheDrag) {
  ASSERT_FALSE(joinwin_click(view_, mid_x(o_), o_->box[3] - 30, kJoinSelectClick));
  ASSERT_EQ(model_->caret_table, o_);
  ASSERT_FALSE(joinwin_click(view_, mid_x(o_), o_->box[3] - 30, kJoinSelectDrag));
  ASSERT_TRUE(view_->dragging);
  // In an ordinary query the table is really removed without Ctrl, unlike in the relationships
  // window.
  ASSERT_FALSE(joinwin_delete_selected(view_, false));
  EXPECT_FALSE(view_->dragging);
  EXPECT_EQ(model_->tables, c_);
  EXPECT_EQ(c_->next, nullptr);
  // A release or an Escape can still arrive after the delete. Both must find no drag and return
  // without an error, since the table being moved is gone.
  EXPECT_FALSE(joinwin_drag_event(view_, 100, -100, true));
  EXPECT_FALSE(joinwin_drag_cancel(view_));
}

TEST_F(JoinWindow, RemovingAJoinClearsEnforcementWhenNoSideIsUnique) {
  // Customers.Id - Orders.Customer (Customers unique) and Customers.Name - Orders.Note.
  ASSERT_FALSE(join_add(model_, c_, 0, o_, 1, kJoinEnforced));
  ASSERT_FALSE(join_add(model_, c_, 1, o_, 2, kJoinEnforced));
  join_layout_table(model_, nullptr);
  // The second pair of the same tables was put in front of the first, so the Id pair is the next
  // one.
  QueryJoin* by_id = model_->joins->next;
  ASSERT_EQ(by_id->a.field, 0);
  model_->selected_join = by_id;
  ASSERT_FALSE(joinwin_delete_selected(view_, false));
  ASSERT_EQ(joins(), 1);
  // What remains joins Name to Note. Neither is a key, so no side is unique and enforcement cannot
  // stay.
  EXPECT_EQ(model_->joins->flags & kJoinEnforced, 0u);
}

TEST_F(JoinWindow, RelationshipKindsPutTheUniqueSideFirst) {
  ASSERT_FALSE(join_add(model_, o_, 1, c_, 0, kJoinEnforced));  // stored B (Customers) is unique
  model_->selected_join = model_->joins;
  RelationKind k;
  rel_dialog_kind(model_, &k);
  EXPECT_EQ(k.kind, 2);
  EXPECT_EQ(k.primary, "Customers");
  EXPECT_EQ(k.related, "Orders");
  // The kind is taken from all joins between the two tables, not just the selected one. With
  // Orders.Id joined as well, both sides are unique and the kind goes from 2 to 1.
  ASSERT_FALSE(join_add(model_, o_, 0, c_, 1, 0));  // now Orders' key is joined too
  rel_dialog_kind(model_, &k);
  EXPECT_EQ(k.kind, 1);
  model_->selected_join = nullptr;
  rel_dialog_kind(model_, &k);
  EXPECT_EQ(k.kind, 0);
}

TEST_F(JoinWindow, AliasesAndTheMainTableOfTheSelectedTable) {
  EXPECT_STREQ(joinwin_selected_alias(view_), "");
  EXPECT_FALSE(joinwin_set_alias(view_, "C"));  // nothing selected: nothing happens
  model_->caret_table = c_;
  ASSERT_FALSE(joinwin_set_alias(view_, "C"));
  EXPECT_STREQ(joinwin_selected_alias(view_), "C");
  EXPECT_STREQ(query_table_title(c_), "C");
  model_->caret_table = o_;
  Err taken = joinwin_set_alias(view_, "C");
  EXPECT_STREQ(taken.token(), "ErTabNm");
  // The refused alias leaves the old title in place.
  EXPECT_STREQ(query_table_title(o_), "Orders");
  ASSERT_FALSE(joinwin_make_main(view_));
  EXPECT_TRUE(o_->flags & kQTableMain);
  model_->caret_table = c_;
  ASSERT_FALSE(joinwin_make_main(view_));
  EXPECT_TRUE(c_->flags & kQTableMain);
  // A model has one main table, so choosing Customers takes the mark from Orders.
  EXPECT_FALSE(o_->flags & kQTableMain);
  ASSERT_FALSE(joinwin_set_alias(view_, ""));
  EXPECT_STREQ(query_table_title(c_), "Customers");
}

TEST_F(JoinWindow, TheModelStandsForOneSelect) {
  ASSERT_FALSE(join_add(model_, c_, 0, o_, 1, kJoinKeepA));
  std::string sql;
  ASSERT_FALSE(join_query_sql(model_, &sql));
  EXPECT_EQ(sql, "Select * From 'Customers' Left Join 'Orders' On 'Customers.Id' = 'Orders.Customer'");
  // The kind is given in the order of the arguments, while the stored join still has Customers as
  // side A; the text follows the stored order.
  join_set_kind(o_, c_, kJoinKeepA);  // Orders' rows kept: seen from Customers, a right join
  ASSERT_FALSE(join_query_sql(model_, &sql));
  EXPECT_EQ(sql, "Select * From 'Customers' Right Join 'Orders' On 'Customers.Id' = 'Orders.Customer'");
}

// Applying the model to a query held as SQL text: a store that fails
// (no memory) leaves the text, the definition and the model's changes as
// they were; once it succeeds the text is gone and the model is the
// definition.
TEST_F(JoinWindow, AFailedCommitLeavesTheSqlTextInPlace) {
  ASSERT_FALSE(cat_query_set_sql(query_, 2, "Select * From 'Customers'"));
  ASSERT_TRUE(cat_item_has_sql_text(query_));
  // Cleared so that the checks below can tell whether a commit set it.
  query_->flags &= ~kItemChanged;
  const int32_t table = query_->table;
  ASSERT_TRUE(query_is_changed(model_));
  {
    // The failure is limited to this block, so the commit after it can store its data.
    FlexFailNext fail(1);
    EXPECT_TRUE(join_query_commit(model_));
  }
  EXPECT_TRUE(cat_item_has_sql_text(query_));
  EXPECT_EQ(query_->definition.length, 0);
  EXPECT_EQ(query_->table, table);
  EXPECT_FALSE(query_->flags & kItemChanged);
  EXPECT_TRUE(query_is_changed(model_));
  ASSERT_FALSE(join_query_commit(model_));
  EXPECT_FALSE(cat_item_has_sql_text(query_));
  EXPECT_GT(query_->definition.length, 0);
  EXPECT_EQ(query_->table, -1);
  EXPECT_TRUE(query_->flags & kItemChanged);
  EXPECT_FALSE(query_is_changed(model_));
  // A definition the item held is kept through a failed store.
  const std::string stored(query_->definition.data.bytes(), size_t(query_->definition.length));
  ASSERT_FALSE(cat_query_set_sql(query_, 2, "Select * From 'Orders'"));
  // The successful commit cleared the model's mark, so it is set again to give the next commit
  // something to store.
  query_mark_changed(model_, true);
  {
    FlexFailNext fail(1);
    EXPECT_TRUE(join_query_commit(model_));
  }
  EXPECT_TRUE(cat_item_has_sql_text(query_));
  EXPECT_EQ(std::string(query_->definition.data.bytes(), size_t(query_->definition.length)), stored);
}

}  // namespace
