// A text report of a form with a portal writes each customer's orders
// under the customer, one row of the row layout a line, at the portal's
// place; a customer without orders gets no rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "recordviews/portal_shop.h"
#include "render/graphics/desktop_services.h"
#include "shell/printing/text_report.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

TEST(PortalTextReport, EachCustomersOrdersStandInThePortal) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  dbwin_cascade_reset();
  TestDir dir("portal_report");
  const std::string path = portal_shop::make_portal_shop(dir.path("portal_report.qb1"), 0x1);
  DocumentWindow* w = nullptr;
  Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w, kMoveFirst).ok());
  std::string text;
  int32_t pages = 0;
  e = record_window_text_report(w, false, &text, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 1) << "four small forms on an A4 page";
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  auto line_of = [&](const std::string& part) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return int(i);
    return -1;
  };
  // The portal's top at 120000 and its rows 20000 apart: the rows' frames
  // (their tops 2000 lower) on lines 8 and 10; Id at column (120000 + 4000)
  // / 7200 + the inset, Quantity 90000 and Amount 180000 further right.
  const int smith = line_of("Smith"), first = line_of("7.5"), second = line_of("12   "), jones = line_of("12.25");
  ASSERT_GE(smith, 0) << text;
  ASSERT_GE(first, 0) << text;
  EXPECT_GT(first, smith);
  EXPECT_EQ(second, first + 1 + (lines[size_t(first + 1)].empty() ? 1 : 0)) << text;
  EXPECT_NE(lines[size_t(first)].find("10"), std::string::npos) << lines[size_t(first)];
  EXPECT_LT(lines[size_t(first)].find("10"), lines[size_t(first)].find("3")) << lines[size_t(first)];
  EXPECT_GT(jones, first) << "Jones's order after Smith's";
  // The blank row for adding is a screen's row only; Brown has no orders.
  const int brown = line_of("Brown");
  ASSERT_GT(brown, 0);
  for (size_t i = size_t(brown) + 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].find_first_of("0123456789"), std::string::npos) << lines[i];
  while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
  window_delete_all();
}

}  // namespace QB_FILE_NS
