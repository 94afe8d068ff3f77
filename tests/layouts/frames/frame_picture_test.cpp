// Pictures in frames: bounds by type, placement under the picture
// attributes, fitting a box to its picture, the Boolean choice and the
// sizes a change of kind gives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "frame_support.h"
#include "layouts/frames/frame_picture.h"
#include "render/images/jpeg_picture.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

using frametest::FrameTest;

TEST(FramePicture, BoundsByType) {
  const std::string sprite = sample::sprite_file("WimpSpr", "file_c85");
  ASSERT_FALSE(sprite.empty());
  PictureBounds b = frame_picture_bounds(kValueSprite, reinterpret_cast<const uint8_t*>(sprite.data()), sprite.size());
  EXPECT_EQ(b.x1, 34 << 1 << 8);  // 34 pixels of 2 OS units, in Draw units
  EXPECT_EQ(b.y1, 34 << 1 << 8);
  // A sprite value of 16 bytes (or any damaged one) has empty bounds.
  EXPECT_TRUE(frame_picture_bounds(kValueSprite, reinterpret_cast<const uint8_t*>(sprite.data()), 16).empty());
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(bitmap_resource_bmp("INC0", &bmp));
  b = frame_picture_bounds(kValueBmp, bmp.data(), bmp.size());
  EXPECT_EQ(b.x1, 17 * 512);
  EXPECT_EQ(b.y1, 11 * 512);
  const std::string draw = sample::resource_file_bytes("bool_yes");
  EXPECT_FALSE(frame_picture_bounds(kValueDraw, reinterpret_cast<const uint8_t*>(draw.data()), draw.size()).empty());
  // Plain text has no bounds, and neither has a JPEG, metafile, GIF or
  // film value whose bytes are not one (their bounds:
  // frame_moving_picture_test.cpp).
  for (int32_t type : {kValueJpeg, kValueEmf, kValueGif, kValueText, kValueFilm})
    EXPECT_TRUE(frame_picture_bounds(type, reinterpret_cast<const uint8_t*>(draw.data()), draw.size()).empty());
}

// JPEG and GIF pictures have the size of their pixels, two OS units each.
TEST(FramePicture, JpegAndGifBoundsAreTheirPixels) {
  const auto bytes = [](const char* leaf) {
    std::ifstream in(std::string(QB_TEST_FIXTURES) + "/pictures/" + leaf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string gif = bytes("still_small.gif");
  ASSERT_FALSE(gif.empty());
  PictureBounds b = frame_picture_bounds(kValueGif, reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
  EXPECT_EQ(b.x1, 23 * 512);
  EXPECT_EQ(b.y1, 15 * 512);
  const std::string jpeg = bytes("cut_whole.jpg");
  ASSERT_FALSE(jpeg.empty());
  int32_t w = 0, h = 0;
  jpeg_read_size(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h);
  ASSERT_GT(w, 0);
  b = frame_picture_bounds(kValueJpeg, reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
  EXPECT_EQ(b.x1, w);
  EXPECT_EQ(b.y1, h);
  EXPECT_TRUE(frame_picture_bounds(kValueJpeg, reinterpret_cast<const uint8_t*>(gif.data()), gif.size()).empty());
}

TEST(FramePicture, PlacementUnderTheAttributes) {
  TextStyle s;
  ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
  const PictureBounds b{0, 0, 25600, 12800};  // 100 x 50 OS units
  const int32_t box[4] = {0, 0, 80000, 80000};  // 200 x 200 OS units
  PicturePlace p;
  // 0x344: scaled to the box keeping the aspect ratio, centred both ways.
  ASSERT_TRUE(frame_picture_place(b, box, s, &p));
  EXPECT_DOUBLE_EQ(p.x_scale, 80000.0 / 25600);
  EXPECT_DOUBLE_EQ(p.y_scale, p.x_scale);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 20000);  // (80000 - 40000) / 2
  // Natural size at the bottom left; then at the top right.
  s.ext_flags = 0x22;
  ASSERT_TRUE(frame_picture_place(b, box, s, &p));
  EXPECT_DOUBLE_EQ(p.x_scale, 400.0 / 256);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  s.ext_flags = 0x88;
  ASSERT_TRUE(frame_picture_place(b, box, s, &p));
  EXPECT_EQ(p.x, 80000 - 40000);
  EXPECT_EQ(p.y, 80000 - 20000);
  // At the offsets, 200 per cent, aspect 2:1.
  s.ext_flags = 0x11;
  s.ext_a = 1000;
  s.ext_b = 2000;
  s.ext_c = 200000;
  s.ext_d = 200000;
  ASSERT_TRUE(frame_picture_place(b, box, s, &p));
  EXPECT_DOUBLE_EQ(p.y_scale, 2 * 400.0 / 256);
  EXPECT_DOUBLE_EQ(p.x_scale, 2 * p.y_scale);
  EXPECT_EQ(p.x, 1000);
  EXPECT_EQ(p.y, 2000);
  // Empty bounds or boxes place nothing.
  EXPECT_FALSE(frame_picture_place(PictureBounds(), box, s, &p));
  const int32_t flat[4] = {0, 0, 0, 100};
  EXPECT_FALSE(frame_picture_place(b, flat, s, &p));
  ASSERT_TRUE(textstyle_release(&s).ok());
}

TEST_F(FrameTest, BooleanChoicesAndSizesOfNewKinds) {
  LayoutFrame* f = make_frame("", 40000, 2);
  ASSERT_TRUE(frame_set_kind(f, kKindFileIcon, 0).ok());
  // 27200 millipoints square, anchored at the top-left corner.
  EXPECT_EQ(f->box[2] - f->box[0], 27200);
  EXPECT_EQ(f->box[3] - f->box[1], 27200);
  EXPECT_EQ(f->box[0], -1600);
  EXPECT_EQ(f->box[3], 1600);
  ASSERT_TRUE(frame_set_kind(f, kKindBoolean, 0).ok());
  EXPECT_EQ(f->box[2] - f->box[0], 27 * 800);  // "bool_maybe27": 27 pixels of 2 OS units
  EXPECT_EQ(f->box[3] - f->box[1], 27 * 800);
  EXPECT_EQ(frame_bool_choice(f), 2);  // the value was cleared: maybe
  struct Case {
    const char* value;
    int choice;
  };
  for (const Case& c : {Case{"Yes", 0}, Case{"true", 0}, Case{"1", 0}, Case{"No", 1}, Case{"f", 1},
                        Case{"0", 1}, Case{"x", 3}, Case{"?", 3}, Case{"", 2}}) {
    ASSERT_TRUE(frame_set_text(f, kValueText, c.value, long(std::strlen(c.value))).ok());
    EXPECT_EQ(frame_bool_choice(f), c.choice) << c.value;
  }
}

}  // namespace
