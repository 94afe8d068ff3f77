// Moving the selected frames to a place in the tab order: the place counts
// the unselected text frames (pictures and portals do not count, the rows
// of portals do); the selection keeps its order, goes to the end past the
// last, and every frame stays in the tab order of its own window.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../layouts/layout_tree.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/tab_order.h"

namespace QB_FILE_NS {

// Objects from words: "b*" is selected, "#p" a picture frame.
void add_words(LayoutTree& tree, WindowRecord* r, const std::string& words) {
  std::istringstream in(words);
  for (std::string w; in >> w;) {
    const bool selected = w.back() == '*';
    if (selected) w.pop_back();
    const bool picture = w.front() == '#';
    if (picture) w.erase(0, 1);
    LayoutObject* o = tree.add(r, w, {0, 0, 1000, 1000}, selected ? uint32_t(kObjSelected) : 0u);
    if (picture) o->frame->style.kind = kKindPicture;
  }
}

// A chain "a P(rows) after", the portal selected or not; gives the rows.
WindowRecord* portal_layout(LayoutTree& tree, WindowRecord* chain, bool selected, const char* rows_words,
                            const char* after) {
  add_words(tree, chain, "a");
  LayoutObject* portal = nullptr;
  WindowRecord* rows = tree.portal(chain, "P", 1, &portal);
  portal->frame->style.kind = kKindPortal;
  if (selected) portal->flags |= kObjSelected;
  add_words(tree, rows, rows_words);
  add_words(tree, chain, after);
  return rows;
}

// The whole tab order, and one window's own.
std::string whole_order(WindowRecord* chain) {
  std::string out;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o)) out += (out.empty() ? "" : " ") + name_of(o);
  return out;
}
std::string own_order(const WindowRecord* r) {
  std::string out;
  for (LayoutObject* o = r->input_objects; o; o = o->next_input) out += (out.empty() ? "" : " ") + name_of(o);
  return out;
}

TEST(TabOrder, TheSelectionGoesAfterTheFirstNUnselectedTextFrames) {
  struct Case {
    const char* objects;
    int32_t place;
    const char* after;
  };
  const Case cases[] = {
      {"a b* c d* e f*", 0, "b d f a c e"},
      {"a b* c d* e f*", 1, "a b d f c e"},
      {"a b* c d* e f*", 2, "a c b d f e"},
      {"a b* c d* e f*", 3, "a c e b d f"},
      {"a b* c d* e f*", 99, "a c e b d f"},
      {"a b* c d* e f*", -7, "b d f a c e"},
      {"a b* c d* e f*", INT32_MAX, "a c e b d f"},
      {"a b* c d* e f*", INT32_MIN, "b d f a c e"},
      // Pictures do not count: the selection goes in front of the next text
      // frame, after any picture before it.
      {"a #p b* c", 1, "a p b c"},
      {"#p #q a* b", 0, "p q a b"},
      {"#p #q b a*", 0, "p q a b"},
      // Nothing selected, or everything: the order stays.
      {"a b c", 1, "a b c"},
      {"a* b* c*", 1, "a b c"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    LayoutTree tree;
    WindowRecord* chain = tree.chain(1);
    add_words(tree, chain, c.objects);
    tab_order_move_selected(chain, c.place);
    EXPECT_EQ(whole_order(chain), c.after) << c.objects << " to " << c.place;
    // The drawing order is not the tab order's business.
    std::string drawn;
    for (LayoutObject* o = chain->objects; o; o = o->next) drawn += (drawn.empty() ? "" : " ") + name_of(o);
    std::string asked = c.objects;
    std::erase(asked, '*');
    std::erase(asked, '#');
    EXPECT_EQ(drawn, asked);
  }
}

// A portal's rows count at the portal's place; the portal itself does not.
// The top window's selected b and the row layout's selected y each move in
// their own window, to the first of that window's frames at or after the
// place in the whole order.
TEST(TabOrder, PortalRowsCountAndEveryFrameStaysInItsWindow) {
  struct Case {
    int32_t place;
    const char* whole;
    const char* top;
    const char* rows;
  };
  const Case cases[] = {
      {0, "b a P y x z c", "b a P c", "y x z"},
      {1, "a P y x z b c", "a P b c", "y x z"},
      {2, "a P x y z b c", "a P b c", "x y z"},
      {3, "a P x z y b c", "a P b c", "x z y"},
      {4, "a P x z y c b", "a P c b", "x z y"},
  };
  for (const Case& c : cases) {
    LayoutTree tree;
    WindowRecord* chain = tree.chain(1);
    WindowRecord* rows = portal_layout(tree, chain, false, "x y* z", "b* c");
    ASSERT_EQ(whole_order(chain), "a P x y z b c");
    tab_order_move_selected(chain, c.place);
    EXPECT_EQ(whole_order(chain), c.whole) << c.place;
    EXPECT_EQ(own_order(chain), c.top) << c.place;
    EXPECT_EQ(own_order(rows), c.rows) << c.place;
    for (LayoutObject* o = rows->input_objects; o; o = o->next_input) EXPECT_EQ(o->owner, rows);
  }
}

// A selected portal takes its rows along; the sections of a chain keep
// their own orders.
TEST(TabOrder, ASelectedPortalMovesWithItsRowsAndSectionsKeepTheirFrames) {
  {
    LayoutTree tree;
    WindowRecord* chain = tree.chain(1);
    portal_layout(tree, chain, true, "x y", "b");
    tab_order_move_selected(chain, 0);
    EXPECT_EQ(whole_order(chain), "P x y a b");
    // The portal's rows count even while it is selected: x, y, a come first.
    tab_order_move_selected(chain, 3);
    EXPECT_EQ(whole_order(chain), "a P x y b");
    tab_order_move_selected(chain, 4);
    EXPECT_EQ(whole_order(chain), "a b P x y");
  }
  {
    LayoutTree tree;
    WindowRecord* chain = tree.chain(2);
    add_words(tree, chain, "a b*");
    add_words(tree, chain->next, "c d*");
    tab_order_move_selected(chain, 0);
    EXPECT_EQ(own_order(chain), "b a");
    EXPECT_EQ(own_order(chain->next), "d c");
    tab_order_move_selected(chain, 1);
    EXPECT_EQ(own_order(chain), "a b");
    EXPECT_EQ(own_order(chain->next), "d c");
  }
}

}  // namespace QB_FILE_NS
