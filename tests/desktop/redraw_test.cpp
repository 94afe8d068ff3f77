// Redraw and update passes, forced redraws and rectangle lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "desktop/core/redraw.h"
#include "desktop/core/window_object.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::FakeHostWindow;
using testsupport::fakes;

class FakeRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_window_factory(testsupport::fake_factory);
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    const uint8_t* big = template_find_block("big");
    ASSERT_NE(big, nullptr);
    block_.resize(wimp::window_size(wimp::icon_count(big)));
    ASSERT_TRUE(template_copy(block_.data(), block_.size(), big).ok());
    ASSERT_TRUE(wimp_create_window(block_.data(), &w_).ok());
  }
  void TearDown() override {
    window_delete_all();
    set_host_window_factory(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
  }
  void open() {
    WindowOpen o{w_, {100, 100, 500, 400}, 0, 0, -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
  }

  testsupport::ScopedResource templates_{"TestTemplates", testsupport::test_templates()};
  std::vector<uint8_t> block_;
  WindowHandle w_ = 0;
};

TEST_F(FakeRedrawTest, ForcedRedrawsOfHugeBoxesMarkTheWholeWindowOnlyWhenBothSidesAreHuge) {
  open();
  WindowObject* o = window_lookup(w_);
  FakeHostWindow* host = fakes().back();
  o->whole_window = false;
  const int32_t everything[4] = {-16777216, -16777216, 16777216, 16777216};
  const int before = host->refreshed;
  ASSERT_TRUE(wimp_force_redraw(w_, everything).ok());
  EXPECT_TRUE(o->whole_window);
  EXPECT_EQ(host->refreshed, before + 1);

  o->whole_window = false;
  const int32_t wide[4] = {0, -16777216, 16777215, 0};  // one unit short of 2^24 across
  ASSERT_TRUE(wimp_force_redraw(w_, wide).ok());
  EXPECT_FALSE(o->whole_window);
  EXPECT_EQ(host->invalidated.right, 16383);
  EXPECT_EQ(host->invalidated.left, 0);
  EXPECT_EQ(host->invalidated.bottom, 8388608);

  EXPECT_TRUE(wimp_force_redraw(0, everything).ok());   // the whole screen: nothing
  EXPECT_TRUE(wimp_force_redraw(-2, everything).ok());  // the icon bar: nothing
  EXPECT_STREQ(wimp_force_redraw(w_ + 2, everything).text(), "BadHandle");
}

TEST_F(FakeRedrawTest, AClosedDialogueGivesNoRectangleAndAnUpdateOutsideAPaintRepaintsAll) {
  RedrawBlock b;
  b.handle = w_;
  int more = 1;
  window_lookup(w_)->whole_window = false;
  ASSERT_TRUE(wimp_redraw_window(&b, &more).ok());
  EXPECT_EQ(more, 0);  // never opened: its dialogue does not exist

  open();
  FakeHostWindow* host = fakes().back();
  const int before = host->refreshed;
  more = 1;
  ASSERT_TRUE(wimp_update_window(&b, &more).ok());
  EXPECT_EQ(more, 0);
  EXPECT_EQ(host->refreshed, before + 1);
  ASSERT_TRUE(wimp_get_rectangle(&b, &more).ok());
  EXPECT_EQ(more, 0);
}

// Updates made while the window is held are repainted once, when the last
// (nested) hold ends; a hold with no update repaints nothing, and a release
// without a hold, or of a window that is gone, does nothing.
TEST_F(FakeRedrawTest, UpdatesUnderAHoldRepaintTheWindowOnceWhenTheLastHoldEnds) {
  open();
  FakeHostWindow* host = fakes().back();
  auto update = [this] {
    RedrawBlock b;
    b.handle = w_;
    int more = 1;
    ASSERT_TRUE(wimp_update_window(&b, &more).ok());
    EXPECT_EQ(more, 0);
  };
  const int before = host->refreshed;
  window_updates_hold(w_);
  window_updates_hold(w_);
  for (int i = 0; i < 12; ++i) update();
  EXPECT_EQ(host->refreshed, before);
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, before) << "an outer hold is still on";
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, before + 1);
  // Nothing owed: nothing repainted.
  window_updates_hold(w_);
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, before + 1);
  // Unheld again: every update repaints at once, as before.
  ASSERT_TRUE(window_updates_release(w_).ok());
  update();
  update();
  EXPECT_EQ(host->refreshed, before + 3);
  EXPECT_EQ(window_lookup(w_)->update_holds, 0);
  window_updates_hold(w_ + 2);
  EXPECT_TRUE(window_updates_release(w_ + 2).ok());
}

// Updates of boxes under a hold repaint those boxes when it ends, not the
// whole window (whose tool column would be painted again at every record);
// one update with no box, or a scroll while held, repaints the whole window.
TEST_F(FakeRedrawTest, HeldUpdatesOfBoxesRepaintTheBoxesUnlessOneNamesNoneOrTheWindowScrolled) {
  open();
  FakeHostWindow* host = fakes().back();
  window_lookup(w_)->whole_window = false;
  auto update = [this](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    RedrawBlock b;
    b.handle = w_;
    b.box[0] = x0, b.box[1] = y0, b.box[2] = x1, b.box[3] = y1;
    int more = 1;
    ASSERT_TRUE(wimp_update_window(&b, &more).ok());
    EXPECT_EQ(more, 0);
  };
  const int before = host->refreshed;
  // Boxes only: each box is marked, the window is not refreshed whole.
  window_updates_hold(w_);
  host->invalidated = PixelRect{};
  update(40, -100, 200, -20);
  EXPECT_FALSE(host->invalidated.empty());
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, before);
  // One update with no box: the whole window.
  window_updates_hold(w_);
  update(40, -100, 200, -20);
  update(0, 0, 0, 0);
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, before + 1);
  // A scroll between the hold's updates: the whole window.
  window_updates_hold(w_);
  update(40, -100, 200, -20);
  WindowOpen scrolled{w_, {100, 400, 300, 600}, 40, -40, -1};  // smaller than the extent: it scrolls
  ASSERT_TRUE(wimp_open_window(&scrolled).ok());
  WindowState st;
  ASSERT_TRUE(wimp_get_window_state(w_, &st).ok());
  ASSERT_TRUE(st.scroll_x != 0 || st.scroll_y != 0) << "the window did not scroll";
  const int after_scroll = host->refreshed;
  ASSERT_TRUE(window_updates_release(w_).ok());
  EXPECT_EQ(host->refreshed, after_scroll + 1);
}

TEST(RectList, SubtractionLeavesTheBandsAroundTheBoxInTheirOrder) {
  using Box = std::array<int32_t, 4>;
  const struct Case {
    Box entry, cut;
    std::vector<Box> left;  // newest first
  } cases[] = {
      // Inside: left, right, bottom and top bands, each pushed in turn.
      {{0, 0, 100, 100}, {20, 30, 60, 70}, {{20, 70, 60, 100}, {20, 0, 60, 30}, {60, 0, 100, 100}, {0, 0, 20, 100}}},
      // Covering: nothing is left.
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {}},
      // Apart: the entry stays.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
      // Across the right half: the left part only.
      {{0, 0, 100, 50}, {50, -10, 200, 60}, {{0, 0, 50, 50}}},
  };
  for (const Case& c : cases) {
    RectList list;
    ASSERT_TRUE(rectlist_init(&list).ok());
    ASSERT_TRUE(rectlist_add(&list, c.entry.data()).ok());
    ASSERT_TRUE(rectlist_subtract(&list, c.cut.data()).ok());
    std::vector<Box> got;
    for (RectEntry* e = list.head; e; e = e->next) got.push_back({e->box[0], e->box[1], e->box[2], e->box[3]});
    EXPECT_EQ(got, c.left);
    ASSERT_TRUE(rectlist_free(&list, Err()).ok());
  }
}

TEST(RectList, EmptyBoxesAreNotAddedAndOverlapNeedsAnInside) {
  RectList list;
  ASSERT_TRUE(rectlist_init(&list).ok());
  const int32_t flat[4] = {5, 0, 5, 10};
  ASSERT_TRUE(rectlist_add(&list, flat).ok());
  EXPECT_EQ(list.head, nullptr);
  const int32_t a[4] = {0, 0, 10, 10}, touching[4] = {10, 0, 20, 10}, crossing[4] = {9, 9, 20, 20};
  EXPECT_FALSE(rect_overlaps(a, touching));
  EXPECT_TRUE(rect_overlaps(a, crossing));
  int32_t out[4];
  rect_intersect(a, crossing, out);
  EXPECT_EQ((std::array<int32_t, 4>{out[0], out[1], out[2], out[3]}), (std::array<int32_t, 4>{9, 9, 10, 10}));
  EXPECT_STREQ(rectlist_free(&list, err_make(7, "Escape")).text(), "Escape");
}

// Counts the rectangles a program-drawn window gets.
struct Rectangles {
  std::vector<std::array<int32_t, 4>> clips;
  static Err redraw(WimpEvent* e, void* handle, int* claimed) {
    if (e->word[0] != wimp::kRedrawWindow) return Err();
    *claimed = 1;
    RedrawBlock b;
    b.handle = e->word[1];
    int more = 0;
    QB_TRY(wimp_redraw_window(&b, &more));
    while (more) {
      static_cast<Rectangles*>(handle)->clips.push_back({b.clip[0], b.clip[1], b.clip[2], b.clip[3]});
      QB_TRY(wimp_get_rectangle(&b, &more));
    }
    return Err();
  }
};

class QtRedrawTest : public testsupport::QtWindowTest {};

TEST_F(QtRedrawTest, AWindowTheProgramDrawsGetsARectangleOnItsFirstPaint) {
  WindowHandle w = make("Editor");
  Rectangles r;
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, Rectangles::redraw, &r).ok());
  EXPECT_TRUE(window_lookup(w)->whole_window);
  WindowOpen o{w, {200, 200, 840, 680}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&o).ok());
  QApplication::processEvents();
  ASSERT_FALSE(r.clips.empty());
  EXPECT_FALSE(window_lookup(w)->whole_window);
  const std::array<int32_t, 4>& clip = r.clips.front();
  EXPECT_EQ(clip[0], 200);
  EXPECT_EQ(clip[3], 680);

  // A forced redraw of a box asks for that box only.
  r.clips.clear();
  const int32_t box[4] = {100, -100, 200, -20};
  ASSERT_TRUE(wimp_force_redraw(w, box).ok());
  QApplication::processEvents();
  ASSERT_EQ(r.clips.size(), 1u);
  EXPECT_EQ(r.clips[0], (std::array<int32_t, 4>{300, 580, 400, 660}));
}

}  // namespace
