// Value choices and sort labels: ticks, choosing with and without several
// values, and the labels of sort keys.
#include <gtest/gtest.h>

#include "fields/field_type.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/values/value_choices.h"

namespace QB_FILE_NS {

TEST(ValueChoices, ItemsAreTickedAsWholeElementsIgnoringCase) {
  EXPECT_EQ(value_menu_ticks("Red,Green,Blue", "red"), (std::vector<bool>{true, false, false}));
  // Held values may come in another order than the list, and the comma with CR LF after it still
  // leaves RED a match for Red.
  EXPECT_EQ(value_menu_ticks("Red,Green,Blue", "Blue,\r\nRED"), (std::vector<bool>{true, false, true}));
  // Red is only the start of Reddish, so a plain substring search would tick it wrongly.
  EXPECT_EQ(value_menu_ticks("Red,Green", "Reddish"), (std::vector<bool>{false, false}));
  // Spaces after a comma stay part of the item.
  EXPECT_EQ(value_list_items(" a, b"), (std::vector<std::string>{" a", " b"}));
}

TEST(ValueChoices, ChoosingByTheFieldsFlags) {
  struct Case {
    const char* text;
    const char* chosen;
    uint32_t flags;
    const char* after;
  };
  // With kFieldSeveralValues a held value is taken out with one separator and a new one goes on
  // the end. With kFieldChoiceKeeps a new value is also appended, but one already held becomes the
  // whole text: Red,Blue with Blue chosen gives Blue, not Red.
  const Case cases[] = {
      {"Red,Blue", "Red", kFieldSeveralValues, "Blue"},
      {"Blue", "Green", kFieldSeveralValues, "Blue,Green"},
      {"", "Green", kFieldSeveralValues, "Green"},
      {"Red", "Blue", 0, "Blue"},       // replaces
      {"Red", "red", 0, ""},            // choosing the value empties it
      {"Red,Blue", "Blue", kFieldChoiceKeeps, "Blue"},
      {"Red", "Blue", kFieldChoiceKeeps, "Red,Blue"},
      {"a\nb\nc", "b", kFieldSeveralValues, "a\nc"},
      {"a,b", "b", kFieldSeveralValues, "a"},  // the separator before goes
  };
  for (const Case& c : cases) EXPECT_EQ(value_choose(c.text, c.chosen, c.flags), c.after) << c.text << " " << c.chosen;
  // The sequence.
  std::string text = "Red,Blue";
  // Each result is the next input, so a comma left behind by the removal would show up in the
  // second step.
  text = value_choose(text, "Red", kFieldSeveralValues);
  EXPECT_EQ(text, "Blue");
  text = value_choose(text, "Green", kFieldSeveralValues);
  EXPECT_EQ(text, "Blue,Green");
}

TEST(SortLabels, PlaceSpaceAndDirection) {
  struct Case {
    int32_t place;
    FieldType type;
    bool descending;
    const char* text;
  };
  // Booleans take a single letter with no space, N ascending and Y descending; the other types
  // show their range reversed when descending.
  const Case cases[] = {{3, kTypeInteger, true, "3 9-1"}, {1, kTypeBoolean, false, "1N"},
                        {2, kTypeText, false, "2 A-Z"},   {2, kTypeText, true, "2 Z-A"},
                        {1, kTypeDate, false, "1 1-9"},   {4, kTypeInterval, true, "4 9-1"},
                        {1, kTypeBoolean, true, "1Y"}};
  for (const Case& c : cases) {
    char out[32];
    sort_key_text(c.place, c.type, true, c.descending, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
  // Starting from "x" proves that the call with its third argument false empties the buffer rather
  // than leaving it untouched.
  char out[8] = "x";
  sort_key_text(1, kTypeText, false, false, out, sizeof out);
  EXPECT_STREQ(out, "");
}

}  // namespace
