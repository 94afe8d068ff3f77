// A view released lets its frames forget the fields they show, those of
// frames inside portals too: the field list goes with the view's reading,
// and a frame that kept a field would read it freed when shown again.
#include <gtest/gtest.h>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_release.h"
#include "chain_support.h"

namespace QB_FILE_NS {

TEST(ViewRelease, FramesInsidePortalsForgetTheirFieldsToo) {
  FieldList fields({{"Name", kTypeText}, {"Town", kTypeText}, {"Size", kTypeText}});
  ChainHolder h;
  LayoutObject* portal = add_text(h.chain, "p", {0, -3000, 4000, -1000});
  ASSERT_TRUE(dbwin_give_portal_subview(portal).ok());
  WindowRecord* child = object_subview_window(portal);
  ASSERT_NE(child, nullptr);
  LayoutObject* inside = add_text(child, "b", {0, -500, 1000, 0});
  LayoutObject* after = add_text(h.chain, "a", {0, -5000, 1000, -4000});
  LayoutObject* own = add_text(h.chain, "o", {0, -7000, 1000, -6000});
  inside->field = fields.field("Town");
  after->field = fields.field("Name");
  own->field = fields.field("Size");
  own->flags |= kObjOwnField;

  DocumentViewData v;
  v.first_chain = h.chain;
  ASSERT_TRUE(view_release_contents(&v).ok());
  EXPECT_EQ(inside->field, nullptr) << "a frame inside a portal";
  EXPECT_EQ(after->field, nullptr) << "a frame after the portal";
  EXPECT_EQ(own->field, fields.field("Size")) << "a frame that owns its field keeps it";
  v.first_chain = nullptr;
}

}  // namespace QB_FILE_NS
