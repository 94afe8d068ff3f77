// A script's queries held as SQL text: a record set opened over one (made
// by CreateQueryDef, or given new text by SetSQL) takes writes, which reach
// the base table's records; a grouped query's record set refuses them with
// the system's message, and the file keeps its records.  The scripts run by
// a click on the layout of the program's own window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"

namespace QB_FILE_NS {

// Gives the active window's layout the script and clicks the layout's empty
// space below its frames, which runs it.
void run_script_by_click(e2e::Driver& d, const std::string& script) {
  const bool attached = d.on_main([script] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
    const char* text = script.c_str();
    return chain && action_get_set(&chain->action, &text, 0).ok();
  });
  ASSERT_TRUE(attached);
  const std::vector<int32_t> at = d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
    WindowState st;
    if (!chain || wimp_get_window_state(w->handle, &st)) return std::vector<int32_t>{};
    const int32_t ox = st.visible[0] - st.scroll_x, oy = st.visible[3] - st.scroll_y;
    int32_t left = INT32_MAX, bottom = INT32_MAX;
    for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
      int32_t screen[4];
      if (layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100, o->box, screen))
        return std::vector<int32_t>{};
      left = std::min(left, screen[0] - ox);
      bottom = std::min(bottom, screen[1] - oy);
    }
    if (left == INT32_MAX) return std::vector<int32_t>{};
    return std::vector<int32_t>{std::max(left + 100, 700), bottom - 100};
  });
  ASSERT_EQ(at.size(), 2u) << "a field's frame on the layout";
  d.click_window(d.on_main([] { return e2e::active_handle(); }), at[0], at[1]);
  d.settle();
}

TEST(ScriptQueries, ARecordSetOverAQueryHeldAsSqlTextIsWritten) {
  struct Case {
    const char* what;
    const char* make;      // script lines that leave the query in q
    const char* expected;  // a record line afterwards; the others unchanged
    const char* message;   // the message shown, or "" for none
  };
  // Text constants of the stored syntax are in double quotes.
  const Case cases[] = {
      {"a search", "  q = db.CreateQueryDef(\"Yorkers\", \"Select * From 'People qb1' Where 'Town' = \" + qt + \"York\" + qt)\n",
       "Bob\tYork\there\n", ""},
      {"a sort", "  q = db.CreateQueryDef(\"By town\", \"Select 'Name', 'Note' From 'People qb1' Order By 'Town'\")\n",
       "Carol\tBath\there\n", ""},
      {"text given by SetSQL",
       "  q = db.CreateQueryDef(\"All\", \"Select * From 'People qb1'\")\n"
       "  q.SetSQL(\"Select * From 'People qb1' Where 'Name' = \" + qt + \"Ann\" + qt)\n",
       "Ann\tLeeds\there\n", ""},
      {"a grouping", "  q = db.CreateQueryDef(\"Towns\", \"Select 'Note', Count(*) From 'People qb1' Group By 'Note'\")\n",
       nullptr, "Unable to update this recordset"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Session s("script_sql_query_" + std::to_string(++n));
    const std::string file = s.make_database("People.qb1", "Name,Town,Note\nAnn,Leeds,-\nBob,York,-\nCarol,Bath,-\n");
    std::string shown;
    const int status = s.run({file}, [&](e2e::Driver& d) {
      d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
      const std::string script = std::string(
                                     "On ClickLeft\n  Dim db As Database\n  Dim q As QueryDef\n  Dim r As RecordSet\n"
                                     "  Dim b As Boolean\n  Dim qt As Text\n  qt = Chr$(34)\n  db = CurrentDb\n") +
                                 c.make + "  r = q.OpenRecordSet\n  b = r.MoveFirst\n  r.Field(\"Note\").SetValue(\"here\")\n  r.Update\n";
      run_script_by_click(d, script);
      if (*c.message) d.wait_dialogue("");
      shown = d.dialogue_text();
      d.snapshot(std::string("script_sql_query_") + std::to_string(n) + ".png");
      if (d.dialogue_open()) d.press("OK");
      d.settle();
      d.menu("File > Exit");
    });
    EXPECT_EQ(status, 0);
    if (*c.message)
      EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    else
      EXPECT_EQ(shown, "");
    const std::string records = e2e::records_of(file, "People qb1");
    for (const char* line : {"Ann\tLeeds\t-\n", "Bob\tYork\t-\n", "Carol\tBath\t-\n"})
      if (!c.expected || std::string(c.expected).substr(0, 3) != std::string(line).substr(0, 3)) {
        EXPECT_NE(records.find(line), std::string::npos) << line << " in\n" << records;
      }
    if (c.expected) { EXPECT_NE(records.find(c.expected), std::string::npos) << c.expected << " in\n" << records; }
  }
}

}  // namespace QB_FILE_NS
