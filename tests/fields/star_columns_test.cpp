/*
 * Checks that fieldlist_star_in_place moves the fields made from a "*" column to where the star
 * stood and drops the star. The caller must first append the expansion at the end of the list,
 * then pass the star and the first new field. Each result is read back as the field names joined
 * by spaces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/star_columns.h"

namespace QB_FILE_NS {

struct List {
  TableDesc* t = nullptr;
  List() { EXPECT_FALSE(fieldlist_new(&t)); }
  ~List() { EXPECT_FALSE(fieldlist_free(t, Err())); }
  FieldDesc* add(const char* name) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    EXPECT_FALSE(field_set_name(f, name));
    return f;
  }
  std::string names() const {
    std::string out;
    for (FieldDesc* f = t->fields; f; f = f->next) out += std::string(out.empty() ? "" : " ") + field_name(f);
    return out;
  }
};

// Columns "before" + "*" + "after", then the star's expansion appended.
TEST(StarColumns, ExpansionTakesTheStarsPlace) {
  struct Case {
    std::vector<const char*> before, after, expansion;
    std::string result;
  } cases[] = {
      {{"A"}, {"B"}, {"X", "Y", "Z"}, "A X Y Z B"},
      {{}, {"B", "C"}, {"X", "Y", "Z"}, "X Y Z B C"},
      {{"A", "B"}, {}, {"X", "Y", "Z"}, "A B X Y Z"},  // already in place
      {{"A"}, {"B"}, {}, "A B"},                      // a table without fields
      {{}, {}, {"X"}, "X"},
  };
  for (const Case& c : cases) {
    List list;
    for (const char* n : c.before) list.add(n);
    FieldDesc* star = list.add("*");
    for (const char* n : c.after) list.add(n);
    FieldDesc* first_new = nullptr;
    for (const char* n : c.expansion) {
      FieldDesc* f = list.add(n);
      if (!first_new) first_new = f;
    }
    // first_new is null for an empty expansion; the call then only removes the star. In the first
    // case A * B X Y Z becomes A X Y Z B.
    EXPECT_TRUE(fieldlist_star_in_place(star, first_new));
    EXPECT_EQ(list.names(), c.result);
  }
}

TEST(StarColumns, AFieldBeforeTheStarIsRefused) {
  List list;
  FieldDesc* a = list.add("A");
  FieldDesc* star = list.add("*");
  list.add("X");
  // The second argument must come after the star; A precedes it, so the list stays as it was.
  EXPECT_FALSE(fieldlist_star_in_place(star, a));
  EXPECT_EQ(list.names(), "A * X");
}

}  // namespace
