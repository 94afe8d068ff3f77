// The frames that host database windows: made hidden for the window created
// last, shown on the next idle pass (each of several made in one event),
// none before start-up or for other templates; the document's title and
// modified flag follow the window's title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_frames.h"
#include "desktop/core/handlers.h"

namespace QB_FILE_NS {

struct Fake {
  bool started = true;
  std::vector<DocumentWindow*> made;
  std::vector<void*> shown;
  std::string title;
  int titles_set = 0;
  bool modified = false;
};
Fake g_fake;
int g_frames[4];

class ViewFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = Fake();
    ViewFrameCalls& c = view_frame_calls();
    c.started = [] { return g_fake.started; };
    c.make_frame = [](DocumentWindow* w, void** frame) {
      w->document = &g_fake;
      *frame = &g_frames[g_fake.made.size() % 4];
      g_fake.made.push_back(w);
      return Err();
    };
    c.show_frame = [](void* f) {
      g_fake.shown.push_back(f);
      return Err();
    };
    c.document_title = [](void*) { return g_fake.title; };
    c.set_document_title = [](void*, const char* t, bool modified) {
      g_fake.title = t;
      g_fake.modified = modified;
      ++g_fake.titles_set;
    };
    while (wind_null_events_wanted()) wind_release_null_events();
  }
  void TearDown() override {
    dbview_idle_show_frames().ignore();
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    view_frame_calls() = ViewFrameCalls();
  }
  DocumentWindow* create() {
    DocumentWindow* w = nullptr;
    EXPECT_TRUE(dbwin_create(1, nullptr, false, nullptr, "/data/People.qb1", &w).ok());
    return w;
  }
};

TEST_F(ViewFrames, TwoWindowsMadeInOneEventBothAppearOnTheNextIdlePass) {
  DocumentWindow* a = create();
  void* fa = nullptr;
  ASSERT_TRUE(dbview_create_hook("ToolData", &fa).ok());
  DocumentWindow* b = create();
  void* fb = nullptr;
  ASSERT_TRUE(dbview_create_hook("ToolFind", &fb).ok());
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(g_fake.made, (std::vector<DocumentWindow*>{a, b}));
  EXPECT_EQ(dbview_frames_waiting(), 2);
  EXPECT_TRUE(g_fake.shown.empty());  // hidden until the idle pass
  EXPECT_TRUE(wind_null_events_wanted());
  ASSERT_TRUE(dbview_idle_show_frames().ok());
  EXPECT_EQ(g_fake.shown, (std::vector<void*>{fa, fb}));
  EXPECT_FALSE(wind_null_events_wanted());  // every claim released
  EXPECT_EQ(dbview_frames_waiting(), 0);
}

TEST_F(ViewFrames, NoFrameBeforeStartUpForOtherTemplatesOrWithoutANewWindow) {
  void* f = nullptr;
  create();
  g_fake.started = false;
  ASSERT_TRUE(dbview_create_hook("ToolData", &f).ok());
  EXPECT_EQ(f, nullptr);
  g_fake.started = true;
  ASSERT_TRUE(dbview_create_hook("SaveBox", &f).ok());  // a dialogue
  EXPECT_EQ(f, nullptr);
  ASSERT_TRUE(dbview_create_hook("ToolBar", &f).ok());  // the query toolbox
  EXPECT_EQ(f, nullptr);
  ASSERT_TRUE(dbview_create_hook("ToolData", &f).ok());
  EXPECT_NE(f, nullptr);
  // The window created last is taken once: a second window of the
  // template (a pane) gets no frame.
  ASSERT_TRUE(dbview_create_hook("ToolData", &f).ok());
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(dbview_frames_waiting(), 1);
}

TEST_F(ViewFrames, TheDocumentTitleFollowsTheWindowsTitle) {
  DocumentWindow* w = create();
  void* f = nullptr;
  ASSERT_TRUE(dbview_create_hook("ToolData", &f).ok());
  dbview_title_changed(w, "People at 100% *");
  EXPECT_EQ(g_fake.title, "People at 100% *");
  EXPECT_TRUE(g_fake.modified);
  dbview_title_changed(w, "People at 100% *");
  EXPECT_EQ(g_fake.titles_set, 1);
  dbview_title_changed(w, "People at 100%");
  EXPECT_FALSE(g_fake.modified);
  EXPECT_EQ(g_fake.titles_set, 2);
  // A report's background is desktop colour 4, others 1, none on paper.
  w->view_kind = 3;
  EXPECT_EQ(dbview_background_colour(w, false), 4);
  EXPECT_EQ(dbview_background_colour(w, true), -1);
  w->view_kind = 1;
  EXPECT_EQ(dbview_background_colour(w, false), 1);
}

}  // namespace
