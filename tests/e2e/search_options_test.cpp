// The search window's choices and the search choices of File > Choices, by
// hand: patterns typed into the search view's frames, the window's "Not",
// "All", "Any" and "Match case" and the Choices dialogue's "Find parts of
// values" and "Search with expressions" clicked, then Search; the records
// found are read from the record view the search leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/host_window_qt.h"
#include "desktop/core/window.h"

#include <QWidget>

namespace QB_FILE_NS {

// A table whose towns differ in case and in length.
const char* const kPeople =
    "Name,Town\nAnn,Leeds\nBob,York\nCat,leeds\nDan,Hull\nEve,Leedsham\nFay,York\n";

// The control of an icon of the active window's tool column.
e2e::Driver::WidgetFinder column_control(int icon) {
  return [icon]() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
    return shown ? shown->findChild<QWidget*>(QString::number(1100 + icon)) : nullptr;
  };
}

void click_column(e2e::Driver& d, int icon) {
  const e2e::Driver::WidgetFinder find = column_control(icon);
  const QPoint middle = d.on_main([&find] {
    QWidget* w = find();
    return w ? QPoint(8, w->height() / 2) : QPoint();
  });
  d.click(find, middle);
  d.settle();
}

bool icon_selected(e2e::Driver& d, int icon) {
  return d.on_main([icon] { return wimp_icon_is_selected(e2e::active_handle(), icon); });
}

bool icon_shaded(e2e::Driver& d, int icon) {
  return d.on_main([icon] {
    uint8_t block[wimp::kIconSize];
    if (wimp_get_icon_state(e2e::active_handle(), icon, block)) return false;
    return (wimp::uword(block, 16) & (1u << 22)) != 0;
  });
}

std::string record_count(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, 7) : nullptr;
    return std::string(t ? t : "");
  });
}

// The names of the records the record view shows, first to last, read by
// stepping with the column's "next record" button.
std::string names_found(e2e::Driver& d) {
  d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
  d.settle();
  const int count = std::atoi(record_count(d).c_str());
  std::string names = d.shown("Name");
  for (int i = 1; i < count; ++i) {
    click_column(d, 4);
    names += " " + d.shown("Name");
  }
  return names;
}

// Into the search view with empty frames.
void open_search(e2e::Driver& d) {
  d.menu("Query > Search...");
  d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
  d.settle();
}

void type_into(e2e::Driver& d, const char* field, const std::string& text) {
  d.click_frame(field);
  d.type(text);
  d.settle();
}

// The search window's icons (ToolFind).
enum : int { kSearch = 1, kNot = 4, kAll = 5, kAny = 6, kMatchCase = 10 };

struct Case {
  const char* name;
  const char* town;          // the pattern typed for Town
  const char* person;        // the pattern typed for Name ("" none)
  std::vector<int> clicked;  // search window icons clicked before Search
  const char* found;         // the names of the records found
};

class SearchWindow : public ::testing::TestWithParam<Case> {};

TEST_P(SearchWindow, ItsChoicesChangeTheRecordsFound) {
  const Case c = GetParam();
  e2e::Session s(std::string("search_window_") + c.name);
  const std::string file = s.make_database("People.qb1", kPeople);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    open_search(d);
    // By default every criterion must match, and none is negated.
    EXPECT_TRUE(icon_selected(d, kAll));
    EXPECT_FALSE(icon_selected(d, kAny));
    EXPECT_FALSE(icon_selected(d, kNot));
    EXPECT_FALSE(icon_selected(d, kMatchCase));
    EXPECT_TRUE(icon_shaded(d, kAny)) << "no criterion yet: All and Any mean the same";
    type_into(d, "Town", c.town);
    if (*c.person) {
      type_into(d, "Name", c.person);
      EXPECT_FALSE(icon_shaded(d, kAny)) << "two criteria: Any is offered";
    }
    for (int icon : c.clicked) {
      click_column(d, icon);
      EXPECT_TRUE(icon_selected(d, icon)) << "icon " << icon << " stays chosen";
    }
    d.snapshot(std::string("search_") + c.name + ".png");
    click_column(d, kSearch);
    EXPECT_EQ(d.dialogue_text(), "");
    EXPECT_EQ(names_found(d), c.found);
    d.snapshot(std::string("found_") + c.name + ".png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Search, SearchWindow,
    ::testing::Values(
        // "Find parts of values" is on by default: a part of the town finds it.
        Case{"plain", "Leeds", "", {}, "Ann Cat Eve"},
        Case{"not", "Leeds", "", {kNot}, "Bob Dan Fay"},
        Case{"all", "York", "Bob", {}, "Bob"},
        Case{"any", "York", "Dan", {kAny}, "Bob Dan Fay"},
        Case{"not_any", "York", "Dan", {kAny, kNot}, "Ann Cat Eve"},
        Case{"match_case", "leeds", "", {kMatchCase}, "Cat"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A choice of File > Choices toggled with its option icon and set.
void toggle_choice(e2e::Driver& d, int icon) {
  d.menu("File > Choices...");
  d.wait_dialogue("Choices");
  d.press_control(std::to_string(1100 + icon));
  d.press("Set");
  d.settle();
  if (d.dialogue_open()) d.press("Cancel");
  d.settle();
}

struct ChoiceCase {
  const char* name;
  int choice;           // the Choices dialogue's icon toggled (0 none)
  const char* town;     // the pattern typed for Town
  const char* found;    // the names of the records found ("" none)
};

class SearchChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SearchChoice, ChangesWhatASearchFinds) {
  const ChoiceCase c = GetParam();
  e2e::Session s(std::string("search_choice_") + c.name);
  const std::string file = s.make_database("People.qb1", kPeople);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    if (c.choice) toggle_choice(d, c.choice);
    open_search(d);
    type_into(d, "Town", c.town);
    click_column(d, kSearch);
    if (*c.found) {
      EXPECT_EQ(d.dialogue_text(), "");
      EXPECT_EQ(names_found(d), c.found);
    } else {
      // Nothing found: the program says so and offers another search.
      d.wait_dialogue("");
      EXPECT_NE(d.dialogue_text().find("No matching records"), std::string::npos) << d.dialogue_text();
      d.press("Yes");
      d.settle();
      EXPECT_EQ(d.on_main([] { return e2e::active_view_kind(); }), 5) << "still searching";
    }
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// Icons of the Choices dialogue: 26 "Find parts of values", 27 "Search
// with expressions" (both on by default).
INSTANTIATE_TEST_SUITE_P(
    Search, SearchChoice,
    ::testing::Values(ChoiceCase{"parts", 0, "Leeds", "Ann Cat Eve"},
                      ChoiceCase{"whole_values", 26, "Leeds", "Ann Cat"},
                      ChoiceCase{"expressions", 0, ">\"X\"", "Bob Fay"},
                      ChoiceCase{"no_expressions", 27, ">\"X\"", ""}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace QB_FILE_NS
