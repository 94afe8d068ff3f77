// Queries kept by hand: a sort made in the sort view is named in the query
// toolbox and stored with one of its buttons (Done, Save as, Save); the
// file is closed and opened again, and the query, chosen from Query > Show
// query, shows the records in its order.  The stored query is read back
// from the file with qbtool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

#include <QAbstractButton>
#include <QWidget>

#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

using e2e::WorkPoint;

// The query toolbox of the active window (0 without one).
WindowHandle toolbox(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return w ? w->panes[kPaneToolbox].pane : WindowHandle(0);
  });
}

// A click on an icon of the toolbox, in its middle.
void click_toolbox_icon(e2e::Driver& d, int32_t icon) {
  const WindowHandle h = toolbox(d);
  ASSERT_NE(h, WindowHandle(0)) << "no query toolbox";
  d.click_icon(h, icon);
}

std::string icon_text(e2e::Driver& d, int32_t icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

// The names of the queries the file holds, as qbtool's catalogue lists
// them, one a line.
std::string stored_queries(const std::string& file) { return e2e::qbtool("catalogue '" + file + "'").out; }

struct Case {
  int32_t button;          // the toolbox's Done (3), Save as (4) or Save (5)
  const char* typed;       // the name typed in the toolbox
  const char* kept;        // the name the stored query has (Save as: a
                           // copy under the next numbered name)
};

class QueryKept : public ::testing::TestWithParam<Case> {};

TEST_P(QueryKept, FromTheToolboxIsThereWhenTheFileIsOpenedAgainAndRuns) {
  const Case c = GetParam();
  e2e::Session s("query_kept_" + std::to_string(c.button));
  const std::string file = s.make_database(
      "People.qb1", "Name,Town,Code\nGil,Leeds,4201\nAnn,Bath,17\nEve,York,9\nCat,Hull,300\nBob,Ely,55\nFay,Wells,1\nDan,Ripon,88\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_frame("Town");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.settle();
    ASSERT_EQ(d.shown("Name"), "1 A-Z");
    // The query's name, typed into the toolbox.
    click_toolbox_icon(d, 1);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type(c.typed);
    d.settle();
    d.snapshot("query_named.png");
    click_toolbox_icon(d, c.button);
    d.settle();
    // Storing the query writes the file while its records may still be
    // being found: they are all found, with no complaint.
    EXPECT_EQ(d.dialogue_text(), "");
    d.wait_until("all seven after the store", [&] {
      DocumentWindow* w = e2e::active_window();
      return w && std::strcmp(wimp_get_icon_text(w->handle, 7), "7") == 0;
    });
    d.snapshot("query_stored.png");
    d.menu("File > Exit");
    // A changed design is offered for saving: it is saved.
    for (int i = 0; i < 100 && !d.ended() && !d.dialogue_open(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!d.ended() && d.dialogue_open()) {
      d.snapshot("query_exit_question.png");
      d.press("Save");
    }
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  const std::string catalogue = stored_queries(file);
  EXPECT_NE(catalogue.find(c.kept), std::string::npos) << catalogue;
  // Opened again: the query is in Query > Show query, and shows the
  // records in its order.
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu(std::string("Query > Show query > ") + c.kept);
    d.settle();
    d.wait_until("all seven counted", [&] {
      DocumentWindow* w = e2e::active_window();
      return w && std::strcmp(wimp_get_icon_text(w->handle, 7), "7") == 0;
    });
    d.snapshot("query_reopened.png");
    std::string names = d.shown("Name");
    for (int i = 1; i < 7; ++i) {
      d.click_control("1104");
      d.settle();
      names += " " + d.shown("Name");
    }
    EXPECT_EQ(names, "Ann Bob Cat Dan Eve Fay Gil");
    d.menu("File > Exit");
  });
  EXPECT_EQ(again, 0);
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryKept,
                         ::testing::Values(Case{3, "By name", "By name"}, Case{4, "By name", "By name 1"},
                                           Case{5, "By name", "By name"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.button == 3 ? "Done" : info.param.button == 4 ? "SaveAs" : "Save");
                         });

}  // namespace QB_FILE_NS
