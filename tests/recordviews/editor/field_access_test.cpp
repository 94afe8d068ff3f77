// The record views' answers to the field focus rules: write access to a
// field, and the partner an object outside record mode gets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/frames/field_focus.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_access.h"

namespace QB_FILE_NS {

class FieldAccess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dbwin_chain_new(&chain_, nullptr, nullptr, nullptr).ok()); }
  void TearDown() override {
    dbwin_delete_chain(chain_, Err()).ignore();
    field_set_name(&field_, nullptr).ignore();
  }
  LayoutObject* add(const int32_t box[4], FieldDesc* field) {
    LayoutObject* o = nullptr;
    // A field's frame (live) joins the input order; a plain label does not.
    const uint32_t live = field ? uint32_t(kObjLive) : 0;
    EXPECT_TRUE(dbwin_add_object(chain_, 0, nullptr, box, 0, &o, live, kObjHidden | kObjLive).ok());
    o->field = field;
    return o;
  }
  WindowRecord* chain_ = nullptr;
  FieldDesc field_;
};

TEST_F(FieldAccess, WriteAccessFollowsTheFieldsRightsBits) {
  field_.type = field_.result_type = kTypeText;
  ASSERT_TRUE(field_set_name(&field_, "Item").ok());
  const int32_t box[4] = {100000, -30000, 200000, -10000};
  LayoutObject* o = add(box, &field_);
  LayoutObject* label = add(box, nullptr);
  chain_->flags = 0x4;  // entry
  struct Case {
    uint32_t flags;
    bool may_write;
  } cases[] = {{0x3000000, true}, {0x1000000, false}, {0x2000000, true}, {0, false}};
  for (const Case& c : cases) {
    field_.flags = c.flags;
    EXPECT_EQ(view_field_write_access(o), c.may_write) << std::hex << c.flags;
    // The installed rule decides layout_field_is_enabled's last step.
    EXPECT_EQ(layout_field_is_enabled(o, true), c.may_write) << std::hex << c.flags;
    EXPECT_TRUE(layout_field_is_enabled(o, false));
  }
  EXPECT_TRUE(view_field_write_access(label));
  EXPECT_TRUE(view_field_write_access(nullptr));
}

TEST_F(FieldAccess, AnObjectWithoutPartnerGetsAnEmptyCaptionBesideIt) {
  // A design window (entry off): the focus goes to the partner; the
  // object has none yet.
  const int32_t box[4] = {200000, -40000, 300000, -20000};
  field_.type = field_.result_type = kTypeText;
  ASSERT_TRUE(field_set_name(&field_, "Item").ok());
  LayoutObject* o = add(box, &field_);
  chain_->flags = 0;
  LayoutFrame* to = nullptr;
  bool moved = false;
  ASSERT_NE(field_focus_calls().add_partner, nullptr);
  ASSERT_EQ(layout_order_first(chain_, false, false), o);
  ASSERT_TRUE(layout_field_move(chain_, nullptr, 0, kFocusKeyTab, false, &to, &moved).ok());
  ASSERT_NE(o->partner, nullptr);
  EXPECT_EQ(o->partner->partner, o);
  EXPECT_EQ(to, o->partner->frame);
  EXPECT_TRUE(moved);
  EXPECT_EQ(o->partner->frame->text, "");
  EXPECT_EQ(o->partner->frame->style.align, 2);
  // Left of the object, in its row.
  EXPECT_LE(o->partner->box[2], box[0]);
  EXPECT_LT(o->partner->box[1], box[3]);
  EXPECT_GT(o->partner->box[3], box[1]);
  // A second step finds the partner there and makes no other.
  LayoutObject* first = o->partner;
  ASSERT_TRUE(layout_field_move(chain_, nullptr, 0, kFocusKeyTab, false, &to, &moved).ok());
  EXPECT_EQ(o->partner, first);
}

}  // namespace QB_FILE_NS
