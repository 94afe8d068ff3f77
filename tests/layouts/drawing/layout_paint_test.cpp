// Painting layouts: the sample layout against golden images (100 per cent,
// output mode, Boolean pictures at 200 per cent), one-object repaints,
// background matches, the highlight of selected pictures, the drop caret
// and the clearing of vanished lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../render/drawing/golden.h"
#include "frame_support.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/drawing/layout_draw.h"
#include "layouts/drawing/layout_redraw.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/films/gif_still.h"
#include "render/images/jpeg_picture.h"
#include "render/graphics/palette.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

constexpr double k100 = 0.0025, k200 = 0.005;

// The border list keeps the borders it loaded for the whole run: freed at
// the end so that the leak checker sees nothing of ours.
class BorderListRelease : public ::testing::Environment {
 public:
  void TearDown() override { border_list_reset(); }
};
[[maybe_unused]] ::testing::Environment* const border_release =
    ::testing::AddGlobalTestEnvironment(new BorderListRelease);

class LayoutPaint : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    sample::build(layout_);
  }
  Err paint(sample::Screen& s, double scale) {
    return layout_redraw(layout_.head, 0, scale, nullptr, s.block);
  }
  sample::Layout layout_;
};

TEST_F(LayoutPaint, SampleLayoutAtOneHundredPerCent) {
  sample::Screen s(800, 860);
  ASSERT_TRUE(paint(s, k100).ok());
  golden::expect_matches(*s.image, "layout_100", 0.01);
}

TEST_F(LayoutPaint, SampleLayoutInOutputModeHasNoGuides) {
  sample::Screen s(800, 860);
  layout_push_output_mode();
  const Err e = paint(s, k100);
  layout_pop_output_mode();
  ASSERT_TRUE(e.ok()) << e.text();
  golden::expect_matches(*s.image, "layout_output", 0.01);
  // No separators, section lines or grey area below the end: white below
  // the layout and on the column separators.
  EXPECT_EQ(s.image->pixel(400, 840), 0xFFFFFFu);
  for (int y = 640; y < 760; ++y) EXPECT_NE(s.image->pixel(266, y), 0u) << y;
}

TEST(LayoutPaintBooleans, DrawPicturesAtTwoHundredPerCentSpritesAtOneHundred) {
  const char* sprite = nullptr;
  EXPECT_FALSE(frame_bool_uses_draw(k100, 2, &sprite));
  EXPECT_STREQ(sprite, "27");
  EXPECT_TRUE(frame_bool_uses_draw(k200, 2, &sprite));
  EXPECT_FALSE(frame_bool_uses_draw(0.002, 2, &sprite));
  EXPECT_STREQ(sprite, "12");
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  for (int choice = 0; choice < 4; ++choice) EXPECT_TRUE(frame_bool_picture(choice, &data, &size)) << choice;

  frametest::use_fresh_profile("layout-fonts.ini");
  sample::Layout L;
  WindowRecord* r = L.section(0, 120, 0);
  int32_t x = 20;
  for (const char* v : {"Y", "x", "", "n"}) {
    L.add(r, x, 20, x + 54, 74, kKindBoolean, v);
    x += 80;
  }
  EXPECT_EQ(frame_bool_choice(L.objects[0]->frame), 0);
  EXPECT_EQ(frame_bool_choice(L.objects[1]->frame), 3);
  EXPECT_EQ(frame_bool_choice(L.objects[2]->frame), 2);
  EXPECT_EQ(frame_bool_choice(L.objects[3]->frame), 1);
  r->flags |= 0x1000;  // no end line
  sample::Screen s(340, 100);
  layout_push_output_mode();
  ASSERT_TRUE(layout_redraw(L.head, 0, k200, nullptr, s.block).ok());
  layout_pop_output_mode();
  golden::expect_matches(*s.image, "booleans_200", 0.01);
}

TEST_F(LayoutPaint, OneObjectRepaintPaintsItAndTheObjectsAbove) {
  sample::Screen s(800, 860);
  ASSERT_TRUE(paint(s, k100).ok());
  LayoutRedrawContext c;
  c.redraw = s.block;
  c.object = layout_.transparent_label;
  frame_clip_to_layout(layout_.head, k100, s.block, 26, c.clip);
  frame_paint_counts() = FramePaintCounts();
  ASSERT_TRUE(layout_redraw_area(layout_.head, 0, k100, c).ok());
  // The label, the invisible frame after it, and the two objects of the
  // column section.
  EXPECT_EQ(frame_paint_counts().frames, 4);
}

TEST_F(LayoutPaint, TransparentLabelOverAnOpaqueFieldOfTheSameColourForcesNoFill) {
  sample::Screen s(800, 860);
  ASSERT_TRUE(paint(s, k100).ok());
  EXPECT_TRUE(layout_background_matches(layout_.opaque_field));
  EXPECT_TRUE(layout_background_matches(layout_.transparent_label));
  // Repaint the field alone within its own box.
  LayoutRedrawContext c;
  c.redraw = s.block;
  c.object = layout_.opaque_field;
  int32_t box[4];
  frame_layout_to_screen(layout_.head, k100, s.block, layout_.opaque_field->box, box);
  std::copy(box, box + 4, c.redraw.clip);
  std::copy(layout_.opaque_field->box, layout_.opaque_field->box + 4, c.clip);
  frame_paint_counts() = FramePaintCounts();
  ASSERT_TRUE(layout_redraw_area(layout_.head, 0, k100, c).ok());
  EXPECT_EQ(frame_paint_counts().fills, 0);
  EXPECT_EQ(frame_paint_counts().frames, 2);  // the field and the label above it

  // A field of another colour does not match, and is filled.
  layout_.opaque_field->frame->style.paper_colour = 0xCCCCCC00;
  layout_.opaque_field->flags &= ~kObjBackgroundKnown;
  EXPECT_FALSE(layout_background_matches(layout_.opaque_field));
}

TEST_F(LayoutPaint, SelectedPictureKeepsItsHighlightAfterARepaintWithoutFill) {
  sample::Screen s(800, 860);
  ASSERT_TRUE(paint(s, k100).ok());
  LayoutFrame* f = layout_.selected_picture->frame;
  int32_t box[4];
  frame_layout_to_screen(layout_.head, k100, s.block, f->box, box);
  const int px = box[0] / 2 + 3, py = (2 * 860 - 2 - box[3]) / 2 + 3;  // inside the top-left corner
  const uint32_t highlighted = s.image->pixel(px, py);
  EXPECT_EQ(f->painted_selection, 1);
  f->repaint_state = 2;
  ASSERT_TRUE(frame_plot(f, k100, nullptr, s.block, 0).ok());
  EXPECT_EQ(f->painted_selection, 1);
  EXPECT_EQ(s.image->pixel(px, py), highlighted);
  // Paper 0xFFF0E000 under a black highlight: the exclusive or shows black.
  EXPECT_EQ(highlighted, 0x000000u);
}

TEST_F(LayoutPaint, HighlightAndDropCaretDrawnTwiceLeaveNoTrace) {
  sample::Screen s(800, 860);
  ASSERT_TRUE(paint(s, k100).ok());
  const std::vector<uint32_t> before = s.pixels();
  const int32_t box[4] = {100, 100, 500, 300};
  frame_xor_box(box, 0xFFF0E000 ^ 0x00000000);
  EXPECT_NE(s.pixels(), before);
  frame_xor_box(box, 0xFFF0E000 ^ 0x00000000);
  EXPECT_EQ(s.pixels(), before);
  LayoutFrame* f = layout_.objects[1]->frame;
  ASSERT_TRUE(frame_ghost_caret_plot(f, k100, s.block, f->inner[0] + 4000, f->inner[1], 20000).ok());
  EXPECT_NE(s.pixels(), before);
  ASSERT_TRUE(frame_ghost_caret_plot(f, k100, s.block, f->inner[0] + 4000, f->inner[1], 20000).ok());
  EXPECT_EQ(s.pixels(), before);
}

TEST_F(LayoutPaint, ATextThatLosesLinesClearsThem) {
  sample::Screen s(800, 860);
  LayoutFrame* f = layout_.objects[1]->frame;  // the wrapped text
  ASSERT_TRUE(paint(s, k100).ok());
  const int32_t old = f->line_total;
  ASSERT_GT(old, 3);
  ASSERT_TRUE(frame_set_text(f, kValueText, "Short", 5).ok());
  ASSERT_EQ(f->line_total, 1);
  ASSERT_TRUE(frame_plot(f, k100, nullptr, s.block, old).ok());
  // Below the first line everything inside the inner box is paper (cream).
  const int32_t band[4] = {f->inner[0], f->inner[3] - old * f->style.line_spacing, f->inner[2],
                           f->inner[3] - f->style.line_spacing};
  int32_t sb[4];
  frame_layout_to_screen(layout_.head, k100, s.block, band, sb);
  int ink = 0;
  for (int y = (1718 - sb[3]) / 2 + 1; y < (1718 - sb[1]) / 2 - 1; ++y)
    for (int x = sb[0] / 2 + 1; x < sb[2] / 2 - 1; ++x) ink += s.image->pixel(x, y) != 0xDDFFFF;
  EXPECT_EQ(ink, 0);
}

// A JPEG or a GIF in a picture frame paints its pixels: the middle of the
// frame shows the middle of the picture (scaled to the frame keeping its
// shape, centred), each channel within 48 of the decoded colour.
TEST_F(LayoutPaint, JpegAndGifPicturesPaintTheirPixels) {
  const auto bytes = [](const char* leaf) {
    std::ifstream in(std::string(QB_TEST_FIXTURES) + "/pictures/" + leaf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  LayoutFrame* f = nullptr;
  for (LayoutObject* o : layout_.objects)
    if (o->frame && o->frame->value_type == kValueBmp) f = o->frame;
  ASSERT_NE(f, nullptr);
  f->style.ext_flags = 0x344;  // scaled to the frame keeping its shape, centred
  f->style.ext_d = 0;
  struct Case {
    const char* leaf;
    int32_t type;
  };
  for (const Case& c : {Case{"cut_whole.jpg", kValueJpeg}, Case{"still_full_palette.gif", kValueGif}}) {
    SCOPED_TRACE(c.leaf);
    const std::string data = bytes(c.leaf);
    ASSERT_FALSE(data.empty());
    // The colour of the picture's middle pixel, decoded (0x00BBGGRR).
    uint32_t expected = 0;
    if (c.type == kValueJpeg) {
      FlexAnchor bmp;
      long size = 0;
      ASSERT_TRUE(jpeg_to_bmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &bmp, &size).ok());
      ASSERT_GT(size, 54);
      const auto* b = reinterpret_cast<const uint8_t*>(bmp.bytes());
      const int32_t w = int32_t(b[18] | b[19] << 8 | b[20] << 16), h = int32_t(b[22] | b[23] << 8 | b[24] << 16);
      const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
      const uint8_t* px = b + 54 + size_t(h - 1 - h / 2) * row + size_t(w / 2) * 3;  // rows bottom-up
      expected = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
      flex_free(&bmp).ignore();
    } else {
      GifStill still;
      ASSERT_TRUE(gif_first_frame(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &still));
      const uint32_t argb = still.argb[size_t(still.height / 2) * still.width + still.width / 2];
      expected = (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
    }
    ASSERT_TRUE(frame_set_text(f, c.type, data.data(), long(data.size())).ok());
    sample::Screen s(800, 860);
    ASSERT_TRUE(paint(s, k100).ok());
    int32_t box[4];
    frame_layout_to_screen(layout_.head, k100, s.block, f->inner, box);
    const int x = (box[0] + box[2]) / 4, y = (2 * 860 - 2 - (box[1] + box[3]) / 2) / 2;
    const uint32_t got = s.image->pixel(x, y);
    for (int shift : {0, 8, 16}) {
      const int a = int(got >> shift & 0xFF), b = int(expected >> shift & 0xFF);
      EXPECT_LE(std::abs(a - b), 48) << std::hex << got << " painted, " << expected << " in the picture";
    }
  }
}

TEST(FrameFill, BoxesBeyondTheOsRangeAreClamped) {
  sample::Screen s(40, 40);
  ASSERT_TRUE(fontbatch_set_colour(0x0000FF00, 0, 0, nullptr).ok());
  frame_paint_counts() = FramePaintCounts();
  frame_fill_rect(0, 0, 100000, 100000);  // 32000 wide and high: still the whole image
  EXPECT_EQ(frame_paint_counts().fills, 1);
  EXPECT_EQ(s.image->pixel(20, 20), 0x0000FFu);
  ASSERT_TRUE(fontbatch_set_colour(0x00FF0000, 0, 0, nullptr).ok());
  frame_fill_rect(-40000, 0, 8040, 80);  // moved to -32000, 8000 narrower: far off the image
  EXPECT_EQ(frame_paint_counts().fills, 2);
  EXPECT_EQ(s.image->pixel(1, 38), 0x0000FFu);
  frame_fill_rect(-100000, 0, 10, 10);  // nothing left of it
  EXPECT_EQ(frame_paint_counts().fills, 2);
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(LayoutPaint, DrawExportPassesTheCheckerAndIsWrittenBesideTheRedraw) {
  std::string file;
  ASSERT_TRUE(layout_draw_export(layout_.head, &file).ok());
  ASSERT_GT(file.size(), 40u);
  std::vector<std::string> problems;
  const int status = drawcheck_walk(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size()),
                                    [&](const DrawProblem& p) { problems.push_back(drawcheck_message(p)); }, false);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // One text object a shown line, and the fonts in the table.
  EXPECT_NE(file.find("Layouts on screen"), std::string::npos);
  EXPECT_NE(file.find("Homerton.Bold"), std::string::npos);
  EXPECT_NE(file.find("Trinity.Medium"), std::string::npos);
  // Its rendering at the screen's size (0.64 Draw units a millipoint is
  // one OS unit at 100 per cent), for a person to compare.
  const DrawTransform t;
  std::vector<uint8_t> bytes(file.begin(), file.end());
  auto image = golden::render_file(bytes, t, 0);
  ASSERT_NE(image, nullptr);
  const std::string out = std::string(QB_PICTURES_OUT) + "/layout_100_draw.png";
  EXPECT_TRUE(image->save_png(out.c_str()));
}

// The height of the picture a Draw file holds (Draw units), -1 for none.
int64_t draw_height(const std::string& file, int64_t* width = nullptr) {
  std::vector<uint8_t> bytes(file.begin(), file.end());
  DrawBox box;
  if (bytes.empty() || !draw_prepare_picture(bytes.data(), uint32_t(bytes.size()), &box)) return -1;
  if (width) *width = int64_t(box.x1) - box.x0;
  return int64_t(box.y1) - box.y0;
}

// Each record of a chain stands in the Draw file where its offset in the
// chain puts it (a report's sections one below the other, a page's
// records in their cells), not all at the chain's top; a paper given is
// the picture's bounds.
TEST_F(LayoutPaint, DrawExportPlacesEachRecordAtItsOffset) {
  sample::Layout two;
  WindowRecord* top = two.section(0, 40, 0);
  two.add(top, 10, 5, 300, 30, kKindText, "Top words");
  WindowRecord* low = two.section(0, 40, 0);
  two.add(low, 10, 5, 300, 30, kKindText, "Low words");
  low->origin[1] = sample::mp(-400);
  std::string file;
  ASSERT_TRUE(layout_draw_export(two.head, &file).ok());
  // From the top frame's top (5 OS units down) to the low one's foot (430).
  EXPECT_NEAR(double(draw_height(file)), 425 * 400 * kLayoutDrawScale, 400 * kLayoutDrawScale * 4);
  const int32_t paper[4] = {0, sample::mp(-1000), sample::mp(1600), 0};
  ASSERT_TRUE(layout_draw_export(two.head, &file, paper).ok());
  int64_t width = 0;
  EXPECT_NEAR(double(draw_height(file, &width)), 1000 * 400 * kLayoutDrawScale, 400 * kLayoutDrawScale);
  EXPECT_NEAR(double(width), 1600 * 400 * kLayoutDrawScale, 400 * kLayoutDrawScale);
}

}  // namespace
