/*
 * Pins two mask constants, then checks that field_edit_add_for appends an item name to an
 * expression only when a name is given and the result, with its NUL, fits kEditTextCapacity.
 */
#include <gtest/gtest.h>

#include <string>

#include "fields/field_edit.h"

namespace QB_FILE_NS {

TEST(FieldEdit, MaskValues) {
  EXPECT_EQ(kEditAggregateParts, 62u);
  EXPECT_EQ(kEditSummary, 75u);
}

TEST(FieldEdit, ForNamesTheItemWhenItFits) {
  // The longest expression that still takes " For 'Orders'" with its NUL.
  const size_t room = kEditTextCapacity - 1 - std::string(" For 'Orders'").size();
  struct Case {
    std::string expression;
    const char* item;
    bool added;
    std::string result;
  } cases[] = {
      {"Sum('Amount')", "Orders", true, "Sum('Amount') For 'Orders'"},
      {"Count('Orders.*')", "Order lines", true, "Count('Orders.*') For 'Order lines'"},
      {"Sum('Amount')", "", false, "Sum('Amount')"},
      {"Sum('Amount')", nullptr, false, "Sum('Amount')"},
      {std::string(room, 'x'), "Orders", true, std::string(room, 'x') + " For 'Orders'"},
      {std::string(room + 1, 'x'), "Orders", false, std::string(room + 1, 'x')},
  };
  for (Case& c : cases) {
    // A copy is edited, so c.expression keeps the input length for the failure message. When
    // nothing is added the text must come back unchanged, not cut.
    std::string text = c.expression;
    EXPECT_EQ(field_edit_add_for(&text, c.item), c.added) << c.expression.size();
    EXPECT_EQ(text, c.result);
    EXPECT_LT(text.size(), kEditTextCapacity);
  }
}

}  // namespace
