// The font map: profile rows before the built-in ones, the default rows
// written into a profile that has none, weights and style words both ways.
#include <gtest/gtest.h>

#include "drawing_support.h"
#include "host/services/profile.h"
#include "render/fonts/fontmap.h"

namespace QB_FILE_NS {

using drawingtest::use_fresh_profile;

TEST(FontMap, AProfileWithoutAFontMapGetsTheDefaultRows) {
  use_fresh_profile("fontmap-defaults.ini");
  std::string face;
  ASSERT_NE(fontmap_lookup("Trinity", FontMapField::kFamily, FontMapField::kFace, &face), nullptr);
  EXPECT_EQ(face, "Nimbus Roman");
  EXPECT_EQ(profile_read_string("Font Map", "2", ""), "Nimbus Sans,Homerton,Medium Bold Oblique");
  EXPECT_EQ(profile_read_string("Font Map", "4", ""), "Standard Symbols PS,Sidney");
  EXPECT_EQ(profile_read_string("Font Map", "5", "####"), "####");
  // The built-in rows stay behind them.
  ASSERT_NE(fontmap_lookup("Arial", FontMapField::kFace, FontMapField::kFamily, &face), nullptr);
  EXPECT_EQ(face, "Homerton");
  EXPECT_EQ(fontmap_lookup("Zapf", FontMapField::kFamily, FontMapField::kFace, &face), nullptr);
  EXPECT_EQ(face, "Zapf");
}

TEST(FontMap, ProfileRowsComeFirstAndFourHashesEndThem) {
  use_fresh_profile("fontmap-rows.ini");
  ASSERT_TRUE(profile_write_string("Font Map", "1", "Arial,Homerton,Medium Bold Oblique"));
  ASSERT_TRUE(profile_write_string("Font Map", "2", "no family here"));  // skipped
  ASSERT_TRUE(profile_write_string("Font Map", "3", "####"));
  ASSERT_TRUE(profile_write_string("Font Map", "4", "DejaVu Serif,Trinity,Medium"));
  fontmap_reload();
  std::string face;
  const FontMapRow* row = fontmap_lookup("homerton", FontMapField::kFamily, FontMapField::kFace, &face);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(face, "Arial");
  EXPECT_EQ(row->styles, "Medium Bold Oblique");
  // Key 4 stands after the end: the built-in row answers.
  fontmap_lookup("Trinity", FontMapField::kFamily, FontMapField::kFace, &face);
  EXPECT_EQ(face, "Times New Roman");
}

TEST(FontMap, ValuesAreUserTextCutToTheirFields) {
  FontMapRow row;
  // A value is read as 255 bytes: a comma beyond them is not seen.
  EXPECT_FALSE(fontmap_parse_row((std::string(300, 'F') + ",Trinity,Medium").c_str(), &row));
  ASSERT_TRUE(fontmap_parse_row((std::string(40, 'g') + ",Fam").c_str(), &row));
  EXPECT_EQ(row.face.size(), 31u);
  EXPECT_FALSE(row.has_styles);
  EXPECT_FALSE(fontmap_parse_row(",Trinity", &row));
  EXPECT_FALSE(fontmap_parse_row("Face,", &row));
  EXPECT_FALSE(fontmap_parse_row("", &row));
}

TEST(FontMap, StyleWordsGiveWeightAndItalicAndBack) {
  use_fresh_profile("fontmap-styles.ini");
  LogFont lf;
  fontmap_logfont("\\FTrinity.Bold.Italic", false, 192, &lf, nullptr);
  EXPECT_STREQ(lf.face, "Nimbus Roman");
  EXPECT_EQ(lf.weight, 700);
  EXPECT_EQ(lf.italic, 1);
  EXPECT_EQ(lf.height, -15);  // 12 points at 90 per inch
  fontmap_logfont("Corpus.Light.Bold", true, 160, &lf, nullptr);
  EXPECT_EQ(lf.weight, 0);  // no style asked for
  EXPECT_EQ(lf.height, -13);  // 12.5 pixels round away from zero
  uint32_t flags = 0;
  fontmap_logfont("", false, -1, &lf, &flags);
  EXPECT_EQ(flags, kChooseNoFace | kChooseNoStyle | kChooseNoSize);

  struct Case {
    const char* family;
    bool bold, italic;
    const char* name;
  };
  const Case cases[] = {
      {"Homerton", false, true, "Homerton.Medium.Oblique"},
      {"Zapf", false, true, "Zapf.Medium.Italic"},
      {"Trinity", true, true, "Trinity.Bold.Italic"},
      {"Corpus", true, false, "Corpus.Bold"},
      {"Sidney", false, false, "Sidney.Medium"},
  };
  for (const Case& c : cases) EXPECT_EQ(fontmap_style_name(c.family, c.bold, c.italic), c.name) << c.family;

  // The font dialogue's answer: a sans serif face without a style list
  // slants as "Oblique"; weights go to the nearest word.
  LogFont chosen;
  std::snprintf(chosen.face, sizeof chosen.face, "Nimbus Sans");
  chosen.weight = 400;
  chosen.italic = 1;
  chosen.height = -20;
  std::string name;
  int32_t x = 0, y = 0;
  fontmap_logfont_to_name(chosen, 0, &name, &x, &y);
  EXPECT_EQ(name, "Homerton.Medium.Oblique");
  EXPECT_EQ(x, 256);
  EXPECT_EQ(y, 256);
  std::snprintf(chosen.face, sizeof chosen.face, "Unlisted Face");
  chosen.pitch_and_family = 0x30;
  chosen.weight = 800;
  fontmap_logfont_to_name(chosen, kChooseNoSize, &name, &x, &y);
  EXPECT_EQ(name, "Unlisted Face.ExtraBold.Oblique");
  EXPECT_EQ(x, -1);
  fontmap_logfont_to_name(chosen, kChooseNoStyle, &name, &x, &y);
  EXPECT_EQ(name, "Unlisted Face");
}

}  // namespace
