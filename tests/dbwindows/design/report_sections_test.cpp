// Report sections: opening and closing them in the chain, heights, the
// divider's reach and drag, page-view boxes and taking a chain apart into
// a pane set and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chain_support.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/window_modes.h"

namespace QB_FILE_NS {

const std::vector<int32_t> kBody = {0, -720000, 595000, 0};

// "kind top bottom" for every record of the chain, in chain order.
std::vector<std::string> layout_of(WindowRecord* head) {
  std::vector<std::string> out;
  for (WindowRecord* r = head; r; r = r->next)
    out.push_back(std::string(section_title(section_kind_index(r->flags))) + " " + std::to_string(section_top(r)) +
                  " " + std::to_string(section_bottom(r)));
  return out;
}

WindowRecord* of_kind(WindowRecord* head, int kind) {
  for (WindowRecord* r = head; r; r = r->next)
    if (section_kind_index(r->flags) == kind) return r;
  return nullptr;
}

struct Hooks {
  static inline std::vector<std::string> calls;
  static inline bool fail_create = false;
  Hooks() {
    calls.clear();
    fail_create = false;
    SectionHooks h;
    h.create = [](WindowRecord*, WindowRecord*, WindowRecord* s, const char* title) -> Err {
      calls.push_back(std::string("create ") + title);
      return fail_create ? err_make(1, "ErNoDB") : Err();
    };
    h.remove = [](WindowRecord*, WindowRecord*) -> Err {
      calls.push_back("remove");
      return Err();
    };
    h.move = [](WindowRecord*, WindowRecord*, int32_t, int32_t height, int) -> Err {
      calls.push_back("move " + std::to_string(height));
      return Err();
    };
    section_hooks_set(h);
  }
  ~Hooks() { section_hooks_set(SectionHooks()); }
};

class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    head_ = holder_.chain;
    for (int i = 0; i < 4; ++i) head_->box[i] = kBody[i];
    add_text(head_, "Name", {10000, -50000, 200000, -20000});
  }
  ChainHolder holder_;
  WindowRecord* head_ = nullptr;
  Hooks hooks_;
};

TEST_F(Sections, AFooterGoesUnderTheBodyAndAPageFooterAboveIt) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 1).ok());
  // The body became a section half an inch under its objects.
  EXPECT_EQ(layout_of(head_), (std::vector<std::string>{"Body 0 -86000", "MFtr -86000 -158000"}));
  ASSERT_TRUE(section_open(head_, kSectionPageFooter, 1).ok());
  EXPECT_EQ(layout_of(head_),
            (std::vector<std::string>{"Body 0 -86000", "PFtr -86000 -158000", "MFtr -158000 -230000"}));
  // An existing kind changes nothing.
  ASSERT_TRUE(section_open(head_, kSectionFooter, 1).ok());
  EXPECT_EQ(layout_of(head_).size(), 3u);
  EXPECT_EQ(Hooks::calls, (std::vector<std::string>{"create Body", "create Footer", "create Page footer"}));
  // A header goes above the body, which moves down.
  ASSERT_TRUE(section_open(head_, kSectionHeader, 0).ok());
  EXPECT_EQ(layout_of(head_)[0], "Body -72000 -158000");
  EXPECT_EQ(layout_of(head_)[1], "MHdr 0 -72000");
}

TEST_F(Sections, AFailedPaneLeavesTheChainAsItWas) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 1).ok());
  const auto before = layout_of(head_);
  Hooks::fail_create = true;
  EXPECT_TRUE(section_open(head_, kSectionPageFooter, 1).is_error());
  EXPECT_EQ(layout_of(head_), before);
}

TEST_F(Sections, HeightsAreRaisedToTheObjectsAndZeroCloses) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageFooter, 0).ok());
  WindowRecord* page_footer = of_kind(head_, kKindPageFooter);
  add_text(page_footer, "Page", {0, -40000, 100000, -10000});
  Hooks::calls.clear();
  // Below what the objects need: raised to 40000.
  ASSERT_TRUE(section_set_height(page_footer, 1000, 0).ok());
  EXPECT_EQ(section_height(page_footer), 40000);
  EXPECT_EQ(Hooks::calls, (std::vector<std::string>{"move 40000"}));
  EXPECT_EQ(layout_of(head_),
            (std::vector<std::string>{"Body 0 -86000", "PFtr -86000 -126000", "MFtr -126000 -198000"}));
  // A stored minimum wins over the objects until it is cleared.
  ASSERT_TRUE(section_set_height(page_footer, 90000, 1).ok());
  EXPECT_EQ(section_height(page_footer), 90000);
  ASSERT_TRUE(section_set_height(page_footer, 1000, 0).ok());
  EXPECT_EQ(section_height(page_footer), 90000);
  ASSERT_TRUE(section_set_height(page_footer, kSectionClearMinimum, 1).ok());
  ASSERT_TRUE(section_set_height(page_footer, 1000, 0).ok());
  EXPECT_EQ(section_height(page_footer), 40000);
  // 0 closes a section and what lay below moves up; the body stays.
  ASSERT_TRUE(section_set_height(page_footer, 0, 0).ok());
  EXPECT_EQ(layout_of(head_), (std::vector<std::string>{"Body 0 -86000", "MFtr -86000 -158000"}));
  ASSERT_TRUE(section_set_height(head_, 0, 0).ok());
  EXPECT_EQ(layout_of(head_)[0], "Body 0 -50000");
}

TEST_F(Sections, FreeHeightsByKind) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageHeader, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionHeader, 0).ok());
  const int32_t total = 842000;
  struct Case {
    int kind;
    int32_t expected;
  };
  // Heights: header, page header, page footer and footer 72000, body 86000.
  const Case cases[] = {{kKindHeader, total - 72000},
                        {kKindPageHeader, total - 86000 - 72000},
                        {kKindBody, total - 72000 - 72000},
                        {kKindFooter, total - 72000 - 72000},
                        {kKindPageFooter, total - 86000 - 72000}};
  for (const Case& c : cases) EXPECT_EQ(section_free_height(of_kind(head_, c.kind), total), c.expected) << c.kind;
}

TEST_F(Sections, TheDividerIsInReachWithinSixteenUnitsByZoom) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  WindowRecord* found = nullptr;
  // The body's divider is at -86000; 15 OS units (6000) away is in reach
  // at 100 %, not at 200 %.
  EXPECT_TRUE(section_divider_at(head_, 1.0, -86000 + 6000, &found));
  EXPECT_EQ(found, head_);
  EXPECT_FALSE(section_divider_at(head_, 2.0, -86000 + 6000, &found));
  EXPECT_TRUE(section_divider_at(head_, 2.0, -86000 + 2800, &found));
  EXPECT_FALSE(section_divider_at(head_, 1.0, -86000 + 6400, &found) && found == head_);
  head_->flags |= kSectionNoDividers;
  EXPECT_FALSE(section_divider_at(head_, 1.0, -86000, &found));
}

TEST_F(Sections, ADividerDragSetsTheSnappedHeightAndRestoresTheMode) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  head_->flags |= 0x10;
  const uint32_t mode = head_->flags & 0x20000870u;
  SectionDrag drag;
  ASSERT_TRUE(section_drag_start(&drag, head_, -86000, 842000, 0).ok());
  EXPECT_EQ(head_->flags & 0x20000870u, 0x20u);
  EXPECT_EQ(drag.limits[0], -50000);  // the objects' lowest edge
  // A locked grid: y lines every 7086 from 0; the pointer at -123456 snaps
  // to -120462.
  int32_t grid[10] = {0, 1, 28346, 28346, 4, 4, 7086, 7086, 0, 0};
  ASSERT_TRUE(section_drag_end(&drag, -123456, grid, false, 0).ok());
  EXPECT_EQ(section_height(head_), 120462);
  EXPECT_EQ(head_->flags & 0x20000870u, mode);
  EXPECT_EQ(layout_of(head_)[1], "MFtr -120462 -192462");
  // Above the objects the drag stops at their edge.
  ASSERT_TRUE(section_drag_start(&drag, head_, -120462, 842000, 0).ok());
  ASSERT_TRUE(section_drag_end(&drag, -1000, nullptr, false, 0).ok());
  EXPECT_EQ(section_height(head_), 50000);
  // An unlocked grid leaves the pointer where it is.
  grid[1] = 0;
  ASSERT_TRUE(section_drag_start(&drag, head_, -50000, 842000, 0).ok());
  ASSERT_TRUE(section_drag_end(&drag, -123456, grid, false, 0).ok());
  EXPECT_EQ(section_height(head_), 123456);
}

TEST_F(Sections, PageViewBoxes) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageHeader, 0).ok());
  const int32_t page[4] = {20000, -842000, 615000, 0};
  const int32_t outline[4] = {20000, -842000, 615000, 0};
  const int32_t work[4] = {40000, -822000, 595000, -20000};
  int32_t result[4];
  sections_fit_page(head_, false, page, outline, work, result);
  // Outside page view the boxes are the extents; the height is the sum.
  EXPECT_EQ(result[1], -(72000 + 86000 + 72000 + 72000));
  for (WindowRecord* r = head_; r; r = r->next)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->box_b[i], r->box[i]);
  sections_fit_page(head_, true, page, outline, work, result);
  struct Case {
    int kind;
    std::vector<int32_t> outline, work;
  };
  // Page header: moved by -page top (0) and -page left, clamped to its
  // extent.  Page footer: by its bottom minus the page bottom.  Body and
  // footer: by the lead (the page header's 72000), bottoms raised by the
  // page-split adjustment.
  const Case cases[] = {
      {kKindPageHeader, {0, -72000, 595000, 0}, {20000, -72000, 575000, -20000}},
      {kKindPageFooter, {0, -72000, 595000, 0}, {20000, -52000, 575000, 0}},
      {kKindBody, {0, -86000, 595000, 0}, {20000, -86000, 575000, 0}},
      {kKindFooter, {0, -72000, 595000, 0}, {20000, -72000, 575000, 0}},
  };
  for (const Case& c : cases) {
    WindowRecord* r = of_kind(head_, c.kind);
    EXPECT_EQ(std::vector<int32_t>(r->box_b, r->box_b + 4), c.outline) << section_title(c.kind);
    EXPECT_EQ(std::vector<int32_t>(r->box_c, r->box_c + 4), c.work) << section_title(c.kind);
  }
  // The room: the largest free height less the section's own.
  EXPECT_EQ(result[1], -(72000 + 86000 + 72000 + 72000) - (842000 - 72000 - 72000 - 72000));
}

TEST_F(Sections, UnlinkingIntoAPaneSetAndBackGivesTheSameChain) {
  ASSERT_TRUE(section_open(head_, kSectionFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionPageFooter, 0).ok());
  ASSERT_TRUE(section_open(head_, kSectionHeader, 0).ok());
  const auto before = layout_of(head_);
  head_->paste_words[0] = 0x8001;
  const uint32_t flags = head_->flags;
  WindowRecord* set[5];
  panes_unlink_by_kind(head_, set);
  EXPECT_EQ(head_->next, nullptr);
  EXPECT_EQ(section_kind_index(set[0]->flags), kKindHeader);
  EXPECT_EQ(set[1], nullptr);
  EXPECT_EQ(section_kind_index(set[2]->flags), kKindFooter);
  EXPECT_EQ(section_kind_index(set[3]->flags), kKindPageFooter);
  EXPECT_EQ(set[4], nullptr);
  panes_relink_by_kind(head_, set);
  EXPECT_EQ(head_->flags, flags);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(set[i], nullptr);
  std::vector<std::string> after = layout_of(head_);
  std::sort(after.begin(), after.end());
  std::vector<std::string> expected = before;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_EQ(head_->head, head_);
  for (WindowRecord* r = head_; r; r = r->next) EXPECT_EQ(r->head, head_);
}

TEST_F(Sections, WithoutAHeaderTheHeaderSlotHoldsThePageHeader) {
  ASSERT_TRUE(section_open(head_, kSectionPageHeader, 0).ok());
  WindowRecord* set[5];
  panes_unlink_by_kind(head_, set);
  EXPECT_EQ(set[0], set[1]);
  ASSERT_NE(set[1], nullptr);
  panes_relink_by_kind(head_, set);
  int records = 0;
  for (WindowRecord* r = head_; r; r = r->next) ++records;
  EXPECT_EQ(records, 2);
}

TEST_F(Sections, WindowModeBitsOpenSections) {
  sections_install();
  ASSERT_TRUE(dbwin_set_mode(head_, kSectionFooter, kSectionFooter, 0).ok());
  EXPECT_NE(of_kind(head_, kKindFooter), nullptr);
  // Turning its bit off through the section's own mode closes it; the
  // record is gone and nothing more is done with it.
  ASSERT_TRUE(dbwin_set_mode(of_kind(head_, kKindFooter), 0, kSectionFooter, 0).ok());
  EXPECT_EQ(of_kind(head_, kKindFooter), nullptr);
  window_mode_calls().section_open = nullptr;
  window_mode_calls().section_close = nullptr;
}

}  // namespace
