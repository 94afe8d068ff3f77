/*
 * Exercises the object model on small hand-built trees: walks through sections and portals, hit
 * testing, bounding boxes, frames, null arguments and ids. A walk goes down from a portal object
 * into its child records and climbs back through their parent, so the expected orders follow from
 * how the fixture nests. Trees free their records when they go out of scope, while focus and live
 * ids are global and outlast a test unless it clears them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_tree.h"
#include "layouts/model/layout_object.h"

namespace QB_FILE_NS {

// Steps with objlist_next until it gives null, so a walk that failed to climb out of a portal
// would show as missing names.
std::vector<std::string> drawing(const WindowRecord* top) {
  std::vector<std::string> names;
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o)) names.push_back(name_of(o));
  return names;
}

std::vector<std::string> input(const WindowRecord* top) {
  std::vector<std::string> names;
  for (LayoutObject* o = objlist_first_b(top); o; o = objlist_next_b(o)) names.push_back(name_of(o));
  return names;
}

// Two sections.  The first: A, an empty portal P, B.  The second: C, whose
// portal holds D (a portal two deep, holding F) and E.
struct TwoSections {
  // Owns the top chain and, through the portals, the child records, so the raw pointers below are
  // good only while this struct lives.
  LayoutTree tree;
  WindowRecord* top;
  WindowRecord* second;
  WindowRecord* child;
  WindowRecord* grandchild;
  LayoutObject *a, *p, *b, *c, *d, *e, *f;
  TwoSections() {
    top = tree.chain(2);
    second = top->next;
    // add and portal append to the record's lists, so the order of these calls is the order the
    // walks are expected to give.
    a = tree.add(top, "A", {0, 0, 100, 100});
    tree.portal(top, "P", 1, &p);
    b = tree.add(top, "B", {0, 0, 100, 100});
    child = tree.portal(second, "C", 1, &c);
    grandchild = tree.portal(child, "D", 1, &d);
    e = tree.add(child, "E", {0, 0, 100, 100});
    f = tree.add(grandchild, "F", {0, 0, 100, 100});
  }
};

TEST(LayoutWalks, DepthFirstOverSectionsAndPortals) {
  TwoSections t;
  // The empty portal is passed over; the deepest child climbs back to E and
  // the walk ends at the top.
  const std::vector<std::string> want = {"A", "P", "B", "C", "D", "F", "E"};
  EXPECT_EQ(drawing(t.top), want);
  EXPECT_EQ(input(t.top), want);
  // F is the last object of its record, so the step climbs to D, whose portal holds it, and takes
  // D's successor. From E the climb reaches C, which has no successor in the last section.
  EXPECT_EQ(name_of(objlist_next(t.f)), "E");
  EXPECT_EQ(objlist_next(t.e), nullptr);
}

TEST(LayoutWalks, SkippingSelectedPortals) {
  TwoSections t;
  // A selected portal is still listed itself, but its contents are not entered: D, F and E drop
  // out, and the walk ends because nothing follows C.
  t.c->flags |= kObjSelected;
  std::vector<std::string> names;
  for (LayoutObject* o = objlist_first(t.top); o; o = objlist_next_skip_selected(o)) names.push_back(name_of(o));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "P", "B", "C"}));
}

TEST(LayoutWalks, WindowsOfTheTreeInDepthFirstOrder) {
  TwoSections t;
  std::vector<WindowRecord*> records;
  for (WindowRecord* r = t.top; r; r = dbwin_next_subview_window(r)) records.push_back(r);
  // The object walks show nothing for P's child, but here the empty record counts, between the two
  // top sections.
  WindowRecord* empty_child = object_subview_window(t.p);
  EXPECT_EQ(records, (std::vector<WindowRecord*>{t.top, empty_child, t.second, t.child, t.grandchild}));
}

TEST(LayoutWalks, InputOrderSteps) {
  TwoSections t;
  // Backwards from the first object gives 0 (no wrap); a null target gives
  // the last object.
  EXPECT_EQ(layout_order_prev(t.top, t.a, false), nullptr);
  EXPECT_EQ(layout_order_prev(t.top, nullptr, false), t.e);
  // Stepping back from E meets D and goes down to the last object inside its portal, F.
  EXPECT_EQ(layout_order_prev(t.top, t.e, false), t.f);
  // The last argument reverses the step, so next from B gives P.
  EXPECT_EQ(layout_order_next(t.b, false, true), t.p);
  // With the second argument true the walk stays in the given record: it starts at D, or at E when
  // reversed, and the step from D goes to E without entering the portal for F.
  EXPECT_EQ(layout_order_first(t.child, true, false), t.d);
  EXPECT_EQ(layout_order_first(t.child, true, true), t.e);
  EXPECT_EQ(layout_order_next(t.d, true, false), t.e);
  // From anywhere in the tree the global walk starts at the top.
  EXPECT_EQ(layout_order_first(t.grandchild, false, false), t.a);
}

TEST(LayoutTree, RootsAndAncestors) {
  TwoSections t;
  // view_root stops at the section that holds the outermost portal, here the second;
  // layout_object_record goes on to the head of the chain.
  EXPECT_EQ(view_root(t.grandchild), t.second);
  EXPECT_EQ(layout_object_record(t.grandchild), t.top);
  // The second argument is the possible ancestor, and a record counts as its own.
  EXPECT_TRUE(view_is_ancestor(t.grandchild, t.child));
  EXPECT_TRUE(view_is_ancestor(t.child, t.child));
  EXPECT_FALSE(view_is_ancestor(t.child, t.grandchild));
  EXPECT_EQ(layout_object_record(nullptr), nullptr);
}

TEST(LayoutHit, TheTopmostSelectedObjectWins) {
  LayoutTree tree;
  WindowRecord* r = tree.chain(1);
  LayoutObject* below = tree.add(r, "below", {0, 0, 1000, 1000}, kObjSelected);
  LayoutObject* above = tree.add(r, "above", {500, 500, 1500, 1500});
  // Both objects cover the point and "above" was added later, but a first pass looks at selected
  // objects only. With nothing selected, the later object wins.
  EXPECT_EQ(layout_hit_object(r, 700, 700, 0, 0), below);
  below->flags = 0;
  EXPECT_EQ(layout_hit_object(r, 700, 700, 0, 0), above);
  EXPECT_EQ(layout_hit_object(r, 100, 100, 0, 0), below);
  // Edges: x1 and y1 lie outside.
  EXPECT_EQ(layout_hit_object(r, 1500, 700, 0, 0), nullptr);
  // The mask filters the second pass.
  above->flags = kObjHidden;
  EXPECT_EQ(layout_hit_object(r, 700, 700, 0, kObjHidden), below);
}

TEST(LayoutHit, SectionsAreTriedAtTheirOrigin) {
  LayoutTree tree;
  WindowRecord* r = tree.chain(2);
  // The second record stands 5000 below the first: its object at 0..1000
  // is at -5000..-4000 in the first record's units.
  r->next->origin[1] = -5000;
  LayoutObject* lower = tree.add(r->next, "lower", {0, 0, 1000, 1000});
  // The origin is taken off the point: -4990 + 5000 = 10, inside 0..1000. The next check, at 5010,
  // would hit if the origin were added instead.
  EXPECT_EQ(layout_hit_object(r, 10, -4990, 0, 0), lower);
  EXPECT_EQ(layout_hit_object(r, 10, 5010, 0, 0), nullptr);
  EXPECT_EQ(layout_hit_object(r, 10, 10, 0, 0), nullptr);
}

TEST(LayoutFrames, AtLeastOneLineAndTheTextBoxInside) {
  LayoutFrame* f = nullptr;
  const int32_t box[4] = {0, 0, 50000, 4000};  // less than one line high inside
  ASSERT_TRUE(frame_new(&f, nullptr, nullptr, box, 0xFFF, "x", 1).ok());
  EXPECT_EQ(f->line_count, 1);
  // The margin is 1600 on each side, so a box 4000 high leaves 800 inside. That is less than a
  // line, yet the count stays at 1.
  EXPECT_EQ(f->inner[0], 1600);
  EXPECT_EQ(f->inner[3], 2400);
  EXPECT_EQ(f->text, "x");
  // 3200 is the two margins, leaving exactly ten line spacings.
  const int32_t tall[4] = {0, 0, 50000, 3200 + 10 * f->style.line_spacing};
  frame_set_box(f, tall);
  EXPECT_EQ(f->line_count, 10);
  // No object or tree holds this frame, so the test must free it.
  EXPECT_TRUE(frame_free(f, Err()).ok());
}

TEST(LayoutFrames, FreeingAFrameClearsTheGlobalsThatNameIt) {
  LayoutTree tree;
  WindowRecord* r = tree.chain(1);
  LayoutObject* o = tree.add(r, "x", {0, 0, 10, 10});
  layout_focus().caret_frame = o->frame;
  layout_focus().caret_window = r;
  layout_focus().drag_frame = o->frame;
  LayoutFrame* frame = o->frame;
  // The object must let go of the frame before it is freed, or it would still point at it when the
  // tree deletes the chain.
  o->frame = nullptr;
  EXPECT_TRUE(frame_free(frame, Err()).ok());
  EXPECT_FALSE(layout_focus_mentions(frame));
  EXPECT_EQ(layout_focus().caret_window, nullptr);
}

TEST(LayoutObjects, AccessorsOfNothing) {
  int32_t box[4] = {1, 2, 3, 4};
  layout_object_box(box, nullptr);
  // The old contents are overwritten with zeros, not left as they were.
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(layout_object_is_live(nullptr));
  EXPECT_EQ(layout_object_limit(nullptr, 9), 0);
}

TEST(LayoutObjects, BoundingBoxOfChosenObjectsAndOfPortals) {
  TwoSections t;
  t.second->origin[1] = -10000;
  t.a->flags = kObjSelected;
  // Only box changes; extent keeps the 0..100 that add gave it, so the 30 and 40 expected below
  // show that box is what gets measured.
  for (int i = 0; i < 4; ++i) t.a->box[i] = (int32_t[]){10, 20, 30, 40}[i];
  t.f->flags = kObjSelected;
  for (int i = 0; i < 4; ++i) t.f->box[i] = (int32_t[]){-50, 5, 5, 60}[i];
  int32_t bbox[4];
  // F's low y is 5 - 10000 = -9995 and its high y 60 - 10000 = -9940, so the top edge, 40, comes
  // from A. Unselected B would have pushed it to 100.
  layout_frames_bbox(t.top, kObjSelected, kObjSelected, bbox);
  // F counts inside the portals of C (second section: 10000 lower).
  EXPECT_EQ(std::vector<int32_t>(bbox, bbox + 4), (std::vector<int32_t>{-50, -9995, 30, 40}));
  t.a->flags = t.f->flags = 0;
  layout_frames_bbox(t.top, kObjSelected, kObjSelected, bbox);
  EXPECT_TRUE(layout_box_empty(bbox));
}

TEST(LayoutIds, StoredIdsAreKeptUnlessLive) {
  const uint32_t a = layout_id_claim(0x7000001);
  EXPECT_EQ(a, 0x7000001u);
  // The id is already live, so the second claim gets a different, non-zero one.
  const uint32_t b = layout_id_claim(0x7000001);
  EXPECT_NE(b, a);
  EXPECT_NE(b, 0u);
  layout_id_release(a);
  EXPECT_FALSE(layout_id_live(a));
  EXPECT_EQ(layout_id_claim(a), a);
  // The id was claimed again after its first release, so it needs a second one to leave no live
  // ids behind.
  layout_id_release(a);
  layout_id_release(b);
}

}  // namespace
