// A layout's script reaches the window's own records: CurrentRecSet in a
// script run by a click on the layout is the record set the window steps
// through, so what the script does to it is done to the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/mouse_action.h"

namespace QB_FILE_NS {

TEST(Scripts, CurrentRecSetIsTheWindowsRecordSet) {
  e2e::Session s("script_current_record_set");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    // The window's script, as the script editor leaves it on the layout.
    const bool attached = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
      const char* script = "On ClickLeft\n  Dim r As RecordSet\n  Dim there As Boolean\n  r = CurrentRecSet\n  there = r.MoveLast\n  r.Delete\n";
      return chain && action_get_set(&chain->action, &script, 0).ok();
    });
    ASSERT_TRUE(attached);
    // A click on the layout's empty space runs it: here below its frames.
    const std::vector<int32_t> at = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
      WindowState st;
      if (!chain || wimp_get_window_state(w->handle, &st)) return std::vector<int32_t>{};
      const int32_t ox = st.visible[0] - st.scroll_x, oy = st.visible[3] - st.scroll_y;
      int32_t left = INT32_MAX, bottom = INT32_MAX;
      for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
        int32_t screen[4];
        if (layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100, o->box,
                                 screen))
          return std::vector<int32_t>{};
        left = std::min(left, screen[0] - ox);
        bottom = std::min(bottom, screen[1] - oy);
      }
      if (left == INT32_MAX) return std::vector<int32_t>{};
      return std::vector<int32_t>{std::max(left + 100, 700), bottom - 100, int32_t(chain->flags)};
    });
    ASSERT_EQ(at.size(), 3u) << "a field's frame on the layout";
    d.click_window(d.on_main([] { return e2e::active_handle(); }), at[0], at[1]);
    d.settle();
    d.snapshot("script_clicked.png");
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("Ann"), std::string::npos) << records;
  EXPECT_NE(records.find("Bob"), std::string::npos) << records;
  EXPECT_EQ(records.find("Carol"), std::string::npos) << "the script's record set is the window's:\n" << records;
}

// A script's record set over a sorted query held as SQL text, opened by a
// click on the layout, walked in the query's order while
// each row's record is written through a record set over the table: every
// row is visited once, in order, and each write reaches the file.
TEST(Scripts, ASortedRecordSetIsWalkedWhileItsTableIsWritten) {
  e2e::Session s("script_sorted_record_set");
  const std::string file =
      s.make_database("People.qb1", "Name,Town,Note\nAnn,Leeds,-\nBob,York,-\nCarol,Bath,-\nDan,Ely,-\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const bool attached = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
      const char* script =
          "On ClickLeft\n  Dim db As Database\n  Dim q As QueryDef\n  Dim r As RecordSet\n  Dim t As RecordSet\n"
          "  Dim b As Boolean\n  Dim n As Text\n  Dim k As Integer\n  db = CurrentDb\n"
          "  q = db.CreateQueryDef(\"By town\", \"Select 'ID', 'Town' From 'People qb1' Order By 'Town' Desc\")\n"
          "  r = q.OpenRecordSet\n  t = db.QueryDef(\"People qb1\").OpenRecordSet\n  n = \"\"\n  b = r.MoveFirst\n"
          "  While b\n    n = n + \"x\"\n    k = r.Field(\"ID\").GetValue\n    b = t.MoveTo(k - 1)\n"
          "    t.Field(\"Note\").SetValue(n)\n    t.Update\n    b = r.MoveNext\n  EndWhile\n";
      return chain && action_get_set(&chain->action, &script, 0).ok();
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
        if (layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100, o->box,
                                 screen))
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
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "People qb1");
  // In the query's order (York, Leeds, Ely, Bath) each got one x more.
  for (const char* line : {"Bob\tYork\tx\n", "Ann\tLeeds\txx\n", "Dan\tEly\txxx\n", "Carol\tBath\txxxx\n"})
    EXPECT_NE(records.find(line), std::string::npos) << line << " in\n" << records;
}

// A script's record set over a self-join on a field that no key orders
// (each person paired with everyone of the same town), opened by a click on
// the layout: its rows come in the first read's key order and, among
// partners, in table order, whether walked from the first row, or sent to
// the last row straight after the first and walked back; what the script
// found is written to the file through a record set over the table.
TEST(Scripts, ASelfJoinOnAFieldNoKeyOrdersIsWalkedBothWays) {
  e2e::Session s("script_self_join_record_set");
  const std::string file = s.make_database(
      "People.qb1", "Name,Town,Note\nAnn,Leeds,-\nBob,York,-\nCarol,Leeds,-\nDan,Ely,-\nEve,York,-\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const bool attached = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
      const char* script =
          "On ClickLeft\n  Dim db As Database\n  Dim q As QueryDef\n  Dim r As RecordSet\n  Dim t As RecordSet\n"
          "  Dim b As Boolean\n  Dim n As Text\n  Dim m As Text\n  Dim x As Integer\n  Dim y As Integer\n  db = CurrentDb\n"
          "  q = db.CreateQueryDef(\"Neighbours\", \"Select 'A.ID' As 'P', 'B.ID' As 'Q' From 'People qb1' As 'A' "
          "Inner Join 'People qb1' As 'B' On 'A.Town' = 'B.Town'\")\n"
          "  r = q.OpenRecordSet\n  n = \"\"\n  b = r.MoveFirst\n"
          "  While b\n    x = r.Field(\"P\").GetValue\n    y = r.Field(\"Q\").GetValue\n"
          "    n = n + Str$(x) + \"-\" + Str$(y) + \" \"\n"
          "    b = r.MoveNext\n  EndWhile\n"
          "  r = q.OpenRecordSet\n  m = \"\"\n  b = r.MoveFirst\n  b = r.MoveLast\n"
          "  While b\n    x = r.Field(\"P\").GetValue\n    y = r.Field(\"Q\").GetValue\n"
          "    m = m + Str$(x) + \"-\" + Str$(y) + \" \"\n"
          "    b = r.MovePrev\n  EndWhile\n"
          "  t = db.QueryDef(\"People qb1\").OpenRecordSet\n  b = t.MoveTo(0)\n  t.Field(\"Note\").SetValue(n)\n"
          "  t.Update\n  b = t.MoveTo(1)\n  t.Field(\"Note\").SetValue(m)\n  t.Update\n";
      return chain && action_get_set(&chain->action, &script, 0).ok();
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
        if (layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100, o->box,
                                 screen))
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
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("Ann\tLeeds\t1-1 1-3 2-2 2-5 3-1 3-3 4-4 5-2 5-5 \n"), std::string::npos) << records;
  EXPECT_NE(records.find("Bob\tYork\t5-5 5-2 4-4 3-3 3-1 2-5 2-2 1-3 1-1 \n"), std::string::npos) << records;
}

}  // namespace QB_FILE_NS
