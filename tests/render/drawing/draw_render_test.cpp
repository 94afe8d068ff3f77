// The Draw renderer on images: golden pictures of a file of every kind
// under several transformations, and the rules of the object walk.
#include <gtest/gtest.h>

#include <cmath>

#include "../draw_test_files.h"
#include "drawing_support.h"
#include "golden.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace QB_FILE_NS {

std::vector<uint8_t> every_kind() {
  TestBuffer b;
  build_every_kind(b);
  return b.bytes();
}

class DrawRenderTest : public drawingtest::ImageTest {};

TEST_F(DrawRenderTest, AFileOfEveryKindPassesTheCheckSilently) {
  std::vector<uint8_t> file = every_kind();
  DrawBox box;
  ASSERT_TRUE(draw_prepare_picture(file.data(), uint32_t(file.size()), &box));
  ScriptedBoxes boxes;
  FlexAnchor anchor;
  ASSERT_FALSE(flex_alloc(long(file.size()), &anchor));
  std::memcpy(anchor.bytes(), file.data(), file.size());
  EXPECT_TRUE(drawcheck_file(&anchor, 0, uint32_t(file.size())));
  EXPECT_TRUE(boxes.shown.empty());
  flex_free(&anchor).ignore();
}

TEST_F(DrawRenderTest, GoldenPicturesUnderEveryTransformation) {
  const std::vector<uint8_t> file = every_kind();
  struct Case {
    const char* name;
    DrawTransform t;
  } cases[6];
  cases[0].name = "draw_identity";
  cases[1].name = "draw_double";
  cases[1].t.a = cases[1].t.d = 2;
  cases[2].name = "draw_rotate90";
  cases[2].t.a = 0, cases[2].t.b = 1, cases[2].t.c = -1, cases[2].t.d = 0;
  cases[3].name = "draw_mirrored";
  cases[3].t.a = -1;
  cases[4].name = "draw_tinted";
  cases[4].t.colour_map = 0x80808000;
  cases[5].name = "draw_grey";
  cases[5].t.flags = kDrawGrey;
  for (const Case& c : cases) {
    auto image = golden::render_file(file, c.t);
    ASSERT_TRUE(image) << c.name;
    golden::expect_matches(*image, c.name, 0.01);  // text: at most 1 % may differ
  }
}

TEST_F(DrawRenderTest, ATintedPictureKeepsWhiteAndTurnsBlackToTheTint) {
  // Sprites keep their own colours: only what the file draws is tinted.
  const std::vector<uint8_t> file = every_kind();
  DrawTransform tint;
  tint.colour_map = 0x80808000;
  auto plain = golden::render_file(file, DrawTransform{});
  auto tinted = golden::render_file(file, tint);
  ASSERT_TRUE(plain && tinted);
  int black = 0, grey = 0;
  for (int y = 0; y < plain->height(); ++y)
    for (int x = 0; x < plain->width(); ++x) {
      black += plain->pixel(x, y) == 0;
      grey += tinted->pixel(x, y) == 0x808080;
      EXPECT_NE(tinted->pixel(x, y), 0x0000FFu);  // the red fills are tinted too
    }
  EXPECT_GT(black, 100);
  EXPECT_GT(grey, black / 2);
}

TEST_F(DrawRenderTest, ClipBoxesComeBackThroughTheInverse) {
  const int32_t clip[4] = {10, 20, 30, 40};
  DrawTransform flat;
  flat.a = flat.b = flat.c = flat.d = 1;  // no inverse: everything is drawn
  const DrawBox all = draw_clip_through_inverse(clip, flat);
  EXPECT_EQ(all.x0, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(all.y1, std::numeric_limits<int32_t>::max());
  DrawTransform twice;
  twice.a = twice.d = 2;
  twice.e = 256;
  const DrawBox b = draw_clip_through_inverse(clip, twice);
  EXPECT_EQ(b, (DrawBox{10 * 128 - 128, 20 * 128, 30 * 128 - 128, 40 * 128}));
  // Touching at an edge counts as overlapping.
  EXPECT_TRUE(draw_box_overlap({0, 0, 10, 10}, {10, 10, 20, 20}));
  EXPECT_FALSE(draw_box_overlap({0, 0, 10, 10}, {11, 0, 20, 20}));
}

// One object drawn on the fixture's image at identity, counting what it inks.
int inked(const std::function<void(DrawBuffer*)>& add) {
  TestBuffer b;
  add(b);
  std::vector<uint8_t> file = b.bytes();
  DrawBox box;
  if (!draw_prepare_picture(file.data(), uint32_t(file.size()), &box)) return -1;
  const Err e = draw_render(file.data(), uint32_t(file.size()), 0, 0, DrawTransform{}, nullptr);
  EXPECT_FALSE(e) << e.text();
  return 0;
}

TEST_F(DrawRenderTest, TextBelowOnePointAndUnnamedFontsFollowTheirRoutes) {
  // Half a point: the system-font route, which draws nothing.
  inked([](DrawBuffer* b) { ASSERT_FALSE(drawfile_add_text(b, text_look(1, 320, 20 * kPt, 20 * kPt), "tiny")); });
  EXPECT_EQ(count_not(0xFFFFFF), 0);
  // A number the file's table does not name is drawn in Trinity.Medium.
  inked([](DrawBuffer* b) { ASSERT_FALSE(drawfile_add_text(b, text_look(7, 20 * kPt, 20 * kPt, 20 * kPt), "Seven")); });
  EXPECT_GT(count(0), 20);
}

TEST_F(DrawRenderTest, OutlineWidthsFollowTheScale) {
  auto line_of = [](int32_t width) {
    return [width](DrawBuffer* b) {
      uint32_t path;
      ASSERT_FALSE(drawfile_start_path(b, &path, 0xFFFFFFFF, 0, width, 0));
      ASSERT_FALSE(drawfile_path_move(b, 10 * 512, 50 * 512 + 256));
      ASSERT_FALSE(drawfile_path_line(b, 100 * 512, 50 * 512 + 256));
      ASSERT_FALSE(drawfile_path_end(b));
      ASSERT_FALSE(drawfile_end_object(b, path));
    };
  };
  // Width 0 is one pixel; 1024 Draw units two pixels.
  for (auto [width, rows] : {std::pair{0, 1}, std::pair{1024, 2}}) {
    image_ = image_surface_create(width_, height_);
    output_set_screen(image_->device());
    output_set_origin(0, 2 * height_ - 2);
    inked(line_of(width));
    int thickness = 0;
    for (int y = 0; y < height_; ++y) thickness += image_->pixel(50, y) == 0;
    EXPECT_EQ(thickness, rows) << width;
  }
}

TEST_F(DrawRenderTest, TheGateRefusesDamagedFilesAndTheRendererNeverReadsPastThem) {
  std::vector<uint8_t> file = every_kind();
  put_le32(&file[44], uint32_t(file.size()));  // the first object runs past the end
  Err e;
  EXPECT_FALSE(draw_render_picture(file.data(), uint32_t(file.size()), DrawTransform{}, nullptr, &e));
  EXPECT_EQ(count_not(0xFFFFFF), 0);
  // Drawn anyway, the walk ends at the damaged object.
  EXPECT_FALSE(draw_render(file.data(), uint32_t(file.size()), 0, 0, DrawTransform{}, nullptr));
}

}  // namespace
