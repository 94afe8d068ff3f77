// A new report layout's design taken through the keys a person used when
// the program once ended without a word: a menu of the bar opened and left
// with Escape, Ctrl+S, then F5 (and the neighbouring orders of the same
// steps).  The program stays, shows the records, and the file keeps the
// new layout.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

struct Steps {
  const char* name;
  const char* menu;  // the menu opened and left with Escape
  bool save_first;   // Ctrl+S before the menu rather than after
};

class ReportDesignKeys : public ::testing::TestWithParam<Steps> {};

TEST_P(ReportDesignKeys, TheProgramStaysAndKeepsTheLayout) {
  const Steps c = GetParam();
  e2e::Session s(std::string("report_design_keys_") + c.name);
  const std::string file = s.make_database("Orders.qb1", "Customer,Qty\nAnn,3\nBob,5\nAnn,7\n");
  bool stayed = false;
  int kind = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("View > New layout...");
    d.wait_dialogue("New layout");
    d.type("Report");
    d.key(Qt::Key_Return);
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.menu("Layout > View type > Report");
    d.settle();
    const auto open_and_escape = [&] {
      (void)d.menu_texts(c.menu);  // opened with a click, left with Escape
      d.key(Qt::Key_Escape);
      d.settle();
    };
    if (c.save_first) {
      d.key(Qt::Key_S, Qt::ControlModifier);
      d.settle();
      open_and_escape();
    } else {
      open_and_escape();
      d.key(Qt::Key_S, Qt::ControlModifier);
      d.settle();
    }
    if (d.dialogue_open()) d.press("Save");
    d.settle();
    d.key(Qt::Key_F5);
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.settle();
    stayed = !d.ended();
    kind = d.on_main([] { return e2e::active_view_kind(); });
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Save");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(stayed);
  EXPECT_NE(kind, 0) << "F5 left design";
  EXPECT_NE(e2e::qbtool("catalogue '" + file + "'").out.find("name Report"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Orders, ReportDesignKeys,
                         ::testing::Values(Steps{"fields_then_save", "Fields", false},
                                           Steps{"save_then_fields", "Fields", true},
                                           Steps{"style_then_save", "Style", false},
                                           Steps{"page_then_save", "Page", false}),
                         [](const ::testing::TestParamInfo<Steps>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS
