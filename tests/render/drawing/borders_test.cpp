// Frame borders: the list, records and their references, the menu, tiling,
// and golden pictures of all 27 round boxes at three scales.
#include <gtest/gtest.h>

#include <cstring>

#include "../draw_test_files.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "desktop/core/redraw.h"
#include "drawing_support.h"
#include "golden.h"
#include "host/base/addr32.h"
#include "host/files/resources.h"
#include "render/graphics/borders.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace QB_FILE_NS {

// Exercises frame borders from lookup by name to ink on a surface, one test for each stage:
// records, loading, tile counts, the menu and finished pictures. A border is named, found as a
// number, put in a BorderDesc and drawn round a box, either straight to the current output or,
// given a buffer, as objects appended to a Draw file. Tests share the border list and the current
// output, so the list is reset before each one. A test that replaces image_ must set the screen
// and origin again before it draws.
class BordersTest : public drawingtest::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    border_list_reset();
  }
};

TEST_F(BordersTest, NamesFindTheirRecordsWithoutCase) {
  EXPECT_EQ(border_count(), 27);
  EXPECT_EQ(border_find(""), kBorderNone);
  EXPECT_EQ(border_find("."), kBorderThin);
  const uint32_t heavy = border_find("edge.heavy.all");
  ASSERT_GT(heavy, 1u);
  EXPECT_STREQ(border_name(heavy), "Edge.Heavy.All");
  EXPECT_STREQ(border_resource(heavy), "BORDER6");
  // The start of real names such as "Edge.Heavy.All" is not enough: a lookup needs the whole name,
  // and a miss gives the same answer as the empty name.
  EXPECT_EQ(border_find("Edge.Heavy"), kBorderNone);
  EXPECT_STREQ(border_name(kBorderNone), "No border");
  EXPECT_STREQ(border_name(kBorderThin), "Thin border");
  // The list is sorted by display name.
  for (int i = 1; i < border_count(); ++i)
    EXPECT_LT(strcasecmp(border_name(border_at(i - 1)), border_name(border_at(i))), 0);
}

TEST_F(BordersTest, TheLastReferenceFreesTheDrawingAndTheNextUseLoadsItAgain) {
  BorderDesc a;
  a.border = border_find("Form.CutOut");
  BorderDesc b;
  border_desc_copy(&b, &a);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(border_load(b.border, &data, &size));
  EXPECT_TRUE(border_loaded(b.border));
  // Find, copy and load together leave one reference. The number put straight into a.border is not
  // counted, so releasing b alone frees the drawing although a still holds the number.
  EXPECT_EQ(shared_block_refs(b.border), 1u);
  const uint32_t border = b.border;
  border_desc_release(&b);
  EXPECT_FALSE(border_loaded(border));
  EXPECT_TRUE(border_load(border, &data, &size));
  BorderDesc none;
  border_desc_copy(&none, nullptr);
  EXPECT_EQ(none.border, kBorderNone);
  EXPECT_EQ(none.scale, 1.0);
}

TEST_F(BordersTest, ABorderOfTheWrongShapeIsReportedOnceAndDrawnAsNone) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 1000, 1000}, 0, 0));
  // Four bytes are kept in front for a length word, filled in once the file is appended; the
  // length counts the word itself.
  std::vector<uint8_t> bytes(4);
  std::vector<uint8_t> file = b.bytes();
  DrawBox box;
  ASSERT_TRUE(draw_prepare_picture(file.data(), uint32_t(file.size()), &box));  // a clean file, of one piece
  bytes.insert(bytes.end(), file.begin(), file.end());
  put_le32(bytes.data(), uint32_t(bytes.size()));
  ASSERT_FALSE(resource_add("BORDER1", bytes.data(), bytes.size()));
  {
    ScriptedBoxes boxes;
    // The reset has to follow resource_add, so that the list starts afresh with the replaced
    // BORDER1 in place.
    border_list_reset();
    BorderDesc d;
    d.border = border_find("Block.Edge.SouthEast");
    const DrawBox round{10000, 10000, 40000, 30000};
    // A malformed border is no error to the caller: both draws return an empty Err, and the
    // message box appears for the first one only.
    EXPECT_FALSE(border_draw_path(nullptr, round, d, 0, 1.0, nullptr));
    EXPECT_FALSE(border_draw_path(nullptr, round, d, 0, 1.0, nullptr));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "Border 'Block.Edge.SouthEast' does not conform to the required format");
  }
  EXPECT_EQ(count_not(0xFFFFFF), 0);
  // The resource outlives this test, so it is taken out again and the list reset, or later tests
  // would meet the one-piece border.
  EXPECT_TRUE(resource_remove("BORDER1"));
  border_list_reset();
}

TEST_F(BordersTest, AppendedToADrawFileTheBorderDrawsAsItDoesOnScreen) {
  BorderDesc d;
  d.border = border_find("Edge.Double.All");
  TestBuffer out;
  const DrawBox box{20 * 512, 20 * 512, 120 * 512, 80 * 512};
  ASSERT_FALSE(border_draw_path(out, box, d, 0, 1.0, nullptr));
  ASSERT_FALSE(drawexport_write_font_table(out));
  std::vector<uint8_t> file = out.bytes();
  EXPECT_EQ(objects_of(file.data(), uint32_t(file.size())).size(), 8u);  // the eight pieces
  DrawBox drawn;
  ASSERT_TRUE(draw_prepare_picture(file.data(), uint32_t(file.size()), &drawn));
  ASSERT_FALSE(draw_render(file.data(), uint32_t(file.size()), 0, 0, DrawTransform{}, nullptr));
  // The pixels are copied out here because the image is replaced before the second drawing.
  const std::vector<uint32_t> from_file = pixels();
  image_ = image_surface_create(width_, height_);
  output_set_screen(image_->device());
  output_set_origin(0, 2 * height_ - 2);
  ASSERT_FALSE(border_draw_path(nullptr, box, d, 0, 1.0, nullptr));
  EXPECT_EQ(pixels(), from_file);
  // Two blank images would be equal as well, so some black ink is required.
  EXPECT_GT(count(0), 100);
}

TEST_F(BordersTest, TilesRoundByTheirCode) {
  const double w = 1000, s = 1.0;
  // Code '5' rounds to the nearest count (2.4 gives 2, 2.5 gives 3), '0' cuts 2.9 down to 2, and
  // 's' gives a single tile. A short edge of 0.1 tile still gets one, but an edge or a tile only
  // 0.5 long gives 0.
  EXPECT_EQ(border_tile_count(2400, w, s, '5'), 2);
  EXPECT_EQ(border_tile_count(2500, w, s, '5'), 3);
  EXPECT_EQ(border_tile_count(2900, w, s, '0'), 2);
  EXPECT_EQ(border_tile_count(2900, w, s, 's'), 1);
  EXPECT_EQ(border_tile_count(100, w, s, '5'), 1);
  EXPECT_EQ(border_tile_count(0.5, w, s, '5'), 0);
  EXPECT_EQ(border_tile_count(2500, 0.5, s, '5'), 0);
}

TEST_F(BordersTest, ACutOutEdgeOfTwoAndAHalfTilesDrawsThreeAndOfTwoPointFourTwo) {
  // Form.CutOut: corners reach 12 pt into the box; each edge tile is a 6 pt
  // dash in a 10 pt piece (6400 Draw units).
  BorderDesc d;
  d.border = border_find("Form.CutOut");
  for (auto [tiles, dashes] : {std::pair{2.4, 2}, std::pair{2.5, 3}}) {
    image_ = image_surface_create(width_, height_);
    output_set_screen(image_->device());
    output_set_origin(0, 2 * height_ - 2);
    // Taking off 12 pt at 640 units a point for each corner leaves exactly tiles * 6400 for the
    // edge: 2.4 tiles make 15360 + 15360 = 30720 units, or 60 pixels of 512.
    const int32_t width = int32_t(tiles * 6400) + 2 * 12 * 640;
    const DrawBox box{20 * 512, 20 * 512, 20 * 512 + width, 80 * 512};
    ASSERT_FALSE(border_draw_path(nullptr, box, d, 0, 1.0, nullptr));
    // The row of the top line holds the two corners' runs and the dashes.
    int most = 0;
    for (int y = 0; y < height_; ++y) {
      int runs = 0;
      // A run is counted where a black pixel follows one that is not black, so x starts at 1 to
      // have a left neighbour.
      for (int x = 1; x < width_; ++x) runs += image_->pixel(x, y) == 0 && image_->pixel(x - 1, y) != 0;
      most = std::max(most, runs);
    }
    EXPECT_EQ(most, dashes + 2) << tiles;
  }
}

TEST_F(BordersTest, TheMenuHoldsTheHierarchyAndDecodesBack) {
  DynamicMenu* menu = nullptr;
  const uint32_t heavy = border_find("Edge.Heavy.West");
  ASSERT_FALSE(border_menu(&menu, heavy, 0));
  const uint8_t* block = menu_block_or_null(menu);
  ASSERT_NE(block, nullptr);
  auto item_text = [](const uint8_t* m, int i) {
    const uint8_t* item = m + menublock::kHeaderSize + menublock::kItemSize * size_t(i);
    return std::string(menu_item_text(get_le32(item + menublock::kItemIconFlags), item + menublock::kItemData));
  };
  EXPECT_EQ(item_text(block, 0), "No border");
  EXPECT_EQ(item_text(block, 1), "Thin border");
  EXPECT_EQ(item_text(block, 2), "Block");
  EXPECT_EQ(item_text(block, 3), "Edge");
  // One index for each menu level, ended by -1.
  const int32_t west[] = {3, 1, 6, -1};  // Edge > Heavy > West
  EXPECT_EQ(border_menu_decode(west), heavy);
  const int32_t none[] = {0, -1}, thin[] = {1, -1}, cut[] = {4, 0, -1};
  EXPECT_EQ(border_menu_decode(none), kBorderNone);
  EXPECT_EQ(border_menu_decode(thin), kBorderThin);
  EXPECT_EQ(border_menu_decode(cut), border_find("Form.CutOut"));
  // The current border is ticked in its own submenu.
  const uint8_t* edge = reinterpret_cast<const uint8_t*>(
      addr32_resolve(get_le32(block + menublock::kHeaderSize + 3 * menublock::kItemSize + menublock::kItemSubmenu)));
  ASSERT_NE(edge, nullptr);
  // Submenus are linked by 32-bit addresses that must be resolved before use; item 1 of the Edge
  // menu is Heavy.
  const uint8_t* heavy_menu = reinterpret_cast<const uint8_t*>(
      addr32_resolve(get_le32(edge + menublock::kHeaderSize + 1 * menublock::kItemSize + menublock::kItemSubmenu)));
  ASSERT_NE(heavy_menu, nullptr);
  EXPECT_EQ(item_text(heavy_menu, 6), "West");
  // Bit 0 of an item's first word is the tick.
  EXPECT_EQ(get_le32(heavy_menu + menublock::kHeaderSize + 6 * menublock::kItemSize) & 1, 1u);
  EXPECT_EQ(get_le32(block + menublock::kHeaderSize) & 1, 0u);
  // Called with 2, border_menu sets the pointer to null; block, edge and heavy_menu are not read
  // after this.
  ASSERT_FALSE(border_menu(&menu, 0, 2));
  EXPECT_EQ(menu, nullptr);
}

// All 27 borders round boxes of 100 x 60 pixels, nine to a row, at a scale.
std::unique_ptr<ImageSurface> border_sheet(double scale, uint32_t colour) {
  const int cell_w = 160, cell_h = 120, cols = 9, rows = 3;
  auto image = image_surface_create(cols * cell_w, rows * cell_h);
  output_set_screen(image->device());
  output_set_origin(0, 2 * rows * cell_h - 2);
  for (int i = 0; i < 27; ++i) {
    const int col = i % cols, row = i / cols;
    // Draw y runs upwards while rows count down the sheet. Row 0 has its top at 3 * 120 - 30 = 330
    // pixels and its bottom at 270, which leaves 30 pixels round each box for the border to reach
    // into.
    const int32_t x0 = (col * cell_w + 30) * 512, y1 = ((rows - row) * cell_h - 30) * 512;
    const DrawBox box{x0, y1 - 60 * 512, x0 + 100 * 512, y1};
    BorderDesc d;
    d.border = border_find(border_name(border_at(i)));
    const Err e = border_draw_path(nullptr, box, d, colour, scale, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so a failed border is recorded
    // and the sheet goes on.
    EXPECT_FALSE(e) << e.text();
  }
  // The output is detached before the caller takes the image, since it would otherwise still point
  // at the device once the image is destroyed.
  output_set_screen(nullptr);
  return image;
}

TEST_F(BordersTest, GoldenPicturesOfEveryBorderAtThreeScales) {
  struct {
    const char* name;
    double scale;
    uint32_t colour;
  } sheets[] = {{"borders_50", 0.5, 0}, {"borders_100", 1.0, 0}, {"borders_200", 2.0, 0x80200000}};
  for (const auto& s : sheets) {
    auto image = border_sheet(s.scale, s.colour);
    // At most one pixel in a thousand may differ, about 518 of the 1440 x 360.
    golden::expect_matches(*image, s.name, 0.001);
  }
}

TEST_F(BordersTest, ThinBordersAreOnePixelRectanglesAtTheWindowOrigin) {
  RedrawBlock r;
  // The window's top left is put at OS (0, 238), the same place as the fixture's output origin.
  r.box[0] = 0, r.box[3] = 2 * height_ - 2;
  r.clip[2] = 2 * width_, r.clip[3] = 2 * height_;
  BorderDesc d;
  d.border = kBorderThin;
  // At 400 millipoints to an OS unit, y from -100 to -20 below the origin at 238 becomes 138 to
  // 218, so the top edge lies about 10 pixels down the image.
  const int32_t box[4] = {20 * 400, -100 * 400, 120 * 400, -20 * 400};  // millipoints
  ASSERT_FALSE(border_draw_round_box(box, d, 0x0000FF00, 1.0 / 400, r));
  EXPECT_GT(count(0x0000FF), 0);  // red, in the device's colour word
  // The outer box of none or thin is the box itself.
  int32_t out[4];
  border_outer_box(d, box, out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(box, box + 4));
  BorderDesc heavy;
  heavy.border = border_find("Edge.Heavy.All");
  border_outer_box(heavy, box, out);
  EXPECT_LT(out[0], box[0]);
  EXPECT_GT(out[3], box[3]);
  // The preview fit only ever makes the scale smaller.
  const int32_t outer[4] = {box[0] - 400, box[1] - 400, box[2] + 400, box[3] + 400};
  // Only 400 millipoints, one OS unit, are free on each side, less than the heavy border needs at
  // full size, so it must shrink.
  border_fit_scale(&heavy, box, outer);
  EXPECT_LT(heavy.scale, 1.0);
  const double fitted = heavy.scale;
  const int32_t wide[4] = {box[0] - 40000, box[1] - 40000, box[2] + 40000, box[3] + 40000};
  border_fit_scale(&heavy, box, wide);
  // With 100 OS units free on each side the scale could grow again, but it keeps exactly the value
  // fitted before.
  EXPECT_EQ(heavy.scale, fitted);
}

}  // namespace
