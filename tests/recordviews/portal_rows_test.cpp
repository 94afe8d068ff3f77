// Portals of related records on a form: the shop's customers with a portal
// of their orders (through the relation Orders.Customer = Customers.Id).
// The grid's geometry, the rows shown for each customer, the focus walk
// stepping through them, and a picture (winshots/portal_rows.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/open_window.h"
#include "dbwindows/pointer_events.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/upcalls.h"
#include "layouts/field_focus.h"
#include "layouts/frame_text.h"
#include "layouts/layout_coords.h"
#include "layouts/layout_object.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/portal_rows.h"
#include "render/borders.h"
#include "render/desktop_services.h"
#include "sql/plan_fixture.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Pure arithmetic on a stack-built frame and sub-view, with no window or database. The frame is
// 120000 wide and 60000 high, so each expected value can be worked out by hand from the row height
// and the flags.
TEST(PortalGrid, RowsAndCellsFollowTheFrameAndTheFlags) {
  LayoutFrame frame;
  SubView sv;
  // The grid takes its width and height from the frame's box through this pointer, so it has to be
  // set before portal_grid is called.
  sv.frame = &frame;
  const int32_t box[4] = {0, -60000, 120000, 0};
  std::copy(box, box + 4, frame.box);
  struct Case {
    int32_t row_height;
    uint32_t flags;
    int32_t index;
    int32_t want_height, want_row, want_column, want_cell_width;
  };
  // Bits from 4 up hold the number of columns less one: 2 << 4 gives three columns of 120000 / 3 =
  // 40000. Filling row by row, index 7 is 2 * 3 + 1, so row 2, column 1. With 0x8 the columns fill
  // first: 60000 / 20000 = 3 rows fit, so the same index lands in column 2, row 1. With 0x4 the
  // cells lose 12000 of the width.
  const Case cases[] = {
      {1000, 0, 0, 2834, 0, 0, 120000},                // below the least height
      {90000, 0, 0, 60000, 0, 0, 120000},              // above the frame's height
      {20000, 2u << 4, 7, 20000, 2, 1, 40000},         // three columns down: index 7 in row 2, column 1
      {20000, (2u << 4) | 0x8, 7, 20000, 1, 2, 40000}, // across: three rows visible, index 7 in column 2
      {20000, 0x4, 1, 20000, 1, 0, 108000},            // the scroll strip narrows the cells
  };
  for (const Case& c : cases) {
    sv.words[0] = c.row_height;
    sv.words[1] = int32_t(c.flags);
    const PortalGrid g = portal_grid(&sv);
    // Preset to -1, which no case expects, so a portal_cell that left them unwritten would fail
    // the checks.
    int32_t row = -1, column = -1;
    portal_cell(g, c.index, &row, &column);
    EXPECT_EQ(g.row_height, c.want_height) << c.row_height;
    EXPECT_EQ(row, c.want_row) << c.index;
    EXPECT_EQ(column, c.want_column) << c.index;
    EXPECT_EQ(g.cell_width, c.want_cell_width) << c.flags;
  }
}

// The shop with one relation and a customer form: Id and Name, then a
// portal on the relation whose rows show an order's Id, Quantity and
// Amount.
std::string make_portal_shop(TestDir& dir) {
  // The database is built afresh in the test's own directory, written and closed here. The fixture
  // then opens it from disc, so the tests also cover storing the portal and reading it back.
  const std::string path = dir.path("portal_shop.qb1");
  DatabaseHandle* h = shop::make_shop(path);
  EXPECT_NE(h, nullptr);
  if (!h) return path;
  CatalogueItem* relation = nullptr;
  // An Err converts to true when it holds an error, so EXPECT_FALSE around a call asserts that it
  // succeeded. The build carries on after such a failure and the test is marked failed.
  EXPECT_FALSE(cat_item_create(&relation, h->catalogue, nullptr, -1, -1, nullptr));
  EXPECT_FALSE(cat_item_set_name(relation, "Orders of customers"));
  // The portal names its relation by this number: the same 0x40000 goes into words[3] of the
  // sub-view below, and the two must stay equal.
  relation->number = 0x40000;
  cat_item_link(h->catalogue, relation);
  Err e = cat_query_set_sql(relation, kModeUser,
                            "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id");
  EXPECT_FALSE(e) << shop::outcome(e);
  TableDesc* customers = nullptr;
  TableDesc* orders = nullptr;
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t)) {
    if (std::strcmp(tabledesc_item_name(t), "Customers") == 0) customers = t;
    if (std::strcmp(tabledesc_item_name(t), "Orders") == 0) orders = t;
  }
  // A missing name is reported with ADD_FAILURE and yields null rather than stopping the build.
  auto field = [](TableDesc* t, const char* name) -> FieldDesc* {
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << name;
    return nullptr;
  };
  // Exactly one of label and f is meant to be given. A non-null f makes a bordered live frame
  // bound to that field; a null f makes plain text and takes the length of label, which must then
  // not be null.
  auto add = [](WindowRecord* record, const int32_t box[4], const char* label, FieldDesc* f) {
    LayoutObject* o = nullptr;
    if (f) {
      EXPECT_FALSE(dbwin_add_object(record, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive));
      o->frame->style.border.border = kBorderThin;
      o->field = f;
      o->field_id = f->id;
      o->field_name = field_name(f);
    } else {
      EXPECT_FALSE(dbwin_add_object(record, 0, nullptr, box, 0, &o, 0, kObjHidden));
      EXPECT_FALSE(frame_set_text(o->frame, 0xFFF, label, long(std::strlen(label))));
    }
    return o;
  };
  std::string written;
  {
    // Boxes are left, bottom, right, top, with y running downwards from 0 into negative values.
    // The chain is needed only until it has been serialised into written, which is declared
    // outside this block so that it outlives the chain.
    WindowRecord* chain = nullptr;
    EXPECT_FALSE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
    const int32_t l1[4] = {30000, -60000, 110000, -40000}, f1[4] = {120000, -60000, 200000, -40000};
    const int32_t l2[4] = {30000, -88000, 110000, -68000}, f2[4] = {120000, -88000, 320000, -68000};
    const int32_t l3[4] = {30000, -116000, 110000, -96000};
    add(chain, l1, "Id", nullptr);
    add(chain, f1, nullptr, field(customers, "Id"));
    add(chain, l2, "Name", nullptr);
    add(chain, f2, nullptr, field(customers, "Name"));
    add(chain, l3, "Orders", nullptr);
    // The portal: four rows of 20000 each, the alternate colour pale grey.
    const int32_t pbox[4] = {120000, -200000, 420000, -120000};
    // Added after the frame for Name, and this puts it next in the input order; the focus walk
    // test relies on Tab going from Name straight to the portal.
    LayoutObject* portal = nullptr;
    // Placed as the designer places one, still waiting for its sub-view
    // (0x100000): it goes into the input order.
    EXPECT_FALSE(dbwin_add_object(chain, 0, nullptr, pbox, 0, &portal, 0x100000, kObjHidden | 0x100000));
    portal->flags &= ~0x100000u;
    portal->frame->style.kind = kKindPortal;
    portal->frame->style.border.border = kBorderThin;
    SubView* sv = nullptr;
    // The sub-view and its child chain are linked both ways: the frame points to the sub-view, the
    // sub-view to the chain of the row layout, and that chain back through parent.
    EXPECT_FALSE(subview_new(&sv, portal->frame));
    portal->frame->subview = sv;
    EXPECT_FALSE(dbwin_chain_new(&sv->child, nullptr, nullptr, nullptr));
    sv->child->parent = sv;
    // One row's layout in its own coordinates: as wide as the portal (420000 - 120000 = 300000)
    // and as high as the row height in words[0].
    const int32_t child_box[4] = {0, -20000, 300000, 0};
    layout_record_set_box(sv->child, child_box);
    // The words are, in order, the row height, the grid flags (0 here: one column, no scroll
    // strip), the alternate row colour with its components in the upper three bytes, and the
    // relation's number.
    sv->words[0] = 20000;
    sv->words[1] = 0;
    sv->words[2] = int32_t(0xEEEEEE00u);
    sv->words[3] = 0x40000;
    // The gap between the first two cells, 80000 to 90000 here, lies at 200000 to 210000 on the
    // form. The pixel tests sample it at 205000, where neither text nor a cell border gets in the
    // way, so moving these boxes means moving those samples.
    const int32_t c1[4] = {4000, -18000, 80000, -2000}, c2[4] = {90000, -18000, 170000, -2000},
                  c3[4] = {180000, -18000, 290000, -2000};
    add(sv->child, c1, nullptr, field(orders, "Id"));
    add(sv->child, c2, nullptr, field(orders, "Quantity"));
    add(sv->child, c3, nullptr, field(orders, "Amount"));
    // Serialise before deleting: the stored form of the layout, portal included, is all that goes
    // into the catalogue entry below.
    EXPECT_FALSE(layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &written));
    EXPECT_FALSE(dbwin_delete_chain(chain, Err()));
  }
  LayoutEntry* entry = nullptr;
  EXPECT_FALSE(cat_layout_new(h->catalogue, customers->table_number, 300, "Customers", &entry));
  entry->page[0] = 1;
  entry->page[9] = 595000;
  entry->page[10] = 842000;
  entry->page[16] = 100;
  // The definition gets its own block of exactly the written size, and definition_length must
  // match it.
  EXPECT_FALSE(flex_alloc(long(written.size()), &entry->definition));
  std::memcpy(entry->definition.bytes(), written.data(), written.size());
  entry->definition_length = long(written.size());
  entry->stored_table = entry->stored_number = -1;
  EXPECT_FALSE(h->catalogue->handle->store_layout(entry));
  EXPECT_FALSE(catalogue_write_layout_directory(h->catalogue));
  e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  EXPECT_FALSE(e) << shop::outcome(e);
  // The flush is an argument of the close, so it runs first and its error is handed on; either one
  // failing shows up in this one check.
  EXPECT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  return path;
}

// Each test gets its own shop, opened in a record window on the first customer. SetUp and TearDown
// bracket state shared by the whole process, namely the window list, the keyboard and the error
// box hook, so what one test leaves behind does not reach the next.
class Portals : public ::testing::Test {
 protected:
  Portals() : dir_("portal_rows") {}
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    // The templates stay loaded for the process, so they are read only if an earlier test has not
    // already done so.
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    // The hook captures this fixture, so TearDown has to put the old one back before the object
    // goes. Collecting the texts lets a test assert that no error box came up.
    old_error_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    path_ = make_portal_shop(dir_);
    Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
    e = dbwin_refresh(w_, kMoveFirst);
    ASSERT_TRUE(e.ok()) << e.text();
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    // Runs after the database windows have been closed through dbwin_close, and clears whatever
    // other windows are left.
    window_delete_all();
    keyboard_release_all();
    set_error_box_hook(old_error_);
  }
  LayoutObject* portal() {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (object_subview(o)) return o;
    ADD_FAILURE() << "no portal";
    return nullptr;
  }
  // Searches only the form's own chain and not the portal's row layout, so "Id" finds the
  // customer's field although the orders have an Id too. Labels have no field and are passed over.
  LayoutObject* frame_of(const char* name) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), name) == 0) return o;
    ADD_FAILURE() << name;
    return nullptr;
  }
  int32_t count() {
    // Starts at -1 so that a failed count cannot be mistaken for a customer with no orders.
    int32_t n = -1;
    EXPECT_FALSE(portal_record_count(object_subview(portal()), &n));
    return n;
  }
  void settle() {
    const int32_t asked[4] = {100, 100, 1500, tall_ ? 1900 : 900};
    ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
    // Handles the queued events until the poll returns 0, meaning nothing is waiting. The limit of
    // 100 keeps a window that goes on asking for redraws from hanging the test.
    for (int i = 0; i < 100; ++i) {
      WimpEvent e;
      if (wimp_poll(0, &e) == 0) break;
      int claimed = 0;
      ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
    }
    QApplication::processEvents();
  }
  QImage picture(const char* leaf) {
    // Settling first matters: the window must be open at its final size and painted before it is
    // saved.
    settle();
    HostWindow* host = window_host(w_->handle);
    EXPECT_NE(host, nullptr);
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    EXPECT_TRUE(host && host->save_image(path.c_str()));
    return QImage(path.c_str());
  }

  // The colour of a layout point of the window's first chain in a picture
  // of the window.
  QRgb colour_at(const QImage& image, int32_t x, int32_t y) {
    // The point is passed as a box of no size, because the conversion works on boxes; its first
    // corner is then the point on the screen.
    const int32_t point[4] = {x, y, x, y};
    int32_t screen[4];
    EXPECT_FALSE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle),
                                      w_->scale > 0 ? w_->scale : kLayoutScale100, point, screen));
    WindowState st;
    st.handle = w_->handle;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
    // Screen units are two to a pixel and y grows upwards, while image rows grow downwards. Thus a
    // point 100 units right of the visible left edge and 60 below the top is pixel (50, 30).
    const int px = (screen[0] - st.visible[0]) / 2, py = (st.visible[3] - screen[1]) / 2;
    EXPECT_TRUE(image.valid(px, py)) << px << "," << py;
    // The mask drops the alpha byte so that results compare with plain 0xRRGGBB values. A point
    // outside the image has already failed the check above and gives 0.
    return image.valid(px, py) ? image.pixel(px, py) & 0xFFFFFF : 0;
  }

  TestDir dir_;
  bool tall_ = false;
  std::string path_;
  DocumentWindow* w_ = nullptr;
  std::vector<std::string> boxes_;
  ErrorBoxHook old_error_;
};

TEST_F(Portals, EachCustomerShowsTheirOwnOrders) {
  EXPECT_EQ(frame_of("Name")->frame->text, "Smith");
  EXPECT_EQ(count(), 2) << "orders 10 and 12";
  const QImage smith = picture("portal_rows.png");
  ASSERT_FALSE(smith.isNull());
  // Between the first two cells of each row: the first row on the
  // window's white, the second on the alternate grey, nothing below.
  constexpr int32_t kGapX = 205000, kRow1 = -130000, kRow2 = -150000, kRow3 = -170000;
  EXPECT_EQ(colour_at(smith, kGapX, kRow1), 0xFFFFFFu);
  EXPECT_EQ(colour_at(smith, kGapX, kRow2), 0xEEEEEEu);
  EXPECT_EQ(colour_at(smith, kGapX, kRow3), 0xFFFFFFu);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(frame_of("Name")->frame->text, "Jones");
  EXPECT_EQ(count(), 1);
  const QImage jones = picture("portal_rows_jones.png");
  EXPECT_NE(smith, jones);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(frame_of("Name")->frame->text, "Brown");
  EXPECT_EQ(count(), 0);
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(Portals, PagesShowEachCustomersOrders) {
  ASSERT_TRUE(dbwin_switch_show(w_, 3).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  // Must be set before picture, whose settle reads it to choose the window's height.
  tall_ = true;
  const QImage pages = picture("portal_rows_pages.png");
  ASSERT_FALSE(pages.isNull());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(Portals, TheFocusWalkStepsThroughTheRelatedRecords) {
  SubView* sv = object_subview(portal());
  ASSERT_NE(sv, nullptr);
  // -7 stands for no current record. It is distinct from the -1 that portal_index_at gives for a
  // point outside the portal.
  EXPECT_EQ(sv->current, -7);
  // Tab from Name reaches the portal: its first order, then the second.
  LayoutFrame* to = nullptr;
  bool moved = false;
  WindowRecord* chain = w_->view->first_chain;
  LayoutFrame* name = frame_of("Name")->frame;
  ASSERT_FALSE(layout_field_move(chain, name, uint32_t(w_->handle), kFocusKeyTab, false, &to, &moved));
  EXPECT_TRUE(moved);
  EXPECT_EQ(sv->current, 0);
  EXPECT_EQ(to, name) << "the caret stays where it was";
  // Starts from Name again because the caret has not left it; the portal's progress is held in
  // sv->current alone, which goes from 0 to 1.
  ASSERT_FALSE(layout_field_move(chain, name, uint32_t(w_->handle), kFocusKeyTab, false, &to, &moved));
  EXPECT_EQ(sv->current, 1);
  // The current order stands on the highlight.
  const QImage current = picture("portal_rows_current.png");
  // The highlight takes the place of the alternate grey this second row showed in the other test,
  // and the first row stays white.
  EXPECT_EQ(colour_at(current, 205000, -150000), 0xD0E8FFu);
  EXPECT_EQ(colour_at(current, 205000, -130000), 0xFFFFFFu);
  // Past the last order the portal lets go.
  EXPECT_FALSE(portal_step(portal(), false));
  EXPECT_EQ(sv->current, -7);
  // Backwards from none: the last, then the first, then none.
  const struct {
    bool moves;
    int32_t current;
  } back[] = {{true, 1}, {true, 0}, {false, -7}};
  // Each step continues from the one before, so the order of the table matters: none to 1, 1 to 0,
  // then 0 to none, with the return value false as the portal lets go.
  for (const auto& b : back) {
    EXPECT_EQ(portal_step(portal(), true), b.moves);
    EXPECT_EQ(sv->current, b.current);
  }
  // A click on a row makes its record current; below the last, none.
  const struct {
    int32_t x, y, current;
  } clicks[] = {{130000, -130000, 0}, {400000, -150000, 1}, {200000, -190000, -7}};
  // The row is the distance below -120000 divided by 20000: 10000 gives 0, 30000 gives 1, and
  // 70000 gives 3, past Smith's two orders. That last click is still claimed by the portal but
  // leaves none current.
  for (const auto& c : clicks) {
    bool claimed = false;
    ASSERT_FALSE(dbwin_pointer_click(chain, kButtonSelect, c.x, c.y, &claimed));
    EXPECT_TRUE(claimed);
    EXPECT_EQ(sv->current, c.current) << c.x << "," << c.y;
  }
  EXPECT_EQ(portal_index_at(sv, 119999, -130000), -1) << "left of the frame";
  // Another record starts with none current; a customer without orders
  // takes no step.
  ASSERT_TRUE(portal_step(portal(), false));
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(sv->current, -7);
  EXPECT_FALSE(portal_step(portal(), false));
  EXPECT_FALSE(portal_step(portal(), true));
}

}  // namespace QB_FILE_NS
