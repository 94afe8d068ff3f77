// Saving dragged data to another window: selected text and selected
// frames go through the data transfer protocol, and a move takes them
// from their source only once the receiver has them; a save that is not
// taken leaves the source as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/files/entity_save.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/selection_owner.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/transfer.h"
#include "host/base/flex.h"
#include "layouts/designer/designer_select.h"
#include "recordviews/portal_fixture.h"

namespace QB_FILE_NS {

using portal_fixture::Portals;

// A window that takes what is saved to it into memory, or (not `answers`)
// one that never answers, so that the offer bounces.
struct Receiver {
  bool answers = true;
  int offers = 0;
  std::string data;
  int32_t type = -1;
  FlexAnchor buffer;
  ~Receiver() { flex_free(&buffer).ignore(); }
  void reset(bool answer) {
    answers = answer;
    offers = 0;
    data.clear();
    type = -1;
  }
  static Err finish(void* caller, const char*, int32_t type, int, FlexAnchor* b, uint32_t length, Err so_far) {
    auto* r = static_cast<Receiver*>(caller);
    r->type = type;
    if (!so_far) r->data.assign(b->bytes() ? b->bytes() : "", length);
    return Err();
  }
  static Err handler(WimpEvent* e, void* handle, int* claimed) {
    auto* r = static_cast<Receiver*>(handle);
    const int32_t reason = e->word[0];
    if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) || e->word[5] != xfer::kDataSave)
      return Err();
    ++r->offers;
    if (!r->answers) return Err();
    *claimed = 1;
    return xfer_reply(e, nullptr, finish, nullptr, &r->buffer, r);
  }
};

class DragSave : public Portals {
 protected:
  void SetUp() override {
    Portals::SetUp();
    uint8_t* stored = template_find_block("Header");
    ASSERT_NE(stored, nullptr);
    block_.resize(wimp::window_size(wimp::icon_count(stored)));
    ASSERT_TRUE(template_copy(block_.data(), block_.size(), stored).ok());
    ASSERT_TRUE(wimp_create_window(block_.data(), &target_).ok());
    ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, Receiver::handler, &receiver_).ok());
    entity_save_calls().clear();
  }
  void TearDown() override {
    entity_transfer_free();
    wind_deregister_event_handler(target_, Receiver::handler, &receiver_).ignore();
    layout_focus().selected_frame = layout_focus().drag_frame = nullptr;
    layout_focus().selection_owner = nullptr;
    Portals::TearDown();
  }
  // Routes the queued events until none is left.
  void pump() {
    for (int i = 0; i < 200; ++i) {
      WimpEvent e;
      if (!wimp_take_event(&e)) return;
      int claimed = 0;
      Err err = wind_process_event(&e, &claimed);
      EXPECT_FALSE(err.is_error()) << err.text();
    }
    ADD_FAILURE() << "the events never ran out";
  }
  Err save(uint32_t flags, int32_t type) {
    Err e = entity_savetext(flags, type, 0, target_, -1, 0, 0, 1);
    pump();
    return e;
  }
  // "Smith" with its first three letters selected.
  LayoutFrame* selected_name() {
    LayoutFrame* f = frame_of("Name")->frame;
    EXPECT_EQ(f->text, "Smith");
    f->selection[0] = 0;
    f->selection[2] = 3;
    layout_focus().selected_frame = f;
    return f;
  }
  // The label "Id" selected in the designer's view of the form.
  LayoutObject* selected_label() {
    EXPECT_TRUE(dbwin_switch_show(w_, 0).ok());
    WindowRecord* chain = w_->view->first_chain;
    EXPECT_TRUE(layout_clear_selection(chain).ok());
    for (LayoutObject* o = chain->objects; o; o = o->next)
      if (!o->field && o->frame && o->frame->text == "Id") {
        o->flags |= kObjSelected;
        layout_focus().selection_owner = chain;
        return o;
      }
    ADD_FAILURE() << "no label";
    return nullptr;
  }
  bool in_chain(const LayoutObject* wanted) {
    for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
      if (o == wanted) return true;
    return false;
  }

  std::vector<uint8_t> block_;
  WindowHandle target_ = 0;
  Receiver receiver_;
};

// Cases: copied or moved, taken or not; the text leaves its frame only
// when a move was taken.
TEST_F(DragSave, MovedTextLeavesItsFrameOnlyOnceTheReceiverHasIt) {
  const struct {
    bool move, answers;
    const char* left;
  } cases[] = {
      {true, false, "Smith"},  // not taken: the source stays
      {false, true, "Smith"},  // a copy
      {true, true, "th"},      // a move that was taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.move ? "move" : "copy") + (c.answers ? " taken" : " refused"));
    LayoutFrame* f = selected_name();
    receiver_.reset(c.answers);
    Err e = save(kEntitySelection | (c.move ? kEntityMove : 0), 0xFFF);
    EXPECT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(receiver_.offers, 1);
    EXPECT_EQ(receiver_.data, c.answers ? "Smi" : "");
    EXPECT_EQ(f->text, c.left);
    // What is left is the field's value in the record being edited, not a
    // typed value that showing the record again would lose.
    EXPECT_FALSE(frame_of("Name")->flags & kObjChanged);
    if (c.move && c.answers) { EXPECT_TRUE(w_->view->editing) << "the record takes the field's new value"; }
    EXPECT_FALSE(entity_saving()) << "the transfer is freed";
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(DragSave, MovedFramesLeaveTheirWindowOnlyOnceTheReceiverHasThem) {
  LayoutObject* label = selected_label();
  ASSERT_NE(label, nullptr);
  receiver_.answers = false;
  Err e = save(kEntitySelection | kEntityMove, kLayoutDataKind);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(receiver_.offers, 1);
  EXPECT_TRUE(in_chain(label)) << "a save not taken leaves the frame";
  EXPECT_TRUE(label->flags & kObjSelected);
  EXPECT_FALSE(entity_saving());

  receiver_.reset(true);
  e = save(kEntitySelection | kEntityMove, kLayoutDataKind);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(receiver_.type, kLayoutDataKind);
  ASSERT_FALSE(receiver_.data.empty());
  EXPECT_TRUE(layout_data_check(reinterpret_cast<const uint8_t*>(receiver_.data.data()), receiver_.data.size()).ok());
  EXPECT_NE(receiver_.data.find("Id"), std::string::npos) << "the label's text travels";
  EXPECT_FALSE(in_chain(label)) << "moved out once taken";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(DragSave, LayoutDataGoesOnlyInAnswerAndANoSelectionIsAnError) {
  ASSERT_NE(selected_label(), nullptr);
  // Without a reference (nobody claimed the drag) layout data is not sent.
  ASSERT_TRUE(entity_savetext(kEntitySelection, kLayoutDataKind, 0, target_, -1, 0, 0, 0).ok());
  pump();
  EXPECT_EQ(receiver_.offers, 0);
  layout_focus().selection_owner = nullptr;
  Err e = save(kEntitySelection, 0xFFF);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("No selection"), std::string::npos) << e.text();
  EXPECT_EQ(receiver_.offers, 0);
  EXPECT_FALSE(entity_saving());
}

}  // namespace QB_FILE_NS
