// Helpers for tests that drive real Qt windows on the offscreen platform.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWidget>

#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop_test_support.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace testsupport {

// The test templates loaded, coordinates as authored, drawing installed.
class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
  }
  void TearDown() override {
    wind_free_all();  // the tests' handlers go with their locals
    window_delete_all();
    wimp_queue_reset();
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    clock_use_host();
  }

  // A window made from a copy of the named test template (kept by the test).
  WindowHandle make(const char* name) {
    const uint8_t* stored = template_find_block(name);
    EXPECT_NE(stored, nullptr) << name;
    if (!stored) return 0;
    blocks_.emplace_back(wimp::window_size(wimp::icon_count(stored)));
    EXPECT_TRUE(template_copy(blocks_.back().data(), blocks_.back().size(), stored).ok());
    WindowHandle w = 0;
    EXPECT_TRUE(wimp_create_window(blocks_.back().data(), &w).ok());
    return w;
  }

  // Opens the window where its template says.
  void open(WindowHandle w) {
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
    const uint8_t* def = window_definition(w);
    WindowOpen o{w, {wimp::word(def, 0), wimp::word(def, 4), wimp::word(def, 8), wimp::word(def, 12)},
                 wimp::word(def, wimp::kScrollX), wimp::word(def, wimp::kScrollY), -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
    QApplication::processEvents();
  }

  ScopedResource templates_{"TestTemplates", test_templates()};
  std::vector<std::vector<uint8_t>> blocks_;
};

// The Qt widget showing an emulated window, by its object name.
inline QAbstractScrollArea* area_named(const char* name) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area->objectName() == name && area->isVisible())
      return area;
  return nullptr;
}

// Records the events a window's handlers get.
struct EventLog {
  std::vector<WimpEvent> events;
  static Err record(WimpEvent* e, void* handle, int* claimed) {
    if (e->word[0] == wimp::kRemoved) return Err();
    static_cast<EventLog*>(handle)->events.push_back(*e);
    *claimed = e->word[0] != wimp::kNull;
    return Err();
  }
  std::vector<WimpEvent> of(int32_t reason) const {
    std::vector<WimpEvent> out;
    for (const WimpEvent& e : events)
      if (e.word[0] == reason) out.push_back(e);
    return out;
  }
  std::vector<int32_t> click_codes() const {
    std::vector<int32_t> out;
    for (const WimpEvent& e : of(wimp::kMouseClick)) out.push_back(e.word[3]);
    return out;
  }
};

}  // namespace testsupport
