// Frame values and their text layout: block sizes, line breaking, control
// codes split by a break, relayout after an edit (counted), growing frames
// and positions in justified lines.
#include <gtest/gtest.h>

#include <string>

#include "frame_support.h"
#include "layouts/frames/frame_text.h"

namespace QB_FILE_NS {

using frametest::FrameTest;

TEST(FrameTextBlock, SizesGrowInStepsAndShrinkWhenMostlyEmpty) {
  struct Case {
    int32_t capacity;
    int64_t length;
    int32_t want;
  };
  const Case cases[] = {
      {0, 16, 32}, {0, 12, 16}, {0, 61, 64}, {0, 100, 232}, {0, 0, 16},
      {232, 100, 232},  // fits: kept
      {1000, 100, 168},  // 896 spare: shrunk to required + 64
      {360, 100, 360},   // 256 spare: kept
  };
  for (const Case& c : cases) EXPECT_EQ(frame_text_block_size(c.capacity, c.length), c.want) << c.length;
}

TEST_F(FrameTest, EmptyValueHasOneEmptyLineAndTheClosingEntry) {
  LayoutFrame* f = make_frame("", 100000, 4);
  ASSERT_EQ(f->line_total, 1);
  ASSERT_GE(f->lines.size(), 2u);
  EXPECT_EQ(f->lines[0].start, 0);
  EXPECT_EQ(f->lines[0].end, 0);
  EXPECT_EQ(f->lines[1].flags, kLineClosing);
  EXPECT_EQ(f->lines[0].y, f->style.descent - f->style.line_spacing);
}

TEST_F(FrameTest, OneLineFrameNeverWraps) {
  const std::string text(400, 'w');
  LayoutFrame* f = make_frame(text + " and more words " + text, 20000, 1);
  EXPECT_EQ(f->line_count, 1);
  EXPECT_EQ(f->line_total, 1);
  EXPECT_EQ(f->lines[0].end, int32_t(f->text.size()));
  EXPECT_GT(f->lines[0].width, 20000);
}

TEST_F(FrameTest, BreaksAtSpacesThenInsideWordsThenOneCharacter) {
  // Words wrap at spaces, and the spaces at the break are not shown.
  LayoutFrame* f = make_frame("alpha beta gamma delta epsilon zeta", width_of("alpha beta") + 400, 4);
  ASSERT_GE(f->line_total, 3);
  EXPECT_EQ(line_text(f, 0), "alpha beta");
  EXPECT_EQ(f->lines[0].spaces, 1);
  EXPECT_TRUE(f->lines[0].flags & kLineContinues);
  EXPECT_EQ(f->lines[1].start, 11);

  // A word longer than the line is broken inside it, with no spaces.
  LayoutFrame* g = make_frame("abcdefghijklmnopqrstuvwxyz", width_of("abcdefgh") + 100, 4);
  EXPECT_EQ(line_text(g, 0), "abcdefgh");
  EXPECT_EQ(g->lines[0].spaces, 0);
  EXPECT_GT(g->line_total, 3);

  // A line too narrow for one character still takes one.
  LayoutFrame* h = make_frame("WWW", 400, 4);
  EXPECT_EQ(h->line_total, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(line_text(h, i), "W");
}

TEST_F(FrameTest, TwoSpacesAtTheBreakEndTheLineOneCharacterEarlier) {
  LayoutFrame* f = make_frame("alpha beta  gamma", width_of("alpha beta ") + 200, 4);
  EXPECT_EQ(line_text(f, 0), "alpha beta");
  EXPECT_EQ(f->lines[0].end, 10);
  EXPECT_EQ(f->lines[1].start, 12);
  EXPECT_EQ(line_text(f, 1), "gamma");
}

TEST_F(FrameTest, NewlinesEndParagraphs) {
  LayoutFrame* f = make_frame("one\ntwo\n", 100000, 4);
  ASSERT_EQ(f->line_total, 3);
  EXPECT_EQ(line_text(f, 0), "one");
  EXPECT_EQ(line_text(f, 1), "two");
  EXPECT_EQ(f->lines[2].start, 8);
  EXPECT_FALSE(f->lines[0].flags & kLineContinues);
}

TEST_F(FrameTest, DateCodeSplitByABreakShowsItsPartsOnBothLines) {
  frame_set_code_text(2, "12 March 2026");
  const std::string text = std::string("Today is ") + char(2) + " ok";
  // Room for "Today is 12 March" but not the year.
  LayoutFrame* f = make_frame(text, width_of("Today is 12 March") + 300, 4);
  ASSERT_GE(f->line_total, 2);
  EXPECT_EQ(f->lines[0].start, 0);
  EXPECT_EQ(f->lines[0].end, 10);  // past the code
  EXPECT_EQ(f->lines[0].cut, 5);   // " 2026" not shown on line 0
  EXPECT_EQ(f->lines[1].start, 9);  // the code again
  EXPECT_EQ(f->lines[1].skip, 9);   // "12 March " already shown
  EXPECT_EQ(shown_line(f, 0), "Today is 12 March");
  EXPECT_EQ(shown_line(f, 1), "2026 ok");
  frame_set_code_text(2, nullptr);
}

TEST_F(FrameTest, AnInsertedCharacterReLaysOutAFewLines) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "word" + std::to_string(i % 97) + " ";
  LayoutFrame* f = make_frame(text, 150000, 200);
  ASSERT_GT(f->line_total, 100);
  const int32_t total = f->line_total;
  for (int32_t k = 0; k < total; ++k) f->lines[size_t(k)].flags &= ~kLineChanged;
  const int32_t at = f->lines[size_t(total / 2)].start + 2;
  f->text.insert(size_t(at), "x");
  const int64_t before = frame_lines_laid_out();
  ASSERT_TRUE(frame_layout_text(f, at, 1).ok());
  const int64_t laid = frame_lines_laid_out() - before;
  EXPECT_LE(laid, 5);
  EXPECT_GE(laid, 2);
  EXPECT_EQ(f->line_total, total);
  // The lines after the stop moved by one byte; the table matches a layout
  // from scratch.
  std::vector<FrameLine> kept(f->lines.begin(), f->lines.begin() + total + 1);
  ASSERT_TRUE(frame_relayout(f).ok());
  for (int32_t k = 0; k <= total; ++k) {
    EXPECT_EQ(kept[size_t(k)].start, f->lines[size_t(k)].start) << k;
    EXPECT_EQ(kept[size_t(k)].end, f->lines[size_t(k)].end) << k;
  }
  // Deleting it again stops as early.
  f->text.erase(size_t(at), 1);
  const int64_t again = frame_lines_laid_out();
  ASSERT_TRUE(frame_layout_text(f, at, -1).ok());
  EXPECT_LE(frame_lines_laid_out() - again, 5);
}

TEST_F(FrameTest, FitWidthAndHeightGrowTheFrame) {
  // Fit width grows up to the window's box, here a section 400,000 wide.
  auto* record = new WindowRecord;
  record->box[1] = -100000;
  record->box[2] = 400000;
  LayoutObject* o = nullptr;
  ASSERT_TRUE(layout_object_alloc(&o, record).ok());
  record->objects = record->input_objects = o;
  const int32_t box[4] = {1000, -20000, 8000, -1000};
  const std::string text = "a fairly long line of text";
  ASSERT_TRUE(frame_new(&o->frame, o, nullptr, box, kValueText, text.data(), long(text.size())).ok());
  LayoutFrame* f = o->frame;
  f->style.flags |= kStyleFitWidth;
  ASSERT_TRUE(frame_relayout(f).ok());
  EXPECT_EQ(f->line_total, 1);
  EXPECT_EQ(f->inner[2] - f->inner[0], f->lines[0].width);
  EXPECT_EQ(o->box[0], 1000);
  EXPECT_EQ(o->box[2], f->box[2]);
  ASSERT_TRUE(layout_delete_chain(record, Err()).ok());

  LayoutFrame* g = make_frame("one\ntwo\nthree\nfour", 100000, 1);
  g->style.flags |= kStyleFitHeight;
  ASSERT_TRUE(frame_relayout(g).ok());
  EXPECT_EQ(g->line_total, 4);
  EXPECT_EQ(g->inner[3] - g->inner[1], 4 * g->style.line_spacing);
}

TEST_F(FrameTest, JustifiedLineBrokenInsideAWordGetsNoExtraWidth) {
  LayoutFrame* f = make_frame("abcdefghijklmnopqrstuvwxyz", width_of("abcdefgh") + 100, 4);
  f->style.align = 3;
  ASSERT_TRUE(frame_relayout(f).ok());
  ASSERT_EQ(f->lines[0].spaces, 0);
  ASSERT_TRUE(f->lines[0].flags & kLineContinues);
  FramePosition p;
  ASSERT_TRUE(frame_text_offset_at(f, f->inner[2] - 10, f->inner[3] - 1000, &p).ok());
  EXPECT_EQ(p.line, 0);
  EXPECT_EQ(p.offset, f->lines[0].end);

  // A justified line with spaces: the last character lands at the right edge.
  LayoutFrame* g = make_frame("aa bb cc dd ee ff gg", width_of("aa bb cc") + 2000, 4);
  g->style.align = 3;
  ASSERT_TRUE(frame_relayout(g).ok());
  FramePosition end;
  end.offset = g->lines[0].end;
  ASSERT_TRUE(frame_offset_position(g, &end).ok());
  EXPECT_NEAR(end.x, g->inner[2], 2 * 400);
}

TEST_F(FrameTest, PointToOffsetAndBack) {
  LayoutFrame* f = make_frame("first line\nsecond line", 100000, 4);
  FramePosition p;
  // Below the last line: the end of the text.
  ASSERT_TRUE(frame_text_offset_at(f, 0, f->inner[1] - 100000, &p).ok());
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.offset, int32_t(f->text.size()));
  // At the start of the second line's third character.
  FramePosition q;
  q.offset = 13;
  q.line = 1;
  ASSERT_TRUE(frame_offset_position(f, &q).ok());
  FramePosition r;
  ASSERT_TRUE(frame_text_offset_at(f, q.x + 10, q.y + 100, &r).ok());
  EXPECT_EQ(r.offset, 13);
  EXPECT_EQ(r.line, 1);
}

TEST_F(FrameTest, OtherKindsGetOneLineAndNoTable) {
  LayoutFrame* f = make_frame("Y", 100000, 4);
  f->style.kind = kKindBoolean;
  ASSERT_TRUE(frame_relayout(f).ok());
  EXPECT_TRUE(f->lines.empty());
  EXPECT_EQ(frame_value_kind(f, kValueDraw), kKindBoolean == 2 ? 1u : 1u);
  f->style.kind = kKindFileIcon;
  EXPECT_EQ(frame_value_kind(f, kValueDraw), kKindFileIcon);
  f->style.kind = kKindPicture;
  EXPECT_EQ(frame_value_kind(f, kValueText), kKindText);
}

}  // namespace

namespace QB_FILE_NS {

using frametest::FrameTest;

TEST_F(FrameTest, AnEmptyLineTableGrowsToHoldTheFirstEntries) {
  // A frame that was a picture has no table; as text again, the first
  // layout grows it from nothing (to at least 8 entries) before writing.
  LayoutFrame* f = make_frame("one two three", 100000, 2);
  f->style.kind = kKindPicture;
  ASSERT_TRUE(frame_relayout(f).ok());
  ASSERT_TRUE(f->lines.empty());
  f->style.kind = kKindText;
  ASSERT_TRUE(frame_relayout(f).ok());
  EXPECT_GE(f->lines.size(), 8u);
  EXPECT_EQ(f->line_total, 1);
  EXPECT_EQ(f->lines[1].flags, kLineClosing);
  // A long text grows it by the entries needed, and a short one shrinks
  // it back when more than 32 are spare.
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "line\n";
  ASSERT_TRUE(frame_set_text(f, kValueText, lines.data(), long(lines.size())).ok());
  EXPECT_EQ(f->line_total, 301);
  ASSERT_TRUE(frame_set_text(f, kValueText, "x", 1).ok());
  EXPECT_LE(f->lines.size(), 1u + 1u + 5u);
}

}  // namespace
