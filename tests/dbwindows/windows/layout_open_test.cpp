// Opening a stored layout by number in a database window: the layout
// becomes current, the window is rebuilt in the kind asked for or the
// layout's browse mode, and unknown numbers leave the window as it was.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/layout_open.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "engine_database.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class LayoutOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  DocumentWindow* open(const std::string& path) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  static std::string current_name(DocumentWindow* w) {
    const char* n = cat_layout_name(view_current_layout(w->view));
    return n ? n : "";
  }
};

const std::vector<EngineLayout> kLayouts = {{300, "Form", 1}, {301, "List", 2}, {302, "Report", 3}};

TEST_F(LayoutOpen, AStoredLayoutOpensByNumberInItsBrowseModeOrTheKindAsked) {
  DocumentWindow* w = open(make_engine_database("Opened.qb1", kLayouts));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(current_name(w), "Form");
  ASSERT_EQ(w->view_kind, 1);
  // No kind asked: a browsing window takes the layout's own browse mode.
  int32_t box[4] = {};
  Err e = cat_layout_open(w, 301, -1, box);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_is_window(w));
  EXPECT_EQ(current_name(w), "List");
  EXPECT_EQ(w->view_kind, 2);
  EXPECT_EQ(box[2] - box[0], w->page_box[2] - w->page_box[0]);
  // A picture of the window showing it, for a person to look at.
  QApplication::processEvents();
  HostWindow* host = window_host(w->handle);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/layout_open_list.png").c_str()));
  // A kind asked is the kind shown.
  ASSERT_TRUE(cat_layout_open(w, 302, 1, nullptr).ok());
  EXPECT_EQ(current_name(w), "Report");
  EXPECT_EQ(w->view_kind, 1);
  // The same layout in another kind switches only the kind.
  ASSERT_TRUE(cat_layout_open(w, 302, 3, nullptr).ok());
  EXPECT_EQ(current_name(w), "Report");
  EXPECT_EQ(w->view_kind, 3);
  // Layout design shows the layout there.
  ASSERT_TRUE(cat_layout_open(w, 300, 0, nullptr).ok());
  ASSERT_TRUE(dbwin_is_window(w));
  EXPECT_EQ(current_name(w), "Form");
  EXPECT_EQ(w->view_kind, 0);
}

TEST_F(LayoutOpen, UnknownNumbersAndWindowsWithoutADatabaseChangeNothing) {
  DocumentWindow* w = open(make_engine_database("Unknown.qb1", kLayouts));
  ASSERT_NE(w, nullptr);
  Err e = cat_layout_open(w, 999, 1, nullptr);
  EXPECT_STREQ(e.token(), "ErLy");
  EXPECT_EQ(current_name(w), "Form");
  EXPECT_EQ(w->view_kind, 1);
  DocumentViewData view;
  DocumentWindow bare;
  bare.view = &view;
  EXPECT_STREQ(cat_layout_open(&bare, 300, 1, nullptr).token(), "ErSetLay");
  EXPECT_STREQ(cat_layout_open(nullptr, 300, 1, nullptr).token(), "ErSetLay");
}

}  // namespace
