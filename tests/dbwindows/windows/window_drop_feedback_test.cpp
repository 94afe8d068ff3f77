// Layout data dragged over a layout window: the window claims each
// Dragging of layout data and shows the dragged box's outline centred on
// the pointer, moving it only when the box moves; an aborted drag, a
// window that takes no drops and the drop itself remove it, leaving the
// window's picture as it was, and so does a drag from another task passing
// over the box of the first.  Of the copies of a Dragging that reach the
// program, the window under the pointer answers the claim exchange's.  A
// picture of the outline for a person.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <string>

#include "dbwindows/views/desktop_hooks.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/task.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/drop_feedback.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class DropFeedbackWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    redraw_set_content_painter(dbwin_layout_auto_paint);
    ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Drop.qb1", &w_).ok());
    std::snprintf(w_->title, sizeof w_->title, "Drop");
    const int32_t box[4] = {0, -280 * 400, 760 * 400, 0};
    ASSERT_TRUE(dbwin_chain_new(&chain_, nullptr, nullptr, box).ok());
    chain_->flags &= ~0x800u;  // no snapping
    LayoutObject* o = nullptr;
    const int32_t text[4] = {40 * 400, -100 * 400, 300 * 400, -60 * 400};
    ASSERT_TRUE(dbwin_add_object(chain_, 0, nullptr, text, 0, &o, 0, kObjHidden).ok());
    w_->view->first_chain = chain_;
    w_->scale = kLayoutScale100;
    ASSERT_TRUE(wimp_force_redraw(w_->handle, nullptr).ok());
    QApplication::processEvents();
  }
  void TearDown() override {
    layout_feedback_remove().ignore();
    w_->view->first_chain = nullptr;
    EXPECT_TRUE(dbwin_delete_chain(chain_, Err()).ok());
    EXPECT_TRUE(dbwin_close(w_, Err()).ok());
    window_delete_all();
    redraw_set_content_painter(nullptr);
  }
  // A Dragging of layout data (or of text) at a screen point, from a task,
  // as the desktop's drag claim exchange offers it to the window.
  static WimpEvent message(WindowHandle window, int32_t x, int32_t y, uint32_t flags, int32_t type, int action,
                           int32_t task) {
    WimpEvent ev;
    ev.word[0] = wimp::kUserMessage;
    xfer::set(&ev, 0, 64);
    xfer::set(&ev, 4, task);
    xfer::set(&ev, 16, action);
    xfer::set(&ev, 20, int32_t(window));
    xfer::set(&ev, 28, x);
    xfer::set(&ev, 32, y);
    xfer::set(&ev, 36, int32_t(flags));
    const int32_t box[4] = {0, -20000, 80000, 0};  // 200 x 50 OS units at 100 %
    for (int i = 0; i < 4; ++i) xfer::set(&ev, 40 + 4 * size_t(i), box[i]);
    xfer::set(&ev, 56, type);
    xfer::set(&ev, 60, -1);
    return ev;
  }
  int dragging(int32_t x, int32_t y, uint32_t flags = 0, int32_t type = kLayoutDragType, int action = 17,
               int32_t task = 0x4400) {
    WimpEvent ev = message(w_->handle, x, y, flags, type, action, task);
    int claimed = 0;
    Err e = drag_receive(&ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    wimp_drain_queue();
    return claimed;
  }
  // The Dragging as the program receives it: offered to its handlers in
  // turn (every window's, then the drag handler's of the database windows,
  // which runs the claim exchange).  The DragClaims sent back are counted.
  int received(WindowHandle window, int32_t x, int32_t y) {
    WimpEvent ev = message(window, x, y, 0, kLayoutDragType, 17, 0x4400);
    int claimed = 0;
    Err e = wind_process_event(&ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    int claims = 0;
    WimpEvent out;
    while (wimp_take_event(&out))
      if (out.word[0] == wimp::kUserMessage && xfer::action_of(&out) == drag::kDragClaim) ++claims;
    return claims;
  }
  QImage image() {
    QApplication::processEvents();
    HostWindow* host = window_lookup(w_->handle)->host();
    const std::string path = std::string(QB_TEST_TMP) + "/drop-feedback-now.png";
    EXPECT_TRUE(host->save_image(path.c_str()));
    return QImage(QString::fromStdString(path));
  }
  // The screen point of the layout's point (400, -140) OS units at 100 %.
  void centre(int32_t* x, int32_t* y) {
    const int32_t box[4] = {160000, -56000, 160000, -56000};
    int32_t out[4];
    ASSERT_TRUE(layout_box_to_screen(chain_, uint32_t(w_->handle), w_->scale, box, out).ok());
    *x = out[0];
    *y = out[1];
  }
  DocumentWindow* w_ = nullptr;
  WindowRecord* chain_ = nullptr;
};

TEST_F(DropFeedbackWindow, TheDraggedBoxFollowsThePointerAndGoesLeavingThePictureAsItWas) {
  const QImage before = image();
  int32_t x = 0, y = 0;
  centre(&x, &y);
  // The first message only notes the window's origin.
  EXPECT_EQ(dragging(x, y), 1);
  EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(dragging(x, y), 1);
  const DropFeedback& f = drop_feedback();
  ASSERT_NE(f.shown[0], kNoBox);
  EXPECT_EQ(f.shown[2] - f.shown[0], 80000);
  EXPECT_EQ(f.shown[3] - f.shown[1], 20000);
  WindowRecord* r = chain_;
  int32_t lx = 0, ly = 0;
  ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w_->handle), w_->scale, x, y, &lx, &ly).ok());
  EXPECT_EQ((f.shown[0] + f.shown[2]) / 2, lx);
  EXPECT_EQ((f.shown[1] + f.shown[3]) / 2, ly);
  const QImage shown = image();
  EXPECT_NE(shown, before);
  std::rename((std::string(QB_TEST_TMP) + "/drop-feedback-now.png").c_str(),
              (std::string(QB_TEST_TMP) + "/designer-drop-feedback.png").c_str());
  // The same place again draws nothing; 20 OS units on moves it.
  EXPECT_EQ(dragging(x, y), 1);
  EXPECT_EQ(image(), shown);
  const int32_t x0 = f.shown[0];
  EXPECT_EQ(dragging(x + 20, y), 1);
  EXPECT_EQ(drop_feedback().shown[0], x0 + 20 * 400);
  // Text dragged over the window is not claimed; an aborted drag removes
  // the box and the window looks as before.
  EXPECT_EQ(dragging(x, y, 0, 0xFFF), 0);
  EXPECT_EQ(dragging(x, y, 16), 0);
  EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(image(), before);

  // A window that takes no drops shows nothing; the drop removes the box.
  chain_->flags |= 0x404;
  EXPECT_EQ(dragging(x, y), 0);
  EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  chain_->flags &= ~0x404u;
  EXPECT_EQ(dragging(x - 40, y), 1);
  EXPECT_NE(drop_feedback().shown[0], kNoBox);
  WimpEvent load;
  load.word[0] = wimp::kUserMessage;
  xfer::set(&load, 0, 64);
  xfer::set(&load, 16, wimp::kActionDataLoad);
  xfer::set(&load, 40, kLayoutDragType);
  int claimed = 0;
  dbwin_layout_redraw_handler(&load, w_, &claimed).ignore();
  EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(image(), before);
}

// The types list is read no further than the message goes: a size word
// past the largest message, or a list that runs to the message's end
// without the layout type, is not layout data, whatever lies beyond.
TEST_F(DropFeedbackWindow, TheTypesListIsReadOnlyInsideTheMessage) {
  struct Held {
    WimpEvent ev;
    int32_t beyond = kLayoutDragType;  // the word after the event block
  };
  struct Case {
    int32_t size;
    size_t type_at;  // 0: no layout type in the list
    int claimed;
  };
  for (const Case& c : {Case{256, 0, 0}, Case{252, 0, 0}, Case{1024, 0, 0}, Case{252, 248, 1}, Case{60, 56, 1},
                        Case{56, 56, 0}}) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.type_at));
    Held held;
    held.ev.word[0] = wimp::kUserMessage;
    xfer::set(&held.ev, 0, c.size);
    xfer::set(&held.ev, 16, 17);
    const int32_t box[4] = {0, -20000, 80000, 0};
    for (int i = 0; i < 4; ++i) xfer::set(&held.ev, 40 + 4 * size_t(i), box[i]);
    if (c.type_at) xfer::set(&held.ev, c.type_at, kLayoutDragType);
    int claimed = 0;
    Err e = layout_feedback_message(chain_, uint32_t(w_->handle), w_->scale, &held.ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(claimed, c.claimed);
    layout_feedback_remove().ignore();
  }
}

// A drag of another task passing over the box of the first removes it
// unclaimed; its next message shows its own box.
TEST_F(DropFeedbackWindow, ADragFromAnotherTaskOverTheBoxRemovesIt) {
  const QImage before = image();
  int32_t x = 0, y = 0;
  centre(&x, &y);
  EXPECT_EQ(dragging(x, y), 1);
  EXPECT_EQ(dragging(x, y), 1);
  ASSERT_NE(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(dragging(x + 20, y, 0, kLayoutDragType, 17, 0x5500), 0);
  EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(image(), before);
  EXPECT_EQ(dragging(x + 20, y, 0, kLayoutDragType, 17, 0x5500), 1);
  EXPECT_NE(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(drop_feedback().task, 0x5500);
  // The same task again keeps its box.
  EXPECT_EQ(dragging(x + 40, y, 0, kLayoutDragType, 17, 0x5500), 1);
  EXPECT_NE(drop_feedback().shown[0], kNoBox);
}

// A Dragging of the program's own drag that is still queued when the drop
// is over (the drag has ended) shows no box: nothing would take it away.
TEST_F(DropFeedbackWindow, AnOwnDraggingAfterTheDropShowsNothing) {
  const QImage before = image();
  int32_t x = 0, y = 0;
  centre(&x, &y);
  ASSERT_FALSE(drag_active());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dragging(x + 20 * i, y, 0, kLayoutDragType, 17, wimp_task_handle()), 0);
    EXPECT_EQ(drop_feedback().shown[0], kNoBox);
  }
  EXPECT_EQ(image(), before);
}

// A Dragging reaches every window's handlers as a message of the program
// before the drag handler offers it to the window under the pointer: a
// window opened later, whose handlers come first, neither takes the box
// nor swallows the message, and the claim goes back once.
TEST_F(DropFeedbackWindow, OnlyTheWindowUnderThePointerAnswersTheDragging) {
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, dbwin_drag_handler, nullptr).ok());
  DocumentWindow* other = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Other.qb1", &other).ok());
  WindowRecord* other_chain = nullptr;
  const int32_t box[4] = {0, -280 * 400, 760 * 400, 0};
  ASSERT_TRUE(dbwin_chain_new(&other_chain, nullptr, nullptr, box).ok());
  other->view->first_chain = other_chain;
  other->scale = kLayoutScale100;
  int32_t x = 0, y = 0;
  centre(&x, &y);
  EXPECT_EQ(received(w_->handle, x, y), 1);
  EXPECT_EQ(received(w_->handle, x, y), 1);
  EXPECT_NE(drop_feedback().shown[0], kNoBox);
  EXPECT_EQ(drop_feedback().window, uint32_t(w_->handle));
  EXPECT_EQ(drop_feedback().record, chain_);
  layout_feedback_remove().ignore();
  other->view->first_chain = nullptr;
  EXPECT_TRUE(dbwin_delete_chain(other_chain, Err()).ok());
  EXPECT_TRUE(dbwin_close(other, Err()).ok());
  EXPECT_TRUE(wind_deregister_event_handler(0, dbwin_drag_handler, nullptr).ok());
}

}  // namespace
