// Field focus and input rules: which objects take input, Tab and Return
// through a record (passing pictures, Booleans and Formula fields, code 4
// past the last field), partners outside record mode, accepted data types,
// display kinds and drops kept as references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_window_hooks.h"

namespace QB_FILE_NS {

std::vector<int> g_codes;

class FieldFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    g_codes.clear();
    LayoutWindowHooks hooks;
    hooks.change = [](WindowRecord*, uint32_t, int code) {
      g_codes.push_back(code);
      return Err();
    };
    layout_set_window_hooks(hooks);
    field_focus_calls() = FieldFocusCalls();
    record_.head = &record_;
    record_.flags = 0x4;  // record mode
  }
  void TearDown() override {
    for (LayoutObject* o : order_) layout_object_free(o, Err()).ignore();
    for (auto& f : fields_) field_set_name(f.get(), nullptr).ignore();
    record_.objects = record_.input_objects = nullptr;
    layout_set_window_hooks(LayoutWindowHooks());
    field_focus_calls() = FieldFocusCalls();
  }
  // An object in input order: a frame of the kind, bound to a field of the type (0: none).
  LayoutObject* add(uint32_t kind, FieldType type) {
    LayoutObject* o = nullptr;
    EXPECT_TRUE(layout_object_alloc(&o, &record_).ok());
    const int32_t box[4] = {0, 0, 40000, 10000};
    EXPECT_TRUE(frame_new(&o->frame, o, nullptr, box, 0xFFF, "", 0).ok());
    o->frame->style.kind = kind;
    if (type) {
      fields_.push_back(std::make_unique<FieldDesc>());
      fields_.back()->type = fields_.back()->result_type = type;
      EXPECT_TRUE(field_set_name(fields_.back().get(), "F").ok());
      fields_.back()->flags = 0x1000000;  // shown in entry windows
      o->field = fields_.back().get();
    }
    if (order_.empty()) record_.input_objects = record_.objects = o;
    else order_.back()->next_input = order_.back()->next = o;
    order_.push_back(o);
    return o;
  }
  LayoutFrame* tab(LayoutFrame* from, int32_t key = kFocusKeyTab, bool back = false, bool* moved_out = nullptr) {
    LayoutFrame* to = nullptr;
    bool moved = false;
    Err e = layout_field_move(&record_, from, 1, key, back, &to, &moved);
    EXPECT_TRUE(e.ok()) << e.text();
    if (moved_out) *moved_out = moved;
    return to;
  }

  WindowRecord record_;
  std::vector<LayoutObject*> order_;
  std::vector<std::unique_ptr<FieldDesc>> fields_;
};

TEST_F(FieldFocus, TabPassesPicturesBooleansAndFormulaFields) {
  LayoutObject* name = add(kKindText, kTypeText);
  add(kKindPicture, kTypeGraphic);
  add(kKindBoolean, kTypeBoolean);
  add(kKindText, kTypeFormula);
  LayoutObject* age = add(kKindText, kTypeInteger);
  EXPECT_EQ(tab(name->frame), age->frame);
  EXPECT_EQ(tab(age->frame, kFocusKeyTab, true), name->frame);
  EXPECT_EQ(tab(nullptr), name->frame);
  EXPECT_TRUE(g_codes.empty());
}

// A frame whose field the list shown lacks (a query that does not select
// it) keeps the field's id and name but no field: in record mode Tab
// passes it and it takes no input; a frame that names no field is as it
// was.
TEST_F(FieldFocus, TabPassesAndNothingIsTypedIntoAFieldTheListLacks) {
  LayoutObject* name = add(kKindText, kTypeText);
  LayoutObject* left_out = add(kKindText, 0);
  left_out->field_id = 7;
  left_out->field_name = "Price";
  LayoutObject* age = add(kKindText, kTypeInteger);
  EXPECT_TRUE(layout_object_names_unbound_field(left_out));
  EXPECT_FALSE(layout_object_names_unbound_field(name));
  EXPECT_EQ(tab(name->frame), age->frame);
  EXPECT_EQ(tab(age->frame, kFocusKeyTab, true), name->frame);
  EXPECT_FALSE(layout_field_is_enabled(left_out, true));
  left_out->field_id = 0;
  left_out->field_name.clear();
  EXPECT_FALSE(layout_object_names_unbound_field(left_out));
  EXPECT_TRUE(layout_field_is_enabled(left_out, true));
}

TEST_F(FieldFocus, ReturnOrTabPastTheLastFieldMovesTheWindowOnOtherKeysWrap) {
  LayoutObject* name = add(kKindText, kTypeText);
  LayoutObject* age = add(kKindText, kTypeInteger);
  bool moved = false;
  EXPECT_EQ(tab(age->frame, kFocusKeyTab, false, &moved), age->frame);
  EXPECT_TRUE(moved);
  EXPECT_EQ(g_codes, std::vector<int>{4});
  EXPECT_EQ(tab(age->frame, kFocusKeyReturn), age->frame);
  EXPECT_EQ(g_codes, (std::vector<int>{4, 4}));
  EXPECT_EQ(tab(age->frame, kFocusKeyDown), name->frame);
  // A window not taking entries wraps on Tab too.
  record_.flags = 0;
  EXPECT_EQ(tab(age->frame), name->frame);
  EXPECT_EQ(g_codes.size(), 2u);
}

TEST_F(FieldFocus, ALoneFieldDoesNotMoveAndAPortalTakesTheStepFirst) {
  LayoutObject* name = add(kKindText, kTypeText);
  bool moved = true;
  EXPECT_EQ(tab(name->frame, kFocusKeyDown, false, &moved), name->frame);
  EXPECT_FALSE(moved);
  // A portal: its sub-view steps when it can, else the walk goes on.
  LayoutObject* portal = add(kKindPortal, 0);
  SubView sub;
  portal->frame->subview = &sub;
  static bool takes = false;
  field_focus_calls().portal_step = [](LayoutObject*, bool, uint32_t) { return takes; };
  EXPECT_EQ(tab(name->frame, kFocusKeyDown, false, &moved), name->frame);
  takes = true;
  EXPECT_EQ(tab(name->frame, kFocusKeyDown, false, &moved), name->frame);
  EXPECT_TRUE(moved);
  portal->frame->subview = nullptr;
}

TEST_F(FieldFocus, OutsideRecordModeThePartnerTakesTheInputSelected) {
  record_.flags = 0x800000 | 0x4;  // a search window
  LayoutObject* a = add(kKindText, kTypeText);
  LayoutObject* b = add(kKindText, kTypeText);
  LayoutObject* entry_a = add(kKindText, 0);
  LayoutObject* entry_b = add(kKindText, 0);
  a->partner = entry_a;
  b->partner = entry_b;
  // Entry frames are after the objects in input order; the walk from a's
  // entry starts at a.
  entry_a->flags |= 0;
  static bool selected = false;
  field_focus_calls().set_caret = [](LayoutFrame*, bool select_all, uint32_t) {
    selected = select_all;
    return Err();
  };
  record_.flags = 0x800000;
  EXPECT_EQ(tab(entry_a->frame), entry_b->frame);
  EXPECT_TRUE(selected);
}

TEST_F(FieldFocus, WhichObjectsTakeInput) {
  LayoutObject* name = add(kKindText, kTypeText);
  LayoutObject* label = add(kKindText, 0);
  EXPECT_TRUE(layout_field_is_enabled(nullptr, true));
  EXPECT_TRUE(layout_field_is_enabled(name, true));
  EXPECT_TRUE(layout_field_is_enabled(label, true));
  field_focus_calls().write_access = [](const LayoutObject*) { return false; };
  EXPECT_FALSE(layout_field_is_enabled(name, true));
  EXPECT_TRUE(layout_field_is_enabled(name, false));
  name->flags |= 0x80000;  // an edited value
  EXPECT_TRUE(layout_field_is_enabled(name, true));
  name->flags = 0x40;
  EXPECT_FALSE(layout_field_is_enabled(name, false));
  name->flags = 0;
  record_.flags = 0;
  EXPECT_FALSE(layout_field_is_enabled(name, false));
  record_.flags = 0x10000004;  // read-only: neither keys nor drops
  EXPECT_FALSE(layout_field_is_enabled(name, false));
  EXPECT_FALSE(layout_field_is_enabled(label, false));
}

TEST_F(FieldFocus, AcceptedTypesAndReferences) {
  LayoutObject* text = add(kKindText, kTypeText);
  LayoutObject* picture = add(kKindPicture, kTypeGraphic);
  LayoutObject* label = add(kKindText, 0);
  LayoutObject* file = add(kKindFileIcon, kTypeFile);
  EXPECT_EQ(layout_accepted_types(text->frame, text, 0), std::vector<uint32_t>{0xFFF});
  EXPECT_EQ(layout_accepted_types(text->frame, text, kTypeReference), (std::vector<uint32_t>{kTypeReference, 0xFFF}));
  const auto pictures = layout_accepted_types(picture->frame, picture, 0);
  ASSERT_EQ(pictures.size(), 12u);
  EXPECT_EQ(pictures.front(), 0xD94u);
  EXPECT_EQ(pictures.back(), 0x1666D77u);
  const auto labels = layout_accepted_types(label->frame, label, 0);
  ASSERT_EQ(labels.size(), 13u);
  EXPECT_EQ(labels.front(), 0xFFFu);
  EXPECT_TRUE(layout_accepted_types(file->frame, file, 0).empty());
  // Ctrl-drop of a file: a reference on a Graphic field, the bytes on a Text field.
  EXPECT_TRUE(layout_drop_as_reference(picture, 0xFF9, true));
  EXPECT_FALSE(layout_drop_as_reference(text, 0xFF9, true));
  EXPECT_TRUE(layout_drop_as_reference(picture, 0x1000, false));
  EXPECT_TRUE(layout_drop_as_reference(picture, 0xAE7, false));
  EXPECT_FALSE(layout_drop_as_reference(picture, 0xFF9, false));
  EXPECT_FALSE(layout_drop_as_reference(text, 0x2000, false));
}

TEST_F(FieldFocus, DisplayKindsFollowTheValueOrFailWithTheirNames) {
  LayoutObject* text = add(kKindText, kTypeText);
  LayoutObject* formula = add(kKindText, kTypeFormula);
  LayoutObject* label = add(kKindText, 0);
  EXPECT_STREQ(layout_display_type_name(0), "text");
  EXPECT_STREQ(layout_display_type_name(4), "invisible");
  Err e = layout_check_display_type(text->frame, text, kValueDraw, 10, 1);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErDispType");
  EXPECT_EQ(text->frame->style.kind, kKindText);
  // An empty Formula value never fails; a label takes a picture.
  EXPECT_TRUE(layout_check_display_type(formula->frame, formula, kValueDraw, 0, 1).ok());
  EXPECT_EQ(formula->frame->style.kind, kKindText);
  EXPECT_TRUE(layout_check_display_type(formula->frame, formula, kValueDraw, 10, 1).ok());
  EXPECT_EQ(formula->frame->style.kind, kKindPicture);
  EXPECT_TRUE(layout_check_display_type(label->frame, nullptr, kValueDraw, 10, 1).ok());
  EXPECT_EQ(label->frame->style.kind, kKindPicture);
  // The record is marked edited once.
  EXPECT_EQ(g_codes, std::vector<int>{2});
  EXPECT_TRUE(record_.flags & 0x100);
  // A field not shown in entry windows shows as invisible there.
  text->field->flags = 0;
  EXPECT_TRUE(layout_check_display_type(text->frame, text, kValueText, 3, 1).ok());
  EXPECT_EQ(text->frame->style.kind, kKindInvisible);
}

}  // namespace
