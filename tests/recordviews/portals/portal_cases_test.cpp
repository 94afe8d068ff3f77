// Portal cases beside the rows' own tests: the settings dialogue as it
// opens on a portal of four rows (winshots/portal_settings_4_rows.png),
// the row being added abandoned with Escape (nothing stored), and a portal
// copied and pasted in the designer (a portal of its own on the same
// relation, showing the same rows; winshots/portal_pasted.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/clipboard/layout_data.h"
#include "layouts/designer/designer_select.h"
#include "platform/window_system.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portal_fixture.h"

namespace QB_FILE_NS {

using portal_fixture::PortalEdits;
using portal_fixture::Portals;

// Pixels darker than mid grey in a box of a picture (pixels).
int dark_pixels(const QImage& image, int x0, int y0, int x1, int y1) {
  int dark = 0;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++dark;
  return dark;
}

// The settings dialogue on the shop's portal of four rows: the rows field
// reads 4, the radios and ticks hold their whole labels, and the picture
// shows the texts where the icons stand.
TEST_F(Portals, TheSettingsDialogueOnFourRowsShowsThemWhole) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  ASSERT_FALSE(portaldlg_open(portal()));
  const WindowHandle d = WindowHandle(portaldlg_window());
  ASSERT_NE(d, 0);
  EXPECT_STREQ(wimp_get_icon_text(d, 11), "4");
  EXPECT_STREQ(wimp_get_icon_text(d, 19), "1");
  EXPECT_STREQ(wimp_get_icon_text(d, 4), "Orders of customers");
  WindowState st;
  ASSERT_TRUE(wimp_get_window_state(d, &st).ok());
  for (int32_t icon : {6, 7, 15, 16, 23, 24, 25}) {
    uint8_t block[wimp::kIconSize] = {};
    ASSERT_FALSE(wimp_get_icon_state(d, icon, block));
    const char* label = wimp_get_icon_text(d, icon);
    ASSERT_NE(label, nullptr) << icon;
    EXPECT_GE(wimp::word(block, 8) - wimp::word(block, 0), 2 * window_system_radio_width(label))
        << "icon " << icon << " \"" << label << "\"";
    EXPECT_LE(wimp::word(block, 8), st.visible[2] - st.visible[0] + st.scroll_x) << "inside the window: " << icon;
  }
  HostWindow* host = window_host(d);
  ASSERT_NE(host, nullptr);
  QApplication::processEvents();
  const std::string path = std::string(QB_WINSHOTS) + "/portal_settings_4_rows.png";
  ASSERT_TRUE(host->save_image(path.c_str()));
  const QImage image(path.c_str());
  ASSERT_FALSE(image.isNull());
  // The rows field (icon 11) shows its "4": some dark pixels inside its
  // box, the box's edges left out (a tolerance of 3 pixels).
  uint8_t rows[wimp::kIconSize] = {};
  ASSERT_FALSE(wimp_get_icon_state(d, 11, rows));
  const int left = (wimp::word(rows, 0) - st.scroll_x) / 2, right = (wimp::word(rows, 8) - st.scroll_x) / 2;
  const int top = (st.scroll_y - wimp::word(rows, 12)) / 2, bottom = (st.scroll_y - wimp::word(rows, 4)) / 2;
  EXPECT_GT(dark_pixels(image, left + 3, top + 3, right - 3, bottom - 3), 5) << left << "," << top;
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_FALSE(portaldlg_close());
}

// A new row begun and abandoned with Escape (the typed value first, then
// the new record) leaves the related records as they were, whichever
// frame was typed into.
TEST_F(PortalEdits, AbandoningTheRowBeingAddedStoresNothing) {
  const ToolRun before = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Orders");
  ASSERT_EQ(before.status, 0) << before.out;
  struct Case {
    const char* what;
    int tabs;  // frames passed before typing
    const char* text;
  };
  const Case cases[] = {{"the key half typed", 0, "20"}, {"a quantity without a key", 1, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(count(), 2);
    click(160000, -170000);
    SubView* sv = object_subview(portal());
    ASSERT_EQ(sv->adding, 1);
    for (int i = 0; i < c.tabs; ++i) ASSERT_FALSE(key(kKeyTab));
    type(c.text);
    ASSERT_FALSE(key(kKeyEscape));
    ASSERT_FALSE(key(kKeyEscape));
    EXPECT_EQ(sv->adding, 0) << "the new record is dropped";
    EXPECT_EQ(count(), 2);
    ASSERT_FALSE(texted_finish_edit());
  }
  // Another customer and back: still nothing new.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMovePrevious).ok());
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(records("Orders"), before.out);
}

// Copied and pasted in the designer, a portal becomes a second portal of
// its own: a sub-view and row layout apart from the first's, the same
// relation, rows and options; browsing, it shows the same related rows
// drawn the same way.
TEST_F(Portals, ACopiedAndPastedPortalIsAPortalOfItsOwn) {
  tall_ = true;
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  WindowRecord* chain = dbwin_shown_chain(w_);
  ASSERT_NE(chain, nullptr);
  LayoutObject* first = portal();
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(layout_clear_selection(chain));
  ASSERT_FALSE(layout_toggle_object(chain, first));
  ASSERT_FALSE(layout_copy_selection(chain));
  std::vector<LayoutObject*> before;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) before.push_back(o);
  ASSERT_FALSE(layout_paste_at(chain, 120000, -240000));
  LayoutObject* pasted = nullptr;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (std::find(before.begin(), before.end(), o) == before.end()) pasted = o;
  ASSERT_NE(pasted, nullptr);
  SubView* a = object_subview(first);
  SubView* b = object_subview(pasted);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  ASSERT_NE(b->child, nullptr);
  EXPECT_NE(a->child, b->child);
  EXPECT_EQ(b->child->parent, b);
  EXPECT_EQ(b->frame, pasted->frame);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->words[i], a->words[i]) << "sub-view word " << i;
  EXPECT_EQ(pasted->box[3], -240000) << "its top where it was pasted";
  EXPECT_EQ(pasted->box[2] - pasted->box[0], first->box[2] - first->box[0]);
  // Its row layout binds the same related fields to frames of its own.
  std::vector<std::string> names;
  for (LayoutObject* o = b->child->objects; o; o = o->next) {
    ASSERT_NE(o->field, nullptr);
    names.push_back(field_name(o->field));
    for (LayoutObject* p = a->child->objects; p; p = p->next) EXPECT_NE(o->frame, p->frame);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Amount", "Id", "Quantity"}));

  // Browsing: both portals show the first customer's two orders.
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  int portals = 0;
  for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (SubView* sv = object_subview(o)) {
        ++portals;
        int32_t n = -1;
        EXPECT_FALSE(portal_record_count(sv, &n));
        EXPECT_EQ(n, 2);
      }
  EXPECT_EQ(portals, 2);
  const QImage image = picture("portal_pasted.png");
  ASSERT_FALSE(image.isNull());
  // The same row of both portals looks the same, within a tolerance of 8
  // in any colour channel for each pixel.
  const int32_t dy = first->box[3] - (-240000);
  int differing = 0;
  for (int32_t x = 125000; x < 410000; x += 4000)
    for (int32_t y = -122000; y > -158000; y -= 4000) {
      const QRgb p = colour_at(image, x, y), q = colour_at(image, x, y - dy);
      if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
        ++differing;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
