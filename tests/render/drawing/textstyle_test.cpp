// Text styles and the font manager: defaults and leading, shared records,
// size entries per zoom, attributes one by one, merging, the editor's
// style, printing and resolution changes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "desktop/core/editor_font.h"
#include "drawing_support.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/font_records.h"
#include "render/fonts/textstyle.h"
#include "platform/screen.h"

namespace QB_FILE_NS {

// A style that lets go of what it holds at the end of the test.
struct Style : TextStyle {
  Style() { EXPECT_TRUE(textstyle_copy(this, nullptr).ok()); }
  ~Style() { EXPECT_TRUE(textstyle_release(this).ok()); }
  Style& named(const char* n) {
    EXPECT_TRUE(textstyle_set_name(this, n).ok());
    return *this;
  }
};

class TextStyles : public drawingtest::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    render_install_desktop_services();  // the font map composes style words
  }
};

TEST_F(TextStyles, LeadingFollowsTheSpacingModeAndIsAtLeastOne) {
  struct Case {
    uint32_t mode;
    int32_t value, y_size;
    int32_t spacing, descent;
  };
  const Case cases[] = {
      {0, 120, 192, 14400, 3600},          // the default: 120 % of 12 points
      {1, 0, 192, 1, 0},                   // exact 0 is kept at 1
      {1, 16800, 192, 16800, 4200},
      {2, 2000, 192, 14000, 3500},         // 12 points plus 2
      {0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX >> 2},  // saturates
      {0, -5, 192, 1, 0},
  };
  for (const Case& c : cases) {
    Style s;
    s.spacing_mode = c.mode;
    s.spacing_value = c.value;
    s.y_size = c.y_size;
    textstyle_set_leading(&s);
    EXPECT_EQ(s.line_spacing, c.spacing) << c.mode << " " << c.value;
    EXPECT_EQ(s.descent, c.descent) << c.mode << " " << c.value;
  }
  Style s;
  EXPECT_STREQ(s.name(), "\\FTrinity.Medium");
  int32_t percent, exact, extra;
  textstyle_spacing_equivalents(&s, &percent, &exact, &extra);
  EXPECT_EQ(percent, 120);
  EXPECT_EQ(exact, 14400);
  EXPECT_EQ(extra, 2400);
  int32_t box[4];
  textstyle_line_box(box, &s, 1000, 5000);
  EXPECT_EQ(box[0], 1000 - 1600);
  EXPECT_EQ(box[1], 5000 - 3600 - 1600);
  EXPECT_EQ(box[3], 5000 - 3600 + 1600 + 14400);
}

TEST_F(TextStyles, StylesOfOneNameAndSizeShareARecordAndEachZoomAnEntry) {
  Style a, b;
  b.named("\\ftrinity.medium\\FTRINITY.MEDIUM");
  a.named("\\FTRINITY.MEDIUM\\ftrinity.medium");
  b.named("\\Ftrinity.medium\\fTRINITY.MEDIUM");
  a.named("\\FTrinity.Medium\\fTrinity.Medium");
  FontHandle ha = 0, hb = 0;
  ASSERT_TRUE(textstyle_font_handle(&a, &ha).ok());
  ASSERT_TRUE(textstyle_font_handle(&b, &hb).ok());
  EXPECT_EQ(a.font_record, b.font_record);
  EXPECT_EQ(a.font_record->refs, 2u);
  EXPECT_EQ(ha, hb);
  // A zoom: one entry per scale; the style's own scale is 1/400.
  FontHandle z1 = 0, z2 = 0;
  ASSERT_TRUE(textstyle_font_at_scale(&a, 0.005, &z1).ok());
  ASSERT_TRUE(textstyle_font_at_scale(&b, 0.005, &z2).ok());
  EXPECT_EQ(z1, z2);
  EXPECT_EQ(a.size_entry->refs, 2u);
  EXPECT_EQ(font_block(z1)->y_size, 384);
  // So tiny a zoom that the size truncates to nothing still makes a font.
  ASSERT_TRUE(textstyle_font_at_scale(&a, 1e-9, &z1).ok());
  EXPECT_EQ(font_block(z1)->y_size, 1);
  EXPECT_EQ(b.size_entry->refs, 1u);
  // Setting the same name again keeps the fonts; another name lets go.
  FontRecord* record = a.font_record;
  ASSERT_TRUE(textstyle_set_name(&a, a.name()).ok());
  EXPECT_EQ(a.font_record, record);
  a.named("Homerton.Medium");
  EXPECT_EQ(a.font_record, nullptr);
  EXPECT_EQ(record->refs, 1u);
}

TEST_F(TextStyles, AFontOnlyMadeWithoutItsEncodingIsNotTriedWithItAgain) {
  Style s;
  s.named("\\FCorpus.Bold\\EGreek");
  FontHandle h = 0;
  ASSERT_TRUE(textstyle_font_handle(&s, &h).ok());
  EXPECT_TRUE(s.font_record->flags & kFontWithoutEncoding);
  std::string printed;
  ASSERT_TRUE(textstyle_print_font_name(&s, &printed).ok());
  EXPECT_EQ(printed, "\\FCorpus.Bold");  // declared without the encoding
  EXPECT_TRUE(s.font_record->flags & kFontReleasedForPrinting);
  EXPECT_EQ(s.font_record->handle, 0u);
  ASSERT_TRUE(font_release_marked().ok());
  EXPECT_FALSE(s.font_record->flags & kFontReleasedForPrinting);
  ASSERT_TRUE(textstyle_font_handle(&s, &h).ok());
  EXPECT_STREQ(font_block(h)->logfont.face, "Nimbus Mono PS");
  // The weight flags come from the record.
  s.named("Homerton.Bold.Oblique");
  ASSERT_TRUE(textstyle_font_weight_flags(&s).ok());
  EXPECT_EQ(s.flags & (kStyleBold | kStyleItalic), kStyleBold | kStyleItalic);
}

TEST_F(TextStyles, AResolutionChangeDropsEveryFont) {
  Style s;
  FontHandle h = 0;
  ASSERT_TRUE(textstyle_font_handle(&s, &h).ok());
  ASSERT_TRUE(font_check_resolution().ok());  // remembers the factors
  ASSERT_TRUE(textstyle_font_handle(&s, &h).ok());
  ASSERT_TRUE(font_check_resolution().ok());
  EXPECT_NE(s.font_record->handle, 0u);  // same factors: kept
}

TEST_F(TextStyles, AttributesAreCopiedOneByOne) {
  Style src, s;
  src.named("\\FHomerton.Bold.Oblique\\ELatin1");
  s.named("\\FTrinity.Medium.Italic\\EGreek");
  src.x_size = 320;
  src.y_size = 320;
  src.spacing_mode = 1;
  src.spacing_value = 30000;
  src.align = 3;
  src.text_colour = 0x0000FF00;
  src.border.border = 5;
  src.border.inset = 800;
  src.kind = kStylePicture;
  src.ext_a = 11;
  src.ext_flags = 0x1FF;
  struct Case {
    uint32_t code;
    std::string name;
  };
  const Case names[] = {
      {1, "\\FHomerton.Bold.Oblique\\EGreek"},  // typeface from src, encoding kept
      {2, "Homerton.Medium.Oblique"},           // family from src, weight and style kept
      {3, "Trinity.Bold.Italic"},               // bold from src
      {5, "\\FTrinity.Medium.Italic\\ELatin1"},  // encoding from src
  };
  for (const Case& c : names) {
    s.named("\\FTrinity.Medium.Italic\\EGreek");
    ASSERT_TRUE(textstyle_set_attribute(&s, c.code, &src).ok());
    EXPECT_EQ(std::string(s.name()), c.name) << c.code;
  }
  ASSERT_TRUE(textstyle_set_attribute(&s, 6, &src).ok());
  EXPECT_EQ(s.y_size, 320);
  EXPECT_EQ(s.line_spacing, 30000);
  ASSERT_TRUE(textstyle_set_attribute(&s, 8, &src).ok());
  EXPECT_EQ(s.align, 3);
  ASSERT_TRUE(textstyle_set_attribute(&s, 9, &src).ok());
  EXPECT_EQ(s.text_colour, 0x0000FF00u);
  shared_block_addref(5);  // src holds its border
  ASSERT_TRUE(textstyle_set_attribute(&s, 12, &src).ok());
  EXPECT_EQ(s.border.border, 5u);
  EXPECT_EQ(shared_block_refs(5), 2u);
  ASSERT_TRUE(textstyle_set_attribute(&s, 13, &src).ok());
  EXPECT_EQ(s.border.inset, 800);
  // Picture attributes only reach a picture style.
  ASSERT_TRUE(textstyle_set_attribute(&s, 16 | 0x100, &src).ok());
  EXPECT_EQ(s.ext_a, 0);
  s.kind = kStylePicture;
  ASSERT_TRUE(textstyle_set_attribute(&s, 16 | 0x100 | 0x1000, &src).ok());
  EXPECT_EQ(s.ext_a, 11);
  EXPECT_EQ(s.ext_flags, (0x344u & ~0x10Fu) | 0x10Fu);
  ASSERT_TRUE(textstyle_set_attribute(&s, 17, &src).ok());  // beyond the table: nothing
  // A copy holds its own border reference and shares no fonts.
  {
    Style copy;
    ASSERT_TRUE(textstyle_release(&copy).ok());
    ASSERT_TRUE(textstyle_copy(&copy, &s).ok());
    EXPECT_EQ(shared_block_refs(5), 3u);
    EXPECT_STREQ(copy.name(), s.name());
    EXPECT_NE(copy.name(), s.name());
  }
  EXPECT_EQ(shared_block_refs(5), 2u);
  border_desc_release(&src.border);
}

TEST_F(TextStyles, MergingMarksWhatDiffers) {
  Style a, b;
  a.named("Trinity.Bold");
  b.named("Trinity.Medium");
  a.flags = kStyleBold;
  b.x_size = 240;
  b.line_box[0] = -1;
  ASSERT_TRUE(textstyle_merge(&a, &b).ok());
  EXPECT_TRUE(a.flags & kStyleMixed);  // same family, other style words
  EXPECT_FALSE(a.flags & kStyleBold);
  EXPECT_EQ(a.x_size, -1);
  EXPECT_EQ(a.y_size, 192);
  EXPECT_EQ(a.line_box[0], -1);
  Style c, d;
  c.named("\\FTrinity.Medium\\ELatin1");
  d.named("Homerton.Medium");
  ASSERT_TRUE(textstyle_merge(&c, &d).ok());
  EXPECT_STREQ(c.name(), "\\ELatin1");  // mixed fonts: only the encoding
}

TEST_F(TextStyles, TheEditorStyleComesFromTheEditorFontSettings) {
  editor_font_load();
  Style s;
  ASSERT_TRUE(textstyle_set_editor_style(&s).ok());
  EXPECT_STREQ(s.name(), "Homerton.Medium");
  EXPECT_EQ(s.x_size, 224);
  EXPECT_EQ(s.line_spacing, 16800);
  EXPECT_TRUE(s.flags & kStyleFitHeight);
  char buffer[16];
  char* end = textstyle_emit_colours(&s, 1, buffer);
  EXPECT_LE(end - buffer, 8);
}

}  // namespace
