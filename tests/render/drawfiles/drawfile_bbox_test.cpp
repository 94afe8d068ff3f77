/*
 * Builds small drawings with the drawfile calls, runs the box pass over them and compares the
 * boxes stored in the objects with values worked out by hand. Objects start with a placeholder
 * box; the pass replaces it from path points, text measurements or sprite sizes, passes it up
 * through groups and tagged objects, and returns the union. Measuring goes through a set of
 * callbacks shared by the whole program, which tests swap for their own and must restore. The last
 * tests cover the box in the file header and data too damaged to walk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_test_files.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace QB_FILE_NS {

// Installs metrics for the duration of a test and puts the old ones back.
struct ScriptedMetrics {
  // set_draw_metrics hands back the metrics it replaces, and these are kept for the destructor.
  // Callbacks that capture locals by reference need those locals declared before this object, so
  // that they outlive it.
  explicit ScriptedMetrics(DrawMetrics m) : old(set_draw_metrics(std::move(m))) {}
  ~ScriptedMetrics() { set_draw_metrics(std::move(old)); }
  DrawMetrics old;
};

// The box follows the type and size words, 8 bytes into the object.
DrawBox box_at(const TestBuffer& b, uint32_t offset) { return draw_get_box(b.data() + offset + 8); }

// Starts at 40 by default, just past the file header, and gives back the union of the boxes while
// storing each one in its object.
DrawBox compute(const TestBuffer& b, uint32_t start = 40) { return draw_compute_boxes(b.data(), b->used, start, b->used); }

TEST(DrawBoxes, PathPointsAreRoundedHalfUpExceptTheFirst) {
  TestBuffer b;
  uint32_t path;
  // The drawing calls return an error that tests true on failure, so ASSERT_FALSE stops the test
  // before an offset that was never set is used.
  ASSERT_FALSE(drawfile_start_path(b, &path, 0, 0, 5000, 0));
  ASSERT_FALSE(drawfile_path_move(b, -10, 5));
  ASSERT_FALSE(drawfile_path_line(b, 30, -20));
  // The left and top edges come from the first control point: -50 becomes -49 and 7 stays. Control
  // points count as they stand; the curve itself, which doesn't reach that far, isn't traced.
  ASSERT_FALSE(drawfile_path_bezier(b, -50, 7, 1, 1, 2, 2));
  ASSERT_FALSE(drawfile_path_end(b));
  ASSERT_FALSE(drawfile_end_object(b, path));
  // Negative coordinates after the first point end one unit higher; the
  // width of the line does not count.
  EXPECT_EQ(compute(b), (DrawBox{-49, -19, 30, 7}));
  EXPECT_EQ(box_at(b, path), (DrawBox{-49, -19, 30, 7}));
}

TEST(DrawBoxes, TheFirstPointCountsUnrounded) {
  TestBuffer b;
  uint32_t path;
  ASSERT_FALSE(drawfile_start_path(b, &path, 0, 0, 0, 0));
  ASSERT_FALSE(drawfile_path_move(b, -10, -20));
  ASSERT_FALSE(drawfile_path_line(b, 30, 40));
  ASSERT_FALSE(drawfile_path_end(b));
  ASSERT_FALSE(drawfile_end_object(b, path));
  // Had the first point been rounded like the later ones, the low corner would be (-9, -19).
  EXPECT_EQ(compute(b), (DrawBox{-10, -20, 30, 40}));
}

TEST(DrawBoxes, AnEmptyRangeGivesTheEmptyUnion) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "x"));
  // Start and end are equal, so the text before them isn't counted. The result has the largest int
  // as its low corner, so a union with a real box gives that box.
  EXPECT_EQ(draw_compute_boxes(b.data(), b->used, b->used, b->used), DrawBox::empty_union());
  EXPECT_EQ(DrawBox::empty_union().x0, 2147483647);
}

TEST(DrawBoxes, TextWithoutMeasurableFontIsEstimatedFromItsSizes) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 640, 1000, 2000), "abc"));  // the system font
  ASSERT_FALSE(drawfile_add_text(b, text_look(7, 640, 1000, 2000), "abc"));  // font 7 not named
  EXPECT_EQ(box_at(b, 40), kDrawPlaceholderBox);
  compute(b);
  // With no font to ask, a character counts as one font size wide, and the height runs from 1/8
  // below the base line to 7/8 above: 2000 - 80 = 1920 and 2000 + 560 = 2560.
  EXPECT_EQ(box_at(b, 40), (DrawBox{1000, 1920, 1000 + 3 * 640, 2560}));
  // The second text is at 40 + 56, as "abc" and its NUL fill one word after the 52 fixed bytes.
  EXPECT_EQ(box_at(b, 96), (DrawBox{1000, 1920, 1000 + 3 * 640, 2560}));
}

TEST(DrawBoxes, MeasuredTextIsTheFontLayersBoxFromTheBasePoint) {
  std::vector<std::string> asked;
  DrawMetrics m;
  m.text_box = [&](std::string_view name, int32_t x16, int32_t y16, std::string_view text, DrawBox* box) {
    asked.push_back(std::string(name) + " " + std::to_string(x16) + " " + std::to_string(y16) + " " + std::string(text));
    *box = {-1, -2, 30, 8};  // OS units at eight times the size
    return true;
  };
  m.transformed_text_box = [&](std::string_view name, int32_t, int32_t, uint32_t flags, const int32_t matrix[4],
                               std::string_view, DrawBox* box) {
    asked.push_back(std::string(name) + " flags " + std::to_string(flags) + " b " + std::to_string(matrix[1]));
    *box = {-250, 0, 2500, 1000};  // millipoints at eight times the size
    return true;
  };
  ScriptedMetrics installed(m);
  TestBuffer b;
  uint32_t one;
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "Homerton.Medium", &one));
  // The table must be in the file before the boxes are computed: the pass needs it to turn the
  // text's font number into a name, and a number without a name is only estimated.
  ASSERT_FALSE(drawexport_write_font_table(b));
  const uint32_t text = b->used;
  ASSERT_FALSE(drawfile_add_text(b, text_look(one, 12 * kPt, 1000, 2000), "Hi"));
  const uint32_t transformed = b->used;
  const int32_t rotate[6] = {0, 0x10000, -0x10000, 0, 0, 0};
  ASSERT_FALSE(drawfile_add_transformed_text(b, rotate, 3, text_look(one, 12 * kPt, 100, 200), "Up"));
  const DrawBox all = compute(b);
  // Sizes are asked for in sixteenths of a point at eight times the real size: 12 * 16 * 8 = 1536.
  // Enlarging first keeps fractions that whole units would lose.
  EXPECT_EQ(asked, (std::vector<std::string>{"Homerton.Medium 1536 1536 Hi", "Homerton.Medium flags 3 b 65536"}));
  // An OS unit is 256 Draw units, so at eight times the size the answer is multiplied by 32: -1
  // gives -32 and 30 gives 960.
  EXPECT_EQ(box_at(b, text), (DrawBox{1000 - 32, 2000 - 64, 1000 + 960, 2000 + 256}));
  // A millipoint is 0.64 Draw units, so at eight times the size the factor is 0.08: -250 gives
  // -20, 2500 gives 200 and 1000 gives 80.
  EXPECT_EQ(box_at(b, transformed), (DrawBox{100 - 20, 200, 100 + 200, 200 + 80}));
  EXPECT_EQ(all, (DrawBox{80, 200, 1960, 2256}));
}

TEST(DrawBoxes, UnmeasuredTransformedTextIsItsCellsThroughItsMatrix) {
  TestBuffer b;
  const int32_t rotate[6] = {0, 0x10000, -0x10000, 0, 0, 0};
  ASSERT_FALSE(drawfile_add_transformed_text(b, rotate, 0, text_look(0, 640, 0, 0), "ab"));
  compute(b);
  // Cells from (0, -h/8) to (2w, 7h/8), raised by -h/8, turned a quarter.
  EXPECT_EQ(box_at(b, 40), (DrawBox{-560, -80, 80, 1200}));
}

TEST(DrawBoxes, TransformedSpritesAreTheirCornersThroughTheMatrixAndSpritesKeepTheirBox) {
  TestBuffer b;
  const std::vector<uint8_t> sprite = make_sprite("s", 16, 8);  // 32 x 16 OS units
  const int32_t scaled[6] = {0x20000, 0, 0, 0x20000, 1000, 2000};
  ASSERT_FALSE(drawfile_add_transformed_sprite(b, scaled, sprite.data(), static_cast<uint32_t>(sprite.size())));
  const uint32_t plain = b->used;
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()), {5, 6, 7, 8}));
  // The far corner is the size in OS units times 256, doubled by the matrix and moved by its last
  // two words: 1000 + 16384 and 2000 + 8192.
  EXPECT_EQ(compute(b), (DrawBox{5, 6, 1000 + 2 * 32 * 256, 2000 + 2 * 16 * 256}));
  EXPECT_EQ(box_at(b, 40), (DrawBox{1000, 2000, 1000 + 2 * 32 * 256, 2000 + 2 * 16 * 256}));
  EXPECT_EQ(box_at(b, plain), (DrawBox{5, 6, 7, 8}));

  // A sprite the sprite layer cannot size is a point: it draws nothing.
  DrawMetrics m;
  m.sprite_size = [](const uint8_t*, uint32_t, DrawSpriteSize*) { return false; };
  ScriptedMetrics installed(m);
  compute(b);
  EXPECT_EQ(box_at(b, 40), (DrawBox{1000, 2000, 1000, 2000}));
}

TEST(DrawBoxes, GroupsAndTaggedObjectsTakeTheirMembersBoxes) {
  TestBuffer b;
  uint32_t outer, inner, tagged, empty;
  ASSERT_FALSE(drawfile_start_group(b, &outer));
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 10, 10}, 0, 0));
  // Two members are needed here, because ending a group of one replaces it by its member. The
  // inner group must also be ended before the outer one, whose size takes it in.
  ASSERT_FALSE(drawfile_start_group(b, &inner));
  ASSERT_FALSE(drawfile_add_box_path(b, {20, 20, 30, 30}, 0, 0));
  ASSERT_FALSE(drawfile_add_box_path(b, {-5, 5, 0, 40}, 0, 0));
  ASSERT_FALSE(drawfile_end_object(b, inner));
  ASSERT_FALSE(drawfile_end_object(b, outer));
  ASSERT_FALSE(drawfile_start_tagged(b, 77, &tagged));
  ASSERT_FALSE(drawfile_add_box_path(b, {100, 100, 200, 150}, 0, 0));
  ASSERT_FALSE(drawfile_end_object(b, tagged));
  // A group whose only members yield no box keeps its own and yields none.
  ASSERT_FALSE(drawfile_start_group(b, &empty));
  uint32_t table, entry;
  ASSERT_FALSE(drawfile_start_font_table(b, &table, &entry));
  ASSERT_FALSE(drawfile_add_font_entry(b, table, &entry, "Homerton.Medium", 1));
  // An object of an unknown type with nothing but its type and size. Together with the font table
  // it makes two members, so the group survives being ended.
  const uint32_t unknown[2] = {99, 8};
  ASSERT_FALSE(drawfile_append(b, unknown, 8));
  ASSERT_FALSE(drawfile_end_object(b, empty));

  const DrawBox all = compute(b);
  EXPECT_EQ(box_at(b, inner), (DrawBox{-5, 5, 30, 40}));
  // The -5 stays exact because a box path begins at its low corner, and the first point isn't
  // rounded.
  EXPECT_EQ(box_at(b, outer), (DrawBox{-5, 0, 30, 40}));
  EXPECT_EQ(box_at(b, tagged), (DrawBox{100, 100, 200, 150}));
  EXPECT_EQ(box_at(b, empty), kDrawPlaceholderBox);
  EXPECT_EQ(all, (DrawBox{-5, 0, 200, 150}));
}

TEST(DrawBoxes, FileBoxIsTheUnionOfStoredBoxes) {
  TestBuffer b;
  drawfile_bbox(b.data(), b->used, 0, b->used);
  // With no object to count, the header is left with an inverted box whose corners are far apart,
  // ready to be narrowed by the first real one.
  EXPECT_EQ(draw_get_box(b.data() + 24), (DrawBox{1 << 28, 1 << 28, -(1 << 28), -(1 << 28)}));

  uint32_t table, entry;
  ASSERT_FALSE(drawfile_start_font_table(b, &table, &entry));
  ASSERT_FALSE(drawfile_add_font_entry(b, table, &entry, "Homerton.Medium", 1));
  const uint32_t first = b->used;
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 10, 10}, 0, 0));
  const uint32_t second = b->used;
  ASSERT_FALSE(drawfile_add_box_path(b, {-50, 5, 5, 5}, 0, 0));
  compute(b);
  // This box no longer matches the path's points, so the result shows that the stored box is read
  // and not computed again.
  draw_put_box(b.data() + first + 8, {1, 2, 3, 4});  // stored boxes are taken as they stand
  drawfile_bbox(b.data(), b->used, 40, second);
  EXPECT_EQ(draw_get_box(b.data() + 24), (DrawBox{1, 2, 3, 4}));
  drawfile_bbox(b.data(), b->used, second, b->used);  // from further on: widens the header's box
  // The low corner takes the smaller of 1 and -50 and of 2 and 5, the high corner the larger of 3
  // and 5 and of 4 and 5.
  EXPECT_EQ(draw_get_box(b.data() + 24), (DrawBox{-50, 2, 5, 5}));
}

TEST(DrawBoxes, PreparingRefusesDamagedDataAndChangesNothing) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 10, 10}, 0, 0));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "x"));
  put_le32(b.data() + 40 + 4, 4000);  // the path runs past the file
  // Taken after the damage is done, so the comparisons show what the calls themselves change. The
  // text still has its placeholder box, so a pass that went on beyond the damaged path would show
  // up here.
  const std::vector<uint8_t> before = b.bytes();
  // Values no pass would give here, to show that a refusal leaves the caller's box alone.
  DrawBox box{9, 9, 9, 9};
  EXPECT_FALSE(draw_prepare_picture(b.data(), b->used, &box));
  EXPECT_EQ(b.bytes(), before);
  EXPECT_EQ(box, (DrawBox{9, 9, 9, 9}));
  // The box pass itself stops at the damage rather than follow it.
  EXPECT_EQ(compute(b), DrawBox::empty_union());
  EXPECT_EQ(b.bytes(), before);
}

}  // namespace
