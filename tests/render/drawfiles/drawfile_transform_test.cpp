/*
 * Tests the transforming of Draw files in place, from single points and colours to whole trees of
 * objects. Most tests build a file in a TestBuffer, run it through transform() and then read bytes
 * at known offsets or gather the texts with texts_of. Much of it turns on growth: a text that can
 * no longer stay plain becomes a transformed text 28 bytes longer, and a sprite grows by a 24-byte
 * matrix. Later objects then shift, and the groups and tagged objects around them need new sizes.
 * Where silent_check is used, drawcheck must accept the outcome without showing a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "draw_test_files.h"
#include "host/text/messages.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/drawfiles/drawfile_transform.h"

namespace QB_FILE_NS {

// Positive degrees turn counter-clockwise, with x' = a*x + c*y and y' = b*x + d*y: at 90 the point
// (10, 20) goes to (-20, 10). The cosine of 90 degrees comes out as a tiny number rather than 0,
// so the code under test gets a matrix that is only nearly exact.
DrawTransform rotation(double degrees) {
  const double r = degrees * M_PI / 180;
  DrawTransform t;
  t.a = std::cos(r), t.b = std::sin(r), t.c = -std::sin(r), t.d = std::cos(r);
  return t;
}

// The fields not set here keep their defaults, which neither turn nor move a point.
DrawTransform scale(double a, double d) {
  DrawTransform t;
  t.a = a, t.d = d;
  return t;
}

// Transforms the whole of the buffer's file, keeping `used` in step.
Err transform(TestBuffer& b, const DrawTransform& t) {
  uint32_t size = b->used;
  // drawfile_transform works on the anchor and a separate size, not on the buffer, so both of the
  // buffer's counts are refreshed afterwards. That is done on failure too, because a transform
  // that ran out of memory still leaves a file to be examined.
  Err e = drawfile_transform(&b->data, &size, t);
  b->used = size;
  b->size = static_cast<uint32_t>(flex_size(&b->data));
  return e;
}

// Every text of the file, wherever it is nested, as (type, x size, y size).
struct Text {
  uint32_t type;
  int32_t xsize, ysize, x, y;
};
void collect_texts(const uint8_t* data, uint32_t start, uint32_t end, std::vector<Text>* out) {
  for (const DrawObject& o : objects_of(data, end, start)) {
    const uint8_t* p = data + o.offset;
    // Members are gathered in file order, so lists taken from the same file before and after a
    // transform can be compared index by index.
    if (o.type == draw::kGroup) collect_texts(data, o.offset + 36, o.end(), out);
    // Only the object inside the tag is walked; its size word is at 28 + 4 = 32. With a 56-byte
    // text and 12 bytes of tag data the walk covers 28 to 84 and stops before the data, which is
    // not an object.
    if (o.type == draw::kTagged) collect_texts(data, o.offset + 28, o.offset + 28 + get_le32(p + 32), out);
    // A plain text has its sizes at 36 and 40 and its position at 44 and 48. A transformed text
    // has the same four values 28 bytes later.
    if (o.type == draw::kText) out->push_back({1, get_le32s(p + 36), get_le32s(p + 40), get_le32s(p + 44), get_le32s(p + 48)});
    if (o.type == draw::kTransformedText)
      out->push_back({12, get_le32s(p + 64), get_le32s(p + 68), get_le32s(p + 72), get_le32s(p + 76)});
  }
}
std::vector<Text> texts_of(const TestBuffer& b) {
  std::vector<Text> all;
  collect_texts(b.data(), 40, b->used, &all);
  return all;
}

bool silent_check(const TestBuffer& b) {
  // Collects the message boxes that drawcheck shows, so it must exist before the check runs. Each
  // message becomes a test failure of its own, even if the check returns true.
  ScriptedBoxes boxes;
  const bool clean = drawcheck_file(&b->data, 0, b->used);
  for (const std::string& s : boxes.shown) ADD_FAILURE() << s;
  return clean;
}

// Colours are 0xBBGGRR00. A tint lifts each byte towards 255: under 128, a 0 becomes 128 while a
// 255 stays. Three bytes of 255 are the exception and mean no tint, which lets the red case ask
// for grey alone.
TEST(DrawColours, TintAndGrey) {
  struct Case {
    uint32_t colour, map;
    bool grey;
    uint32_t result;
  } cases[] = {
      {0x12345600, 0x00000000, false, 0x12345600},  // tint 0 keeps every colour
      {0x12345600, 0xFFFFFF00, false, 0x12345600},  // all three bytes 255: no tint
      {0x12345600, 0xFFFFFF7F, false, 0x12345600},  // the low byte does not count
      {0x00000000, 0x80808000, false, 0x80808000},  // black under 128 turns 128
      {0x0000FF00, 0xFFFFFF00, true, 0x49494900},   // pure red turns grey 73
      {0xFFFFFFFF, 0x80808000, true, 0xFFFFFFFF},   // none stays none
      {0x00000000, 0xFF000000, false, 0xFF000000},  // a blue tint touches blue only
  };
  for (const Case& c : cases)
    EXPECT_EQ(draw_map_colour(c.colour, c.map, c.grey), c.result) << std::hex << c.colour << " " << c.map;
}

TEST(DrawTransformPoint, TruncatesTowardZeroAndSaturates) {
  int32_t x = -3, y = 3;
  // -3 * 0.5 is -1.5 and gives -1, where rounding down would give -2.
  draw_transform_point(&x, &y, scale(0.5, 0.5));
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 1);
  x = 2000000000, y = -2000000000;
  // 8000000000 does not fit in 32 bits, so each coordinate stops at the limit on its side.
  draw_transform_point(&x, &y, scale(4, 4));
  EXPECT_EQ(x, 2147483647);
  EXPECT_EQ(y, -2147483647 - 1);
}

TEST(DrawTransform, AScaleByTwoKeepsTextAsTextAndDoublesEverything) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 12 * kPt, 100, -300), "Hi"));
  // The header takes 40 bytes and the text 56, so this path starts at 96. Its own 96 bytes put the
  // sprite at 192.
  ASSERT_FALSE(drawfile_add_box_path(b, {1, 2, 3, 4}, 0x00000000, 0x0000FF00));
  const std::vector<uint8_t> sprite = make_sprite("s", 8, 8);
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()), {10, 20, 30, 60}));
  const uint32_t size = b->used;
  DrawTransform t = scale(2, 2);
  // The outline width follows this factor and not the scale: 100 becomes 300, not 200 or 600.
  t.line_width_factor = 3;
  t.colour_map = 0x80808000;
  put_le32(b.data() + 96 + 32, 100);  // an outline width
  ASSERT_FALSE(transform(b, t));
  // A positive scale without a turn changes no object's type, so nothing grows.
  EXPECT_EQ(b->used, size);
  const uint8_t* text = b.data() + 40;
  EXPECT_EQ(get_le32(text), 1u);
  EXPECT_EQ(get_le32s(text + 36), 24 * kPt);
  EXPECT_EQ(get_le32s(text + 40), 24 * kPt);
  EXPECT_EQ(get_le32s(text + 44), 200);
  EXPECT_EQ(get_le32s(text + 48), -600);
  const uint8_t* path = b.data() + 96;
  EXPECT_EQ(get_le32(path + 24), 0x80808000u);  // black under the tint
  // The red byte is already 255 and stays, while blue and green rise from 0 to 128.
  EXPECT_EQ(get_le32(path + 28), 0x8080FF00u);
  EXPECT_EQ(get_le32s(path + 32), 300);
  const int32_t points[] = {2, 4, 6, 4, 6, 8, 2, 8};
  // Each of these path elements is a 4-byte tag followed by x and y, hence the step of 12 from the
  // first point at 44.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(get_le32s(path + 44 + 12 * i), points[2 * i]);
    EXPECT_EQ(get_le32s(path + 48 + 12 * i), points[2 * i + 1]);
  }
  EXPECT_EQ(draw_get_box(b.data() + 192 + 8), (DrawBox{20, 40, 60, 120}));
  EXPECT_EQ(get_le32(b.data() + 192), 5u);
  EXPECT_TRUE(silent_check(b));
}

TEST(DrawTransform, AQuarterTurnMakesTransformedTextAndSpritesAndTheBoxFollows) {
  TestBuffer b;
  build_every_kind(b);
  ASSERT_TRUE(draw_prepare_picture(b.data(), b->used, nullptr));
  const DrawBox before = draw_get_box(b.data() + 24);
  const uint32_t size = b->used;
  ASSERT_FALSE(transform(b, rotation(90)));
  // Two plain texts (in the group) grow by 28, one sprite by 24.
  EXPECT_EQ(b->used, size + 2 * 28 + 24);
  EXPECT_EQ(flex_size(&b->data), b->used);
  for (const Text& t : texts_of(b)) EXPECT_EQ(t.type, 12u);
  int transformed_sprites = 0;
  for (const DrawObject& o : objects_of(b.data(), b->used)) {
    EXPECT_NE(o.type, uint32_t{draw::kSprite});
    transformed_sprites += o.type == draw::kTransformedSprite;
  }
  // One was converted by the turn. The other was a transformed sprite already, which is why only
  // one sprite adds 24 bytes above.
  EXPECT_EQ(transformed_sprites, 2);
  // (x, y) turns to (-y, x): the tagged square (60, 40)-(80, 60) points.
  DrawObject tagged;
  for (const DrawObject& o : objects_of(b.data(), b->used))
    if (o.type == draw::kTagged) tagged = o;
  const DrawBox square = draw_get_box(b.data() + tagged.offset + 8);
  // The least x comes from the greatest y, 60, and the least y from the least x, also 60. The
  // tolerance of 2 units leaves room for rounding.
  EXPECT_NEAR(square.x0, -60 * kPt, 2);
  EXPECT_NEAR(square.y0, 60 * kPt, 2);
  EXPECT_NEAR(square.x1, -40 * kPt, 2);
  EXPECT_NEAR(square.y1, 80 * kPt, 2);
  // The header's box is the union of the objects' new boxes.
  DrawBox all = DrawBox::empty_union();
  // A font table has its entries where other objects have their box, so reading a box from it
  // would spoil the union.
  for (const DrawObject& o : objects_of(b.data(), b->used))
    if (o.type != draw::kFontTable) all.add(draw_get_box(b.data() + o.offset + 8));
  EXPECT_EQ(draw_get_box(b.data() + 24), all);
  EXPECT_NE(all, before);
  EXPECT_TRUE(silent_check(b));
}

TEST(DrawTransform, TurningBackGivesPlainTextOfTheFirstSize) {
  TestBuffer b;
  build_every_kind(b);
  ASSERT_TRUE(draw_prepare_picture(b.data(), b->used, nullptr));
  const std::vector<Text> first = texts_of(b);
  ASSERT_FALSE(transform(b, rotation(90)));
  ASSERT_FALSE(transform(b, rotation(-90)));
  const std::vector<Text> back = texts_of(b);
  ASSERT_EQ(back.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // Compared with the first type rather than with 1, so a text that was transformed from the
    // start is held to that.
    EXPECT_EQ(back[i].type, first[i].type) << i;
    EXPECT_EQ(back[i].xsize, first[i].xsize) << i;
    EXPECT_EQ(back[i].ysize, first[i].ysize) << i;
    // Coordinates are cut to whole units on each turn, so a position may be one unit off, while
    // the sizes must come back exactly.
    EXPECT_NEAR(back[i].x, first[i].x, 1) << i;
    EXPECT_NEAR(back[i].y, first[i].y, 1) << i;
  }
  EXPECT_TRUE(silent_check(b));
}

// A plain text cannot have a size below 1, so a squeeze is kept as a ratio: 1 x 1 under (0.5, 1)
// would be 0.5 x 1 and becomes 1 x 2. Likewise 8 x 1 under (1, 0.25) becomes 32 x 1. A zero or
// negative scale cannot be put into the sizes, so the text becomes type 12, keeps its 640 by 640
// and leaves the scale to its matrix.
TEST(DrawTransform, TextSizesUnderSqueezingScales) {
  struct Case {
    double a, d;
    int32_t xsize, ysize;
    uint32_t type;
    int32_t new_x, new_y;
  } cases[] = {
      {0.5, 1, 1, 1, 1, 1, 2},              // x below 1 divides y
      {1, 0.25, 8, 1, 1, 32, 1},            // y below 1 divides x
      {3, 3, 0, 5, 1, 1, 15},               // 0 becomes 1
      {0, 1, 640, 640, 12, 640, 640},       // no x scale: a matrix
      {-1, 1, 640, 640, 12, 640, 640},      // mirrored: a matrix
  };
  for (const Case& c : cases) {
    TestBuffer b;
    DrawTextLook look = text_look(0, 0, 0, 0);
    look.xsize = c.xsize, look.ysize = c.ysize;
    ASSERT_FALSE(drawfile_add_text(b, look, "t"));
    ASSERT_FALSE(transform(b, scale(c.a, c.d)));
    const std::vector<Text> t = texts_of(b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].type, c.type) << c.a << " " << c.d;
    EXPECT_EQ(t[0].xsize, c.new_x) << c.a << " " << c.d;
    EXPECT_EQ(t[0].ysize, c.new_y) << c.a << " " << c.d;
  }
  // A text squashed flat stays a transformed text whatever comes after.
  TestBuffer b;
  // A zero x scale loses the width for good. The unit scale that follows has nothing to restore it
  // from, so the matrix must remain.
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "t"));
  ASSERT_FALSE(transform(b, scale(0, 1)));
  ASSERT_FALSE(transform(b, scale(1, 1)));
  EXPECT_EQ(texts_of(b)[0].type, 12u);
}

// Groups nested `depth` deep, each holding a text and the next group.
void nested_groups(DrawBuffer* b, int depth) {
  if (depth == 0) return;
  uint32_t group;
  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 10 * kPt, depth * kPt, 0), "level"));
  // The inner group is closed before the outer one, so the outer size takes in everything below
  // it. At depth 1 this call adds nothing, which leaves the innermost group with a single text.
  nested_groups(b, depth - 1);
  ASSERT_FALSE(drawfile_end_object(b, group));
}

// Checks that the objects from start to end lie edge to edge, and does the same inside each group.
// A group size left as it was after a text grew by 28 would show as members that do not end where
// the group does. The count in *groups runs on through all levels of the recursion.
void expect_group_sizes(const uint8_t* data, uint32_t start, uint32_t end, int* groups) {
  uint32_t at = start;
  for (const DrawObject& o : objects_of(data, end, start)) {
    EXPECT_EQ(o.offset, at);
    at = o.end();
    if (o.type == draw::kGroup) {
      ++*groups;
      expect_group_sizes(data, o.offset + 36, o.end(), groups);
    }
  }
  EXPECT_EQ(at, end) << "members fill their group exactly";
}

TEST(DrawTransform, GroupsNestedTwelveDeepAreClosedWithTheirNewSizes) {
  TestBuffer b;
  nested_groups(b, 12);
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 10 * kPt, 0, 0), "after"));
  // The turns add up: 90, then 120, then back to 0 degrees. Group sizes are therefore checked both
  // after the texts have grown and after they have shrunk to plain texts again.
  for (double degrees : {90.0, 30.0, -120.0}) {
    ASSERT_FALSE(transform(b, rotation(degrees)));
    int groups = 0;
    expect_group_sizes(b.data(), 40, b->used, &groups);
    EXPECT_EQ(groups, 11);  // the innermost holds one text: it became that text
    EXPECT_TRUE(silent_check(b));
  }
  for (const Text& t : texts_of(b)) EXPECT_EQ(t.type, 1u);
}

TEST(DrawTransform, AnEmptyGroupInsideAGroupDoesNotStopTheOuterFromClosing) {
  TestBuffer b;
  uint32_t outer;
  ASSERT_FALSE(drawfile_start_group(b, &outer));
  uint32_t empty;
  ASSERT_FALSE(drawfile_reserve(b, 36, &empty));  // a group of no member, as other writers make them
  // Name and box are filled with spaces, then the type and size go over the first eight bytes. The
  // size equals the 36-byte header, so the group's body ends where it starts.
  std::memset(b.data() + empty, ' ', 36);
  put_le32(b.data() + empty, 6);
  put_le32(b.data() + empty + 4, 36);
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "x"));
  ASSERT_FALSE(drawfile_end_object(b, outer));
  ASSERT_FALSE(transform(b, rotation(90)));
  // The outer group goes from 128 bytes to 156: the empty group keeps its 36 and the text grows
  // from 56 to 84.
  EXPECT_EQ(get_le32(b.data() + outer + 4), 36u + 36 + 56 + 28);
  EXPECT_EQ(b->used, outer + 36 + 36 + 56 + 28);
}

TEST(DrawTransform, ManyGrowingObjectsGetRoomAndKeepTheirOrder) {
  TestBuffer b;
  // The index is stored as x, and a quarter turn moves it to y, so y shows the order afterwards.
  // Lengths from 0 to 8 give objects of 56, 60 and 64 bytes, and the growth comes to 56000 bytes
  // in all.
  for (int i = 0; i < 2000; ++i)
    ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, i, 0), std::string(static_cast<size_t>(i % 9), 'a' + i % 26)));
  const uint32_t size = b->used;
  ASSERT_FALSE(transform(b, rotation(90)));
  EXPECT_EQ(b->used, size + 2000 * 28);
  const std::vector<Text> t = texts_of(b);
  ASSERT_EQ(t.size(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(t[i].type, 12u);
    EXPECT_EQ(t[i].y, i);
  }
  EXPECT_TRUE(silent_check(b));
}

TEST(DrawTransform, TaggedObjectsGrowWithTheirObjectAndKeepTheirTagData) {
  TestBuffer b;
  uint32_t tagged;
  ASSERT_FALSE(drawfile_start_tagged(b, 0xABCD, &tagged));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "tag"));
  const uint32_t data[3] = {7, 8, 9};
  ASSERT_FALSE(drawfile_append(b, data, sizeof data));
  ASSERT_FALSE(drawfile_end_object(b, tagged));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "next"));
  ASSERT_FALSE(transform(b, rotation(90)));
  const uint8_t* p = b.data() + tagged;
  EXPECT_EQ(get_le32(p + 4), 28u + 56 + 28 + 12);
  EXPECT_EQ(get_le32(p + 24), 0xABCDu);
  EXPECT_EQ(get_le32(p + 28), 12u);
  // The tag data began at 28 + 56 = 84 and must now begin at 28 + 84 = 112 with the same bytes.
  EXPECT_EQ(std::memcmp(p + 28 + 84, data, sizeof data), 0);
  EXPECT_EQ(get_le32(p + get_le32(p + 4)), 12u);  // the next text follows
  EXPECT_TRUE(silent_check(b));
}

TEST(DrawTransform, ADamagedObjectEndsTheWalkAndTheRestIsKeptAsItWas) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "one"));
  const uint32_t damaged = b->used;
  const uint32_t bad[2] = {99, 4};  // below the least size of an object
  ASSERT_FALSE(drawfile_append(b, bad, 8));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "two"));
  const std::vector<uint8_t> rest(b.data() + damaged, b.data() + b->used);
  ASSERT_FALSE(transform(b, rotation(90)));
  EXPECT_EQ(get_le32(b.data() + 40), 12u);
  // The tail from the bad object on, "two" included, moves up by the 28 bytes that the first text
  // gained. Its bytes stay the same, although "two" is a sound text.
  ASSERT_EQ(b->used, damaged + 28 + rest.size());
  EXPECT_EQ(std::vector<uint8_t>(b.data() + damaged + 28, b.data() + b->used), rest);
}

TEST(DrawTransform, RunningOutOfMemoryLeavesAWholeFilePartlyTransformed) {
  TestBuffer b;
  uint32_t group;
  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 10, 20}, 0, 0));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, i), "text"));
  ASSERT_FALSE(drawfile_end_object(b, group));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "after"));
  const uint32_t size = b->used;
  Err e;
  {
    FlexFailNext fail(1);  // the first text finds no room to grow
    e = transform(b, rotation(90));
  }
  EXPECT_STREQ(e.text(), msgs_lookup("flex2"));
  // No text grew, so the file has its old length. The path comes first in the group and needs no
  // room to turn, so it is already changed. The x of its third corner is at 40 + 2 * 12 + 4 = 68.
  EXPECT_EQ(b->used, size);
  EXPECT_EQ(get_le32s(b.data() + group + 36 + 68), -20);  // the path was turned: (10, 20) to (-20, 10)
  // The last text takes 60 bytes, so this is the group's old size.
  EXPECT_EQ(get_le32(b.data() + group + 4), size - group - 60);
  for (const Text& t : texts_of(b)) EXPECT_EQ(t.type, 1u);
  EXPECT_TRUE(drawcheck_gate(b.data(), b->used));
}

TEST(DrawTransform, ASpriteOfNoKnownSizeTurnsWithoutDividingByZero) {
  DrawMetrics m;
  m.sprite_size = [](const uint8_t*, uint32_t, DrawSpriteSize* out) {
    // The callback reports success with a size of 0 x 0, which would otherwise become the divisor
    // when the matrix scales are worked out from the box.
    out->width = out->height = 0;
    return true;
  };
  const DrawMetrics old = set_draw_metrics(m);
  TestBuffer b;
  const std::vector<uint8_t> sprite = make_sprite("s", 8, 8);
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()), {10, 20, 30, 60}));
  ASSERT_FALSE(transform(b, rotation(90)));
  // The replaced metrics would outlast this test, so the old ones go back before the results are
  // looked at.
  set_draw_metrics(old);
  const uint8_t* p = b.data() + 40;
  EXPECT_EQ(get_le32(p), 13u);
  EXPECT_EQ(get_le32(p + 4), sprite.size() + 72 + 24);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get_le32s(p + 24 + 4 * i), 0) << i;  // a zero scale draws nothing
  EXPECT_EQ(get_le32s(p + 40), -20);  // the corner still moves
  EXPECT_EQ(get_le32s(p + 44), 10);
}

TEST(DrawTransform, SpritesBecomeTransformedWhenAskedAndTheirMatrixMapsThemOntoTheirBox) {
  TestBuffer b;
  const std::vector<uint8_t> sprite = make_sprite("s", 8, 4);  // 16 x 8 OS units
  // One OS unit is 256 file units, so the box is two sprite widths wide and three sprite heights
  // high.
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()),
                                   {100, 200, 100 + 2 * 16 * 256, 200 + 3 * 8 * 256}));
  DrawTransform t;
  // Forces type 13 although nothing turns. Without the flag a plain scale leaves a sprite at type
  // 5, as the doubling test shows.
  t.flags = kDrawAlwaysTransformSprites;
  t.e = 5;
  ASSERT_FALSE(transform(b, t));
  const uint8_t* p = b.data() + 40;
  ASSERT_EQ(get_le32(p), 13u);
  // Scales are 16.16 fixed point, so 2 is 0x20000 and 3 is 0x30000. The offset is the box's corner
  // (100, 200) moved by e = 5.
  const int32_t matrix[6] = {0x20000, 0, 0, 0x30000, 105, 200};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_le32s(p + 24 + 4 * i), matrix[i]) << i;
  EXPECT_EQ(draw_get_box(p + 8), (DrawBox{105, 200, 105 + 2 * 16 * 256, 200 + 3 * 8 * 256}));
  EXPECT_EQ(std::memcmp(p + 48, sprite.data(), sprite.size()), 0);
}

TEST(DrawTransform, ARangeIsTransformedAloneAndItsNewEndGivenBack) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "before"));
  const uint32_t start = b->used;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "in"));
  const uint32_t end = b->used;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "after"));
  // new_end goes in as the old end of the range and comes back moved by the range's growth, while
  // size follows the whole file.
  uint32_t size = b->used, new_end = end;
  ASSERT_FALSE(draw_transform_range(&b->data, 0, &size, start, &new_end, rotation(90)));
  b->used = size;
  EXPECT_EQ(new_end, end + 28);
  const std::vector<Text> t = texts_of(b);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].type, 1u);
  EXPECT_EQ(t[1].type, 12u);
  EXPECT_EQ(t[2].type, 1u);
  // The header's box is the range's.
  EXPECT_EQ(draw_get_box(b.data() + 24), draw_get_box(b.data() + start + 8));
}

}  // namespace
