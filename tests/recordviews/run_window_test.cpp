// A record window over a query whose run is filled from the steps of its
// plan: the rows in the query's order, the count, and every move; a fill
// that fails part way refuses the window's moves with its failure.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "layouts/layout_object.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/frame_types.h"
#include "recordviews/query_runs.h"
#include "render/desktop_services.h"
#include "stock_database.h"

namespace QB_FILE_NS {

class RunWindow : public ::testing::Test {
 public:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    const std::string path = make_stock_database("run_window.qb1");
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    keyboard_release_all();
  }
  std::string shown(const char* field) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), field) == 0) return o->frame->text;
    ADD_FAILURE() << field;
    return "";
  }
  int32_t count() const { return std::atoi(w_->record_count); }
  // "Item=Qty" of the record the window moves to.
  std::string at(int32_t request) {
    Err e = dbwin_refresh(w_, request);
    EXPECT_TRUE(e.ok()) << e.text();
    return shown("Item") + "=" + shown("Qty");
  }

  DocumentWindow* w_ = nullptr;
};

TEST_F(RunWindow, TheWindowShowsTheQueryRowsInItsOrderAndMovesThroughThem) {
  EXPECT_EQ(at(kMoveFirst), "Lamp=3");
  Err e = dbview_run_statement(w_, "SELECT Item, Qty, Colour FROM Stock WHERE Qty > 0 ORDER BY Item");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(at(kMoveFirst), "Desk=1");
  EXPECT_EQ(at(kMoveNext), "Lamp=3");
  EXPECT_EQ(at(kMovePrevious), "Desk=1");
  EXPECT_EQ(at(kMoveLast), "Lamp=3");
  EXPECT_EQ(at(0), "Desk=1");
  EXPECT_EQ(at(1), "Lamp=3");
  EXPECT_EQ(count(), 2);
}

// The window reads the query's rows when it moves: the move is refused with
// the fill's failure, each time it is tried while the cause stays, and the
// window goes back to its table's records when the query is dropped.
TEST_F(RunWindow, AFillThatFailsPartWayIsReportedByTheWindow) {
  ASSERT_TRUE(dbview_run_statement(w_, "SELECT Item, Qty FROM Stock WHERE Qty > 2").ok());
  ASSERT_EQ(count(), 1);
  // The second record divides by zero, after the first was found.
  Err e = dbview_run_statement(w_, "SELECT Item, Qty FROM Stock WHERE 6 Div (Qty - 1) > 0");
  for (int tries = 0; tries < 2; ++tries) {
    if (!e.is_error()) e = dbwin_refresh(w_, kMoveFirst);
    ASSERT_TRUE(e.is_error()) << tries;
    EXPECT_STREQ(e.token(), "ErDivByZero") << e.text();
    EXPECT_STREQ(e.text(), "Run time error:Division by Zero");
    e = Err();
  }
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  EXPECT_EQ(at(kMoveFirst), "Lamp=3");
  EXPECT_EQ(at(kMoveNext), "Desk=1");
  EXPECT_EQ(count(), 2);
}

}  // namespace QB_FILE_NS
