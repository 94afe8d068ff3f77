// The new record that Tab or Return past the last frame starts is a copy
// of the record just stored: the window says it is a new record, not yet
// stored, and Add there does not store the copy as a record of its own.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "desktop/core/window.h"
#include "platform/qt/host_window_qt.h"

#include <QWidget>

namespace QB_FILE_NS {

std::string icon_text(e2e::Driver& d, int icon) {
  return d.on_main([icon] {
    const char* t = wimp_get_icon_text(e2e::active_handle(), icon);
    return std::string(t ? t : "");
  });
}

void click_add(e2e::Driver& d) {
  const e2e::Driver::WidgetFinder add = []() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
    return shown ? shown->findChild<QWidget*>("1111") : nullptr;
  };
  d.click(add, d.on_main([&add] { return add() ? add()->rect().center() : QPoint(); }));
  d.settle();
}

struct PastLast {
  const char* name;
  Qt::Key key;
};

class CopiedRecord : public ::testing::TestWithParam<PastLast> {};

TEST_P(CopiedRecord, AddAfterTheCopyStoresNoSecondRecord) {
  const PastLast c = GetParam();
  e2e::Session s(std::string("copied_record_") + c.name);
  const std::string file = s.make_database("Staff.qb1", "Name,Town\nAnn,Leeds\n");
  std::string status_after_store, number_after_store;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    click_add(d);
    d.type("Bob");
    d.key(Qt::Key_Tab);
    d.type("York");
    d.key(c.key);  // past the last frame: Bob is stored, a copy begins
    d.settle();
    status_after_store = d.status_text();
    number_after_store = icon_text(d, 3);
    d.snapshot(std::string("copied_record_") + c.name + ".png");
    click_add(d);
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, e2e::first_table(file));
  EXPECT_EQ(records.find("Bob", records.find("Bob") + 1), std::string::npos) << records;
  EXPECT_NE(records.find("Bob\tYork"), std::string::npos) << records;
  EXPECT_NE(status_after_store.find("New record, a copy"), std::string::npos) << status_after_store;
}

INSTANTIATE_TEST_SUITE_P(Keys, CopiedRecord,
                         ::testing::Values(PastLast{"tab", Qt::Key_Tab}, PastLast{"return", Qt::Key_Return}),
                         [](const ::testing::TestParamInfo<PastLast>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS
