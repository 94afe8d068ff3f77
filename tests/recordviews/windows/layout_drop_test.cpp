// Frames dragged from one layout window to another: the window dropped on
// fetches the layout data and places it where the drop feedback showed it,
// centred on the drop point; a copy leaves the source as it was, a move
// takes the frames from the source only once the target has them; a
// layout that may not be modified refuses the drop and the source keeps
// its frames.  Pictures of both windows for a person.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/files/entity_save.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/selection_owner.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/layout_drop.h"
#include "recordviews/portal_fixture.h"

namespace QB_FILE_NS {

using portal_fixture::Portals;

class LayoutDrop : public Portals {
 protected:
  void SetUp() override {
    Portals::SetUp();
    // A second database, its window in design beside the first.
    const std::string other = portal_shop::make_portal_shop(dir_.path("other_shop.qb1"), 0);
    Err e = dbwin_open_file(-1, other.c_str(), nullptr, true, &target_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_switch_show(target_, 0).ok());
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    const int32_t at[4] = {1400, 100, 2600, 900};
    ASSERT_TRUE(dbwin_open_with_panes(target_, at, false).ok());
    settle();
    entity_save_calls().clear();
  }
  void TearDown() override {
    entity_transfer_free();
    layout_focus().selected_frame = layout_focus().drag_frame = nullptr;
    layout_focus().selection_owner = nullptr;
    target_ = nullptr;
    Portals::TearDown();
  }
  // The labels with the text in a window's layout.
  static std::vector<LayoutObject*> labels(DocumentWindow* w, const char* text) {
    std::vector<LayoutObject*> out;
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (!o->field && o->frame && o->frame->text == text) out.push_back(o);
    return out;
  }
  // The label "Id" of the first window selected in its designer.
  LayoutObject* select_id_label() {
    WindowRecord* chain = w_->view->first_chain;
    EXPECT_TRUE(layout_clear_selection(chain).ok());
    std::vector<LayoutObject*> found = labels(w_, "Id");
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) return nullptr;
    found[0]->flags |= kObjSelected;
    layout_focus().selection_owner = chain;
    return found[0];
  }
  // The screen point of a layout point of the target window.
  void screen_of(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    const int32_t point[4] = {x, y, x, y};
    int32_t out[4];
    ASSERT_FALSE(layout_box_to_screen(target_->view->first_chain, uint32_t(target_->handle),
                                      target_->scale > 0 ? target_->scale : kLayoutScale100, point, out));
    *sx = out[0];
    *sy = out[1];
  }
  // Routes the queued events until none is left; an error goes to the
  // error box, as the program's poll loop shows it.
  void pump() {
    for (int i = 0; i < 400; ++i) {
      WimpEvent e;
      if (!wimp_take_event(&e)) return;
      int claimed = 0;
      Err err = wind_process_event(&e, &claimed);
      if (err.is_error()) report_error_box(err).ignore();
    }
    ADD_FAILURE() << "the events never ran out";
  }
  // The selection dropped on the target at a layout point of it, as the
  // drag layer saves it to the window that claimed the drag.
  Err drop(bool move, int32_t x, int32_t y) {
    int32_t sx = 0, sy = 0;
    screen_of(x, y, &sx, &sy);
    Err e = entity_savetext(kEntitySelection | (move ? kEntityMove : 0), kLayoutDataKind, 0, target_->handle, -1,
                            sx, sy, 1);
    pump();
    return e;
  }
  void shoot(DocumentWindow* w, const char* leaf) {
    run_events();
    HostWindow* host = window_host(w->handle);
    ASSERT_NE(host, nullptr);
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    EXPECT_TRUE(host->save_image(path.c_str()));
  }
  bool in_source(const LayoutObject* wanted) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o == wanted) return true;
    return false;
  }

  DocumentWindow* target_ = nullptr;
};

// Copied, then moved: the target gains the label centred where it was
// dropped; the source keeps it after the copy and loses it after the move.
TEST_F(LayoutDrop, ACopyKeepsTheSourceAndAMoveTakesItOnceTheTargetHasIt) {
  const struct {
    bool move;
    int32_t x, y;
  } cases[] = {{false, 260000, -30000}, {true, 330000, -100000}};
  size_t expected = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move ? "move" : "copy");
    LayoutObject* label = select_id_label();
    ASSERT_NE(label, nullptr);
    Err e = drop(c.move, c.x, c.y);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_FALSE(layout_drop_pending()) << "the data came in whole";
    EXPECT_FALSE(entity_saving()) << "the transfer is over";
    const std::vector<LayoutObject*> now = labels(target_, "Id");
    ASSERT_EQ(now.size(), ++expected) << "the target has the label";
    const LayoutObject* placed = now.back();
    EXPECT_NEAR((int64_t(placed->box[0]) + placed->box[2]) / 2, c.x, 8000) << "centred on the drop";
    EXPECT_NEAR((int64_t(placed->box[1]) + placed->box[3]) / 2, c.y, 8000);
    EXPECT_EQ(placed->box[2] - placed->box[0], 80000) << "its size kept";
    EXPECT_EQ(placed->box[3] - placed->box[1], 20000);
    EXPECT_FALSE(placed->flags & kObjSelected);
    EXPECT_EQ(in_source(label), !c.move);
  }
  EXPECT_TRUE(labels(w_, "Id").empty()) << "moved out of the source";
  shoot(w_, "layout_drop_source.png");
  shoot(target_, "layout_drop_target.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// A layout that may not be modified takes nothing: "BadLay", and a move
// leaves the source as it was.
TEST_F(LayoutDrop, ALockedLayoutRefusesTheDropAndTheSourceStays) {
  target_->view->first_chain->flags |= kWinLocked;
  LayoutObject* label = select_id_label();
  ASSERT_NE(label, nullptr);
  drop(true, 260000, -30000).ignore();
  EXPECT_EQ(labels(target_, "Id").size(), 1u);
  EXPECT_TRUE(in_source(label));
  EXPECT_FALSE(layout_drop_pending());
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.front().find("not allowed to modify this layout"), std::string::npos) << boxes_.front();
  target_->view->first_chain->flags &= ~uint32_t(kWinLocked);
}

}  // namespace QB_FILE_NS
